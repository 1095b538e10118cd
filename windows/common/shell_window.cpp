#include "windows/common/shell_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFont>
#include <QLabel>
#include <QPalette>

namespace px {

namespace {

const char* const kProgramWindow = "pxProgramWindow";

// The forms are plain widgets, which a screen reader would be told are a "filler": each is
// announced as a window, with its caption as its name.
QAccessibleInterface* program_window_role(const QString&, QObject* object)
{
    auto* w = qobject_cast<QWidget*>(object);
    if (w && w->isWindow() && w->property(kProgramWindow).toBool())
        return new QAccessibleWidget(w, QAccessible::Window);
    return nullptr;
}

}   // namespace

void window_look(QWidget* w, QSize client)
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
    w->setFixedSize(client);
    // Labels show what the database and the servers hold: text, never markup.
    for (QLabel* l : w->findChildren<QLabel*>())
        l->setTextFormat(Qt::PlainText);
}

void init_window(QWidget* w, const QString& objectName, const QString& caption, QSize client)
{
    w->setObjectName(objectName);
    w->setWindowTitle(caption);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    w->setFont(f);
    window_look(w, client);
}

}   // namespace px
