#include "viewer/thumbnailer.h"

namespace tolvex::viewer {

Thumbnailer::Thumbnailer(QObject* parent) : QObject(parent) {}

Thumbnailer::~Thumbnailer()
{
    stop();
}

void Thumbnailer::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    m_stop = false;
}

void Thumbnailer::start(const PageSource& source, QSize box)
{
    stop();
    m_thread = std::thread([this, &source, box] {
        // Cloned here so that the clone lives and dies on this thread.
        QString error;
        const std::unique_ptr<PageSource> own = source.clone(&error);
        if (!own) {
            Q_EMIT done();
            return;
        }
        for (int page = 0; page < own->pageCount() && !m_stop; ++page) {
            QSize size = own->pageSizePoints(page)
                             .scaled(QSizeF(box), Qt::KeepAspectRatio)
                             .toSize()
                             .expandedTo({1, 1});
            QString pageError;
            QImage image = own->render(page, size, &pageError);
            if (!m_stop)
                Q_EMIT thumbnail(page, image);
        }
        if (!m_stop)
            Q_EMIT done();
    });
}

} // namespace tolvex::viewer
