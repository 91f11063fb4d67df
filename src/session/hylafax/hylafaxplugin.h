// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The loadable component: start-up loads this plugin and asks it for the
// connection object.

#include "session/faxconnection.h"

#include <QObject>

namespace tolvex {

class HylafaxComponent final : public QObject, public FaxConnectionFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TOLVEX_FAXCONNECTION_FACTORY_IID)
    Q_INTERFACES(tolvex::FaxConnectionFactory)

public:
    std::unique_ptr<FaxConnection> createConnection() override;
};

} // namespace tolvex
