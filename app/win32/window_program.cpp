#include "app/win32/window_program.h"

#include <windows.h>

#include <algorithm>
#include <commctrl.h>
// GDI+ wants min and max, which NOMINMAX keeps out of the Windows headers.
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <objidl.h>

#include <gdiplus.h>
#include <memory>
#include <string>
#include <vector>

#include "app/board_records.h"
#include "app/column_widths.h"
#include "app/connect_page.h"
#include "app/debug_page.h"
#include "app/event_log.h"
#include "app/main_window.h"
#include "app/memo_follower.h"
#include "app/model_call.h"
#include "app/program_options.h"
#include "app/server_connection.h"
#include "app/startup_actions.h"
#include "app/win32/grid_list_view.h"
#include "app/win32/win32_user_interface.h"
#include "boards/event_lock.h"
#include "platform/dispatcher.h"

namespace app::win32 {

namespace {

constexpr const char* kClassName = "SornRumoMain";
constexpr UINT kDispatchMessage = WM_APP + 1;
constexpr UINT_PTR kModelTimer = 1;
constexpr UINT_PTR kRefreshTimer = 2;
constexpr UINT_PTR kScreenshotTimer = 3;
constexpr UINT kRefreshMs = 200;
// How long the window stands before its picture is taken.
constexpr UINT kScreenshotDelayMs = 4000;
// How long a page takes to reach the screen after it was switched to.
constexpr UINT kPageShownMs = 700;
constexpr int kWidth = 720, kHeight = 480;
constexpr int kMargin = 6, kRowHeight = 24, kStripHeight = 32;

enum ControlId {
    kTabs = 1000,
    kPortGrid = 1010,
    kOverviewGrid = 1020,
    kWirelessGrid = 1030,
    kServerAddress = 1040,
    kServerPort,
    kLogLevel,
    kMemo,
    kConnect,
    kDisconnect,
    kConnectLabel,
    kDebugButtons = 1100,  // Position, Last, History, Sequence, Save
    kWirelessButtons = 1110,
};

const char* const kPageTitles[] = {"Connect e-Boards", "Overview", "Settings", "Debug", "Wireless"};

HFONT GuiFont() { return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)); }

// The window's client area as the screen shows it (PrintWindow leaves the
// child windows out under some window systems); the window stands on top.
HBITMAP CaptureClient(HWND window, int& width, int& height) {
    RECT client{};
    ::GetClientRect(window, &client);
    POINT origin{0, 0};
    ::ClientToScreen(window, &origin);
    width = client.right;
    height = client.bottom;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY | CAPTUREBLT);
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return bitmap;
}

// Pictures one above the other, as PNG through GDI+.
bool SavePng(const std::vector<HBITMAP>& pictures, int width, int height, const std::string& file) {
    HDC screen = ::GetDC(nullptr);
    HDC target = ::CreateCompatibleDC(screen);
    HDC source = ::CreateCompatibleDC(screen);
    HBITMAP sheet = ::CreateCompatibleBitmap(screen, width, height * static_cast<int>(pictures.size()));
    HGDIOBJ oldTarget = ::SelectObject(target, sheet);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        HGDIOBJ oldSource = ::SelectObject(source, pictures[i]);
        ::BitBlt(target, 0, height * static_cast<int>(i), width, height, source, 0, 0, SRCCOPY);
        ::SelectObject(source, oldSource);
    }
    ::SelectObject(target, oldTarget);
    ::DeleteDC(source);
    ::DeleteDC(target);
    ::ReleaseDC(nullptr, screen);
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    bool ok = Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
    if (ok) {
        {
            Gdiplus::Bitmap picture(sheet, nullptr);
            // The PNG encoder of GDI+.
            const CLSID png = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
            const std::wstring name(file.begin(), file.end());
            ok = picture.Save(name.c_str(), &png, nullptr) == Gdiplus::Ok;
        }
        Gdiplus::GdiplusShutdown(token);
    }
    ::DeleteObject(sheet);
    return ok;
}

class MainFrame {
public:
    MainFrame(MainWindow& window, Win32UserInterface& ui, platform::MainThreadDispatcher& dispatcher,
              std::string screenshot)
        : window_(window), ui_(ui), dispatcher_(dispatcher), screenshot_(std::move(screenshot)) {}
    ~MainFrame() {
        if (frame_) ::DestroyWindow(frame_);
    }

