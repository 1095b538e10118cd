#pragma once
// What every window of the program shares: silver background, the dialog font, a fixed
// client size, and hiding (never destroying) on close.
#include <QWidget>

namespace px {
void init_window(QWidget* w, const QString& objectName, const QString& caption, QSize client);
}
