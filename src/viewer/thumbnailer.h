// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Page thumbnails made on a thread of their own from a clone of the
// document's source, handed to the window's thread one by one, in the order
// asked for.

#include "viewer/pagesource.h"

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tolvex::viewer {

class Thumbnailer : public QObject
{
    Q_OBJECT
public:
    explicit Thumbnailer(QObject* parent = nullptr);
    ~Thumbnailer() override; // stops and waits for the thread

    // Starts over for `source`, which must outlive the run or a stop(); the
    // thread only clones it and works on the clone. Each thumbnail fits
    // `box` device pixels with the page's true shape.
    void start(const PageSource& source, QSize box);
    // The pages wanted next, replacing what was asked for before.
    void request(const QList<int>& pages);
    void stop();

Q_SIGNALS:
    void thumbnail(int page, const QImage& image);

private:
    void run(const PageSource& source, QSize box);

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<int> m_queue;
    PageSource* m_working = nullptr; // the clone, for stop() to abort
    bool m_stop = false;
};

} // namespace tolvex::viewer