    bool Create();
    int status = 0;

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    HWND Control(const char* type, const char* text, DWORD style, int id, Page page, DWORD exStyle = 0);
    void Call(const std::function<void()>& call) { CallModel(ui_, call); }
    void BuildPages();
    void Layout();
    void ShowPage(Page page);
    void SyncTabs(bool debugVisible);
    void Refresh();
    void OnTimer();
    std::string TextOf(HWND control) const;

    MainWindow& window_;
    Win32UserInterface& ui_;
    platform::MainThreadDispatcher& dispatcher_;
    std::string screenshot_;
    HWND frame_ = nullptr, tabs_ = nullptr;
    HWND serverAddress_ = nullptr, serverPort_ = nullptr, logLevel_ = nullptr, memo_ = nullptr;
    HWND connect_ = nullptr, disconnect_ = nullptr, connectLabel_ = nullptr;
    std::vector<std::pair<Page, HWND>> pageControls_;
    std::vector<HWND> settingsLabels_, debugButtons_, wirelessButtons_;
    std::unique_ptr<GridListView> portGrid_, overviewGrid_, wirelessGrid_;
    std::vector<Page> tabPages_;
    Page shownPage_ = Page::ConnectBoards;
    std::string shownAddress_, shownPort_, shownCaption_;
    int shownTimerMs_ = 0;
    bool timerRunning_ = false;
    MemoFollower memoFollower_;
    std::vector<HBITMAP> pictures_;
};

HWND MainFrame::Control(const char* type, const char* text, DWORD style, int id, Page page, DWORD exStyle) {
    HWND control =
        ::CreateWindowExA(exStyle, type, text, WS_CHILD | style, 0, 0, 10, 10, frame_,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleA(nullptr), nullptr);
    ::SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont()), TRUE);
    pageControls_.emplace_back(page, control);
    return control;
}

bool MainFrame::Create() {
    static const ATOM registered = [] {
        WNDCLASSA type{};
        type.lpfnWndProc = &MainFrame::Procedure;
        type.hInstance = ::GetModuleHandleA(nullptr);
        type.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
        type.hIcon = ::LoadIcon(nullptr, IDI_APPLICATION);
        type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        type.lpszClassName = kClassName;
        return ::RegisterClassA(&type);
    }();
    if (!registered) return false;
    frame_ = ::CreateWindowExA(0, kClassName, kProgramTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                               CW_USEDEFAULT, kWidth, kHeight, nullptr, nullptr, ::GetModuleHandleA(nullptr), this);
    if (!frame_) return false;
    ui_.SetOwner(frame_);
    tabs_ =
        ::CreateWindowExA(0, WC_TABCONTROLA, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 10, 10, frame_,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTabs)), ::GetModuleHandleA(nullptr), nullptr);
    ::SendMessageA(tabs_, WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont()), TRUE);
    BuildPages();
    dispatcher_.SetWakeup([frame = frame_] { ::PostMessageA(frame, kDispatchMessage, 0, 0); });

    // Wider than designed only when the font makes a grid's columns need more.
    Refresh();
    const int needed = std::max(portGrid_->NeededWidth(), overviewGrid_->NeededWidth()) + 2 * kMargin + 8;
    RECT area{0, 0, std::max(kWidth, needed), kHeight};
    ::SetWindowPos(frame_, nullptr, 0, 0, area.right, area.bottom, SWP_NOMOVE | SWP_NOZORDER);
    ::ShowWindow(frame_, SW_SHOWNORMAL);
    ::UpdateWindow(frame_);
    CallModelUnlocked(ui_, [&] { window_.FormShow(); });
    ::SetTimer(frame_, kRefreshTimer, kRefreshMs, nullptr);
    if (!screenshot_.empty()) ::SetTimer(frame_, kScreenshotTimer, kScreenshotDelayMs, nullptr);
    Refresh();
    return true;
}

