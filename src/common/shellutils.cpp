// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/shellutils.h"

#include "common/sessionbus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace tolvex {

namespace {

// "/" separates folders here just as "\" does in the designed paths.
bool isSeparator(QChar c)
{
    return c == QLatin1Char('\\') || c == QLatin1Char('/');
}

// An executable regular file named by a path, or a bare name found on PATH;
// empty when neither.
QString resolveExecutable(const QString& program)
{
    if (program.isEmpty())
        return {};
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

// Windows ShellExecute result codes.
constexpr int SE_STARTED = 42;
constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_NOASSOC = 31;

// Started programs get the environment the program was given.
bool startDetached(const QString& program, const QStringList& arguments, const QString& workDir)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workDir);
    process.setProcessEnvironment(childEnvironment());
    return process.startDetached();
}

} // namespace

SplitCommandLine splitCommandLine(const QString& commandLine)
{
    SplitCommandLine split;
    QString rest;
    if (commandLine.startsWith(QLatin1Char('"'))) {
        const qsizetype close = commandLine.indexOf(QLatin1Char('"'), 1);
        if (close >= 0) {
            split.program = commandLine.mid(1, close - 1);
            rest = commandLine.mid(close + 1);
            split.rewrittenLine = split.program + rest;
        } else {
            split.program = commandLine;
            split.rewrittenLine = commandLine;
        }
    } else {
        const qsizetype space = commandLine.indexOf(QLatin1Char(' '));
        split.program = space < 0 ? commandLine : commandLine.left(space);
        rest = space < 0 ? QString() : commandLine.mid(space);
        split.rewrittenLine = commandLine;
    }
    qsizetype start = 0;
    while (start < rest.size() && rest.at(start) == QLatin1Char(' '))
        ++start;
    split.parameters = rest.mid(start);
    return split;
}

QString workingDirectoryFor(const QString& program)
{
    qsizetype i = program.size() - 1;
    while (i >= 0 && !isSeparator(program.at(i)))
        --i;
    if (i < 0)
        return {};
    // A drive root or a leading separator keeps its separator: "C:\" and "\",
    // never the bare "C:" or an empty text.
    if (i == 0 || program.at(i - 1) == QLatin1Char(':'))
        return program.left(i + 1);
    return program.left(i);
}

QString commandLineArgument(const QString& path)
{
    if (!path.contains(QLatin1Char(' ')))
        return path;
    return QLatin1Char('"') + path + QLatin1Char('"');
}

int ShellExec(ProcessLauncher& launcher, const QString& commandLine, int showMode,
              const std::optional<QString>& workingDirectory)
{
    const SplitCommandLine split = splitCommandLine(commandLine);
    QString directory;
    if (workingDirectory) {
        directory = *workingDirectory;
    } else {
        directory = workingDirectoryFor(split.program);
        if (directory.isEmpty())
            directory = launcher.currentDirectory();
    }
    const int code = launcher.shellStart(split.program, split.parameters, directory, showMode);
    if (code >= 32)
        return code;
    if (const auto error = launcher.startCommandLine(split.rewrittenLine, showMode))
        throw ShellExecError(*error);
    return code;
}

// Show modes have no counterpart on X11 or Wayland; they are accepted and ignored.
int SystemProcessLauncher::shellStart(const QString& program, const QString& parameters,
                                      const QString& directory, int /*showMode*/)
{
    const QString workDir = directory.isEmpty() ? QDir::currentPath() : directory;
    const QString executable = resolveExecutable(program);
    if (!executable.isEmpty()) {
        return startDetached(executable, QProcess::splitCommand(parameters), workDir)
                   ? SE_STARTED
                   : SE_ERR_ACCESSDENIED;
    }
    const QFileInfo info(program);
    if (program.isEmpty() || !info.exists())
        return SE_ERR_FNF;
    // An existing document: the desktop's default application opens it.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return SE_ERR_NOASSOC;
    return startDetached(opener, {info.absoluteFilePath()}, workDir) ? SE_STARTED : SE_ERR_NOASSOC;
}

std::optional<QString> SystemProcessLauncher::startCommandLine(const QString& commandLine,
                                                               int /*showMode*/)
{
    // As Windows does for an unquoted path holding spaces: the first word, then
    // the first two words, and so on, until one names an executable.
    for (qsizetype end = 0; end <= commandLine.size(); ++end) {
        if (end < commandLine.size() && commandLine.at(end) != QLatin1Char(' '))
            continue;
        const QString executable = resolveExecutable(commandLine.left(end));
        if (executable.isEmpty())
            continue;
        QProcess process;
        process.setProgram(executable);
        process.setArguments(QProcess::splitCommand(commandLine.mid(end + 1)));
        process.setWorkingDirectory(QDir::currentPath());
        process.setProcessEnvironment(childEnvironment());
        if (process.startDetached())
            return std::nullopt;
        const QString reason = process.errorString();
        return reason.isEmpty()
                   ? QCoreApplication::translate("tolvex", "The program could not be started: ") +
                         commandLine
                   : reason;
    }
    return QCoreApplication::translate("tolvex", "The system cannot find the file specified: ") +
           commandLine;
}

QString SystemProcessLauncher::currentDirectory()
{
    return QDir::currentPath();
}

} // namespace tolvex
