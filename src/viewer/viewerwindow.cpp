// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/viewerwindow.h"

#include "viewer/pagerenderer.h"
#include "viewer/pdfsource.h"
#include "viewer/psconverter.h"
#include "viewer/textfinder.h"
#include "viewer/thumbnailer.h"
#include "viewer/tiffsource.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <functional>

namespace tolvex::viewer {

namespace {

// Shows a TIFF, PDF or PostScript document in a window with thumbnails, zoom, rotation and search,
// and saves or prints it. openFile() picks the route: a TIFF is opened at once, a PDF is loaded by
// the page renderer, and PostScript is first converted to a PDF that takes the same path; each
// route ends in setSource(). From then on a change of page, zoom or rotation sets its field and
// calls updatePage(), which derives the sizes, finds or requests an image and informs the other
// widgets. TIFF pages are decoded here, while other pages arrive later through onRendered(), which
// calls updatePage() again.
constexpr double minZoom = 0.05;
constexpr double maxZoom = 8.0;
constexpr double zoomStep = 1.25;
// At 4 bytes a pixel this comes to 96 MB for one rendering.
constexpr double maxViewPixels = 24'000'000; // one rendering on screen
// Bounds two lists: m_rendered, the images that came from the page thread, and m_renderings, the
// turned images ready to be drawn.
constexpr std::size_t keptRenderings = 2;
constexpr std::size_t keptDecoded = 2;
const QSize thumbnailBox(96, 128);

} // namespace

PageView::PageView(QWidget* parent) : QWidget(parent) {}

void PageView::setImage(const QImage& image, QSize logicalSize)
{
    // The image's pixel count and the widget's size are independent: paintEvent() stretches the
    // image over the whole widget. This lets a coarser or an earlier rendering stand in at the
    // right size.
    m_image = image;
    m_size = logicalSize;
    setFixedSize(logicalSize);
    update();
}

void PageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (!m_image.isNull())
        painter.drawImage(rect(), m_image);
}

ViewerWindow::ViewerWindow(QWidget* parent)
    : QMainWindow(parent), m_thumbnailer(std::make_unique<Thumbnailer>()),
      m_renderer(std::make_unique<PageRenderer>()), m_postScriptLimits(PsConverter::defaultLimits())
{
    setObjectName(QStringLiteral("ViewerWindow"));
    setWindowTitle(QStringLiteral("tolvex"));

    m_thumbnails = new QListWidget;
    m_thumbnails->setObjectName(QStringLiteral("thumbnails"));
    m_thumbnails->setViewMode(QListView::IconMode);
    m_thumbnails->setFlow(QListView::TopToBottom);
    m_thumbnails->setWrapping(false);
    m_thumbnails->setMovement(QListView::Static);
    m_thumbnails->setIconSize(thumbnailBox);
    m_thumbnails->setFixedWidth(thumbnailBox.width() + 48);
    m_thumbnails->setSpacing(4);

    m_view = new PageView;
    m_view->setObjectName(QStringLiteral("pageView"));
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("pageArea"));
    m_scroll->setAlignment(Qt::AlignCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_scroll->setWidget(m_view);
    m_scroll->viewport()->installEventFilter(this);

    m_message = new QLabel;
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->hide();

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_message);
    auto* pages = new QHBoxLayout;
    pages->addWidget(m_thumbnails);
    pages->addWidget(m_scroll, 1);
    layout->addLayout(pages, 1);
    setCentralWidget(central);

    m_pageLabel = new QLabel;
    m_pageLabel->setObjectName(QStringLiteral("pageLabel"));
    m_zoomLabel = new QLabel;
    m_zoomLabel->setObjectName(QStringLiteral("zoomLabel"));
    statusBar()->addPermanentWidget(m_pageLabel);
    statusBar()->addPermanentWidget(m_zoomLabel);

    // Comes after the page view is made, because the text finder created in there puts its overlay
    // on m_view.
    createActions();
    connect(m_thumbnails, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row != m_page)
            goToPage(row);
    });
    connect(m_thumbnailer.get(), &Thumbnailer::thumbnail, this, &ViewerWindow::onThumbnail);
    connect(m_renderer.get(), &PageRenderer::loaded, this, &ViewerWindow::onLoaded);
    connect(m_renderer.get(), &PageRenderer::rendered, this, &ViewerWindow::onRendered);
    connect(m_thumbnails->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { requestThumbnails(); });
    resize(900, 1000);
    updateActions();
}

ViewerWindow::~ViewerWindow()
{
    // The thumbnail and page threads read the source: stop them before the
    // source goes.
    m_thumbnailer->stop();
    m_renderer->stop();
}

