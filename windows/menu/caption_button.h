#pragma once
// A push button that asks for the room its caption needs, and no more: the style holds every
// button with a caption to 75 px at least, wider than the menu's date buttons are drawn. The
// form's minimum size keeps the drawn width; a larger text widens the button.
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace px {

class CaptionButton : public QPushButton {
public:
    using QPushButton::QPushButton;

    QSize sizeHint() const override
    {
        ensurePolished();
        QStyleOptionButton option;
        initStyleOption(&option);
        const QSize caption = fontMetrics().size(Qt::TextShowMnemonic, option.text);
        option.text.clear();   // the least width is only for a button with a caption
        return style()->sizeFromContents(QStyle::CT_PushButton, &option, caption, this);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

}   // namespace px
