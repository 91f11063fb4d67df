// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The translations for the user's language: the program's own and Qt's (for
// the texts of standard dialogs and buttons).

#include <QLocale>
#include <QString>

class QCoreApplication;

namespace tolvex {

// Installs on app the translators for locale that can be found: Qt's from
// its translations folder, the program's from programFolder. Texts without
// a translation stay English. Returns true when the program's own was found.
bool installTranslations(QCoreApplication& app, const QLocale& locale,
                         const QString& programFolder);

} // namespace tolvex