void MainFrame::BuildPages() {
    GridHooks ports;
    ports.call = [this](const std::function<void()>& call) { Call(call); };
    ports.canEdit = [this](int col, int row) { return window_.Ports().AdvStringGrid1CanEditCell(row, col); };
    ports.editorItems = [this](int col, int row) {
        QVRProjects::EventLockGuard lock(QVRProjects::EventLock());
        const CellEditor editor = window_.Ports().AdvStringGrid1GetEditorType(col, row);
        return editor.kind == CellEditor::Kind::DropDownList ? editor.items : std::vector<std::string>{};
    };
    ports.edited = [this](int col, int row, const std::string& text) {
        window_.Ports().AdvStringGrid1EditChange(col, text, row);
    };
    ports.checkBoxClicked = [this](int col, int row, bool ticked) {
        window_.Ports().AdvStringGrid1CheckBoxClick(col, row, ticked);
    };
    portGrid_ = std::make_unique<GridListView>(frame_, kPortGrid, window_.State().portGrid, &kPortColumns, ports);
    pageControls_.emplace_back(Page::ConnectBoards, portGrid_->Handle());

    GridHooks overview;
    overview.call = ports.call;
    overview.canEdit = [this](int col, int row) { return window_.Records().AdvStringGrid2CanEditCell(row, col); };
    overview.edited = [this](int, int, const std::string&) { window_.Records().AdvStringGrid2EditingDone(); };
    overview.doubleClicked = [this](int row) { window_.AdvStringGrid2DblClick(row); };
    overviewGrid_ = std::make_unique<GridListView>(frame_, kOverviewGrid, window_.State().overviewGrid,
                                                   &kOverviewColumns, overview);
    pageControls_.emplace_back(Page::Overview, overviewGrid_->Handle());

    settingsLabels_.push_back(Control("STATIC", "Sorn server IP address or Hostname:", 0, -1, Page::Settings));
    serverAddress_ = Control("EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, kServerAddress, Page::Settings, WS_EX_CLIENTEDGE);
    settingsLabels_.push_back(Control("STATIC", "Port:", 0, -1, Page::Settings));
    serverPort_ = Control("EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, kServerPort, Page::Settings, WS_EX_CLIENTEDGE);

    logLevel_ = Control("COMBOBOX", "", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, kLogLevel, Page::Debug);
    for (const auto item : kLogLevelItems) {
        const std::string text(item);
        ::SendMessageA(logLevel_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    const char* const debugCaptions[] = {"Position", "Last", "History", "Sequence", "Save"};
    for (int i = 0; i < 5; ++i)
        debugButtons_.push_back(
            Control("BUTTON", debugCaptions[i], WS_TABSTOP | BS_PUSHBUTTON, kDebugButtons + i, Page::Debug));
    memo_ = Control("EDIT", "", WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, kMemo,
                    Page::Debug, WS_EX_CLIENTEDGE);
    ::SendMessageA(memo_, EM_SETLIMITTEXT, 0, 0);

    GridHooks wireless;
    wireless.call = ports.call;
    wireless.canEdit = [this](int col, int row) { return window_.Ports().AdvStringGrid3CanEditCell(row, col); };
    wirelessGrid_ =
        std::make_unique<GridListView>(frame_, kWirelessGrid, window_.State().wirelessGrid, nullptr, wireless);
    pageControls_.emplace_back(Page::Wireless, wirelessGrid_->Handle());
    wirelessButtons_.push_back(
        Control("BUTTON", "Synchronize boards", BS_PUSHBUTTON, kWirelessButtons, Page::Wireless));
    wirelessButtons_.push_back(
        Control("BUTTON", "Read Boards Memory", BS_PUSHBUTTON, kWirelessButtons + 1, Page::Wireless));

    disconnect_ = ::CreateWindowExA(0, "BUTTON", "Disconnect", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 10, 10,
                                    frame_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kDisconnect)),
                                    ::GetModuleHandleA(nullptr), nullptr);
    connect_ = ::CreateWindowExA(0, "BUTTON", "Connect", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 10, 10, frame_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(kConnect)), ::GetModuleHandleA(nullptr),
                                 nullptr);
    connectLabel_ = ::CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_CENTERIMAGE, 0, 0, 10, 10, frame_,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kConnectLabel)),
                                      ::GetModuleHandleA(nullptr), nullptr);
    for (HWND control : {disconnect_, connect_, connectLabel_})
        ::SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(GuiFont()), TRUE);
    SyncTabs(true);
}

