#include "windows/common/shell_window.h"

#include <QFont>
#include <QLabel>
#include <QPalette>

namespace px {

void window_look(QWidget* w, QSize client)
{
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
