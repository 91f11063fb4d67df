// SPDX-License-Identifier: GPL-3.0-or-later
#include "startup/comutils.h"

#include "common/fileutils.h"
#include "common/shellutils.h"
#include "common/userinterface.h"
#include "settings/hive.h"
#include "settings/registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>
#include <cstdio>
#include <exception>

namespace tolvex {

namespace {

// Finds, loads and registers the plugin library that supplies fax connections. A registration is
// one text value, the library's path, stored under the key componentKey gives for a program ID.
// The command-line half writes or deletes that key in the user or machine hive; the creating half
// looks the path up, loads the library and asks its factory for a connection. CreateComObject
// wraps that in retries and turns exceptions into an error text, so its callers test for a null
// pointer.
const QString INPROC_SERVER = QStringLiteral("InprocServer");

std::optional<QString> registeredLibrary(const Registry& registry, const QString& progId)
{
    // The user's registration wins over the machine's. A value that is missing, empty or not text
    // in the user hive does not end the search: the machine hive is still asked.
    for (const RootKey root : {RootKey::HKEY_CURRENT_USER, RootKey::HKEY_LOCAL_MACHINE}) {
        const auto value = registry.readRaw(root, componentKey(progId), INPROC_SERVER);
        if (value && std::holds_alternative<QString>(*value) &&
            !std::get<QString>(*value).isEmpty())
            return std::get<QString>(*value);
    }
    return std::nullopt;
}

// One creation attempt; nothing it raises reaches the caller.
std::unique_ptr<FaxConnection> tryCreate(ComponentLoader& loader, const QString& progId,
                                         QString& errorText)
{
    // Plugin code runs inside create and may throw anything, so both handlers fall through to the
    // null return, which CreateComObject takes as a failed attempt.
    try {
        return loader.create(progId, errorText);
    } catch (const std::exception& e) {
        errorText = QString::fromLocal8Bit(e.what());
    } catch (...) {
        errorText = QCoreApplication::translate("tolvex", "Unknown error creating ") + progId;
    }
    return nullptr;
}

void printLine(FILE* stream, const QString& text)
{
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
}

} // namespace

// Lookup, registration and removal all build the key here; a change to the prefix would leave
// existing registrations unfound.
QString componentKey(const QString& progId)
{
    return QStringLiteral("SOFTWARE\\Classes\\") + progId;
}

PluginComponentLoader::PluginComponentLoader(const Registry& registry) : m_registry(registry) {}

// Destroying a QPluginLoader leaves its library loaded, and nothing here calls
// unload(): a connection may still run on its code.
PluginComponentLoader::~PluginComponentLoader() = default;

std::unique_ptr<FaxConnection> PluginComponentLoader::create(const QString& progId,
                                                             QString& errorText)
{
    // Looked up on each call, not remembered, so a retry can follow a registration whose path has
    // changed.
    const auto library = registeredLibrary(m_registry, progId);
    if (!library) {
        errorText =
            QCoreApplication::translate("tolvex", "Class not registered (no InprocServer for %1)")
                .arg(progId);
        return nullptr;
    }
    // One loader is kept per library path, and operator[] adds an empty slot for a new path. Later
    // connections from the same library reuse its loader.
    auto& loader = m_loaders[*library];
    if (!loader)
        loader = std::make_unique<QPluginLoader>(*library);
    QObject* instance = loader->instance();
    if (!instance) {
        errorText = loader->errorString();
        return nullptr;
    }
    // The instance belongs to the plugin's loader, so the factory is only borrowed and must not be
    // deleted here. The cast gives null for a valid Qt plugin that does not implement the factory
    // interface.
    auto* factory = qobject_cast<FaxConnectionFactory*>(instance);
    if (!factory) {
        errorText = QCoreApplication::translate(
                        "tolvex", "The library \"%1\" registered for %2 is not a fax connection "
                                  "component")
                        .arg(*library, progId);
        return nullptr;
    }
    auto connection = factory->createConnection();
    if (!connection) {
        errorText =
            QCoreApplication::translate("tolvex", "The component %1 did not create a connection")
                .arg(progId);
        return nullptr;
    }
    errorText.clear();
    return connection;
}

std::unique_ptr<FaxConnection> CreateComObject(ComponentLoader& loader, UserInterface& ui,
                                               const QString& progId, int retries,
                                               QString& errorText)
{
    errorText.clear();
    auto object = tryCreate(loader, progId, errorText);
    if (!object) {
        ui.processEvents();
        // These retries come on top of the first attempt: with retries = 3 and no success, create
        // is called four times. Zero or a negative number leaves just the first.
        for (int attempt = 0; attempt < retries && !object; ++attempt) {
            ui.processEvents();
            // Cleared each time so that the text handed back describes the last attempt, not an
            // earlier one.
            errorText.clear();
            object = tryCreate(loader, progId, errorText);
            ui.wait(1000);
            ui.processEvents();
        }
    }
    if (object)
        errorText.clear();
    return object;
}

// True means that the script was handed to ShellExec, not that the component is registered now. No
// and Cancel both give false, and without ask the prompt goes unused.
bool RegisterComServer(UserInterface& ui, ProcessLauncher& launcher, const QString& scriptPath,
                       bool ask, const QString& prompt)
{
    if (ask) {
        const auto answer = ui.message(
            prompt,
            QCoreApplication::translate("tolvex", "Register COM-object \"%1\"?").arg(FAX_PROGID),
            UserInterface::Buttons::YesNoCancel);
        if (answer != UserInterface::Answer::Yes)
            return false;
    }
    ShellExec(launcher, scriptPath, SW_SHOWNOACTIVATE);
    return true;
}

bool registerComponent(Hive& hive, const QString& progId, const QString& pluginPath)
{
    const QString key = componentKey(progId);
    // The key has to exist before its value is set; if creating it fails, the value is not tried.
    return hive.createKey(key) && hive.setValue(key, INPROC_SERVER, RegValue(pluginPath));
}

bool unregisterComponent(Hive& hive, const QString& progId)
{
    const QString key = componentKey(progId);
    // A key that is already absent counts as success, so unregistering twice is harmless.
    return !hive.keyExists(key) || hive.deleteKey(key);
}

bool isComponentRegistrationCommand(const QStringList& arguments)
{
    return !arguments.isEmpty() && (arguments.first() == QLatin1String("--register-component") ||
                                    arguments.first() == QLatin1String("--unregister-component"));
}

// Returns the process exit code: 0 when done, 1 when the folder, library or hive operation fails,
// 2 for wrong arguments.
int runComponentRegistration(const QStringList& arguments, const QString& defaultPluginPath,
                             const QString& userHiveFile, const QString& machineHiveFile)
{
    if (!isComponentRegistrationCommand(arguments)) {
        printLine(stderr, QStringLiteral("usage: tolvex --register-component [<plugin path>] "
                                         "[--machine] | --unregister-component [--machine]"));
        return 2;
    }
    const bool unregister = arguments.first() == QLatin1String("--unregister-component");
    bool machine = false;
    QString pluginPath;
    for (const QString& arg : arguments.mid(1)) {
        if (arg == QLatin1String("--machine")) {
            // Accepted before or after the plugin path, for both commands.
            machine = true;
        } else if (!unregister && pluginPath.isEmpty() && !arg.startsWith(QLatin1String("--"))) {
            // Just one path is taken, and only when registering. A second path, an unknown "--"
            // option or a path after --unregister-component ends with code 2 before anything is
            // written.
            pluginPath = arg;
        } else {
            printLine(stderr, QStringLiteral("tolvex: unexpected argument \"%1\"").arg(arg));
            return 2;
        }
    }

    const QString hiveFile = machine ? machineHiveFile : userHiveFile;
    // The user's settings folder is private; the machine hive's is read by
    // every user.
    const QString folder = QFileInfo(hiveFile).absolutePath();
    if (!(machine ? QDir().mkpath(folder) : makePrivateFolder(folder))) {
        printLine(stderr, QStringLiteral("tolvex: cannot create the folder of %1").arg(hiveFile));
        return 1;
    }
    // The machine hive is read-only for the program; only this entry point writes it.
    FileHive hive(hiveFile,
                  machine ? QStringLiteral("HKEY_LOCAL_MACHINE")
                          : QStringLiteral("HKEY_CURRENT_USER"),
                  false);
    // Run before the result is tested, so the hive's own reason is printed ahead of the general
    // failure line.
    const auto reportProblem = [&hive] {
        const QString problem = hive.takeProblem();
        if (!problem.isEmpty())
            printLine(stderr, QStringLiteral("tolvex: ") + problem);
    };

    if (unregister) {
        const bool done = unregisterComponent(hive, FAX_PROGID);
        reportProblem();
        if (!done) {
            printLine(
                stderr,
                QStringLiteral("tolvex: could not unregister %1 in %2").arg(FAX_PROGID, hiveFile));
            return 1;
        }
        printLine(stdout, QStringLiteral("Unregistered %1 in %2").arg(FAX_PROGID, hiveFile));
        return 0;
    }

    if (pluginPath.isEmpty())
        pluginPath = defaultPluginPath;
    const QFileInfo plugin(pluginPath);
    if (!plugin.isFile()) {
        printLine(stderr, QStringLiteral("tolvex: no component library at %1").arg(pluginPath));
        return 1;
    }
    // Stored absolute because the program may later start in another working directory:
    // "lib/fax.so" given in /opt/app is stored as /opt/app/lib/fax.so.
    const QString absolute = plugin.absoluteFilePath();
    const bool done = registerComponent(hive, FAX_PROGID, absolute);
    reportProblem();
    if (!done) {
        printLine(stderr,
                  QStringLiteral("tolvex: could not register %1 in %2").arg(FAX_PROGID, hiveFile));
        return 1;
    }
    printLine(stdout,
              QStringLiteral("Registered %1 = %2 in %3").arg(FAX_PROGID, absolute, hiveFile));
    return 0;
}

} // namespace tolvex