void ViewerWindow::setDocumentLimits(const ChildLimits& pdf, const ChildLimits& postScript)
{
    m_pdfLimits = pdf;
    m_postScriptLimits = postScript;
}

// The page list comes from a reader process on the page thread, which then
// renders the pages; the window stays responsive however long the document
// takes, up to the reader's limits.
void ViewerWindow::openPdf(const QString& path)
{
    // Kept apart from m_pdfPath, which changes in onLoaded() once the page list has arrived
    // without an error.
    m_loadingPdf = path;
    m_renderer->open(path, m_pdfLimits);
}

void ViewerWindow::onLoaded(int run, const QList<QSizeF>& pageSizes, const QString& error)
{
    // A result of an earlier run may still be on its way when another document is opened; the run
    // number tells it apart and it is dropped.
    if (run != m_renderer->run())
        return;
    if (!error.isEmpty()) {
        showMessage(error);
        Q_EMIT failed(error);
        return;
    }
    m_pdfPath = m_loadingPdf;
    setSource(PdfSource::fromPages(m_loadingPdf, pageSizes, m_pdfLimits));
}

void ViewerWindow::createActions()
{
    // Builds one action, names it and binds its shortcuts and slot. Unless needsDocument is false
    // it also joins m_documentActions, which updateActions() enables once there is a source.
    auto make = [this](const char* name, const QString& text, QList<QKeySequence> keys,
                       std::function<void()> slot, bool needsDocument = true) {
        static const QHash<QString, QString> icons = {
            {QStringLiteral("actionPrint"), QStringLiteral("document-print")},
            {QStringLiteral("actionSaveAsPdf"), QStringLiteral("document-save-as")},
            {QStringLiteral("actionPrevious"), QStringLiteral("go-previous")},
            {QStringLiteral("actionNext"), QStringLiteral("go-next")},
            {QStringLiteral("actionZoomIn"), QStringLiteral("zoom-in")},
            {QStringLiteral("actionZoomOut"), QStringLiteral("zoom-out")},
            {QStringLiteral("actionFitWidth"), QStringLiteral("zoom-fit-width")},
            {QStringLiteral("actionFitPage"), QStringLiteral("zoom-fit-best")},
            {QStringLiteral("actionRotate"), QStringLiteral("object-rotate-right")}};
        auto* action = new QAction(QIcon::fromTheme(icons.value(QLatin1String(name))), text, this);
        // The tool bar loop below looks the actions up by this name with findChild(), so a name
        // changed here must change there too, and the actions must exist before the loop runs.
        action->setObjectName(QLatin1String(name));
        action->setShortcuts(keys);
        connect(action, &QAction::triggered, this, [slot] { slot(); });
        addAction(action);
        if (needsDocument)
            m_documentActions << action;
        return action;
    };
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(make("actionSaveAsPdf", tr("Save as &PDF..."), {QKeySequence::Save},
                         [this] { actionSaveAsPdf_triggered(); }));
    file->addAction(make("actionSaveCopy", tr("Save a &copy..."),
                         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
                         [this] { actionSaveCopy_triggered(); }));
    file->addAction(make("actionPrint", tr("&Print..."), {QKeySequence::Print},
                         [this] { actionPrint_triggered(); }));
    file->addSeparator();
    file->addAction(make(
        "actionClose", tr("&Close"), {QKeySequence::Close, QKeySequence::Quit}, [this] { close(); },
        false));

    QMenu* view = menuBar()->addMenu(tr("&View"));
    actionFitWidth = make("actionFitWidth", tr("Fit &width"), {QKeySequence(Qt::CTRL | Qt::Key_2)},
                          [this] { setZoomMode(ZoomMode::FitWidth); });
    actionFitPage = make("actionFitPage", tr("Fit &page"), {QKeySequence(Qt::CTRL | Qt::Key_0)},
                         [this] { setZoomMode(ZoomMode::FitPage); });
    // A click toggles a checkable action by itself, so choosing the active fit again would uncheck
    // it. setZoomMode() ends in updateActions(), which sets both marks from m_mode again.
    actionFitWidth->setCheckable(true);
    actionFitPage->setCheckable(true);
    view->addAction(actionFitWidth);
    view->addAction(actionFitPage);
    view->addAction(make("actionTrueSize", tr("&True size"), {QKeySequence(Qt::CTRL | Qt::Key_1)},
                         [this] { setZoom(1.0); }));
    view->addAction(make("actionZoomIn", tr("Zoom &in"),
                         {QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)},
                         [this] { zoomIn(); }));
    view->addAction(
        make("actionZoomOut", tr("Zoom &out"), {QKeySequence::ZoomOut}, [this] { zoomOut(); }));
    view->addSeparator();
    view->addAction(make("actionRotate", tr("&Rotate"), {QKeySequence(Qt::CTRL | Qt::Key_R)},
                         [this] { rotate(); }));

    QMenu* go = menuBar()->addMenu(tr("&Go"));
    auto step = [this, go, &make](const char* name, const QString& text, QKeySequence key,
                                  auto target) {
        // The target is worked out when the action fires, from the page shown at that moment. It
        // may fall outside the document, as -1 does before the first page, because goToPage()
        // clamps it.
        go->addAction(make(name, text, {key}, [this, target] { goToPage(target(m_page)); }));
    };
    step("actionPrevious", tr("&Previous page"), QKeySequence(Qt::Key_PageUp),
         [](int page) { return page - 1; });
    step("actionNext", tr("&Next page"), QKeySequence(Qt::Key_PageDown),
         [](int page) { return page + 1; });
    step("actionFirst", tr("&First page"), QKeySequence(Qt::Key_Home), [](int) { return 0; });
    step("actionLast", tr("&Last page"), QKeySequence(Qt::Key_End),
         [this](int) { return pageCount() - 1; });

    QToolBar* bar = addToolBar(tr("Viewer"));
    bar->setObjectName(QStringLiteral("toolbar"));
    bar->setMovable(false);
    for (const char* name :
         {"actionPrint", "actionSaveAsPdf", "", "actionPrevious", "actionNext", "", "actionZoomOut",
          "actionZoomIn", "actionFitWidth", "actionFitPage", "actionRotate"}) {
        if (!*name)
            bar->addSeparator();
        else
            bar->addAction(findChild<QAction*>(QLatin1String(name)));
    }
    // Made after the loop, so that its box and buttons stand at the end of the bar. A match on
    // another page is reached through goToPage(), which reports back by pageShown().
    m_finder = new TextFinder(
        bar, m_view, [this](int page) { goToPage(page); }, this);
}

