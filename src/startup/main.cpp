// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/appstate.h"
#include "app/forms.h"
#include "common/installlayout.h"
#include "common/installpaths.h"
#include "common/sessionbus.h"
#include "common/shellutils.h"
#include "common/translations.h"
#include "settings/dataprotection.h"
#include "settings/hive.h"
#include "settings/keychainstore.h"
#include "settings/registry.h"
#include "settings/servers.h"
#include "settings/settings.h"
#include "startup/comutils.h"
#include "startup/mainmod.h"
#include "startup/realui.h"

#include <QApplication>
#include <cstdio>
#include <memory>
#include <string_view>

namespace {

QStringList argumentsAfterProgram(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

constexpr const char HELP_TEXT[] = QT_TRANSLATE_NOOP(
    "tolvex", "Usage: tolvex [printdialog]\n"
              "A desktop client for HylaFAX fax servers.\n"
              "\n"
              "  printdialog   read a print job from standard input and open the send dialog\n"
              "                with it; exit status 0 sent, 1 not sent (failure), 2 cancelled\n"
              "  --help        show this help and exit\n"
              "  --version     show the version and exit\n"
              "\n"
              "Any other argument starts the program normally.\n");

} // namespace

int main(int argc, char** argv)
{
    using namespace tolvex;

    // Answered before anything is read, created or shown; in the user's
    // language, which needs no display.
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        QCoreApplication app(argc, argv);
        installTranslations(app, QLocale(), translationsFolder());
        std::fputs(QCoreApplication::translate("tolvex", HELP_TEXT).toLocal8Bit().constData(),
                   stdout);
        return 0;
    }
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::fputs("tolvex " TOLVEX_VERSION "\n", stdout);
        return 0;
    }

    QCoreApplication::setApplicationName(QStringLiteral("tolvex"));
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationVersion(QStringLiteral(TOLVEX_VERSION));

    const QStringList arguments = argumentsAfterProgram(argc, argv);

    // The registration entry point needs no display and opens no window.
    if (isComponentRegistrationCommand(arguments)) {
        QCoreApplication app(argc, argv);
        return runComponentRegistration(app.arguments().mid(1), componentPluginPath(),
                                        userHivePath(), machineHivePath());
    }

    // Before Qt or the keyring touch the bus: none is started behind the
    // user's back.
    const bool sessionBus = keepSessionBusFromAutolaunch();
    QApplication app(argc, argv);
    // Ties the windows to the installed desktop entry (icon, name, grouping).
    QGuiApplication::setDesktopFileName(QStringLiteral(TOLVEX_APP_ID));
    installTranslations(app, QLocale(), translationsFolder());

    FileHive userHive(userHivePath(), QStringLiteral("HKEY_CURRENT_USER"), false);
    FileHive machineHive(machineHivePath(), QStringLiteral("HKEY_LOCAL_MACHINE"), true);
    Registry registry(userHive, machineHive);
    SodiumDataProtection protection;
    RealUserInterface ui;
    SystemProcessLauncher launcher;
    PluginComponentLoader components(registry);

    // The password goes to the desktop keyring where one runs.
    KeychainSecretStore keyring(QStringLiteral(TOLVEX_APP_ID), userHivePath());

    AppState state(Services{registry, protection, ui, launcher, components});
    if (sessionBus) {
        state.settings.setSecretStore(&keyring);
        // Each further server's password under a key of its own beside it.
        state.servers.setSecretStoreFactory([](const QString& id) -> std::unique_ptr<SecretStore> {
            return std::make_unique<KeychainSecretStore>(QStringLiteral(TOLVEX_APP_ID),
                                                         serverKeyringKey(userHivePath(), id));
        });
    }
    state.commandLine = commandLineText(app.arguments().mid(1));
    Forms forms(state);

    // A hive file that had to be set aside is reported once, before anything else.
    for (FileHive* hive : {&userHive, &machineHive}) {
        static_cast<void>(hive->keyExists(SETTINGS_KEY));
        const QString problem = hive->takeProblem();
        if (!problem.isEmpty())
            ui.message(problem);
    }

    if (Main(state, forms) == MainOutcome::Ended)
        return 0;
    return app.exec();
}
