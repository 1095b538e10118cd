#include "windows/edit/edit_unit.h"

#include "windows/common/shell_window.h"

TF2::TF2(QWidget* parent) : QWidget(parent)
{
    px::init_window(this, QStringLiteral("F2"), QStringLiteral("Редактирование данных ученика"), QSize(539, 179));
}
