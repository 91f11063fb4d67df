// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a real HylaFAX server on loopback with a demo spool until SIGTERM or
// SIGINT. Prints one "name=value" line per fact on stdout, then "ready".
//
//   tolvex_demo_server [--port N]

#include "support/hfaxdserver.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <signal.h>

namespace {

int fail(const QString& text)
{
    std::fprintf(stderr, "tolvex_demo_server: %s\n", qPrintable(text));
    return 1;
}

bool fillSpool(tolvex::test::HfaxdServer& server, QString* error)
{
    // The user may list, fetch and delete this one (group-write).
    if (!server.addReceivedFax(QStringLiteral("fax00001.tif"), 0660, error,
                               QStringLiteral("Quarterly figures, page 1")))
        return false;
    // Listed and fetched, but not deletable by the user.
    if (!server.addReceivedFax(QStringLiteral("fax00002.tif"), 0640, error,
                               QStringLiteral("Order confirmation 4711")))
        return false;
    // A fax whose sender identified itself.
    if (!server.addReceivedFax(QStringLiteral("fax00003.tif"), 0660, error,
                               QStringLiteral("Meeting agenda")) ||
        !server.tagReceivedFax(QStringLiteral("fax00003.tif"),
                               QStringLiteral("+49 30 1234567\n0301234567\nACME Berlin"), error))
        return false;
    for (const char* number : {"5551001", "5551002"})
        if (server.submitJob(QString::fromLatin1(number), {}, error, true) < 0)
            return false;
    for (const char* number : {"5552001", "5552002"})
        if (server.makeDoneJob(QString::fromLatin1(number), error) < 0)
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Block the stop signals before any thread or daemon starts, so that
    // sigwait() below receives them; the harness unblocks them for the daemons.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    tolvex::test::HfaxdServer server;

    const QStringList args = QCoreApplication::arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--port") && i + 1 < args.size()) {
            bool ok = false;
            const uint port = args[++i].toUInt(&ok);
            if (!ok || port == 0 || port > 65535)
                return fail(QStringLiteral("bad port: ") + args[i]);
            server.setPreferredPort(quint16(port));
        } else {
            return fail(QStringLiteral("usage: tolvex_demo_server [--port N]"));
        }
    }

    QString error;
    if (!server.start(&error))
        return fail(QStringLiteral("the server did not start: ") + error);
    if (!fillSpool(server, &error)) {
        server.stop();
        return fail(QStringLiteral("the demo spool could not be made: ") + error);
    }

    std::printf("address=%s\n", qPrintable(server.address()));
    std::printf("port=%u\n", unsigned(server.port()));
    std::printf("user=%s\n", qPrintable(server.user()));
    std::printf("password=%s\n", qPrintable(server.password()));
    std::printf("spool=%s\n", qPrintable(server.spoolDir()));
    std::printf("ready\n");
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
    return 0;
}
