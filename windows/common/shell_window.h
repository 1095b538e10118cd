#pragma once
// What every window of the program shares: silver background, the dialog font, a fixed
// client size, and hiding (never destroying) on close.
#include <QWidget>

namespace px {
// Silver background, a fixed client size (forms keep the size of their .ui), plain-text
// labels, and the role of a window for a screen reader.
void window_look(QWidget* w, QSize client);
// window_look plus name, caption and the dialog font, for windows without a form.
void init_window(QWidget* w, const QString& objectName, const QString& caption, QSize client);
}   // namespace px
