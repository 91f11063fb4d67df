// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Makes connection components by their ProgID. Start-up holds the one that
// loads them as registered; windows that need a session of their own (beside
// the run's connection) ask it for another.

#include "session/faxconnection.h"

#include <QString>
#include <memory>

namespace tolvex {

inline const QString FAX_PROGID = QStringLiteral("trelvik.vidovedadaz");

class ComponentLoader
{
public:
    virtual ~ComponentLoader() = default;
    // One attempt; on failure returns nullptr and sets errorText to the
    // loader's own description.
    virtual std::unique_ptr<FaxConnection> create(const QString& progId, QString& errorText) = 0;
};

} // namespace tolvex
