#include "app/win32/board_window.h"

#include <algorithm>
#include <charconv>

#include "platform/dispatcher.h"

namespace app::win32 {

namespace {

constexpr const char* kClassName = "SornRumoBoard";
constexpr int kButtonIds = 100;
constexpr const char* kButtonNames[4] = {"First", "Previous", "Next", "Last"};
constexpr const char* kButtonLabels[4] = {"|<", "<", ">", ">|"};
constexpr int kMargin = 6;
constexpr int kLineHeight = 20;
constexpr int kButtonHeight = 26;

}  // namespace

BoardWindow::BoardWindow(platform::MainThreadDispatcher& dispatcher) : dispatcher_(dispatcher) {
    cells_.fill(kNoPiece);
    static const ATOM registered = [] {
        WNDCLASSA type{};
        type.lpfnWndProc = &BoardWindow::Procedure;
        type.hInstance = ::GetModuleHandleA(nullptr);
        type.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
        type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        type.lpszClassName = kClassName;
        return ::RegisterClassA(&type);
    }();
    (void)registered;
    window_ = ::CreateWindowExA(WS_EX_TOOLWINDOW, kClassName, "FormBoard", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 392, 400, nullptr, nullptr, ::GetModuleHandleA(nullptr), this);
    for (int i = 0; i < 4; ++i) {
        buttons_[i] = ::CreateWindowExA(0, "BUTTON", kButtonLabels[i], WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 10,
                                        10, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButtonIds + i)),
                                        ::GetModuleHandleA(nullptr), nullptr);
        ::SendMessageA(buttons_[i], WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), TRUE);
    }
    Layout();
}

BoardWindow::~BoardWindow() {
    *alive_ = false;
    if (window_) ::DestroyWindow(window_);
}

void BoardWindow::Later(std::function<void()> task) {
    // Queued even on the main thread: "ready" never comes from inside the call that handed a command over.
    std::weak_ptr<bool> alive = alive_;
    dispatcher_.Post([alive, task = std::move(task)] {
        if (auto living = alive.lock(); living && *living) task();
    });
}

void BoardWindow::SetNoticeHandler(NoticeHandler handler) {
    std::lock_guard lock(handlerMutex_);
    handler_ = std::move(handler);
}

void BoardWindow::SetMovie(const std::string&) {}

void BoardWindow::SetVariable(const std::string& name, const std::string& value) {
    Later([this, name, value] { Apply(name, value); });
}

void BoardWindow::SetCaption(const std::string& caption) {
    Later([this, caption] { ::SetWindowTextA(window_, caption.c_str()); });
}

void BoardWindow::Show() {
    Later([this] {
        ::ShowWindow(window_, SW_SHOWNORMAL);
        ::SetForegroundWindow(window_);
    });
}

void BoardWindow::Hide() {
    Later([this] { ::ShowWindow(window_, SW_HIDE); });
}

void BoardWindow::Apply(const std::string& name, const std::string& value) {
    if (name == "app_data") {
        data_ = value;
        return;
    }
    if (name != "app_cmd") return;
    int code = 0;
    const char* end = value.data() + value.size();
    if (std::from_chars(value.data(), end, code).ptr == end) {
        switch (code) {
        case FlashCode::Position:
            cells_ = CellsOfPositionText(data_);
            break;
        case FlashCode::WhitePlayer:
            whitePlayer_ = data_;
            break;
        case FlashCode::BlackPlayer:
            blackPlayer_ = data_;
            break;
        case FlashCode::WhiteClock:
            whiteClock_ = data_;
            break;
        case FlashCode::BlackClock:
            blackClock_ = data_;
            break;
        default:
            break;
        }
        ::InvalidateRect(window_, nullptr, TRUE);
    }
    // Every command is answered, known or not, so that the next one can come.
    Notice("ready", "");
}

void BoardWindow::Notice(const std::string& command, const std::string& argument) {
    NoticeHandler handler;
    {
        std::lock_guard lock(handlerMutex_);
        handler = handler_;
    }
    if (handler) handler(command, argument);
}

void BoardWindow::Layout() {
    RECT client{};
    ::GetClientRect(window_, &client);
    const int width = (client.right - 2 * kMargin - 3 * kMargin) / 4;
    for (int i = 0; i < 4; ++i)
        ::MoveWindow(buttons_[i], kMargin + i * (width + kMargin), client.bottom - kMargin - kButtonHeight, width,
                     kButtonHeight, TRUE);
}

