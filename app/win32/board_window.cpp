/*
 * Draws the board model in a top-level GDI window and hands button clicks back to the model. Every
 * public call is wrapped by Later into a task posted to the dispatcher. A weak pointer to alive_
 * makes tasks that outlive the object do nothing. SetVariable reaches Apply, which repaints at
 * once when the model accepts the value and then tells the model it is ready. Procedure finds the
 * object through GWLP_USERDATA, which is stored on WM_NCCREATE from the pointer passed to
 * CreateWindowExA.
 */
#include "app/win32/board_window.h"

#include <algorithm>

#include "app/win32/window_metrics.h"
#include "platform/dispatcher.h"

namespace app::win32 {

namespace {

constexpr const char* kClassName = "SornRumoBoard";
constexpr int kButtonIds = 100;
constexpr int kMargin = 6;
constexpr int kLineHeight = 20;
constexpr int kButtonHeight = 26;

COLORREF ToColorRef(std::uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

}  // namespace

BoardWindow::BoardWindow(platform::MainThreadDispatcher& dispatcher) : dispatcher_(dispatcher) {
    // A function-local static is initialised once, so the class is registered once per process
    // however many boards are built.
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
    // Passing this as the creation parameter lets Procedure store it on WM_NCCREATE. Messages sent
    // during creation already reach the object, while window_ is still null.
    window_ = ::CreateWindowExA(WS_EX_TOOLWINDOW, kClassName, "FormBoard", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 392, 400, nullptr, nullptr, ::GetModuleHandleA(nullptr), this);
    // Each button's control id is kButtonIds plus its index, so WM_COMMAND can subtract to get the
    // index back.
    for (std::size_t i = 0; i < kBoardButtons.size(); ++i) {
        buttons_[i] =
            ::CreateWindowExA(0, "BUTTON", kBoardButtons[i].label, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 10, 10,
                              window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButtonIds + static_cast<int>(i))),
                              ::GetModuleHandleA(nullptr), nullptr);
        ::SendMessageA(buttons_[i], WM_SETFONT, reinterpret_cast<WPARAM>(UiFont()), TRUE);
    }
    // WM_SIZE during creation skipped Layout because window_ was still null and no buttons
    // existed, so the buttons are placed here.
    Layout();
}

// Clearing the flag first makes any task still queued skip its body instead of touching a
// destroyed window.
BoardWindow::~BoardWindow() {
    *alive_ = false;
    if (window_) ::DestroyWindow(window_);
}

void BoardWindow::Later(std::function<void()> task) {
    // Queued even on the main thread: "ready" never comes from inside the call that handed a command over.
    std::weak_ptr<bool> alive = alive_;
    // The task holds only a weak pointer, so it never keeps the flag alive. An expired pointer and
    // a false flag both mean the window is gone.
    dispatcher_.Post([alive, task = std::move(task)] {
        if (auto living = alive.lock(); living && *living) task();
    });
}

void BoardWindow::SetNoticeHandler(NoticeHandler handler) { model_.SetNoticeHandler(std::move(handler)); }

// Does nothing: the board is drawn by Paint from the model's state.
void BoardWindow::SetMovie(const std::string&) {}

void BoardWindow::SetVariable(const std::string& name, const std::string& value) {
    // Name and value are copied into the task, because the caller's strings need not live until
    // the queue runs it.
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
    // When the model reports no change, both the repaint and the Ready notice are skipped.
    // UpdateWindow paints synchronously, so Ready follows a drawn board.
    if (!model_.Apply(name, value)) return;
    ::InvalidateRect(window_, nullptr, TRUE);
    ::UpdateWindow(window_);
    model_.Ready();
}

void BoardWindow::Layout() {
    RECT client{};
    ::GetClientRect(window_, &client);
    const int count = static_cast<int>(kBoardButtons.size());
    // The buttons share the width left after the outer and inner margins. Example: a client width
    // of 380 with four buttons gives (380 - 12 - 18) / 4 = 87, at x = 6, 99, 192 and 285, pinned
    // 32 pixels above the bottom.
    const int width = (client.right - 2 * kMargin - (count - 1) * kMargin) / count;
    for (int i = 0; i < count; ++i)
        ::MoveWindow(buttons_[i], kMargin + i * (width + kMargin), client.bottom - kMargin - kButtonHeight, width,
                     kButtonHeight, TRUE);
}

