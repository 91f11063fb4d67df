// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/thumbnailer.h"

namespace tolvex::viewer {

Thumbnailer::Thumbnailer(QObject* parent) : QObject(parent) {}

Thumbnailer::~Thumbnailer()
{
    stop();
}

void Thumbnailer::stop()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
        m_queue.clear();
        // A page in progress may take long (a PDF's reader): cut it short.
        if (m_working)
            m_working->abort();
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    m_stop = false;
}

void Thumbnailer::start(const PageSource& source, QSize box)
{
    stop();
    m_thread = std::thread([this, &source, box] { run(source, box); });
}

void Thumbnailer::request(const QList<int>& pages)
{
    {
        const std::lock_guard lock(m_mutex);
        m_queue.assign(pages.begin(), pages.end());
    }
    m_wake.notify_all();
}

void Thumbnailer::run(const PageSource& source, QSize box)
{
    // Cloned here so that the clone lives and dies on this thread.
    QString error;
    const std::unique_ptr<PageSource> own = source.clone(&error);
    {
        const std::lock_guard lock(m_mutex);
        if (m_stop)
            return;
        m_working = own.get();
    }
    for (;;) {
        int page = -1;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop) {
                m_working = nullptr;
                return;
            }
            page = m_queue.front();
            m_queue.pop_front();
        }
        QImage image;
        if (own && page >= 0 && page < own->pageCount()) {
            const QSize size = own->pageSizePoints(page)
                                   .scaled(QSizeF(box), Qt::KeepAspectRatio)
                                   .toSize()
                                   .expandedTo({1, 1});
            QString pageError;
            image = own->render(page, size, &pageError);
        }
        // A page that cannot be read still arrives, so that nobody waits for it.
        Q_EMIT thumbnail(page, image);
    }
}

} // namespace tolvex::viewer
