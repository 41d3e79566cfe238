/*
 * Provides the shared UI font and the scale from 96 dpi to the screen's resolution, each computed
 * on first use and cached in a function-local static.
 */
#include "app/win32/window_metrics.h"

namespace app::win32 {

HFONT UiFont() {
    static const HFONT font = [] {
        NONCLIENTMETRICSA metrics{};
        metrics.cbSize = sizeof metrics;
        // Falls back to the stock GUI font when the metrics cannot be read or the font cannot be
        // made.
        if (::SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
            if (HFONT made = ::CreateFontIndirectA(&metrics.lfMessageFont)) return made;
        }
        return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    }();
    return font;
}

int Scaled(int pixels) {
    static const int dpi = [] {
        HDC screen = ::GetDC(nullptr);
        const int dots = ::GetDeviceCaps(screen, LOGPIXELSY);
        ::ReleaseDC(nullptr, screen);
        // A non-positive reading falls back to 96, which makes Scaled return its input unchanged.
        return dots > 0 ? dots : 96;
    }();
    // MulDiv multiplies in 64 bits before dividing and rounds the result: at 144 dpi, Scaled(6) is
    // 9 and Scaled(32) is 48.
    return ::MulDiv(pixels, dpi, 96);
}

}  // namespace app::win32
