#include "windows/common/status_line.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

namespace px {

namespace {
constexpr qsizetype kKept = 8;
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
    // Only the form the status line is used in: plain text on one line, no frame.
    if (textFormat() != Qt::PlainText || wordWrap() || frameShape() != QFrame::NoFrame || text().contains(QLatin1Char('\n'))) {
        QLabel::paintEvent(e);
        return;
    }
    const QString t = text();
    if (t.isEmpty())
        return;
    QPainter p(this);
    const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QStaticText& laid = laidOut(t);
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