int ViewerWindow::pageCount() const
{
    return m_source ? m_source->pageCount() : 0;
}

QString ViewerWindow::messageText() const
{
    return m_message->isVisible() || !m_message->text().isEmpty() ? m_message->text() : QString();
}

void ViewerWindow::showMessage(const QString& text)
{
    m_message->setText(text);
    m_message->setVisible(!text.isEmpty());
}

void ViewerWindow::showUsage()
{
    showMessage(tr("Name a fax (TIFF), PDF or PostScript file to show: tolvex-viewer FILE"));
}

// Returns false when the file is refused here. True means that a TIFF is open, but for a PDF or
// PostScript file only that the reading has begun; opened() or failed() tells how it ended.
bool ViewerWindow::openFile(const QString& path, const QString& displayName)
{
    m_path = path;
    // Called with false first, so that emptying the search box runs find() while the file counts
    // as unreadable. The later call with true finds the box already empty and so starts no OCR.
    m_finder->setFile(path, false);
    m_name = displayName.isEmpty() ? QFileInfo(path).fileName() : QFileInfo(displayName).fileName();
    setWindowTitle(m_name + QStringLiteral(" - tolvex"));
    QString error;
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        // A FIFO or a device could block the reader or never end.
        error = tr("%1 cannot be opened: it is not a regular file.").arg(path);
    } else if (!info.isFile() || !info.isReadable()) {
        error = tr("%1 cannot be opened: there is no readable file of that name.").arg(path);
    } else {
        m_kind = detectKind(path);
        switch (m_kind) {
        case DocumentKind::Tiff:
            if (auto source = TiffSource::open(path, &error)) {
                // Copied before the source is moved away, and shown after setSource(), which
                // clears the message line.
                const QString warning = source->warning();
                setSource(std::move(source));
                if (!warning.isEmpty())
                    showMessage(warning);
                m_finder->setFile(path, true);
                return true;
            }
            break;
        case DocumentKind::Pdf:
            showMessage(tr("Reading %1...").arg(info.fileName()));
            openPdf(path);
            return true;
        case DocumentKind::PostScript:
            if (m_converter) {
                // Opened again from inside the old one's own signal: it goes
                // once that has returned.
                m_converter->disconnect(this);
                m_converter.release()->deleteLater();
            }
            // The converter is kept after it has finished: the PDF lies in its temporary folder,
            // and the pages are read from there as they are needed.
            m_converter = std::make_unique<PsConverter>(m_postScriptLimits);
            connect(m_converter.get(), &PsConverter::converted, this,
                    [this](const QString& pdf) { openPdf(pdf); });
            connect(m_converter.get(), &PsConverter::failed, this, [this](const QString& message) {
                showMessage(message);
                Q_EMIT failed(message);
            });
            showMessage(tr("Ghostscript is reading %1...").arg(info.fileName()));
            m_converter->start(path);
            return true;
        case DocumentKind::Unknown:
            error = tr("%1 is neither a fax (TIFF) nor a PDF or PostScript document.").arg(path);
            break;
        }
    }
    showMessage(error);
    // Queued, so that the caller has the return value before failed() arrives.
    QMetaObject::invokeMethod(
        this, [this, error] { Q_EMIT failed(error); }, Qt::QueuedConnection);
    return false;
}

