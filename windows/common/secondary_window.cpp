#include "windows/common/secondary_window.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <algorithm>

namespace px {

SecondaryWindow::SecondaryWindow(Placement placement, QWidget* parent) : QWidget(parent), placement_(placement)
{
    setWindowFlag(Qt::Window);
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setContext(Qt::WindowShortcut);
    connect(esc, &QShortcut::activated, this, &QWidget::close);
}

void SecondaryWindow::setOwner(QWidget* owner) { setParent(owner, windowFlags() | Qt::Window); }

void SecondaryWindow::bringUp(QWidget* opener)
{
    if (opener)
        opener_ = opener;
    show();
    raise();
    activateWindow();
}

void SecondaryWindow::showEvent(QShowEvent* e)
{
    if (!placed_ && !e->spontaneous()) {
        placed_ = true;
        QRect around;
        if (placement_ == Placement::OverOpener && opener_)
            around = opener_->frameGeometry();
        else if (placement_ != Placement::AsDesigned)
            if (QScreen* screen = QGuiApplication::primaryScreen())
                around = screen->availableGeometry();
        if (around.isValid())
            move(around.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
        // A window grown with the text may not fit where it would go: it is moved onto the
        // screen, so that none of it is out of reach.
        if (const QScreen* screen = this->screen()) {
            const QRect room = screen->availableGeometry();
            const QRect frame = frameGeometry();
            const QPoint fits(std::max(room.left(), std::min(frame.left(), room.right() + 1 - frame.width())),
                              std::max(room.top(), std::min(frame.top(), room.bottom() + 1 - frame.height())));
            if (fits != frame.topLeft())
                move(fits);
        }
    }
    QWidget::showEvent(e);
}

void SecondaryWindow::setVisible(bool visible)
{
    const bool hiding = !visible && isVisible();
    const bool wasActive = hiding && isActiveWindow();
    QWidget::setVisible(visible);
    if (hiding) {
        // A window's backing store is as large as the window (a few megabytes for the
        // statement): shrunk while hidden, it is made to size and painted whole at the next show.
        if (QBackingStore* store = backingStore())
            store->resize(QSize(1, 1));
        releaseWhileHidden();
    }
    // The window it was opened from becomes active again (and runs what its activation
    // runs), as the window system does beneath a closed window; not every platform does it
    // by itself.
    if (wasActive && opener_ && opener_->isVisible()) {
        opener_->raise();
        opener_->activateWindow();
    }
}

}   // namespace px
