// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The viewer's window: one document, the current page true to size (or
// fitted), thumbnails of every page in a strip beside it.

#include "common/limitedprocess.h"
#include "viewer/pageoutput.h"
#include "viewer/pagesource.h"

#include <QIcon>
#include <QMainWindow>
#include <QSet>
#include <list>
#include <memory>

class QAction;
class QLabel;
class QListWidget;
class QPrinter;
class QScrollArea;

namespace tolvex::viewer {

class PageRenderer;
class PsConverter;
class TextFinder;
class Thumbnailer;

// Paints the current page's rendering at its natural size.
class PageView : public QWidget
{
    Q_OBJECT
public:
    explicit PageView(QWidget* parent = nullptr);
    void setImage(const QImage& image, QSize logicalSize);
    QSize sizeHint() const override { return m_size; }
    const QImage& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    QSize m_size;
};

class ViewerWindow : public QMainWindow
{
    Q_OBJECT
public:
    enum class ZoomMode
    {
        FitWidth,
        FitPage,
        Free
    };

    explicit ViewerWindow(QWidget* parent = nullptr);
    ~ViewerWindow() override;

    // Opens the file; false (and the message shown in the window) when it
    // cannot be shown. PDF and PostScript are read by child processes and
    // finish later: opened() or failed() follows.
    // displayName is the document's own name where path is a copy of it (a
    // temporary download): the title and the names offered for saving use it.
    bool openFile(const QString& path, const QString& displayName = {});
    // The limits for the child processes of the next openFile().
    void setDocumentLimits(const ChildLimits& pdf, const ChildLimits& postScript);
    // The names Save as PDF and Save a copy offer.
    QString suggestedPdfName() const;
    QString suggestedCopyName() const;
    // Says how to name a file, when none was given.
    void showUsage();

    int pageCount() const;
    int currentPage() const { return m_page; }
    double zoom() const { return m_zoom; }
    ZoomMode zoomMode() const { return m_mode; }
    int rotation() const { return m_rotation; }
    QString messageText() const;
    // The current page's rendering has arrived (PDF pages come from a thread
    // of their own).
    bool pageShown() const { return !m_renderPending; }
    // Every thumbnail asked for has arrived: all pages' for a document of at
    // most thumbnailBudget() pages, otherwise those around the visible ones.
    bool thumbnailsComplete() const { return m_thumbnailsDone; }
    // How many thumbnails are kept at most; the ones farthest from view go first.
    int thumbnailBudget() const { return m_thumbnailBudget; }
    void setThumbnailBudget(int budget) { m_thumbnailBudget = std::max(1, budget); }
    int heldThumbnails() const { return int(m_held.size()); }
    PageView* pageView() const { return m_view; }
    TextFinder* textFinder() const { return m_finder; }

    void goToPage(int page);
    void setZoomMode(ZoomMode mode);
    void setZoom(double zoom);
    void zoomIn();
    void zoomOut();
    void rotate();

    [[nodiscard]] bool saveAsPdf(const QString& target, QString* error);
    [[nodiscard]] bool saveCopy(const QString& target, QString* error);
    // Every page of the printer's range, one per sheet.
    [[nodiscard]] bool printTo(QPrinter& printer, Placement placement, QString* error);

Q_SIGNALS:
    void opened();
    void failed(const QString& message);
    void thumbnailsDone();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void createActions();
    void setSource(std::unique_ptr<PageSource> source);
    void showMessage(const QString& text);
    void updatePage();
    void updateActions();
    QSizeF truePixels(int page) const; // logical pixels at 100 %, rotated
    double fitZoom() const;
    QImage pageImage(int page, QSize size, QString* error);
    void onThumbnail(int page, const QImage& image);
    void onRendered(int run, int page, QSize size, const QImage& image, const QString& error);
    void openPdf(const QString& path);
    void onLoaded(int run, const QList<QSizeF>& pageSizes, const QString& error);
    void requestThumbnails();
    int visibleThumbnailCentre() const;
    bool wheelOnPage(QWheelEvent* event);

    void actionSaveAsPdf_triggered();
    void actionSaveCopy_triggered();
    void actionPrint_triggered();

    QString m_path;
    QString m_name; // what the title and saving call the document
    TextFinder* m_finder = nullptr;
    QString m_pdfPath; // the PDF that holds the pages, for PDF and PostScript
    QString m_loadingPdf;
    DocumentKind m_kind = DocumentKind::Unknown;
    std::unique_ptr<PageSource> m_source;
    std::unique_ptr<PsConverter> m_converter;
    std::unique_ptr<Thumbnailer> m_thumbnailer;
    std::unique_ptr<PageRenderer> m_renderer;
    ChildLimits m_pdfLimits, m_postScriptLimits;
    bool m_thumbnailsDone = false;
    int m_thumbnailBudget = 300;
    QSet<int> m_held, m_pending;
    QIcon m_placeholder;

    int m_page = 0;
    int m_rotation = 0; // degrees clockwise: 0, 90, 180, 270
    double m_zoom = 1.0;
    ZoomMode m_mode = ZoomMode::FitWidth;
    int m_wheelRest = 0;

    // Renderings of recent pages, and the decoded pixels they came from:
    // together a few pages, whatever the document's length.
    struct Rendering
    {
        int page;
        QSize size;
        int rotation;
        QImage image;
        QString error; // said again whenever the page is shown from here
    };
    std::list<Rendering> m_renderings;
    std::list<std::pair<int, QImage>> m_decoded;
    // Renderings of PDF pages as they come from the page renderer.
    struct Rendered
    {
        int page;
        QSize size;
        QImage image;
        QString error;
    };
    std::list<Rendered> m_rendered;
    bool m_renderPending = false;

    QListWidget* m_thumbnails = nullptr;
    QScrollArea* m_scroll = nullptr;
    PageView* m_view = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_pageLabel = nullptr;
    QLabel* m_zoomLabel = nullptr;
    QList<QAction*> m_documentActions;
    QAction* actionFitWidth = nullptr;
    QAction* actionFitPage = nullptr;
};

} // namespace tolvex::viewer
