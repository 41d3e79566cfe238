#pragma once
// The font and the pixel scale of every window of the program. The program
// declares itself DPI aware, so Windows does not stretch its windows: sizes
// designed for 96 dots per inch are scaled here instead.
#include <windows.h>

namespace app::win32 {

// The font Windows uses for messages and dialogs (Segoe UI on current
// systems); made once, kept for the program's life.
HFONT UiFont();

// Designed pixels at the screen's resolution.
int Scaled(int pixels);

}  // namespace app::win32
