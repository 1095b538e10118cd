/*
 * Constructs a QWidget window and leaves its set-up to px::init_window.
 */
#include "windows/print/print_unit.h"

#include "windows/common/shell_window.h"

Tf3::Tf3(QWidget* parent) : QWidget(parent)
{
    px::init_window(this, QStringLiteral("f3"), QStringLiteral("Вывод на печать информации из БД"), QSize(861, 675));
}
