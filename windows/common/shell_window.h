#pragma once
// What every window of the program shares: silver background, the forms' fonts grown with the
// system's text size, a fixed client size from the form's layout, and hiding (never
// destroying) on close.
#include <QWidget>

namespace px {
// How much larger than the forms were drawn for the user's text is: the application font's
// size over the 9 points the forms' 8-point dialog font goes with; never below 1.
double form_text_scale();
// Silver background, every font the form sets grown by form_text_scale(), plain-text labels,
// the role of a window for a screen reader, and the client size the form's layout asks for
// (refit_window).
void window_look(QWidget* w);
// Fixes the window to what its layout asks for now. `changed`: a control that was shown,
// hidden or took another size since. A form larger than the screen's free area is put in a
// scroll area and fits the screen.
void refit_window(QWidget* w, QWidget* changed = nullptr);
}   // namespace px
