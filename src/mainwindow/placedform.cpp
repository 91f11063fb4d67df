// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwindow/placedform.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace tolvex {

namespace {

// Gives the text as the button draws it. A doubled ampersand stands for a real one, so it is
// parked as \x01 while the single marks go: "Save && &Exit" becomes "Save & Exit".
QString withoutMnemonic(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// The width the control needs to show its text whole.
int neededWidth(QWidget& w)
{
    if (auto* label = qobject_cast<QLabel*>(&w)) {
        // Zero asks for nothing: fitPlacedTexts only acts on a need above the current width. A
        // wrapping label can break its lines instead, and one with a pixmap shows no text.
        if (label->wordWrap() || !label->pixmap().isNull())
            return 0;
        return label->sizeHint().width();
    }
    if (auto* button = qobject_cast<QPushButton*>(&w)) {
        // Text and margin, not the style's minimum button width: the design
        // may make a button narrower than that on purpose ("...").
        int widest = 0;
        for (const QString& line : withoutMnemonic(button->text()).split(QLatin1Char('\n')))
            widest = std::max(widest, button->fontMetrics().horizontalAdvance(line));
        return widest + 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
    }
    if (auto* button = qobject_cast<QAbstractButton*>(&w))
        return button->text().isEmpty() ? 0 : button->sizeHint().width();
    return 0;
}

} // namespace

void fitPlacedTexts(QWidget& form)
{
    QList<QWidget*> kids;
    for (QWidget* w : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!w->isWindow())
            kids << w;
    if (kids.isEmpty())
        return;
    const int oldWidth = form.width();
    // QRect::right() is the last pixel inside, hence the + 1 for the edge.
    int oldRight = 0;
    for (const QWidget* w : kids)
        oldRight = std::max(oldRight, w->geometry().right() + 1);
    const int margin = std::max(0, oldWidth - oldRight);
    // Gathered before anything moves, since the test needs the design's positions. In a form 400
    // wide, a button 80 wide at x 160 has its centre at 199, within one pixel of 200, and counts
    // as centred.
    QList<QWidget*> centred;
    for (QWidget* w : kids)
        if (w->width() < oldWidth / 2 && std::abs(w->geometry().center().x() - oldWidth / 2) <= 1)
            centred << w;

    std::stable_sort(kids.begin(), kids.end(),
                     [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
    for (QWidget* k : kids) {
        const int extra = neededWidth(*k) - k->width();
        if (extra <= 0)
            continue;
        // The edges before widening, which the siblings are compared with. If a control at 100, 80
        // wide, needs 110, extra is 30: a sibling at 200 moves to 230, and a frame from 90 to 300
        // becomes 240 wide.
        const int left = k->x();
        const int right = k->x() + k->width();
        k->resize(k->width() + extra, k->height());
        for (QWidget* s : kids) {
            // Centred controls are left out here because they are placed at the end, from the
            // form's final width.
            if (s == k || centred.contains(s))
                continue;
            if (s->x() >= right)
                s->move(s->x() + extra, s->y());
            else if (s->x() <= left && s->x() + s->width() >= right)
                s->resize(s->width() + extra, s->height());
        }
    }

    int newRight = 0;
    for (const QWidget* w : kids)
        newRight = std::max(newRight, w->geometry().right() + 1);
    // The form never shrinks. With 400 before, a margin of 20 and a new right edge at 410, it
    // becomes 430.
    const int width = std::max(oldWidth, newRight + margin);
    for (QWidget* w : centred)
        w->move((width - w->width()) / 2, w->y());
    if (width == oldWidth)
        return;
    // Equal limits mark a fixed width; a plain resize would be held to the old one.
    if (form.minimumWidth() == form.maximumWidth())
        form.setFixedWidth(width);
    else
        form.resize(width, form.height());
}

} // namespace tolvex
