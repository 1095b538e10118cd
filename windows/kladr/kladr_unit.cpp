#include "windows/kladr/kladr_unit.h"

#include "windows/common/shell_window.h"

TSpr_kladr::TSpr_kladr(QWidget* parent) : QWidget(parent)
{
    px::init_window(this, QStringLiteral("Spr_kladr"), QStringLiteral("Общероссийский классификатор адресов"), QSize(523, 517));
    move(491, 159);
}
