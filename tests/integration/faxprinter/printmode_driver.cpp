// SPDX-License-Identifier: GPL-3.0-or-later
// Stands in for "tolvex printdialog" in the fax printer's end-to-end test: the
// program's own start-up and send dialog in print mode, over the real
// component and server, with the print job on standard input. Only the person
// is scripted: the send dialog gets the number from TVX_FAXNUMBER typed in
// and Send pressed. Server, user and password come from TVX_FAXSERVER,
// TVX_FAXUSER, TVX_FAXPASSWORD, the component from TVX_COMPONENT. Ends with
// print mode's exit status; messages go to standard error.

#include "app/appstate.h"
#include "app/forms.h"
#include "sendfax/Sendfax.h"
#include "settings/registry.h"
#include "startup/comutils.h"
#include "startup/mainmod.h"
#include "support/fakes.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

using namespace tolvex;
using namespace tolvex::test;

namespace {

// The recording interface, but waits take real time: the server needs them.
class WaitingUserInterface final : public UserInterface
{
public:
    explicit WaitingUserInterface(FakeUserInterface& fake) : m_fake(fake) {}
    Answer message(const QString& text, const QString& title, Buttons buttons) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        return m_fake.message(text, title, buttons);
    }
    void showModal(QDialog& dialog) override { m_fake.showModal(dialog); }
    void endProgram(int exitCode) override { m_fake.endProgram(exitCode); }
    void processEvents() override { QCoreApplication::processEvents(); }
    void wait(int milliseconds) override
    {
        QEventLoop loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec();
    }

private:
    FakeUserInterface& m_fake;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestState ts;
    WaitingUserInterface ui(ts.ui);
    PluginComponentLoader components(ts.registry);
    AppState state(Services{ts.registry, ts.protection, ui, ts.launcher, components});
    // The scripted dialog is gone as soon as Send was pressed: the send must
    // be over by then, so it runs on this thread.
    state.sessionMode = FaxSession::Mode::Inline;
    registerComponent(ts.machineHive, FAX_PROGID, qEnvironmentVariable("TVX_COMPONENT"));
    ts.registry.CreateKey(RootKey::HKEY_CURRENT_USER, SETTINGS_KEY);
    state.settings.writeSetting(QStringLiteral("faxserver"), qEnvironmentVariable("TVX_FAXSERVER"));
    state.settings.writeSetting(QStringLiteral("user"), qEnvironmentVariable("TVX_FAXUSER"));
    state.settings.writeSetting(QStringLiteral("password"),
                                qEnvironmentVariable("TVX_FAXPASSWORD"));
    state.settings.writeSetting(QStringLiteral("autologon"), QStringLiteral("0"));
    state.commandLine = PRINT_MODE_ARGUMENT;
    Forms forms(state);

    const QString number = qEnvironmentVariable("TVX_FAXNUMBER");
    ts.ui.modalHandlers.push_back([&](QDialog& dialog) {
        auto* sendfax = qobject_cast<Sendfax*>(&dialog);
        if (!sendfax) {
            std::fprintf(stderr, "unexpected dialog %s\n", qPrintable(dialog.objectName()));
            dialog.hide();
            return;
        }
        sendfax->faxnumber->setText(number);
        sendfax->findChild<QPushButton*>(QStringLiteral("cmSend"))->click();
    });
    Main(state, forms);
    const int status = ts.ui.endedWith.value_or(1);
    std::fprintf(stderr, "print mode ended with %d\n", status);
    return status;
}
