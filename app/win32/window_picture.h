#pragma once
// The window's picture for --screenshot: its client area as the screen shows
// it, written as a PNG file.
#include <windows.h>

#include <string>

namespace app::win32 {

// The window must stand on top: the picture is read from the screen, since
// PrintWindow leaves the child windows out under some window systems.
bool SaveClientPicture(HWND window, const std::string& file);

}  // namespace app::win32
