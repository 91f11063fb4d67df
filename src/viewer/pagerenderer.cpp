// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/pagerenderer.h"

#include "viewer/pdfsource.h"

namespace tolvex::viewer {

// Runs one worker thread per opened document: work() loads it, emits loaded(), then sleeps until
// request() leaves a page in m_wanted. That slot holds one entry, so a newer request replaces a
// waiting one. m_mutex guards the slot, m_stop and m_working, which stop() uses to cut a render
// short.
PageRenderer::PageRenderer(QObject* parent) : QObject(parent) {}

PageRenderer::~PageRenderer()
{
    stop();
}

void PageRenderer::stop()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
        m_wanted.reset();
        // Under the lock, because the worker clears m_working under it before its source is
        // destroyed.
        if (m_working)
            m_working->abort();
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // The worker has been joined, so no lock is needed; left set, the flag would end the next one
    // at once.
    m_stop = false;
}

void PageRenderer::open(const QString& path, const ChildLimits& limits)
{
    stop();
    const int run = ++m_run;
    m_thread = std::thread([this, path, limits, run] { work(path, limits, run); });
}

void PageRenderer::request(int page, QSize size)
{
    {
        const std::lock_guard lock(m_mutex);
        m_wanted = std::pair(page, size);
    }
    m_wake.notify_all();
}

void PageRenderer::work(const QString& path, const ChildLimits& limits, int run)
{
    // Made here so that the source, and the reader process it starts, lives
    // and dies on this thread.
    const std::unique_ptr<PdfSource> own = PdfSource::unopened(path, limits);
    {
        const std::lock_guard lock(m_mutex);
        // A stop() that came before m_working was set had nothing to abort, so the flag is checked
        // here.
        if (m_stop)
            return;
        m_working = own.get();
    }
    QString error;
    const bool loaded = own->load(&error);
    Q_EMIT this->loaded(run, loaded ? own->pageSizes() : QList<QSizeF>(), error);
    if (!loaded) {
        const std::lock_guard lock(m_mutex);
        m_working = nullptr;
        return;
    }
    for (;;) {
        std::pair<int, QSize> wanted;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || m_wanted.has_value(); });
            if (m_stop) {
                m_working = nullptr;
                return;
            }
            wanted = *m_wanted;
            m_wanted.reset();
        }
        QString pageError;
        QImage image;
        // A page out of range is still answered, with a null image and no message.
        if (wanted.first >= 0 && wanted.first < own->pageCount())
            image = own->render(wanted.first, wanted.second, &pageError);
        Q_EMIT rendered(run, wanted.first, wanted.second, image, pageError);
    }
}

} // namespace tolvex::viewer