void ViewerWindow::setSource(std::unique_ptr<PageSource> source)
{
    // The thumbnail thread was given a reference to the old source, which the assignment to
    // m_source below destroys.
    m_thumbnailer->stop();
    // A PDF's page thread read the page list and stays for its pages.
    if (m_kind == DocumentKind::Tiff)
        m_renderer->stop();
    // Images, thumbnails and pending requests are keyed by page number and not by document, so
    // whatever is left of the old one would be taken for the new one's pages.
    m_rendered.clear();
    m_renderPending = false;
    m_source = std::move(source);
    m_renderings.clear();
    m_decoded.clear();
    m_page = 0;
    m_thumbnailsDone = false;
    m_held.clear();
    m_pending.clear();
    showMessage(QString());

    // One blank sheet, shared by every page until its thumbnail arrives.
    const QSignalBlocker blocker(m_thumbnails);
    m_thumbnails->clear();
    // Rounded up to a whole ratio: a screen at 1.5 gets thumbnails of up to 192 × 256 pixels,
    // which onThumbnail() marks with the ratio 2 so that they are drawn within 96 × 128.
    const int dpr = int(std::ceil(devicePixelRatioF()));
    // Takes its shape from the first page, so the source must have at least one.
    QPixmap blank(m_source->pageSizePoints(0)
                      .scaled(QSizeF(thumbnailBox), Qt::KeepAspectRatio)
                      .toSize()
                      .expandedTo({1, 1}));
    blank.fill(Qt::white);
    m_placeholder = QIcon(blank);
    for (int page = 0; page < m_source->pageCount(); ++page) {
        auto* item = new QListWidgetItem(m_placeholder, QString::number(page + 1), m_thumbnails);
        item->setTextAlignment(Qt::AlignHCenter);
    }
    m_thumbnails->setCurrentRow(0);
    updatePage();
    updateActions();
    Q_EMIT opened();
    // start() empties the thumbnailer's queue, so the request has to follow it. One made earlier,
    // for instance by the list scrolling in updatePage(), would be lost.
    m_thumbnailer->start(*m_source, thumbnailBox * dpr);
    requestThumbnails();
}

int ViewerWindow::visibleThumbnailCentre() const
{
    const QRect area = m_thumbnails->viewport()->rect();
    // Probes the list just inside the top and bottom edges, halfway across. With no item at the
    // top the current page is used; with none at the bottom the view is taken to reach the last
    // page.
    const QModelIndex top = m_thumbnails->indexAt(area.topLeft() + QPoint(area.width() / 2, 1));
    const QModelIndex bottom = m_thumbnails->indexAt(QPoint(area.width() / 2, area.bottom() - 1));
    if (!top.isValid())
        return m_page;
    const int last = bottom.isValid() ? bottom.row() : pageCount() - 1;
    // The current page when it is in view, else the middle of what is.
    return m_page >= top.row() && m_page <= last ? m_page : (top.row() + last) / 2;
}

