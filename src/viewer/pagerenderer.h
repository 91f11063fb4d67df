#pragma once
// The current page rendered on a thread of its own from a clone of the
// document's source, for sources whose renders can take long (a PDF's reader
// may work up to its limits): the window stays responsive meanwhile. Only
// the latest request counts.

#include "viewer/pagesource.h"

#include <QObject>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace tolvex::viewer {

class PageRenderer : public QObject
{
    Q_OBJECT
public:
    explicit PageRenderer(QObject* parent = nullptr);
    ~PageRenderer() override; // stops and waits for the thread

    // Starts over for `source`, which must outlive the run or a stop(); the
    // thread only clones it and works on the clone.
    void start(const PageSource& source);
    // The page wanted next, replacing one not yet begun.
    void request(int page, QSize size);
    // Ends a render in progress and waits for the thread.
    void stop();
    int run() const { return m_run; }

Q_SIGNALS:
    // run: the start() it belongs to, so that a late one of an earlier run
    // can be told apart.
    void rendered(int run, int page, QSize size, const QImage& image, const QString& error);

private:
    void work(const PageSource& source, int run);

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<std::pair<int, QSize>> m_wanted;
    PageSource* m_working = nullptr; // the clone, for stop() to abort
    bool m_stop = false;
    int m_run = 0;
};

} // namespace tolvex::viewer
