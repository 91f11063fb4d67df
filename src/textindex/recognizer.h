// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs the OCR child (tolvex-ocr) on one fax file at a time, with memory,
// CPU and wall-time limits and on one core, and hands back its pages. It can
// be paused (the child is stopped, its time limit too) and cancelled.

#include "textindex/textindex.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QTimer>

namespace tolvex {

struct RecognizerLimits
{
    qint64 memoryBytes = qint64(2) << 30;
    int cpuSeconds = 120;
    int wallSeconds = 300;
    qint64 outputBytes = qint64(64) << 20;
    int maxPages = 500;
};

class Recognizer : public QObject
{
    Q_OBJECT
public:
    using Limits = RecognizerLimits;

    explicit Recognizer(QObject* parent = nullptr);
    ~Recognizer() override;

    // The installed child program.
    static QString defaultProgram();
    // English and, when it is another, the system's language, as Tesseract
    // names them.
    static QStringList defaultLanguages();
    // Tesseract's name for a language of QLocale ("de" -> "deu").
    static QString tesseractLanguage(const QLocale& locale);

    void setProgram(const QString& program) { m_program = program; }
    void setLanguages(const QStringList& languages) { m_languages = languages; }
    void setLimits(const Limits& limits) { m_limits = limits; }

    // Starts reading file; finished() follows, also for a failure to start.
    void start(const QString& file);
    void pause();
    void resume();
    // Ends the child; no finished() for it follows.
    void cancel();
    bool isRunning() const { return m_process != nullptr; }
    bool isPaused() const { return m_paused; }

    // The child's JSON output as pages; false when it is not what the child writes.
    static bool parseOutput(const QByteArray& json, QList<RecognisedPage>* pages);

    // Reads file and waits for the result (tests, benchmarks, command-line use).
    static bool recognise(const QString& program, const QString& file, const QStringList& languages,
                          QList<RecognisedPage>* pages, QString* error,
                          const Limits& limits = Limits());

Q_SIGNALS:
    void finished(bool ok, const QList<tolvex::RecognisedPage>& pages, const QString& error);

private:
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void onTimeout();
    void finish(bool ok, const QList<RecognisedPage>& pages, const QString& error);
    void signalChild(int sig);

    QString m_program;
    QStringList m_languages;
    Limits m_limits;
    QProcess* m_process = nullptr;
    QByteArray m_output;
    QByteArray m_errors;
    QString m_failure;
    QTimer m_wallTimer;
    QElapsedTimer m_running;
    qint64 m_wallLeftMs = 0;
    bool m_paused = false;
};

} // namespace tolvex