// All pages when they fit the budget; otherwise the budget's worth nearest to
// the visible thumbnails, nearest first.
void ViewerWindow::requestThumbnails()
{
    if (!m_source)
        return;
    const int count = pageCount();
    const int centre = visibleThumbnailCentre();
    QList<int> wanted;
    if (count <= m_thumbnailBudget) {
        for (int page = 0; page < count; ++page)
            wanted << page;
    } else {
        // The window of the budget's pages around the centre, which lies in it.
        const int first = std::clamp(centre - m_thumbnailBudget / 2, 0, count - m_thumbnailBudget);
        // For 1000 pages, a budget of 200 and centre 950, first is 850 clamped to 800 and end is
        // 1000. The clamp has a valid range because count is greater than the budget in this
        // branch.
        const int end = first + m_thumbnailBudget;
        wanted.reserve(m_thumbnailBudget);
        wanted << centre;
        // Goes outwards in turn, as in 950, 949, 951, 948, and skips what lies outside the window.
        // It ends because the window holds exactly the budget's number of pages.
        for (int distance = 1; wanted.size() < m_thumbnailBudget; ++distance) {
            if (centre - distance >= first)
                wanted << centre - distance;
            if (centre + distance < end)
                wanted << centre + distance;
        }
    }
    QList<int> missing;
    for (int page : std::as_const(wanted)) {
        if (!m_held.contains(page))
            missing << page;
    }
    // Replaced as a whole, in step with the thumbnailer's queue. A page being drawn at this moment
    // can still arrive; onThumbnail() drops it if it is no longer in the set, and drops a second
    // copy if it was asked for twice.
    m_pending = QSet<int>(missing.begin(), missing.end());
    m_thumbnailer->request(missing);
    if (missing.isEmpty() && !m_thumbnailsDone) {
        m_thumbnailsDone = true;
        Q_EMIT thumbnailsDone();
    } else if (!missing.isEmpty()) {
        // Allows thumbnailsDone() to be emitted again when the new batch is complete.
        m_thumbnailsDone = false;
    }
}

void ViewerWindow::onThumbnail(int page, const QImage& image)
{
    QListWidgetItem* item = m_thumbnails->item(page);
    // remove() both tests and clears the entry, so each wanted page is accepted once.
    if (!item || !m_pending.remove(page))
        return;
    // A page that could not be drawn comes with a null image: it leaves m_pending, so the batch
    // can finish, but does not enter m_held and is asked for again by the next request that covers
    // it.
    if (!image.isNull()) {
        QPixmap pixmap = QPixmap::fromImage(image);
        pixmap.setDevicePixelRatio(std::ceil(devicePixelRatioF()));
        item->setIcon(QIcon(pixmap));
        m_held.insert(page);
        // Over the budget: the thumbnail farthest from view goes back to blank.
        if (m_held.size() > m_thumbnailBudget) {
            const int centre = visibleThumbnailCentre();
            // The search starts from the page that has just arrived, so that one may itself be
            // given up. With centre 50, page 90 goes before page 20, being 40 away against 30.
            int farthest = page;
            for (int held : std::as_const(m_held)) {
                if (std::abs(held - centre) > std::abs(farthest - centre))
                    farthest = held;
            }
            m_held.remove(farthest);
            m_thumbnails->item(farthest)->setIcon(m_placeholder);
        }
    }
    if (m_pending.isEmpty() && !m_thumbnailsDone) {
        m_thumbnailsDone = true;
        Q_EMIT thumbnailsDone();
    }
}

void ViewerWindow::onRendered(int run, int page, QSize size, const QImage& image,
                              const QString& error)
{
    if (!m_source || run != m_renderer->run())
        return;
    // Newest first, and failures are stored too, so that pageImage() finds the error instead of
    // asking for the same page and size again.
    m_rendered.push_front({page, size, image, error});
    if (m_rendered.size() > keptRenderings)
        m_rendered.pop_back();
    // updatePage() looks the result up by page and size. If the zoom has changed since the
    // request, the size no longer matches and a new rendering is asked for.
    if (page == m_page)
        updatePage();
}

QSizeF ViewerWindow::truePixels(int page) const
{
    const QSizeF points = m_source->pageSizePoints(page);
    // 612 points at 96 dpi are 816 pixels. A quarter turn swaps the sides, so callers get the size
    // as the page is shown.
    QSizeF size(points.width() / 72 * logicalDpiX(), points.height() / 72 * logicalDpiY());
    return m_rotation % 180 ? size.transposed() : size;
}

double ViewerWindow::fitZoom() const
{
    const QSizeF page = truePixels(m_page);
    const int margin = 8;
    // The size the viewport would have without scroll bars, so the fit does not change when a bar
    // appears or goes.
    const QSize area = m_scroll->maximumViewportSize() - QSize(margin, margin);
    // Fitting the width keeps room for the vertical bar, since the page may be taller than the
    // view. With a viewport of 1000 × 800, a 16 pixel bar and a page of 816 × 1056, the width fit
    // is 976 / 816, about 1.2, and the page fit is 792 / 1056 = 0.75.
    const double byWidth =
        (area.width() -
         (m_mode == ZoomMode::FitWidth ? m_scroll->verticalScrollBar()->sizeHint().width() : 0)) /
        page.width();
    if (m_mode == ZoomMode::FitWidth)
        return byWidth;
    return std::min(byWidth, area.height() / page.height());
}