// The tabs shown: every page but Wireless, and Debug only while the model shows it.
void MainFrame::SyncTabs(bool debugVisible) {
    std::vector<Page> pages{Page::ConnectBoards, Page::Overview, Page::Settings};
    if (debugVisible) pages.push_back(Page::Debug);
    if (pages == tabPages_) return;
    tabPages_ = pages;
    TabCtrl_DeleteAllItems(tabs_);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<char*>(kPageTitles[static_cast<int>(pages[i])]);
        ::SendMessageA(tabs_, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
    }
    if (std::find(pages.begin(), pages.end(), shownPage_) == pages.end()) shownPage_ = Page::ConnectBoards;
    ShowPage(shownPage_);
}

void MainFrame::ShowPage(Page page) {
    shownPage_ = page;
    for (std::size_t i = 0; i < tabPages_.size(); ++i)
        if (tabPages_[i] == page) TabCtrl_SetCurSel(tabs_, static_cast<int>(i));
    for (const auto& [owner, control] : pageControls_) ::ShowWindow(control, owner == page ? SW_SHOW : SW_HIDE);
    Layout();
}

void MainFrame::Layout() {
    RECT client{};
    ::GetClientRect(frame_, &client);
    const int stripTop = client.bottom - kStripHeight;
    ::MoveWindow(tabs_, 0, 0, client.right, stripTop, TRUE);
    RECT page{0, 0, client.right, stripTop};
    TabCtrl_AdjustRect(tabs_, FALSE, &page);
    const int x = page.left + kMargin, y = page.top + kMargin;
    const int width = page.right - page.left - 2 * kMargin, height = page.bottom - page.top - 2 * kMargin;
    portGrid_->Move(x, y, width, height);
    overviewGrid_->Move(x, y, width, height);
    // Settings: a label over each field.
    const int fieldWidth = std::min(width, 360);
    ::MoveWindow(settingsLabels_[0], x, y, fieldWidth, 18, TRUE);
    ::MoveWindow(serverAddress_, x, y + 18, fieldWidth, 22, TRUE);
    ::MoveWindow(settingsLabels_[1], x, y + 48, fieldWidth, 18, TRUE);
    ::MoveWindow(serverPort_, x, y + 66, fieldWidth, 22, TRUE);
    // Debug: the level and the buttons in a row, the text below.
    ::MoveWindow(logLevel_, x, y, 230, 200, TRUE);
    for (std::size_t i = 0; i < debugButtons_.size(); ++i)
        ::MoveWindow(debugButtons_[i], x + 236 + static_cast<int>(i) * 76, y, 72, kRowHeight, TRUE);
    ::MoveWindow(memo_, x, y + kRowHeight + kMargin, width, height - kRowHeight - kMargin, TRUE);
    wirelessGrid_->Move(x, y, width, height - kRowHeight - kMargin);
    for (std::size_t i = 0; i < wirelessButtons_.size(); ++i)
        ::MoveWindow(wirelessButtons_[i], x + static_cast<int>(i) * 150, y + height - kRowHeight, 144, kRowHeight,
                     TRUE);
    // Status strip: the two buttons and the connection's state.
    ::MoveWindow(disconnect_, kMargin, stripTop + 4, 90, kStripHeight - 8, TRUE);
    ::MoveWindow(connect_, kMargin + 96, stripTop + 4, 90, kStripHeight - 8, TRUE);
    ::MoveWindow(connectLabel_, kMargin + 196, stripTop + 4, client.right - kMargin - 196 - kMargin, kStripHeight - 8,
                 TRUE);
}

