// SPDX-License-Identifier: GPL-3.0-or-later
#include "textindex/recognizer.h"

#include "common/installlayout.h"
#include "common/installpaths.h"
#include "common/limitedprocess.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <csignal>
#include <sys/resource.h>

namespace tolvex {

// Runs the tolvex-ocr program as a child process under resource limits and turns its JSON into
// pages. start() launches it, the output is collected as it arrives, and onFinished() or a failed
// start leads to finish(), which emits finished(). Timeouts and oversized output only note a
// reason in m_failure and kill the child, leaving the report to onFinished(). cancel() ends a run
// without any signal, and start() calls it first, so one object has one child at a time.
Recognizer::Recognizer(QObject* parent) : QObject(parent), m_program(defaultProgram())
{
    m_languages = defaultLanguages();
    m_wallTimer.setSingleShot(true);
    connect(&m_wallTimer, &QTimer::timeout, this, &Recognizer::onTimeout);
}

Recognizer::~Recognizer()
{
    cancel();
}

QString Recognizer::defaultProgram()
{
    return installedPart(QString::fromLatin1(layout::libexecDir), QStringLiteral("tolvex-ocr"));
}

QString Recognizer::tesseractLanguage(const QLocale& locale)
{
    // Tesseract names its data by the terminological three-letter codes: German is "deu", not the
    // bibliographic "ger".
    return QLocale::languageToCode(locale.language(), QLocale::ISO639Part2T);
}

QStringList Recognizer::defaultLanguages()
{
    // English comes first. A German system gives "eng", "deu", passed to the child as "eng+deu";
    // an English one gives "eng" alone.
    QStringList out{QStringLiteral("eng")};
    const QString system = tesseractLanguage(QLocale::system());
    if (!system.isEmpty() && system != out.first())
        out << system; // the child leaves out what is not installed
    return out;
}

void Recognizer::start(const QString& file)
{
    cancel();
    m_output.clear();
    m_errors.clear();
    m_failure.clear();
    m_paused = false;
    m_process = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // OpenMP is held to one thread, so that background reading does not spread over all the
    // processor cores.
    env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    env.insert(QStringLiteral("OMP_NUM_THREADS"), QStringLiteral("1"));
    m_process->setProcessEnvironment(env);
    // A copy is captured, so the code run in the child does not reach back into this object.
    const Limits limits = m_limits;
    m_process->setChildProcessModifier([limits]() {
    // Only async-signal-safe calls here: this runs between fork and exec.
#ifndef TOLVEX_ADDRESS_SANITIZER
        rlimit memory{rlim_t(limits.memoryBytes), rlim_t(limits.memoryBytes)};
        ::setrlimit(RLIMIT_AS, &memory);
#endif
        // The soft limit sends SIGXCPU, which ends the child by default; the hard limit five
        // seconds later kills it in any case.
        rlimit cpu{rlim_t(limits.cpuSeconds), rlim_t(limits.cpuSeconds + 5)};
        ::setrlimit(RLIMIT_CPU, &cpu);
        rlimit core{0, 0};
        ::setrlimit(RLIMIT_CORE, &core);
        // Reading text in the background must not slow the desktop.
        ::setpriority(PRIO_PROCESS, 0, 10);
    });
    // The handlers capture this pointer because m_process can already be null or belong to a later
    // run.
    QProcess* process = m_process;
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process]() {
        m_output += process->readAllStandardOutput();
        // The reason is noted before the kill, so that onFinished() reports it rather than an
        // abnormal end. The shift turns bytes into MiB: 67,108,864 gives 64.
        if (m_output.size() > m_limits.outputBytes) {
            m_failure = tr("The text recognition gave more than %n MiB.", nullptr,
                           int(m_limits.outputBytes >> 20));
            process->kill();
        }
    });
    connect(process, &QProcess::readyReadStandardError, this, [this, process]() {
        m_errors += process->readAllStandardError();
        // Only the end of the error output is kept, as onFinished() uses just its last line.
        if (m_errors.size() > 8192)
            m_errors = m_errors.right(4096);
    });
    connect(process, &QProcess::finished, this, &Recognizer::onFinished);
    // QProcess emits no finished() for a program that did not start, so this case must be
    // completed here. Other errors are left to onFinished().
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && process == m_process)
            finish(false, {},
                   tr("The text recognition %1 cannot be started: %2")
                       .arg(m_program, process->errorString()));
    });
    m_wallLeftMs = qint64(m_limits.wallSeconds) * 1000;
    m_running.start();
    // The timer is armed before the process starts, so finish() can stop it even if the failure is
    // reported from within start().
    m_wallTimer.start(int(m_wallLeftMs));
    process->start(m_program,
                   {QStringLiteral("--languages"), m_languages.join(QLatin1Char('+')),
                    QStringLiteral("--max-pages"), QString::number(m_limits.maxPages), file});
}

void Recognizer::signalChild(int sig)
{
    // The process id is 0 when no child runs, and kill() with 0 would signal this program's own
    // process group.
    if (m_process && m_process->processId() > 0)
        ::kill(pid_t(m_process->processId()), sig);
}

void Recognizer::pause()
{
    if (!m_process || m_paused)
        return;
    m_paused = true;
    // Only running time counts against the wall limit: with 300 seconds allowed and a pause after
    // 100, 200 remain however long the pause lasts.
    m_wallLeftMs -= m_running.elapsed();
    m_wallTimer.stop();
    signalChild(SIGSTOP);
}

