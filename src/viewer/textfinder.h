// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding words on a fax's pages: the fax is read once by the OCR child when
// the user first searches, the matching words are outlined on the page (by
// Tesseract's word boxes) and "next" and "previous" step through them.

#include "textindex/recognizer.h"

#include <QList>
#include <QObject>
#include <QRectF>
#include <QWidget>
#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QToolBar;

namespace tolvex::viewer {

// Outlines boxes (fractions of the page) over the page it covers.
class MatchOverlay : public QWidget
{
    Q_OBJECT
public:
    explicit MatchOverlay(QWidget* page);
    // rotation: how the page is shown, degrees clockwise.
    void setBoxes(const QList<QRectF>& boxes, int current, int rotation);
    const QList<QRectF>& boxes() const { return m_boxes; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QRectF> m_boxes;
    int m_current = -1;
    int m_rotation = 0;
};

class TextFinder : public QObject
{
    Q_OBJECT
public:
    struct Match
    {
        int page;
        QRectF box;
    };

    // Adds its box and steps to bar and its overlay to page; goToPage shows a page.
    TextFinder(QToolBar* bar, QWidget* page, std::function<void(int)> goToPage,
               QObject* parent = nullptr);

    // A new document; only faxes (TIFF) are read.
    void setFile(const QString& path, bool readable);
    // The page shown changed.
    void pageShown(int page, int rotation);

    void find(const QString& text);
    void next();
    void previous();
    const QList<Match>& matches() const { return m_matches; }
    int current() const { return m_current; }
    bool isReading() const { return m_recognizer.isRunning(); }
    MatchOverlay* overlay() const { return m_overlay; }

Q_SIGNALS:
    void changed();

private:
    void onRead(bool ok, const QList<tolvex::RecognisedPage>& pages, const QString& error);
    void match();
    void show();

    Recognizer m_recognizer;
    QLineEdit* m_box = nullptr;
    QLabel* m_status = nullptr;
    QAction* m_next = nullptr;
    QAction* m_previous = nullptr;
    MatchOverlay* m_overlay = nullptr;
    std::function<void(int)> m_goToPage;
    QString m_path;
    bool m_readable = false;
    bool m_read = false;
    QList<RecognisedPage> m_pages;
    QString m_text;
    QList<Match> m_matches;
    int m_current = -1;
    int m_page = 0;
    int m_rotation = 0;
};

} // namespace tolvex::viewer
