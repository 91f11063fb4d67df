// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A run with its windows and a scratch folder, for tests that drive dialogs
// through their object names while the modal seam answers.

#include "app/forms.h"
#include "support/fakes.h"

#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace tolvex::test {

struct DialogFixture
{
    TestState t;
    Forms forms{t.state};
    QTemporaryDir dir;

    // Writes content to name in the scratch folder and returns its path.
    QString write(const QString& name, const QByteArray& content)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qFatal("cannot write fixture %s", qPrintable(path));
        return path;
    }
    QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    // Adds an address-book definition to the settings.
    void define(const QString& name, const QString& path)
    {
        auto& s = t.state.settings;
        s.addressBookDefs[s.addressBookDefCount++] = AddressBookDef{name, 0, path};
    }
    // Queues what the next dialog shown modally (a D) does while it is shown.
    template <class D> void onModal(const std::function<void(D&)>& body)
    {
        t.ui.modalHandlers.push_back([body](QDialog& d) {
            if (body)
                body(static_cast<D&>(d));
        });
    }
};

inline void click(QDialog& d, const char* name)
{
    auto* button = d.findChild<QPushButton*>(QLatin1String(name));
    QVERIFY2(button, name);
    button->click();
}

inline QLineEdit* edit(QDialog& d, const char* name)
{
    return d.findChild<QLineEdit*>(QLatin1String(name));
}

} // namespace tolvex::test
