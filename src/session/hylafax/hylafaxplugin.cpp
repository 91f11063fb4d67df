// SPDX-License-Identifier: GPL-3.0-or-later
#include "hylafaxplugin.h"

#include "hylafaxconnection.h"

namespace tolvex {

// Each call hands the caller a new HylafaxConnection, which it then owns.
std::unique_ptr<FaxConnection> HylafaxComponent::createConnection()
{
    return std::make_unique<HylafaxConnection>();
}

} // namespace tolvex
