// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/fakes.h"

namespace tolvex::test {

// Answers the program's calls from scripted data and logs them, so a test can queue what it wants
// first and check afterwards what was asked. Message answers, modal handlers and connect results
// are taken from the front of their queues, one per call, with a default once a queue is empty.
// Apart from Connect and Close, the fax calls here go through record(), which logs first and may
// then throw, so a failed call still shows in the log and the rest of its body does not run.
UserInterface::Answer FakeUserInterface::message(const QString& text, const QString& title,
                                                 Buttons buttons)
{
    messages.push_back({text, title, buttons});
    if (!answers.empty()) {
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    return buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;
}

void FakeUserInterface::showModal(QDialog& dialog)
{
    modalShown << dialog.objectName();
    // The handler may delete the dialog. The QPointer turns null then, while the reference would
    // point to freed memory.
    QPointer<QDialog> guard(&dialog);
    dialog.show();
    if (!modalHandlers.empty()) {
        // Taken off the queue before it runs, so a handler that opens another modal dialog gets
        // the next entry, not itself again.
        auto handler = std::move(modalHandlers.front());
        modalHandlers.pop_front();
        handler(dialog);
    }
    if (guard && guard->isVisible())
        guard->hide();
}

QStringList FakeUserInterface::messageTexts() const
{
    QStringList texts;
    for (const auto& m : messages)
        texts << m.text;
    return texts;
}

void FakeFaxConnection::record(const QString& name, const QString& args)
{
    // A null args logs the bare name, as in "submitjob"; an empty but non-null text still gets its
    // brackets, as in "docmd()".
    calls << (args.isNull() ? name : name + QLatin1Char('(') + args + QLatin1Char(')'));
    auto it = failures.find(name);
    if (it == failures.end())
        return;
    auto passes = passesBeforeFailure.find(name);
    // With a count of 2 the first two calls pass and the third throws. The failure stays listed,
    // so later calls throw as well.
    if (passes != passesBeforeFailure.end() && passes->second > 0) {
        --passes->second;
        return;
    }
    // Dropped before the throw, so that whoever catches the error already sees isConnected()
    // return false.
    if (dropsConnection.count(name))
        connected = false;
    throw it->second;
}

void FakeFaxConnection::setdebuginfo(qint16 level, const QString& logfile)
{
    record(QStringLiteral("setdebuginfo"), QString::number(level) + QLatin1Char('|') + logfile);
}

int FakeFaxConnection::Connect(const QString& server, const QString& user, const QString& password)
{
    calls << QStringLiteral("Connect(%1|%2|%3)").arg(server, user, password);
    closed = false;
    connected = true;
    if (connectResults.empty())
        return 0;
    const int r = connectResults.front();
    connectResults.pop_front();
    // A queued result other than 0 leaves the connection down, although it was set up above.
    connected = r == 0;
    return r;
}

void FakeFaxConnection::docmd(const QString& command)
{
    record(QStringLiteral("docmd"), command);
}

QString FakeFaxConnection::getfolder(const QString& folder)
{
    record(QStringLiteral("getfolder"), folder);
    auto it = folders.find(folder);
    return it == folders.end() ? QString() : it->second;
}

void FakeFaxConnection::job_select(int jobId)
{
    record(QStringLiteral("job_select"), QString::number(jobId));
}

void FakeFaxConnection::job_kill()
{
    record(QStringLiteral("job_kill"));
}
void FakeFaxConnection::job_delete()
{
    record(QStringLiteral("job_delete"));
}

QString FakeFaxConnection::job_param_get(const QString& name)
{
    record(QStringLiteral("job_param_get"), name);
    auto it = params.find(name);
    return it == params.end() ? QString() : it->second;
}

QString FakeFaxConnection::job_param_getall()
{
    record(QStringLiteral("job_param_getall"));
    return paramAll;
}

QString FakeFaxConnection::job_new()
{
    record(QStringLiteral("job_new"));
    return QStringLiteral("1");
}

void FakeFaxConnection::job_param_set(const QString& name, const QString& value)
{
    record(QStringLiteral("job_param_set"), name + QLatin1Char('|') + value);
}

QString FakeFaxConnection::storefile(const QString& localPath)
{
    record(QStringLiteral("storefile"), localPath);
    return QStringLiteral("/tmp/doc%1.ps").arg(++storeCounter);
}

void FakeFaxConnection::submitjob()
{
    record(QStringLiteral("submitjob"));
}

void FakeFaxConnection::retrfile(const QString& serverPath, const QString& localPath)
{
    // A scripted failure throws here, before the local file is created or truncated.
    record(QStringLiteral("retrfile"), serverPath + QLatin1Char('|') + localPath);
    QFile f(localPath);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(serverFiles[serverPath]);
}

void FakeFaxConnection::deletefile(const QString& serverPath)
{
    record(QStringLiteral("deletefile"), serverPath);
}

void FakeFaxConnection::Close()
{
    calls << QStringLiteral("Close");
    closed = true;
}

QStringList FakeFaxConnection::callsStartingWith(const QString& prefix) const
{
    QStringList out;
    for (const auto& c : calls)
        if (c.startsWith(prefix))
            out << c;
    return out;
}

std::unique_ptr<FaxConnection> FakeComponentLoader::create(const QString&, QString& errorText)
{
    ++attempts;
    // A count of 2 fails twice and then succeeds; -1 is never counted down and so fails for good.
    // Without a factory each attempt fails too.
    if (failuresLeft != 0 || !factory) {
        if (failuresLeft > 0)
            --failuresLeft;
        errorText = errorDescription;
        return nullptr;
    }
    errorText.clear();
    return factory();
}

FakeFaxConnection& TestState::connectFake()
{
    auto fake = std::make_unique<FakeFaxConnection>();
    // Taken before the move; it stays valid for as long as state.faxconn holds the object.
    auto& ref = *fake;
    state.faxconn = std::move(fake);
    return ref;
}

} // namespace tolvex::test