void Recognizer::resume()
{
    if (!m_process || !m_paused)
        return;
    m_paused = false;
    signalChild(SIGCONT);
    m_running.start();
    // If the time was already used up when the pause began, the timer fires at once instead of
    // getting a negative interval.
    m_wallTimer.start(int(qMax<qint64>(m_wallLeftMs, 0)));
}

void Recognizer::cancel()
{
    m_wallTimer.stop();
    if (!m_process)
        return;
    QProcess* process = m_process;
    // The member is cleared and the signals are disconnected before the kill, so the end of this
    // child reaches neither onFinished() nor a listener.
    m_process = nullptr;
    process->disconnect(this);
    if (m_paused)
        ::kill(pid_t(process->processId()), SIGCONT);
    m_paused = false;
    process->kill();
    // This blocks the calling thread until the child has ended, for five seconds at most.
    process->waitForFinished(5000);
    process->deleteLater();
}

void Recognizer::onTimeout()
{
    if (!m_process)
        return;
    m_failure =
        tr("The text recognition took longer than %n seconds.", nullptr, m_limits.wallSeconds);
    m_process->kill();
}

void Recognizer::onFinished(int exitCode, QProcess::ExitStatus status)
{
    if (!m_process)
        return;
    // Output that arrived since the last read signal must be added, or the JSON could be cut
    // short.
    m_output += m_process->readAllStandardOutput();
    // A reason noted earlier wins over the exit status, which after a kill would only say that the
    // child crashed.
    QString error = m_failure;
    QList<RecognisedPage> pages;
    if (error.isEmpty() && status == QProcess::NormalExit && exitCode == 0) {
        if (!parseOutput(m_output, &pages))
            error = tr("The text recognition gave an answer that cannot be read.");
    } else if (error.isEmpty()) {
        // The last line of the error output serves as the detail; the trim keeps a final line
        // break from making it empty.
        const QString detail =
            QString::fromLocal8Bit(m_errors).trimmed().section(QLatin1Char('\n'), -1);
        error = status == QProcess::CrashExit
                    ? tr("The text recognition ended abnormally (out of memory or time).")
                    : tr("The text recognition failed: %1").arg(detail);
    }
    finish(error.isEmpty(), pages, error);
}

void Recognizer::finish(bool ok, const QList<RecognisedPage>& pages, const QString& error)
{
    m_wallTimer.stop();
    if (m_process) {
        m_process->disconnect(this);
        // Deletion is deferred because this can run inside a signal of the same process object.
        m_process->deleteLater();
        m_process = nullptr;
    }
    m_paused = false;
    // The signal comes last, with the state already reset, so that a slot may call start() again
    // straight away.
    Q_EMIT finished(ok, pages, error);
}

// Returns false only if the text is not a JSON object with a "pages" array. Smaller defects are
// tolerated: a word entry of the wrong shape is skipped, and a page without text is still
// appended, so list positions keep matching the child's pages.
bool Recognizer::parseOutput(const QByteArray& json, QList<RecognisedPage>* pages)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonValue list = doc.object().value(QStringLiteral("pages"));
    if (!list.isArray())
        return false;
    pages->clear();
    for (const QJsonValue& value : list.toArray()) {
        const QJsonObject object = value.toObject();
        RecognisedPage page;
        page.text = object.value(QStringLiteral("text")).toString();
        for (const QJsonValue& w : object.value(QStringLiteral("words")).toArray()) {
            const QJsonArray a = w.toArray();
            if (a.size() != 5)
                continue;
            // The child writes left, top, width, height and text. 0.1, 0.2, 0.3, 0.05 has its
            // right edge at 0.4 and is kept; left 0.8 with width 0.3 reaches 1.1 and is dropped.
            // The margin of 0.0001 allows for rounding.
            const QRectF box(a.at(0).toDouble(), a.at(1).toDouble(), a.at(2).toDouble(),
                             a.at(3).toDouble());
            // Boxes are fractions of the page; anything else is not ours.
            if (!(box.left() >= 0 && box.top() >= 0 && box.right() <= 1.0001 &&
                  box.bottom() <= 1.0001))
                continue;
            page.words.append({box, a.at(4).toString()});
        }
        pages->append(page);
    }
    return true;
}

// The blocking form: it runs a recogniser of its own in a nested event loop until finished()
// arrives. pages must not be null, error may be.
bool Recognizer::recognise(const QString& program, const QString& file,
                           const QStringList& languages, QList<RecognisedPage>* pages,
                           QString* error, const Limits& limits)
{
    Recognizer recognizer;
    recognizer.setProgram(program);
    recognizer.setLanguages(languages);
    recognizer.setLimits(limits);
    QEventLoop loop;
    bool ok = false;
    bool done = false;
    connect(&recognizer, &Recognizer::finished, &loop,
            [&](bool success, const QList<RecognisedPage>& result, const QString& failure) {
                done = true;
                ok = success;
                *pages = result;
                if (error)
                    *error = failure;
                loop.quit();
            });
    recognizer.start(file);
    // If finished() came from within start(), the quit() had no running loop to end, and exec()
    // would then wait forever.
    if (!done)
        loop.exec();
    return ok;
}

} // namespace tolvex
