// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Creating the connection component by its ProgID, and offering to register it.

#include "session/componentloader.h"
#include "session/faxconnection.h"

#include <QString>
#include <QStringList>
#include <map>
#include <memory>

class QPluginLoader;

namespace tolvex {

class Registry;
class UserInterface;
class ProcessLauncher;

// Looks the ProgID up under SOFTWARE\Classes\<ProgID>, value "InprocServer"
// (user hive first, then machine hive) and loads that Qt plugin.
class PluginComponentLoader final : public ComponentLoader
{
public:
    explicit PluginComponentLoader(const Registry& registry);
    ~PluginComponentLoader() override;
    std::unique_ptr<FaxConnection> create(const QString& progId, QString& errorText) override;

private:
    const Registry& m_registry;
    // Loaded libraries stay loaded for the whole run: a connection must never
    // outlive the code it runs on.
    std::map<QString, std::unique_ptr<QPluginLoader>> m_loaders;
};

std::unique_ptr<FaxConnection> CreateComObject(ComponentLoader& loader, UserInterface& ui,
                                               const QString& progId, int retries,
                                               QString& errorText);

class Hive;

// The key a component is registered under: SOFTWARE\Classes\<ProgID>.
QString componentKey(const QString& progId);

// Writes or removes the registration of the component in one hive.
bool registerComponent(Hive& hive, const QString& progId, const QString& pluginPath);
bool unregisterComponent(Hive& hive, const QString& progId);

// The program's registration entry point, run by quorvel.py:
//   --register-component [<plugin path>] [--machine]
//   --unregister-component [--machine]
// The user hive is written, or with --machine the machine hive. Returns the
// process exit code; messages go to standard output and standard error.
int runComponentRegistration(const QStringList& arguments, const QString& defaultPluginPath,
                             const QString& userHiveFile, const QString& machineHiveFile);

// True when arguments (without the program name) ask for the entry point above.
bool isComponentRegistrationCommand(const QStringList& arguments);

bool RegisterComServer(UserInterface& ui, ProcessLauncher& launcher, const QString& scriptPath,
                       bool ask, const QString& prompt);

} // namespace tolvex
