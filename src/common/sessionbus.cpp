// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/sessionbus.h"

#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvex {

namespace {

const QString BUS_ADDRESS = QStringLiteral("DBUS_SESSION_BUS_ADDRESS");
// An address no library connects to and none autolaunches for.
constexpr char NO_BUS[] = "disabled:";

} // namespace

bool sessionBusReachable(const QProcessEnvironment& environment)
{
    const QString address = environment.value(BUS_ADDRESS);
    if (!address.isEmpty())
        return address != QLatin1String(NO_BUS);
    // Where libdbus and GIO look themselves when the address is not set.
    const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    if (runtime.isEmpty())
        return false;
    struct stat info
    {
    };
    const QByteArray socket = QFile::encodeName(runtime + QStringLiteral("/bus"));
    return ::stat(socket.constData(), &info) == 0 && S_ISSOCK(info.st_mode) &&
           info.st_uid == ::getuid();
}

bool keepSessionBusFromAutolaunch()
{
    if (sessionBusReachable(QProcessEnvironment::systemEnvironment()))
        return true;
    qputenv("DBUS_SESSION_BUS_ADDRESS", NO_BUS);
    return false;
}

QProcessEnvironment childEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (environment.value(BUS_ADDRESS) == QLatin1String(NO_BUS))
        environment.remove(BUS_ADDRESS);
    return environment;
}

} // namespace tolvex