std::string MainFrame::TextOf(HWND control) const {
    std::string text(static_cast<std::size_t>(::GetWindowTextLengthA(control)) + 1, '\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextA(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

void MainFrame::Refresh() {
    struct Fields {
        std::string caption, label, address, port;
        bool debugTab, connectEnabled, disconnectEnabled, timerRunning;
        int logLevel, timerMs;
        Page page;
        std::optional<MemoFollower::Change> memo;
    } now;
    {
        QVRProjects::EventLockGuard lock(QVRProjects::EventLock());
        const WindowState& state = window_.State();
        now = Fields{state.caption,           state.connectLabel,    state.serverAddress,
                     state.serverPort,        state.debugTabVisible, state.connectEnabled,
                     state.disconnectEnabled, state.timerRunning,    state.logLevel,
                     state.timerIntervalMs,   state.activePage,      memoFollower_.Take(state.memo)};
    }
    if (now.caption != shownCaption_) {
        shownCaption_ = now.caption;
        ::SetWindowTextA(frame_, now.caption.c_str());
    }
    SyncTabs(now.debugTab);
    if (TextOf(connectLabel_) != now.label) ::SetWindowTextA(connectLabel_, now.label.c_str());
    ::EnableWindow(connect_, now.connectEnabled);
    ::EnableWindow(disconnect_, now.disconnectEnabled);
    if (now.address != shownAddress_) {
        shownAddress_ = now.address;
        ::SetWindowTextA(serverAddress_, now.address.c_str());
    }
    if (now.port != shownPort_) {
        shownPort_ = now.port;
        ::SetWindowTextA(serverPort_, now.port.c_str());
    }
    if (::SendMessageA(logLevel_, CB_GETCURSEL, 0, 0) != now.logLevel)
        ::SendMessageA(logLevel_, CB_SETCURSEL, static_cast<WPARAM>(now.logLevel), 0);
    if (now.page != shownPage_ && std::find(tabPages_.begin(), tabPages_.end(), now.page) != tabPages_.end())
        ShowPage(now.page);
    if (now.memo) {
        std::string text;
        for (const auto& line : now.memo->lines) text += line + "\r\n";
        if (now.memo->rewritten) {
            ::SetWindowTextA(memo_, text.c_str());
        } else if (!text.empty()) {
            const int end = ::GetWindowTextLengthA(memo_);
            ::SendMessageA(memo_, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
            ::SendMessageA(memo_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
        }
        ::SendMessageA(memo_, EM_SCROLLCARET, 0, 0);
    }
    if (now.timerRunning != timerRunning_ || now.timerMs != shownTimerMs_) {
        timerRunning_ = now.timerRunning;
        shownTimerMs_ = now.timerMs;
        if (timerRunning_)
            ::SetTimer(frame_, kModelTimer, static_cast<UINT>(now.timerMs), nullptr);
        else
            ::KillTimer(frame_, kModelTimer);
    }
    portGrid_->Refresh();
    overviewGrid_->Refresh();
    wirelessGrid_->Refresh();
}

void MainFrame::OnTimer() {
    CallModelUnlocked(ui_, [&] { window_.Timer1Timer(); });
    Refresh();
}

LRESULT CALLBACK MainFrame::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<MainFrame*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!self || !self->tabs_) return ::DefWindowProcA(window, message, wParam, lParam);
    return self->Handle(message, wParam, lParam);
}

LRESULT MainFrame::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kDispatchMessage:
        dispatcher_.ProcessPending();
        return 0;
    case WM_SIZE:
        Layout();
        return 0;
    case WM_GETMINMAXINFO:
        return 0;
    case WM_TIMER:
        if (wParam == kModelTimer)
            OnTimer();
        else if (wParam == kRefreshTimer)
            Refresh();
        else if (wParam == kScreenshotTimer) {
            // The port grid, then, once the window system has shown it, the overview below it.
            ::KillTimer(frame_, kScreenshotTimer);
            int width = 0, height = 0;
            pictures_.push_back(CaptureClient(frame_, width, height));
            if (pictures_.size() == 1) {
                ShowPage(Page::Overview);
                Call([&] { window_.State().activePage = Page::Overview; });
                Refresh();
                ::SetTimer(frame_, kScreenshotTimer, kPageShownMs, nullptr);
                return 0;
            }
            if (!SavePng(pictures_, width, height, screenshot_)) status = 1;
            for (HBITMAP picture : pictures_) ::DeleteObject(picture);
            pictures_.clear();
            ::PostQuitMessage(status);
        }
        return 0;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header->hwndFrom == tabs_ && header->code == TCN_SELCHANGE) {
            const int index = TabCtrl_GetCurSel(tabs_);
            if (index >= 0 && index < static_cast<int>(tabPages_.size())) {
                ShowPage(tabPages_[static_cast<std::size_t>(index)]);
                Call([&] { window_.State().activePage = shownPage_; });
            }
            return 0;
        }
        bool handled = false;
        for (GridListView* grid : {portGrid_.get(), overviewGrid_.get(), wirelessGrid_.get()}) {
            const LRESULT result = grid->OnNotify(header, handled);
            if (handled) return result;
        }
        return 0;
    }
    case WM_COMMAND: {
        for (GridListView* grid : {portGrid_.get(), overviewGrid_.get(), wirelessGrid_.get()})
            if (grid->OnCommand(wParam, lParam)) return 0;
        const int id = LOWORD(wParam), code = HIWORD(wParam);
        if (id == kServerAddress && code == EN_CHANGE) {
            shownAddress_ = TextOf(serverAddress_);
            Call([&] { window_.State().serverAddress = shownAddress_; });
        } else if (id == kServerPort && code == EN_CHANGE) {
            shownPort_ = TextOf(serverPort_);
            Call([&] { window_.State().serverPort = shownPort_; });
        } else if (id == kLogLevel && code == CBN_SELCHANGE) {
            const int index = static_cast<int>(::SendMessageA(logLevel_, CB_GETCURSEL, 0, 0));
            Call([&] { window_.State().logLevel = index; });
        } else if (id == kConnect && code == BN_CLICKED) {
            Call([&] { window_.Server().ButtonConnectClick(); });
        } else if (id == kDisconnect && code == BN_CLICKED) {
            Call([&] { window_.ButtonDisconnectClick(); });
        } else if (id >= kDebugButtons && id < kDebugButtons + 4 && code == BN_CLICKED) {
            void (DebugPage::*const handlers[])() = {&DebugPage::ButtonPositionClick, &DebugPage::ButtonLastClick,
                                                     &DebugPage::ButtonMorePositionsClick,
                                                     &DebugPage::ButtonSequenceClick};
            const auto handler = handlers[id - kDebugButtons];
            Call([&] { (window_.Debug().*handler)(); });
        } else if (id == kDebugButtons + 4 && code == BN_CLICKED) {
            CallModelUnlocked(ui_, [&] { window_.Debug().ButtonSaveClick(); });
        } else if (id == kWirelessButtons && code == BN_CLICKED) {
            Call([&] { window_.Ports().AMBIGetBoardsClick(); });
        } else if (id == kWirelessButtons + 1 && code == BN_CLICKED) {
            Call([&] { window_.Ports().AMBISendFromStartClick(); });
        }
        Refresh();
        return 0;
    }
    case WM_CLOSE:
        // Without the event lock: the ports run on while the question waits for the user.
        CallModelUnlocked(ui_, [&] { window_.FormClose(); });
        return 0;
    default:
        return ::DefWindowProcA(frame_, message, wParam, lParam);
    }
}

}  // namespace

int RunWithWindow(const ProgramOptions& options, platform::MainThreadDispatcher& dispatcher) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    Win32UserInterface ui(dispatcher);
    int status = 0;
    // What escapes start-up or the loop is shown before the program ends.
    try {
        MainWindow window(ui, dispatcher, options.logDir);
        {
            MainFrame frame(window, ui, dispatcher, options.screenshot);
            if (!frame.Create()) return 1;
            std::string error;
            if (!ApplyStartupOptions(window, options, error)) {
                ui.ShowMessage(error);
                status = 1;
            } else {
                MSG message{};
                while (::GetMessageA(&message, nullptr, 0, 0) > 0) {
                    ::TranslateMessage(&message);
                    ::DispatchMessageA(&message);
                }
                status = std::max(status, static_cast<int>(message.wParam));
                status = std::max(status, frame.status);
            }
            ui.SetOwner(nullptr);
            dispatcher.SetWakeup({});
        }
    } catch (const std::exception& e) {
        ::MessageBoxA(nullptr, e.what(), kProgramTitle, MB_OK | MB_ICONERROR);
        status = 1;
    }
    return status;
}

}  // namespace app::win32
