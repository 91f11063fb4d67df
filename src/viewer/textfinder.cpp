// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/textfinder.h"

#include "textindex/textindex.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolBar>

namespace tolvex::viewer {

// Searches the words that OCR found on a document's pages and outlines the matches over the page
// shown. Typing calls find(), which starts the recognizer if the file has not been read yet;
// onRead() stores the pages and match() builds m_matches in page order. next() and previous() move
// m_current through that list and ask the window for another page by the goToPage callback. The
// window answers through pageShown(), and show() then passes the boxes of that page to the
// overlay, a child widget that keeps the page's size and lets the mouse through.
MatchOverlay::MatchOverlay(QWidget* page) : QWidget(page)
{
    setObjectName(QStringLiteral("matchOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(page->rect());
    page->installEventFilter(this);
}

bool MatchOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void MatchOverlay::setBoxes(const QList<QRectF>& boxes, int current, int rotation)
{
    m_boxes = boxes;
    m_current = current;
    m_rotation = rotation;
    update();
}

void MatchOverlay::paintEvent(QPaintEvent*)
{
    if (m_boxes.isEmpty())
        return;
    QPainter painter(this);
    // Boxes are fractions of the unrotated page; turn them as the page is.
    QTransform turn;
    // QTransform applies the last call first: a box is scaled to the unrotated page, centred on
    // the origin, turned, then moved to the widget's middle. For a widget of 1000 × 800 at 90
    // degrees, w is 800 and h is 1000, and the page's corner (0, 0) lands at (1000, 0), the top
    // right.
    turn.translate(width() / 2.0, height() / 2.0);
    turn.rotate(m_rotation);
    const bool across = m_rotation % 180 != 0;
    const double w = across ? height() : width();
    const double h = across ? width() : height();
    turn.translate(-w / 2, -h / 2);
    turn.scale(w, h);
    for (int i = 0; i < m_boxes.size(); ++i) {
        const QRectF r = turn.mapRect(m_boxes[i]).adjusted(-2, -2, 2, 2);
        const QColor colour = i == m_current ? QColor(255, 140, 0) : QColor(255, 220, 0);
        painter.fillRect(r, QColor(colour.red(), colour.green(), colour.blue(), 90));
        painter.setPen(QPen(colour, i == m_current ? 2 : 1));
        painter.drawRect(r);
    }
}

TextFinder::TextFinder(QToolBar* bar, QWidget* page, std::function<void(int)> goToPage,
                       QObject* parent)
    : QObject(parent), m_goToPage(std::move(goToPage))
{
    m_overlay = new MatchOverlay(page);
    bar->addSeparator();
    m_box = new QLineEdit(bar);
    m_box->setObjectName(QStringLiteral("findText"));
    m_box->setPlaceholderText(tr("Find text"));
    m_box->setClearButtonEnabled(true);
    m_box->setMaximumWidth(220);
    bar->addWidget(m_box);
    m_previous = bar->addAction(tr("Previous match"));
    m_previous->setObjectName(QStringLiteral("actionFindPrevious"));
    m_previous->setShortcut(QKeySequence::FindPrevious);
    m_next = bar->addAction(tr("Next match"));
    m_next->setObjectName(QStringLiteral("actionFindNext"));
    m_next->setShortcut(QKeySequence::FindNext);
    // Ctrl+F reaches the box even when the tool bar has no room to show it.
    auto* focus = new QAction(tr("Find text"), bar->parentWidget());
    focus->setObjectName(QStringLiteral("actionFind"));
    focus->setShortcut(QKeySequence::Find);
    bar->parentWidget()->addAction(focus);
    connect(focus, &QAction::triggered, this, [this] {
        m_box->setFocus();
        m_box->selectAll();
    });
    m_status = new QLabel(bar);
    m_status->setObjectName(QStringLiteral("findStatus"));
    bar->addWidget(m_status);
    connect(m_box, &QLineEdit::textChanged, this, &TextFinder::find);
    connect(m_box, &QLineEdit::returnPressed, this, &TextFinder::next);
    connect(m_next, &QAction::triggered, this, &TextFinder::next);
    connect(m_previous, &QAction::triggered, this, &TextFinder::previous);
    connect(&m_recognizer, &Recognizer::finished, this, &TextFinder::onRead);
    // Nothing can be searched or stepped through until setFile() names a readable file and a
    // search has found something.
    m_next->setEnabled(false);
    m_previous->setEnabled(false);
    m_box->setEnabled(false);
}

void TextFinder::setFile(const QString& path, bool readable)
{
    // A reading still under way belongs to the previous file; its pages must not be taken for the
    // new one's.
    m_recognizer.cancel();
    m_path = path;
    m_readable = readable;
    m_read = false;
    m_pages.clear();
    m_text.clear();
    m_matches.clear();
    m_current = -1;
    m_box->setEnabled(readable);
    // Clearing a box that holds text emits textChanged and so runs find() from here; the fields
    // above are reset first for that reason.
    m_box->clear();
    m_status->clear();
    show();
}

void TextFinder::pageShown(int page, int rotation)
{
    m_page = page;
    m_rotation = rotation;
    show();
}

void TextFinder::find(const QString& text)
{
    // Kept even while the reading runs, so that onRead() searches for what the box holds by then
    // and not for the text that started it.
    m_text = text;
    if (!m_readable)
        return;
    if (!m_read) {
        if (!m_recognizer.isRunning()) {
            m_status->setText(tr("Reading the text…"));
            m_recognizer.start(m_path);
        }
        return;
    }
    match();
}

void TextFinder::onRead(bool ok, const QList<RecognisedPage>& pages, const QString& error)
{
    // Set on failure as well, so that further typing does not start the OCR again for the same
    // file.
    m_read = true;
    m_pages = pages;
    if (!ok) {
        m_status->setText(error);
        m_status->setToolTip(error);
        Q_EMIT changed();
        return;
    }
    match();
}

void TextFinder::match()
{
    m_matches.clear();
    m_current = -1;
    if (!TextIndex::ftsQuery(m_text).isEmpty())
        for (int page = 0; page < m_pages.size(); ++page)
            for (const QRectF& box : TextIndex::matchWords(m_pages[page].words, m_text))
                m_matches.append({page, box});
    if (m_text.trimmed().isEmpty())
        m_status->clear();
    else if (m_matches.isEmpty())
        m_status->setText(tr("Not found"));
    // The first match from the page shown on.
    for (int i = 0; i < m_matches.size() && m_current < 0; ++i)
        if (m_matches[i].page >= m_page)
            m_current = i;
    // No match lies on or after the page shown, so the search wraps to the first. With matches on
    // pages 0, 0 and 4, page 2 selects index 2 and page 5 selects index 0.
    if (m_current < 0 && !m_matches.isEmpty())
        m_current = 0;
    show();
    if (m_current >= 0 && m_matches[m_current].page != m_page)
        m_goToPage(m_matches[m_current].page);
    Q_EMIT changed();
}

void TextFinder::next()
{
    if (m_matches.isEmpty())
        return;
    m_current = (m_current + 1) % int(m_matches.size());
    if (m_matches[m_current].page != m_page)
        m_goToPage(m_matches[m_current].page);
    show();
    Q_EMIT changed();
}

void TextFinder::previous()
{
    if (m_matches.isEmpty())
        return;
    // Adding the size keeps the left side of % from going negative: of 3 matches, index 0 steps
    // back to (0 + 3 - 1) % 3 = 2.
    m_current = (m_current + int(m_matches.size()) - 1) % int(m_matches.size());
    if (m_matches[m_current].page != m_page)
        m_goToPage(m_matches[m_current].page);
    show();
    Q_EMIT changed();
}

void TextFinder::show()
{
    QList<QRectF> boxes;
    int current = -1;
    for (int i = 0; i < m_matches.size(); ++i)
        if (m_matches[i].page == m_page) {
            // The overlay counts within this page's boxes, not within m_matches. With matches on
            // pages 0, 0, 3 and 3 and m_current 3, page 3 gets two boxes and current 1; any other
            // page gets -1.
            if (i == m_current)
                current = int(boxes.size());
            boxes << m_matches[i].box;
        }
    m_overlay->setBoxes(boxes, current, m_rotation);
    m_next->setEnabled(m_matches.size() > 0);
    m_previous->setEnabled(m_matches.size() > 0);
    if (!m_matches.isEmpty())
        m_status->setText(tr("Match %1 of %2").arg(m_current + 1).arg(m_matches.size()));
}

} // namespace tolvex::viewer
