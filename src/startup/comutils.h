#pragma once
// Creating the connection component by its ProgID, and offering to register it.

#include "session/faxconnection.h"

#include <QString>

#include <memory>

namespace tolvex {

class Registry;
class UserInterface;
class ProcessLauncher;

inline const QString FAX_PROGID = QStringLiteral("trelvik.vidovedadaz");

class ComponentLoader
{
public:
    virtual ~ComponentLoader() = default;
    // One attempt; on failure returns nullptr and sets errorText to the
    // loader's own description.
    virtual std::unique_ptr<FaxConnection> create(const QString& progId, QString& errorText) = 0;
};

// Looks the ProgID up under SOFTWARE\Classes\<ProgID>, value "InprocServer"
// (user hive first, then machine hive) and loads that Qt plugin.
class PluginComponentLoader final : public ComponentLoader
{
public:
    explicit PluginComponentLoader(const Registry& registry);
    std::unique_ptr<FaxConnection> create(const QString& progId, QString& errorText) override;

private:
    const Registry& m_registry;
};

std::unique_ptr<FaxConnection> CreateComObject(ComponentLoader& loader, UserInterface& ui,
                                               const QString& progId, int retries,
                                               QString& errorText);

bool RegisterComServer(UserInterface& ui, ProcessLauncher& launcher, const QString& scriptPath,
                       bool ask, const QString& prompt);

} // namespace tolvex
