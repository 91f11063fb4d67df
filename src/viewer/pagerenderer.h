// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A PDF opened and its current page rendered on a thread of its own, since
// the document's reader may work up to its limits: the window stays
// responsive meanwhile. Only the latest request counts.

#include "common/limitedprocess.h"
#include "viewer/pagesource.h"

#include <QList>
#include <QObject>
#include <QSizeF>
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

    // Starts over with the PDF at path: loaded() follows with its page list,
    // or empty with the reason it cannot be shown; then pages as requested.
    void open(const QString& path, const ChildLimits& limits);
    // The page wanted next, replacing one not yet begun.
    void request(int page, QSize size);
    // Ends a render in progress and waits for the thread.
    void stop();
    int run() const { return m_run; }

Q_SIGNALS:
    void loaded(int run, const QList<QSizeF>& pageSizes, const QString& error);
    // run: the start() it belongs to, so that a late one of an earlier run
    // can be told apart.
    void rendered(int run, int page, QSize size, const QImage& image, const QString& error);

private:
    void work(const QString& path, const ChildLimits& limits, int run);

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<std::pair<int, QSize>> m_wanted;
    PageSource* m_working = nullptr; // for stop() to abort
    bool m_stop = false;
    int m_run = 0;
};

} // namespace tolvex::viewer