QImage ViewerWindow::pageImage(int page, QSize size, QString* error)
{
    // Tells the two kinds of null image apart: when this is true the page is still being rendered,
    // otherwise it could not be read.
    m_renderPending = false;
    if (m_kind != DocumentKind::Tiff) {
        // Rendered on the page thread; shown when it arrives.
        auto done = std::find_if(m_rendered.begin(), m_rendered.end(), [&](const Rendered& r) {
            return r.page == page && r.size == size;
        });
        if (done == m_rendered.end()) {
            m_renderPending = true;
            m_renderer->request(page, size);
            return {};
        }
        *error = done->error;
        return done->image;
    }
    auto found = std::find_if(m_decoded.begin(), m_decoded.end(),
                              [page](const auto& entry) { return entry.first == page; });
    if (found != m_decoded.end()) {
        // Moves the page to the front, where a newly decoded one also goes. The return below
        // relies on that, and the page at the back is the one used longest ago.
        m_decoded.splice(m_decoded.begin(), m_decoded, found);
    } else {
        QImage native = m_source->nativeImage(page, error);
        if (native.isNull())
            return {};
        // The page is kept at its own resolution, so another zoom of the same page needs scaling
        // but no decoding.
        m_decoded.emplace_front(page, std::move(native));
        if (m_decoded.size() > keptDecoded)
            m_decoded.pop_back();
    }
    return scalePage(m_decoded.front().second, size);
}

void ViewerWindow::updatePage()
{
    if (!m_source) {
        m_view->setImage({}, {0, 0});
        return;
    }
    // A fit overwrites m_zoom, which is why zoomIn() and zoomOut() carry on from the size on
    // screen after a fit.
    if (m_mode != ZoomMode::Free)
        m_zoom = std::clamp(fitZoom(), minZoom, maxZoom);
    const QSizeF logical = truePixels(m_page) * m_zoom;
    const QSize logicalSize = logical.toSize().expandedTo({1, 1});
    // Beyond the cap the page is rendered coarser and drawn enlarged, so that
    // one rendering never takes more than a bounded amount of memory.
    double scale = devicePixelRatioF();
    // Device pixels of the whole page. At 6000 × 8000 and ratio 2 that is 192 million, so the
    // scale becomes 2 × √(24 / 192), about 0.71, and the page is rendered at roughly 4243 × 5657.
    const double area = logical.width() * logical.height() * scale * scale;
    if (area > maxViewPixels)
        scale *= std::sqrt(maxViewPixels / area);
    QSize pixels = (logical * scale).toSize().expandedTo({1, 1});
    // Pages are rendered unrotated and turned afterwards. A page shown at 1056 × 816 is therefore
    // requested at 816 × 1056.
    if (m_rotation % 180)
        pixels.transpose();

    // The key is what the finished image depends on: page, unrotated pixel size and rotation.
    auto found = std::find_if(m_renderings.begin(), m_renderings.end(), [&](const Rendering& r) {
        return r.page == m_page && r.size == pixels && r.rotation == m_rotation;
    });
    QString error;
    QImage shown;
    if (found == m_renderings.end()) {
        QImage image = pageImage(m_page, pixels, &error);
        // Only a final result is stored. A waiting page's null image, once cached, would be found
        // on the next call and the arrived rendering would not be looked for.
        if (!m_renderPending) {
            if (m_rotation && !image.isNull())
                image = image.transformed(QTransform().rotate(m_rotation));
            // Stored with its error, even when the image is null, so that returning to a damaged
            // page shows the message again without another attempt.
            m_renderings.push_front({m_page, pixels, m_rotation, image, error});
            if (m_renderings.size() > keptRenderings)
                m_renderings.pop_back();
            shown = image;
        } else {
            // Until it arrives, an earlier rendering of the page stands in,
            // drawn to the new size.
            for (const Rendering& earlier : m_renderings) {
                if (earlier.page == m_page && earlier.rotation == m_rotation) {
                    shown = earlier.image;
                    break;
                }
            }
        }
    } else {
        // No rendering is awaited for this view any more, whatever an earlier size had asked for.
        m_renderPending = false;
        m_renderings.splice(m_renderings.begin(), m_renderings, found);
        shown = found->image;
        error = found->error;
    }
    m_view->setImage(shown, logicalSize);
    if (!error.isEmpty())
        statusBar()->showMessage(error);
    else
        statusBar()->clearMessage();

    m_pageLabel->setText(tr("Page %1 of %2").arg(m_page + 1).arg(pageCount()));
    m_zoomLabel->setText(tr("%1 %").arg(qRound(m_zoom * 100)));
    {
        // Keeps the list from reporting the new row as if the user had chosen it.
        const QSignalBlocker blocker(m_thumbnails);
        m_thumbnails->setCurrentRow(m_page);
    }
    // Scrolling the list moves its bar, which in turn requests the thumbnails around the new
    // place.
    if (QListWidgetItem* item = m_thumbnails->item(m_page))
        m_thumbnails->scrollToItem(item);
    // Called after m_view has its new size, so the outlines are set for the page, rotation and
    // size now shown.
    m_finder->pageShown(m_page, m_rotation);
}

