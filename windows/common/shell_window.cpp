#include "windows/common/shell_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace px {

namespace {

const char* const kProgramWindow = "pxProgramWindow";
const char* const kFormScroller = "formScroller";

// The forms are plain widgets, which a screen reader would be told are a "filler": each is
// announced as a window, with its caption as its name.
QAccessibleInterface* program_window_role(const QString&, QObject* object)
{
    auto* w = qobject_cast<QWidget*>(object);
    if (w && w->isWindow() && w->property(kProgramWindow).toBool())
        return new QAccessibleWidget(w, QAccessible::Window);
    return nullptr;
}

// Only sizes the form gives itself: a font that names a face or weight alone takes its size
// from its parent, which is grown already.
void grow_fonts(QWidget* w, double scale)
{
    QList<QWidget*> all = w->findChildren<QWidget*>();
    all.prepend(w);
    // Measured before any is set: a control that passes its font on to a part (a grid to its
    // header) must not have that part grown twice.
    QList<std::pair<QWidget*, QFont>> grown;
    for (QWidget* c : all) {
        if (!c->testAttribute(Qt::WA_SetFont) || !(c->font().resolveMask() & QFont::SizeResolved))
            continue;
        QFont f = c->font();
        if (f.pointSizeF() > 0)
            f.setPointSizeF(f.pointSizeF() * scale);
        else if (f.pixelSize() > 0)
            f.setPixelSize(qRound(f.pixelSize() * scale));
        grown.append({c, f});
    }
    for (const auto& [c, f] : grown)
        c->setFont(f);
}

// The room a window has on its screen, less what the window manager's frame takes.
QSize free_area(const QWidget* w)
{
    const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const int title = w->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const int border = 2 * w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    return screen->availableGeometry().size() - QSize(border, title + border);
}

// Moves the form's controls and layout into a scroll area that fills the window; the tab
// order stays as the form gives it.
QScrollArea* put_in_scroll_area(QWidget* w)
{
    QList<QWidget*> order;
    for (QWidget* c = w->nextInFocusChain(); c && c != w; c = c->nextInFocusChain())
        order << c;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("formContent"));
    // The layout first: a layout drops the controls that leave its widget.
    content->setLayout(w->layout());   // taken from the form
    for (QWidget* c : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const bool hidden = c->isHidden();
        c->setParent(content);
        c->setHidden(hidden);
    }
    // The form keeps the size it asks for; the area scrolls over it instead of squeezing it.
    content->layout()->setSizeConstraint(QLayout::SetFixedSize);
    auto* area = new QScrollArea;
    area->setObjectName(QLatin1String(kFormScroller));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(content);
    content->setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(w);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(area);
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    return area;
}

}   // namespace

double form_text_scale()
{
    const double points = QApplication::font().pointSizeF();
    return points > 9.0 ? points / 9.0 : 1.0;
}

void window_look(QWidget* w)
{
    static const bool roleGiven = [] {
        QAccessible::installFactory(&program_window_role);
        return true;
    }();
    (void)roleGiven;
    w->setProperty(kProgramWindow, true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    const double scale = form_text_scale();
    if (scale > 1.0)
        grow_fonts(w, scale);
    // Labels show what the database and the servers hold: text, never markup.
    for (QLabel* l : w->findChildren<QLabel*>())
        l->setTextFormat(Qt::PlainText);
    refit_window(w);
}

void refit_window(QWidget* w, QWidget* changed)
{
    // Each box around the changed control learns its new size now, not one posted layout
    // request per level later: a layout keeps the size it measured for a box until then.
    for (QWidget* p = changed; p && p != w; p = p->parentWidget())
        p->updateGeometry();
    if (!w->layout()) {
        w->setFixedSize(w->size());   // a form placed by hand keeps its size
        return;
    }
    auto* area = w->findChild<QScrollArea*>(QLatin1String(kFormScroller), Qt::FindDirectChildrenOnly);
    QWidget* form = area ? area->widget() : w;
    // Every box's layout asks its controls again: a caption changed before the first show
    // would otherwise be measured as it was.
    for (QLayout* l : form->findChildren<QLayout*>())
        l->invalidate();
    form->layout()->invalidate();
    form->layout()->activate();
    QSize wanted = form->layout()->totalSizeHint();
    const QSize room = free_area(w);
    if (!area && (wanted.width() > room.width() || wanted.height() > room.height()))
        area = put_in_scroll_area(w);
    if (area) {
        // The scroll bars take their room only on the side that scrolls.
        const int bar = w->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        if (wanted.height() > room.height())
            wanted.rwidth() += bar;
        if (wanted.width() > room.width())
            wanted.rheight() += bar;
        wanted = wanted.boundedTo(room);
    }
    w->setFixedSize(wanted);
}

}   // namespace px
