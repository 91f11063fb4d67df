// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Test doubles for the services of a run: scripted user answers, a fax
// connection that records its calls, a launcher that records its starts.

#include "app/appstate.h"
#include "common/shellutils.h"
#include "session/faxconnection.h"
#include "settings/dataprotection.h"
#include "settings/hive.h"
#include "settings/registry.h"
#include "startup/comutils.h"

#include <QDialog>
#include <QFile>
#include <QPointer>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace tolvex::test {

// Answers message boxes from a queue (default: Ok, or Cancel for a question)
// and runs a scripted handler instead of a nested event loop for each modal
// showing. Every message is recorded.
class FakeUserInterface final : public UserInterface
{
public:
    struct Message
    {
        QString text;
        QString title;
        Buttons buttons;
    };

    std::vector<Message> messages;
    std::deque<Answer> answers;
    // Called for each modal showing, in order; the dialog is visible while it
    // runs. A dialog still visible afterwards is hidden (as if the user had
    // left it without any button). With no handler queued, the dialog is just hidden.
    std::deque<std::function<void(QDialog&)>> modalHandlers;
    QStringList modalShown; // object names, in order
    std::optional<int> endedWith;
    int processEventsCalls = 0;
    std::vector<int> waits;

    Answer message(const QString& text, const QString& title, Buttons buttons) override;
    void showModal(QDialog& dialog) override;
    void endProgram(int exitCode) override { endedWith = exitCode; }
    void processEvents() override { ++processEventsCalls; }
    void wait(int milliseconds) override { waits.push_back(milliseconds); }

    QStringList messageTexts() const;
};

// Records every call as one text ("job_param_set(FROMUSER |tester)") and
// answers from scripted results. A call listed in failures throws FaxError.
class FakeFaxConnection final : public FaxConnection
{
public:
    QStringList calls;
    std::deque<int> connectResults;               // default 0
    std::map<QString, QString> folders;           // getfolder results
    std::map<QString, QString> params;            // job_param_get results
    QString paramAll = QStringLiteral("217 all"); // job_param_getall result
    std::map<QString, FaxError> failures;         // call name -> error raised
    std::map<QString, int> passesBeforeFailure;   // a failing call succeeds this often first
    std::set<QString> dropsConnection;            // a failing call named here loses the session
    int storeCounter = 0;                         // storefile returns /tmp/doc<N>.ps
    std::map<QString, QByteArray> serverFiles;    // retrfile sources
    bool closed = false;
    QString connectFailureText; // what connectFailure() reports
    bool connected = true;      // what isConnected() reports; Connect sets it

    void setdebuginfo(qint16 level, const QString& logfile) override;
    int Connect(const QString& server, const QString& user, const QString& password) override;
    QString connectFailure() const override { return connectFailureText; }
    bool isConnected() const override { return connected && !closed; }
    void docmd(const QString& command) override;
    QString getfolder(const QString& folder) override;
    void job_select(int jobId) override;
    void job_kill() override;
    void job_delete() override;
    QString job_param_get(const QString& name) override;
    QString job_param_getall() override;
    QString job_new() override;
    void job_param_set(const QString& name, const QString& value) override;
    QString storefile(const QString& localPath) override;
    void submitjob() override;
    void retrfile(const QString& serverPath, const QString& localPath) override;
    void deletefile(const QString& serverPath) override;
    void Close() override;

    // Calls whose text starts with prefix.
    QStringList callsStartingWith(const QString& prefix) const;

private:
    void record(const QString& name, const QString& args = {});
};

class FakeProcessLauncher final : public ProcessLauncher
{
public:
    struct ShellStart
    {
        QString program, parameters, directory;
        int showMode;
    };
    std::vector<ShellStart> shellStarts;
    std::vector<std::pair<QString, int>> commandLineStarts;
    int shellResult = 42;
    std::optional<QString> commandLineError;
    QString cwd = QStringLiteral("/current");

    int shellStart(const QString& program, const QString& parameters, const QString& directory,
                   int showMode) override
    {
        shellStarts.push_back({program, parameters, directory, showMode});
        return shellResult;
    }
    std::optional<QString> startCommandLine(const QString& commandLine, int showMode) override
    {
        commandLineStarts.emplace_back(commandLine, showMode);
        return commandLineError;
    }
    QString currentDirectory() override { return cwd; }
};

// Reversible and transparent: "P:" + text.
class FakeDataProtection final : public DataProtection
{
public:
    QByteArray protect(const QString& plainText) override { return "P:" + plainText.toUtf8(); }
    std::optional<QString> unprotect(const QByteArray& blob) override
    {
        if (!blob.startsWith("P:"))
            return std::nullopt;
        return QString::fromUtf8(blob.mid(2));
    }
};

// Creates a connection from a factory function; fails while failuresLeft > 0.
class FakeComponentLoader final : public ComponentLoader
{
public:
    std::function<std::unique_ptr<FaxConnection>()> factory;
    int failuresLeft = 0; // -1: always fail
    int attempts = 0;
    QString errorDescription = QStringLiteral("Class not registered");

    std::unique_ptr<FaxConnection> create(const QString& progId, QString& errorText) override;
};

// A whole run state over in-memory hives and the fakes above.
struct TestState
{
    MemoryHive userHive;
    MemoryHive machineHive;
    Registry registry{userHive, machineHive};
    FakeDataProtection protection;
    FakeUserInterface ui;
    FakeProcessLauncher launcher;
    FakeComponentLoader components;
    AppState state{Services{registry, protection, ui, launcher, components}};

    // The fakes answer on the test's thread, in the order asked.
    TestState() { state.sessionMode = FaxSession::Mode::Inline; }

    // Installs a FakeFaxConnection as state.faxconn and returns it.
    FakeFaxConnection& connectFake();
};

} // namespace tolvex::test