void ViewerWindow::updateActions()
{
    // Has to run after a change of the source or of the zoom mode; updatePage() does not call it.
    for (QAction* action : std::as_const(m_documentActions))
        action->setEnabled(m_source != nullptr);
    actionFitWidth->setChecked(m_mode == ZoomMode::FitWidth);
    actionFitPage->setChecked(m_mode == ZoomMode::FitPage);
}

void ViewerWindow::goToPage(int page)
{
    if (!m_source)
        return;
    page = std::clamp(page, 0, pageCount() - 1);
    // Nothing is redrawn for the page already shown, for example at PageUp on the first page,
    // where the target -1 is clamped back to 0.
    if (page == m_page)
        return;
    m_page = page;
    updatePage();
}

void ViewerWindow::setZoomMode(ZoomMode mode)
{
    m_mode = mode;
    updatePage();
    updateActions();
}

void ViewerWindow::setZoom(double zoom)
{
    // Leaves the fit modes first; otherwise updatePage() would replace the new zoom by the fitted
    // one.
    m_mode = ZoomMode::Free;
    m_zoom = std::clamp(zoom, minZoom, maxZoom);
    updatePage();
    updateActions();
}

void ViewerWindow::zoomIn()
{
    // From 0.8 this gives 1.0. At the upper limit 8.0 × 1.25 is clamped back to 8.0, and the next
    // step out then gives 6.4.
    setZoom(m_zoom * zoomStep);
}

void ViewerWindow::zoomOut()
{
    setZoom(m_zoom / zoomStep);
}

void ViewerWindow::rotate()
{
    // Applies to the view of every page, not just the current one. Saving and printing are not
    // given it, so they work from the pages as the document has them.
    m_rotation = (m_rotation + 90) % 360;
    updatePage();
}

void ViewerWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (m_source && m_mode != ZoomMode::Free)
        updatePage();
}

bool ViewerWindow::eventFilter(QObject* watched, QEvent* event)
{
    // True ends the event here; false leaves it to the scroll area, which scrolls the page.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel)
        return wheelOnPage(static_cast<QWheelEvent*>(event));
    // The window's own resize comes before its layout has placed the page
    // area: a fit follows the area's final size.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize && m_source &&
        m_mode != ZoomMode::Free)
        updatePage();
    return QMainWindow::eventFilter(watched, event);
}

// Ctrl+wheel zooms; the wheel past the page's top or bottom turns the page.
bool ViewerWindow::wheelOnPage(QWheelEvent* event)
{
    if (!m_source)
        return false;
    const int delta = event->angleDelta().y();
    if (event->modifiers() & Qt::ControlModifier) {
        // One notch of a common wheel is 120, but fine wheels and touchpads send less at a time.
        // The remainder is kept between events, so four events of 30 make one step and one of 240
        // makes two.
        m_wheelRest += delta;
        while (m_wheelRest >= 120) {
            zoomIn();
            m_wheelRest -= 120;
        }
        while (m_wheelRest <= -120) {
            zoomOut();
            m_wheelRest += 120;
        }
        return true;
    }
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // Turns the page only if the bar stands at its end already, so the event that reaches the
    // bottom still just scrolls. When the whole page fits, both ends coincide and each such event
    // turns a page.
    if (delta < 0 && bar->value() >= bar->maximum() && m_page + 1 < pageCount()) {
        goToPage(m_page + 1);
        // Set after goToPage(), which may change the page's size and with it the bar's range.
        // Reading goes on at the top of the next page, and at the bottom of the previous one when
        // going back.
        bar->setValue(bar->minimum());
        return true;
    }
    if (delta > 0 && bar->value() <= bar->minimum() && m_page > 0) {
        goToPage(m_page - 1);
        bar->setValue(bar->maximum());
        return true;
    }
    return false;
}