void BoardWindow::Paint(HDC dc, const RECT& client) {
    ::SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    const int boardTop = kMargin + kLineHeight;
    const int boardBottom = client.bottom - kMargin - kButtonHeight - kMargin - kLineHeight;
    const int side = std::max(0, std::min<int>(client.right - 2 * kMargin, boardBottom - boardTop)) / 10 * 10;
    const int cellSize = side / 10;
    const int left = (client.right - side) / 2;

    auto line = [&](int y, const std::string& player, const std::string& clock) {
        RECT area{kMargin, y, client.right - kMargin, y + kLineHeight};
        ::DrawTextA(dc, player.c_str(), -1, &area, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
        LOGFONTA bold{};
        ::GetObjectA(::GetStockObject(ANSI_FIXED_FONT), sizeof bold, &bold);
        bold.lfWeight = FW_BOLD;
        HFONT clockFont = ::CreateFontIndirectA(&bold);
        HGDIOBJ previous = ::SelectObject(dc, clockFont);
        ::DrawTextA(dc, clock.c_str(), -1, &area, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
        ::SelectObject(dc, previous);
        ::DeleteObject(clockFont);
    };
    line(kMargin, blackPlayer_, blackClock_);
    line(boardTop + side + 2, whitePlayer_, whiteClock_);

    HBRUSH dark = ::CreateSolidBrush(RGB(0x8B, 0x5A, 0x2B));
    HBRUSH light = ::CreateSolidBrush(RGB(0xF0, 0xDC, 0xB4));
    HBRUSH whiteMan = ::CreateSolidBrush(RGB(0xFA, 0xFA, 0xF0));
    HBRUSH blackMan = ::CreateSolidBrush(RGB(0x20, 0x20, 0x20));
    HPEN whiteEdge = ::CreatePen(PS_SOLID, 1, RGB(0x40, 0x40, 0x40));
    HPEN blackEdge = ::CreatePen(PS_SOLID, 1, RGB(0xC0, 0xC0, 0xC0));
    HPEN crown = ::CreatePen(PS_SOLID, std::max(1, cellSize / 12), RGB(0xD4, 0xA0, 0x17));
    for (int cell = 0; cell < 100 && cellSize > 0; ++cell) {
        const RECT square{left + (cell % 10) * cellSize, boardTop + (cell / 10) * cellSize,
                          left + (cell % 10 + 1) * cellSize, boardTop + (cell / 10 + 1) * cellSize};
        ::FillRect(dc, &square, IsDarkCell(cell) ? dark : light);
        const char piece = cells_[static_cast<std::size_t>(cell)];
        const bool white = piece == 'P' || piece == 'p';
        const bool black = piece == 'B' || piece == 'b';
        if (!white && !black) continue;
        const int inset = cellSize / 8;
        HGDIOBJ oldBrush = ::SelectObject(dc, white ? whiteMan : blackMan);
        HGDIOBJ oldPen = ::SelectObject(dc, white ? whiteEdge : blackEdge);
        ::Ellipse(dc, square.left + inset, square.top + inset, square.right - inset, square.bottom - inset);
        if (piece == 'p' || piece == 'b') {
            // A king wears a gold ring.
            const int ring = cellSize * 3 / 10;
            ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
            ::SelectObject(dc, crown);
            ::Ellipse(dc, square.left + ring, square.top + ring, square.right - ring, square.bottom - ring);
        }
        ::SelectObject(dc, oldBrush);
        ::SelectObject(dc, oldPen);
    }
    for (HGDIOBJ object : {static_cast<HGDIOBJ>(dark), static_cast<HGDIOBJ>(light), static_cast<HGDIOBJ>(whiteMan),
                           static_cast<HGDIOBJ>(blackMan), static_cast<HGDIOBJ>(whiteEdge),
                           static_cast<HGDIOBJ>(blackEdge), static_cast<HGDIOBJ>(crown)})
        ::DeleteObject(object);
    ::SelectObject(dc, oldFont);
}

LRESULT CALLBACK BoardWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<BoardWindow*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!self) return ::DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
    case WM_SIZE:
        if (self->window_) self->Layout();
        ::InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        HDC dc = ::BeginPaint(window, &paint);
        RECT client{};
        ::GetClientRect(window, &client);
        self->Paint(dc, client);
        ::EndPaint(window, &paint);
        return 0;
    }
    case WM_COMMAND: {
        const int index = LOWORD(wParam) - kButtonIds;
        if (index >= 0 && index < 4 && HIWORD(wParam) == BN_CLICKED) self->Notice("buttonclick", kButtonNames[index]);
        return 0;
    }
    case WM_CLOSE:
        // Closing hides it; the board view decides when it goes.
        ::ShowWindow(window, SW_HIDE);
        return 0;
    default:
        return ::DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace app::win32
