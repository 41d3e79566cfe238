/*
 * Copies the window's client area from the screen into a bitmap and writes it as a PNG through
 * GDI+. CaptureClient returns a bitmap the caller owns, and SavePng starts and stops GDI+ around a
 * single save. SaveClientPicture joins the two and frees the bitmap.
 */
#include "app/win32/window_picture.h"

#include <algorithm>
// GDI+ wants min and max, which NOMINMAX keeps out of the Windows headers.
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <objidl.h>

#include <gdiplus.h>

namespace app::win32 {

namespace {

HBITMAP CaptureClient(HWND window) {
    RECT client{};
    ::GetClientRect(window, &client);
    POINT origin{0, 0};
    ::ClientToScreen(window, &origin);
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, client.right, client.bottom);
    // The bitmap is selected out again before DeleteDC, so it outlives the memory DC; CAPTUREBLT
    // includes layered windows in the copy.
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, client.right, client.bottom, screen, origin.x, origin.y, SRCCOPY | CAPTUREBLT);
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return bitmap;
}

bool SavePng(HBITMAP bitmap, const std::string& file) {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    // GDI+ is started for this one save and shut down after it.
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return false;
    bool saved = false;
    {
        // The Bitmap lives in its own block so that it is destroyed before GdiplusShutdown.
        Gdiplus::Bitmap picture(bitmap, nullptr);
        // The PNG encoder of GDI+.
        const CLSID png = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
        // Each char is widened to one wchar_t for the wide-character Save call.
        const std::wstring name(file.begin(), file.end());
        saved = picture.Save(name.c_str(), &png, nullptr) == Gdiplus::Ok;
    }
    Gdiplus::GdiplusShutdown(token);
    return saved;
}

}  // namespace

bool SaveClientPicture(HWND window, const std::string& file) {
    HBITMAP bitmap = CaptureClient(window);
    const bool saved = SavePng(bitmap, file);
    ::DeleteObject(bitmap);
    return saved;
}

}  // namespace app::win32
