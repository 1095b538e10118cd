#include "windows/common/status_line.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace px {

namespace {
constexpr qsizetype kKept = 8;
}

StatusLine::StatusLine(QWidget* parent) : QLabel(parent)
{
    setWordWrap(true);
}

int StatusLine::textHeight() const
{
    // Laid out as the label lays out a text that wraps, at the width the window gives it.
    const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const int width = std::max(this->width(), minimumWidth()) - (this->width() - r.width());
    const QFontMetrics fm = fontMetrics();
    const QRect laid = fm.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text());
    return std::max(fm.height(), laid.height()) + (height() - r.height());
}

bool StatusLine::growToText()
{
    const int needed = textHeight();
    if (needed <= minimumHeight())
        return false;
    setMinimumHeight(needed);
    return true;
}

const QStaticText& StatusLine::laidOut(const QString& text)
{
    for (qsizetype i = 0; i < cache_.size(); ++i) {
        if (cache_.at(i).text == text) {
            if (i != 0)
                cache_.move(i, 0);
            return cache_.first().laid;
        }
    }
    QStaticText laid(text);
    laid.setTextFormat(Qt::PlainText);
    laid.setPerformanceHint(QStaticText::AggressiveCaching);
    laid.prepare(QTransform(), font());
    cache_.prepend({text, laid});
    if (cache_.size() > kKept)
        cache_.removeLast();
    return cache_.first().laid;
}

void StatusLine::paintEvent(QPaintEvent* e)
{
    // Only the form the status line is used in: plain text on one line, no frame. A text
    // that wraps is drawn by the label itself.
    if (textFormat() != Qt::PlainText || frameShape() != QFrame::NoFrame || text().contains(QLatin1Char('\n'))) {
        QLabel::paintEvent(e);
        return;
    }
    const QString t = text();
    if (t.isEmpty())
        return;
    const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QStaticText& laid = laidOut(t);
    if (laid.size().width() > r.width()) {
        QLabel::paintEvent(e);
        return;
    }
    QPainter p(this);
    // Placed as a label places its text: offsets in fractions of a pixel, as the painter's
    // own text layout does.
    const QSizeF size = laid.size();
    const Qt::Alignment a = QStyle::visualAlignment(layoutDirection(), alignment());
    qreal x = r.x(), y = r.y();
    if (a & Qt::AlignRight)
        x += r.width() - size.width();
    else if (a & Qt::AlignHCenter)
        x += (r.width() - size.width()) / 2;
    if (a & Qt::AlignBottom)
        y += r.height() - size.height();
    else if (a & Qt::AlignVCenter)
        y += (r.height() - size.height()) / 2;
    p.setFont(font());
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    p.drawStaticText(QPointF(x, y), laid);
}

void StatusLine::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::FontChange)
        cache_.clear();
    QLabel::changeEvent(e);
}

}   // namespace px
