#include "windows/common/shell_window.h"

#include <QFont>
#include <QPalette>

namespace px {

void init_window(QWidget* w, const QString& objectName, const QString& caption, QSize client)
{
    w->setObjectName(objectName);
    w->setWindowTitle(caption);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    w->setFont(f);
    w->setFixedSize(client);
}

} // namespace px