bool ViewerWindow::saveAsPdf(const QString& target, QString* error)
{
    if (!m_source) {
        *error = tr("There is no document to save.");
        return false;
    }
    if (!m_pdfPath.isEmpty())
        return copyFile(m_pdfPath, target, error);
    return writePdf(*m_source, target, m_name, error);
}

bool ViewerWindow::saveCopy(const QString& target, QString* error)
{
    // Copies the file as it was opened: for PostScript that is the document itself, not the PDF
    // Ghostscript made of it.
    return copyFile(m_path, target, error);
}

bool ViewerWindow::printTo(QPrinter& printer, Placement placement, QString* error)
{
    if (!m_source) {
        *error = tr("There is no document to print.");
        return false;
    }
    // Both ends are counted from 0 and included, while the printer counts from 1 and uses 0 for a
    // range that is not set.
    int first = 0, last = pageCount() - 1;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = std::clamp(printer.fromPage() - 1, 0, last);
        // Kept between first and the last page: 3 to 20 of a document of 10 pages gives indexes 2
        // to 9, and a reversed 5 to 2 gives page 5 alone.
        last = std::clamp(printer.toPage() > 0 ? printer.toPage() - 1 : last, first, last);
    } else if (printer.printRange() == QPrinter::CurrentPage) {
        first = last = m_page;
    }
    // Without a printer Qt falls back to PDF output, which has no file then.
    const bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
    if (toFile ? printer.outputFileName().isEmpty() : printer.printerName().isEmpty()) {
        *error = tr("No printer is set up. Choose \"Print to File (PDF)\" in the print dialog, "
                    "or set up a printer first.");
        return false;
    }
    // Puts the origin at the paper's corner instead of the corner of the printable area.
    printer.setFullPage(true);
    return paintPages(printer, *m_source, placement, false, first, last, error);
}

QString ViewerWindow::suggestedPdfName() const
{
    // Drops the last suffix only: fax.old.tif becomes fax.old.pdf.
    return QFileInfo(m_name).completeBaseName() + QStringLiteral(".pdf");
}

QString ViewerWindow::suggestedCopyName() const
{
    return m_name;
}

void ViewerWindow::actionSaveAsPdf_triggered()
{
    const QString target = QFileDialog::getSaveFileName(this, tr("Save as PDF"), suggestedPdfName(),
                                                        tr("PDF documents (*.pdf)"));
    if (target.isEmpty())
        return;
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = saveAsPdf(target, &error);
    // Restored before any message box opens, which would otherwise show the waiting cursor.
    QApplication::restoreOverrideCursor();
    if (!ok)
        QMessageBox::warning(this, QStringLiteral("tolvex"), error);
    else
        statusBar()->showMessage(tr("Saved %1").arg(target), 5000);
}

void ViewerWindow::actionSaveCopy_triggered()
{
    const QString target =
        QFileDialog::getSaveFileName(this, tr("Save a copy"), suggestedCopyName());
    if (target.isEmpty())
        return;
    QString error;
    if (!saveCopy(target, &error))
        QMessageBox::warning(this, QStringLiteral("tolvex"), error);
    else
        statusBar()->showMessage(tr("Saved %1").arg(target), 5000);
}

void ViewerWindow::actionPrint_triggered()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(m_name);
    printer.setFromTo(1, pageCount());
    // With no printer set up, printing to a PDF file is what there is.
    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
        // Output format and file name are set together, because printTo() refuses PDF output that
        // has no file name.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(
            QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                .filePath(suggestedPdfName()));
    }
    QPrintDialog dialog(&printer, this);
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange |
                      QAbstractPrintDialog::PrintCurrentPage |
                      QAbstractPrintDialog::PrintShowPageSize);
    auto* options = new QWidget;
    options->setWindowTitle(tr("Fax pages"));
    auto* layout = new QVBoxLayout(options);
    auto* fit = new QCheckBox(tr("Fit each page to the paper (otherwise true size)"));
    fit->setObjectName(QStringLiteral("fitToPaper"));
    layout->addWidget(fit);
    layout->addStretch();
    dialog.setOptionTabs({options});
    if (dialog.exec() != QDialog::Accepted)
        return;
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The check box belongs to the dialog's option page, so it is read while the dialog still
    // exists.
    const bool ok =
        printTo(printer, fit->isChecked() ? Placement::Fit : Placement::TrueSize, &error);
    QApplication::restoreOverrideCursor();
    if (!ok)
        QMessageBox::warning(this, QStringLiteral("tolvex"), error);
}

} // namespace tolvex::viewer
