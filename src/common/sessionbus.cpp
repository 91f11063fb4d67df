// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/sessionbus.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tolvex {

namespace {

const QString BUS_ADDRESS = QStringLiteral("DBUS_SESSION_BUS_ADDRESS");
// An address no library connects to and none autolaunches for.
constexpr char NO_BUS[] = "disabled:";

// How long a session bus may take to answer the first line of its
// handshake; a running one answers within a millisecond.
constexpr int ANSWER_LIMIT_MS = 3000;

// The socket of the first unix address in a D-Bus address list ("unix:path=
// /run/user/1000/bus,guid=..." or abstract=), with the abstract flag; empty
// for addresses of other kinds.
std::pair<QByteArray, bool> unixSocketOf(const QString& addresses)
{
    for (const QString& address : addresses.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!address.startsWith(QLatin1String("unix:")))
            continue;
        for (const QString& pair : address.mid(5).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const qsizetype eq = pair.indexOf(QLatin1Char('='));
            if (eq < 0)
                continue;
            const QString key = pair.left(eq);
            // Values are %-escaped.
            const QByteArray value = QByteArray::fromPercentEncoding(pair.mid(eq + 1).toUtf8());
            if (key == QLatin1String("path"))
                return {value, false};
            if (key == QLatin1String("abstract"))
                return {value, true};
        }
    }
    return {};
}

// Whether whatever listens on the socket answers the first line of the bus
// handshake in time. Only a socket that takes the connection and then says
// nothing counts as silent: one that is not there or refuses fails the bus
// libraries at once, as it always did.
bool socketAnswers(const QByteArray& path, bool abstract)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const qsizetype offset = abstract ? 1 : 0;
    if (path.isEmpty() || path.size() + offset >= qsizetype(sizeof(addr.sun_path)))
        return true;
    std::memcpy(addr.sun_path + offset, path.constData(), size_t(path.size()));
    const socklen_t length =
        socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return true;
    QElapsedTimer clock;
    clock.start();
    const auto waitFor = [&](short events) {
        for (;;) {
            const int left = ANSWER_LIMIT_MS - int(clock.elapsed());
            if (left <= 0)
                return false;
            pollfd p{fd, events, 0};
            const int n = ::poll(&p, 1, left);
            if (n > 0)
                return true;
            if (n < 0 && errno != EINTR)
                return true; // not a silence: let the libraries see it
        }
    };
    bool answers = true;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
        if (errno == EINPROGRESS || errno == EAGAIN)
            answers = waitFor(POLLOUT);
        ::close(fd);
        return answers;
    }
    // A NUL byte, then the first line of the handshake; any reply will do.
    const QByteArray hello =
        QByteArray(1, '\0') + "AUTH EXTERNAL " + QByteArray::number(::getuid()).toHex() + "\r\n";
    if (::send(fd, hello.constData(), size_t(hello.size()), MSG_NOSIGNAL) == hello.size())
        answers = waitFor(POLLIN);
    ::close(fd);
    return answers;
}

} // namespace

bool sessionBusAnswers(const QProcessEnvironment& environment)
{
    const QString address = environment.value(BUS_ADDRESS);
    if (!address.isEmpty()) {
        const auto [socket, abstract] = unixSocketOf(address);
        return socket.isEmpty() || socketAnswers(socket, abstract);
    }
    const QString runtime = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
    return runtime.isEmpty() ||
           socketAnswers(QFile::encodeName(runtime + QStringLiteral("/bus")), false);
}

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
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (sessionBusReachable(environment)) {
        // A bus that takes the connection and never answers would hold the
        // window up for ever: the toolkit asks it for menus and tray icons
        // and waits without a limit.
        if (sessionBusAnswers(environment))
            return true;
        qWarning("tolvex: the session bus does not answer; going on without it");
    }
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