void BoardWindow::Paint(HDC dc, const RECT& client) {
    ::SetBkMode(dc, TRANSPARENT);
    HGDIOBJ oldFont = ::SelectObject(dc, UiFont());
    const int boardTop = kMargin + kLineHeight;
    const int boardBottom = client.bottom - kMargin - kButtonHeight - kMargin - kLineHeight;
    // The side is rounded down to a multiple of ten so ten squares divide it exactly. Example: a
    // 380 by 360 client gives boardTop 26 and boardBottom 302. The smaller of 368 and 276 is 276,
    // which rounds to 270, so cellSize is 27 and left is 55.
    const int side = std::max(0, std::min<int>(client.right - 2 * kMargin, boardBottom - boardTop)) / 10 * 10;
    const int cellSize = side / 10;
    const int left = (client.right - side) / 2;

    // Draws the player name on the left and the clock on the right in a bold fixed font. The font
    // is created and deleted on each call.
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
    line(kMargin, model_.BlackPlayer(), model_.BlackClock());
    line(boardTop + side + 2, model_.WhitePlayer(), model_.WhiteClock());

    HBRUSH dark = ::CreateSolidBrush(ToColorRef(BoardColour::DarkSquare));
    HBRUSH light = ::CreateSolidBrush(ToColorRef(BoardColour::LightSquare));
    HBRUSH whiteMan = ::CreateSolidBrush(ToColorRef(BoardColour::WhitePiece));
    HBRUSH blackMan = ::CreateSolidBrush(ToColorRef(BoardColour::BlackPiece));
    HPEN whiteEdge = ::CreatePen(PS_SOLID, 1, ToColorRef(BoardColour::WhiteEdge));
    HPEN blackEdge = ::CreatePen(PS_SOLID, 1, ToColorRef(BoardColour::BlackEdge));
    HPEN crown = ::CreatePen(PS_SOLID, std::max(1, cellSize / 12), ToColorRef(BoardColour::Crown));
    // The squares are row-major: cell 37 is column 7, row 3. A window too small for a cell draws
    // no squares at all.
    for (int cell = 0; cell < 100 && cellSize > 0; ++cell) {
        const RECT square{left + (cell % 10) * cellSize, boardTop + (cell / 10) * cellSize,
                          left + (cell % 10 + 1) * cellSize, boardTop + (cell / 10 + 1) * cellSize};
        ::FillRect(dc, &square, IsDarkCell(cell) ? dark : light);
        const char piece = model_.Cells()[static_cast<std::size_t>(cell)];
        const bool white = IsWhitePiece(piece);
        // Any other character leaves the square empty.
        if (!white && !IsBlackPiece(piece)) continue;
        const int inset = static_cast<int>(cellSize * kPieceInset);
        HGDIOBJ oldBrush = ::SelectObject(dc, white ? whiteMan : blackMan);
        HGDIOBJ oldPen = ::SelectObject(dc, white ? whiteEdge : blackEdge);
        ::Ellipse(dc, square.left + inset, square.top + inset, square.right - inset, square.bottom - inset);
        // A king gets a second, unfilled ring drawn with the crown pen inside the piece.
        if (IsKing(piece)) {
            const int ring = static_cast<int>(cellSize * kCrownInset);
            ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
            ::SelectObject(dc, crown);
            ::Ellipse(dc, square.left + ring, square.top + ring, square.right - ring, square.bottom - ring);
        }
        ::SelectObject(dc, oldBrush);
        ::SelectObject(dc, oldPen);
    }
    // The objects were deselected by restoring the old brush and pen, so each one can be deleted
    // here.
    for (HGDIOBJ object : {static_cast<HGDIOBJ>(dark), static_cast<HGDIOBJ>(light), static_cast<HGDIOBJ>(whiteMan),
                           static_cast<HGDIOBJ>(blackMan), static_cast<HGDIOBJ>(whiteEdge),
                           static_cast<HGDIOBJ>(blackEdge), static_cast<HGDIOBJ>(crown)})
        ::DeleteObject(object);
    ::SelectObject(dc, oldFont);
}

LRESULT CALLBACK BoardWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE is the first message that carries lpCreateParams. Earlier messages find no
    // object and go to the default procedure.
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
        // Ids below kButtonIds give a negative index, which is ignored. Only a button click is
        // forwarded to the model.
        const int index = LOWORD(wParam) - kButtonIds;
        if (index >= 0 && HIWORD(wParam) == BN_CLICKED) self->model_.ButtonClicked(static_cast<std::size_t>(index));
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
