// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ShellExec: starts an outside program from one command line, never waiting
// for it. The splitting and folder rules are plain text logic; the two starts
// go through ProcessLauncher so that tests can record them.

#include <QString>
#include <optional>
#include <stdexcept>

namespace tolvex {

class ProcessLauncher
{
public:
    virtual ~ProcessLauncher() = default;
    // Starts program (an executable file, or one found on PATH) detached with
    // the parameters split as a shell would; an existing non-executable file
    // opens with the desktop's default application. Result above 32 = started,
    // 2 = not found, other codes below 32 for other failures.
    virtual int shellStart(const QString& program, const QString& parameters,
                           const QString& directory, int showMode) = 0;
    // Starts a process from a whole command line: the first word, then the
    // first two words joined by a space, and so on, until one names an
    // executable file; the rest are its arguments. Returns an empty optional
    // when started, else the system's description of the failure.
    virtual std::optional<QString> startCommandLine(const QString& commandLine, int showMode) = 0;
    virtual QString currentDirectory() = 0;
};

// The launcher of this platform.
class SystemProcessLauncher final : public ProcessLauncher
{
public:
    int shellStart(const QString& program, const QString& parameters, const QString& directory,
                   int showMode) override;
    std::optional<QString> startCommandLine(const QString& commandLine, int showMode) override;
    QString currentDirectory() override;
};

// The fallback start failed; description() is the system's text.
class ShellExecError : public std::runtime_error
{
public:
    explicit ShellExecError(const QString& description)
        : std::runtime_error(description.toStdString()), m_description(description)
    {
    }
    const QString& description() const { return m_description; }

private:
    QString m_description;
};

// How a command line is split (exposed for tests).
struct SplitCommandLine
{
    QString program;
    QString parameters;
    QString rewrittenLine; // the line without the quotes around the program
};
SplitCommandLine splitCommandLine(const QString& commandLine);
// The working directory derived from the program text; "" means the
// process's current directory.
QString workingDirectoryFor(const QString& program);

// A path as one argument of a command line: in double quotes when it holds a
// blank, as the splitting of the parameters expects; otherwise unchanged.
QString commandLineArgument(const QString& path);

constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWNOACTIVATE = 4;

// Throws ShellExecError when the fallback start fails.
int ShellExec(ProcessLauncher& launcher, const QString& commandLine, int showMode,
              const std::optional<QString>& workingDirectory = std::nullopt);

} // namespace tolvex
