#pragma once
// Page thumbnails made on a thread of their own from a clone of the
// document's source, handed to the window's thread one by one.

#include "viewer/pagesource.h"

#include <QObject>
#include <atomic>
#include <thread>

namespace tolvex::viewer {

class Thumbnailer : public QObject
{
    Q_OBJECT
public:
    explicit Thumbnailer(QObject* parent = nullptr);
    ~Thumbnailer() override; // stops and waits for the thread

    // Starts over for `source`, which must outlive the run or a stop(); the
    // thread only clones it and works on the clone.
    // Each thumbnail fits `box` device pixels with the page's true shape.
    void start(const PageSource& source, QSize box);
    void stop();

Q_SIGNALS:
    void thumbnail(int page, const QImage& image);
    void done();

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

} // namespace tolvex::viewer
