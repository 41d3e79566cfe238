/*
 * Builds the Win32 main window over the window model and keeps it in step with that model. Create
 * registers the class and makes the frame and tab control. BuildPages creates each page's controls
 * hidden and tagged with their page, and Create then sizes and shows the window and starts the
 * model. From then on Refresh reads a WindowSnapshot and writes only what differs into the
 * controls; it runs on a 200 ms timer, after each command and after each model timer tick. Handle
 * turns user actions into model calls. ShowPage and SyncTabs decide what is visible, and Layout
 * places every control, shown or not.
 */
#include "app/win32/main_frame.h"

#include <algorithm>
#include <commctrl.h>
#include <functional>

#include "app/column_widths.h"
#include "app/event_log.h"
#include "app/grid_hooks.h"
#include "app/main_window.h"
#include "app/model_call.h"
#include "app/program_options.h"
#include "app/server_connection.h"
#include "app/win32/grid_list_view.h"
#include "app/win32/win32_user_interface.h"
#include "app/win32/window_metrics.h"
#include "app/win32/window_picture.h"
#include "app/window_design.h"
#include "app/window_snapshot.h"
#include "platform/dispatcher.h"

namespace app::win32 {

namespace {

constexpr const char* kClassName = "SornRumoMain";
// Posted by the dispatcher's wakeup hook set in Create; WM_APP and above are left to the program,
// so it cannot clash with a system message.
constexpr UINT kDispatchMessage = WM_APP + 1;
// Timer IDs on the frame: the model's own timer, which Refresh starts and stops to follow the
// snapshot; the steady refresh; and the one-shot --screenshot delay. Handle tells them apart by
// wParam.
constexpr UINT_PTR kModelTimer = 1;
constexpr UINT_PTR kRefreshTimer = 2;
constexpr UINT_PTR kScreenshotTimer = 3;
// The window catches up with the model at least five times a second, even when nothing here
// triggers a Refresh.
constexpr UINT kRefreshMs = 200;
// Designed pixels at 96 dots per inch.
constexpr int kMargin = 6, kRowHeight = 24, kStripHeight = 32;

// Child window IDs, as WM_COMMAND and WM_NOTIFY report them. Unassigned members count on from
// 1040, so kServerPort is 1041 and kHallKeyFile is 1047. The button blocks add the button's index:
// 1100 to 1104 for the five Debug buttons, and 1110 to 1111 for the two Wireless ones.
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
    kHallKeyFile,
    kDebugButtonIds = 1100,
    kWirelessButtonIds = 1110,
};

// A child window's ID travels through the HMENU parameter of CreateWindowEx.
HMENU IdOf(int id) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)); }

void SetFont(HWND control) { ::SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont()), TRUE); }

// The buffer holds the length plus one for the terminating NUL, then is cut to the count
// GetWindowText actually copied; an empty control yields an empty string.
std::string TextOf(HWND control) {
    std::string text(static_cast<std::size_t>(::GetWindowTextLengthA(control)) + 1, '\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextA(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

}  // namespace

// Only stores references and the --screenshot settings; no window exists until Create.
MainFrame::MainFrame(MainWindow& window, Win32UserInterface& ui, platform::MainThreadDispatcher& dispatcher,
                     const ProgramOptions& options)
    : window_(window), ui_(ui), dispatcher_(dispatcher), screenshot_(options.screenshot),
      screenshotDelayMs_(options.screenshotDelayMs) {}

// DestroyWindow takes the child controls with it; frame_ is null when Create failed before the
// frame was made.
MainFrame::~MainFrame() {
    if (frame_) ::DestroyWindow(frame_);
}

// Shorthand for CallModel with this frame's user interface. Every state write from the controls
// uses it, while Start, Tick and RequestClose go through CallModelUnlocked.
void MainFrame::Call(const std::function<void()>& call) { CallModel(ui_, call); }

// The control is created without WS_VISIBLE and recorded with its page, so only ShowPage decides
// when it appears. The 10x10 size lasts only until Layout, and labels pass -1 because they send no
// commands.
HWND MainFrame::Control(const char* type, const char* text, DWORD style, int id, Page page, DWORD exStyle) {
    HWND control = ::CreateWindowExA(exStyle, type, text, WS_CHILD | style, 0, 0, 10, 10, frame_, IdOf(id),
                                     ::GetModuleHandleA(nullptr), nullptr);
    SetFont(control);
    pageControls_.emplace_back(page, control);
    return control;
}

bool MainFrame::Create() {
    // The static initialiser registers the class once per process; if that failed, every later
    // Create also returns false without trying again.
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
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    // Passing this as the creation parameter lets Procedure store the MainFrame pointer at
    // WM_NCCREATE.
    frame_ = ::CreateWindowExA(0, kClassName, kProgramTitle, style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, nullptr, nullptr, ::GetModuleHandleA(nullptr), this);
    if (!frame_) return false;
    // From here on, the message boxes and dialogs the model asks for are owned by the frame.
    ui_.SetOwner(frame_);
    tabs_ = ::CreateWindowExA(0, WC_TABCONTROLA, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 10, 10, frame_,
                              IdOf(kTabs), ::GetModuleHandleA(nullptr), nullptr);
    SetFont(tabs_);
    BuildPages();
    // Work queued on the dispatcher wakes this thread with kDispatchMessage, which Handle answers
    // with ProcessPending; the lambda captures the HWND, not this.
    dispatcher_.SetWakeup([frame = frame_] { ::PostMessageA(frame, kDispatchMessage, 0, 0); });

    // The designed client area, wider only when the font makes a grid's columns need more.
    Refresh();
    // Refresh ran first, so the grids are refreshed from the model before their NeededWidth is
    // asked. At 96 dpi the margins add 2*6+8 = 20 pixels: a grid needing 800 makes the client 820
    // wide, beyond the designed 785. At 120 dpi the designed width becomes 981.
    const int needed = std::max(portGrid_->NeededWidth(), overviewGrid_->NeededWidth()) + 2 * Scaled(kMargin) + 8;
    // AdjustWindowRectEx then grows this client rectangle to the outer size the frame's style
    // needs.
    RECT area{0, 0, std::max(Scaled(kDesignedClientWidth), needed), Scaled(kDesignedClientHeight)};
    ::AdjustWindowRectEx(&area, style, FALSE, 0);
    ::SetWindowPos(frame_, nullptr, 0, 0, area.right - area.left, area.bottom - area.top, SWP_NOMOVE | SWP_NOZORDER);
    ::ShowWindow(frame_, SW_SHOWNORMAL);
    ::UpdateWindow(frame_);
    // The model starts only once the window is visible, and it runs without the event lock.
    CallModelUnlocked(ui_, [&] { window_.Start(); });
    ::SetTimer(frame_, kRefreshTimer, kRefreshMs, nullptr);
    // Fires once after --screenshot's delay, since TakePicture kills it.
    if (!screenshot_.empty()) ::SetTimer(frame_, kScreenshotTimer, static_cast<UINT>(screenshotDelayMs_), nullptr);
    // The second Refresh shows whatever Start changed in the model.
    Refresh();
    return true;
}

void MainFrame::BuildPages() {
    // Each grid gets its state in the model, its column table (none for the Wireless grid) and
    // hooks into the model. Its window is tagged with a page here, because GridListView creates it
    // rather than Control.
    portGrid_ = std::make_unique<GridListView>(frame_, kPortGrid, window_.State().portGrid, &kPortColumns,
                                               PortGridHooks(window_, ui_));
    pageControls_.emplace_back(Page::ConnectBoards, portGrid_->Handle());
    overviewGrid_ = std::make_unique<GridListView>(frame_, kOverviewGrid, window_.State().overviewGrid,
                                                   &kOverviewColumns, OverviewGridHooks(window_, ui_));
    pageControls_.emplace_back(Page::Overview, overviewGrid_->Handle());

    settingsLabels_.push_back(Control("STATIC", "Sorn server IP address or Hostname:", 0, -1, Page::Settings));
    serverAddress_ = Control("EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, kServerAddress, Page::Settings, WS_EX_CLIENTEDGE);
    settingsLabels_.push_back(Control("STATIC", "Port:", 0, -1, Page::Settings));
    serverPort_ = Control("EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, kServerPort, Page::Settings, WS_EX_CLIENTEDGE);
    settingsLabels_.push_back(Control("STATIC", "Hall key file:", 0, -1, Page::Settings));
    hallKeyFile_ = Control("EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, kHallKeyFile, Page::Settings, WS_EX_CLIENTEDGE);

    // The item order follows kLogLevelItems, so a selection index is the model's logLevel in both
    // Refresh and OnCommand.
    logLevel_ = Control("COMBOBOX", "", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, kLogLevel, Page::Debug);
    for (const auto item : kLogLevelItems) {
        const std::string text(item);
        ::SendMessageA(logLevel_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    // Button i gets ID kDebugButtonIds + i, which OnCommand maps back to kDebugButtons[i].
    for (std::size_t i = 0; i < kDebugButtons.size(); ++i)
        debugButtons_.push_back(Control("BUTTON", kDebugButtons[i].caption, WS_TABSTOP | BS_PUSHBUTTON,
                                        kDebugButtonIds + static_cast<int>(i), Page::Debug));
    // Read-only log text; EM_SETLIMITTEXT with 0 lifts the edit control's default text limit, so
    // appends from Refresh are not cut off.
    memo_ = Control("EDIT", "", WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, kMemo,
                    Page::Debug, WS_EX_CLIENTEDGE);
    ::SendMessageA(memo_, EM_SETLIMITTEXT, 0, 0);

    wirelessGrid_ = std::make_unique<GridListView>(frame_, kWirelessGrid, window_.State().wirelessGrid, nullptr,
                                                   WirelessGridHooks(window_, ui_));
    pageControls_.emplace_back(Page::Wireless, wirelessGrid_->Handle());
    for (std::size_t i = 0; i < kWirelessButtonCaptions.size(); ++i)
        wirelessButtons_.push_back(Control("BUTTON", kWirelessButtonCaptions[i], BS_PUSHBUTTON,
                                           kWirelessButtonIds + static_cast<int>(i), Page::Wireless));

    // The status strip is created visible and kept out of pageControls_, so it shows on every
    // page.
    const DWORD stripStyle = WS_CHILD | WS_VISIBLE;
    disconnect_ = ::CreateWindowExA(0, "BUTTON", "Disconnect", stripStyle | BS_PUSHBUTTON, 0, 0, 10, 10, frame_,
                                    IdOf(kDisconnect), ::GetModuleHandleA(nullptr), nullptr);
    connect_ = ::CreateWindowExA(0, "BUTTON", "Connect", stripStyle | BS_PUSHBUTTON, 0, 0, 10, 10, frame_,
                                 IdOf(kConnect), ::GetModuleHandleA(nullptr), nullptr);
    connectLabel_ = ::CreateWindowExA(0, "STATIC", "", stripStyle | SS_LEFT, 0, 0, 10, 10, frame_, IdOf(kConnectLabel),
                                      ::GetModuleHandleA(nullptr), nullptr);
    for (HWND control : {disconnect_, connect_, connectLabel_}) SetFont(control);
    // Starts with the Debug tab present; the first Refresh removes it if the model hides it.
    SyncTabs(true);
}

// The tabs shown: every page but Wireless, and Debug only while the model shows it.
void MainFrame::SyncTabs(bool debugVisible) {
    std::vector<Page> pages{Page::ConnectBoards, Page::Overview, Page::Settings};
    if (debugVisible) pages.push_back(Page::Debug);
    // Returns early when the list is unchanged, so the 200 ms refresh leaves the tab control
    // alone. The empty tabPages_ at the start makes the first call build it.
    if (pages == tabPages_) return;
    tabPages_ = pages;
    TabCtrl_DeleteAllItems(tabs_);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<char*>(kPageTitles[static_cast<int>(pages[i])]);
        ::SendMessageA(tabs_, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
    }
    // When Debug disappears while it is shown, pages no longer holds shownPage_, so the window
    // falls back to Connect e-Boards.
    if (std::find(pages.begin(), pages.end(), shownPage_) == pages.end()) shownPage_ = Page::ConnectBoards;
    ShowPage(shownPage_);
}

void MainFrame::ShowPage(Page page) {
    shownPage_ = page;
    // A tab's index and its page can differ, so the index is found by search; a page without a tab
    // selects nothing.
    for (std::size_t i = 0; i < tabPages_.size(); ++i)
        if (tabPages_[i] == page) TabCtrl_SetCurSel(tabs_, static_cast<int>(i));
    // Shows the controls tagged with this page and hides every other page's controls.
    for (const auto& [owner, control] : pageControls_) ::ShowWindow(control, owner == page ? SW_SHOW : SW_HIDE);
    Layout();
}

// Places every page's controls in the same rectangle inside the tab control, shown or hidden, so
// switching pages needs no fresh layout. It runs on each WM_SIZE and each ShowPage.
void MainFrame::Layout() {
    RECT client{};
    ::GetClientRect(frame_, &client);
    const int margin = Scaled(kMargin), rowHeight = Scaled(kRowHeight), stripHeight = Scaled(kStripHeight);
    // At 96 dpi and the designed height of 235, the 32-pixel strip starts at y 203, and the tab
    // control fills the 203 pixels above it.
    const int stripTop = client.bottom - stripHeight;
    ::MoveWindow(tabs_, 0, 0, client.right, stripTop, TRUE);
    RECT page{0, 0, client.right, stripTop};
    // FALSE asks for the display area inside the tabs' border and headers.
    TabCtrl_AdjustRect(tabs_, FALSE, &page);
    const int x = page.left + margin, y = page.top + margin;
    const int width = page.right - page.left - 2 * margin, height = page.bottom - page.top - 2 * margin;
    portGrid_->Move(x, y, width, height);
    overviewGrid_->Move(x, y, width, height);
    // Settings: a label over each field.
    const int fieldWidth = std::min(width, Scaled(360)), labelHeight = Scaled(18), fieldHeight = Scaled(22);
    ::MoveWindow(settingsLabels_[0], x, y, fieldWidth, labelHeight, TRUE);
    ::MoveWindow(serverAddress_, x, y + labelHeight, fieldWidth, fieldHeight, TRUE);
    ::MoveWindow(settingsLabels_[1], x, y + Scaled(48), fieldWidth, labelHeight, TRUE);
    ::MoveWindow(serverPort_, x, y + Scaled(48) + labelHeight, fieldWidth, fieldHeight, TRUE);
    ::MoveWindow(settingsLabels_[2], x, y + Scaled(96), fieldWidth, labelHeight, TRUE);
    ::MoveWindow(hallKeyFile_, x, y + Scaled(96) + labelHeight, fieldWidth, fieldHeight, TRUE);
    // Debug: the level and the buttons in a row, the text below.
    ::MoveWindow(logLevel_, x, y, Scaled(230), Scaled(200), TRUE);
    // Scaled is applied to 236 + i*76 as a whole, so each button is rounded once. At 96 dpi button
    // 2 sits at x+388, with 4 pixels after each 72-pixel button and 6 after the 230-pixel combo
    // box.
    for (std::size_t i = 0; i < debugButtons_.size(); ++i)
        ::MoveWindow(debugButtons_[i], x + Scaled(236 + static_cast<int>(i) * 76), y, Scaled(72), rowHeight, TRUE);
    ::MoveWindow(memo_, x, y + rowHeight + margin, width, height - rowHeight - margin, TRUE);
    // The Wireless grid leaves one row plus a margin at the bottom for its buttons, which are
    // placed 150 designed pixels apart.
    wirelessGrid_->Move(x, y, width, height - rowHeight - margin);
    for (std::size_t i = 0; i < wirelessButtons_.size(); ++i)
        ::MoveWindow(wirelessButtons_[i], x + Scaled(static_cast<int>(i) * 150), y + height - rowHeight, Scaled(144),
                     rowHeight, TRUE);
    // Status strip: the two buttons and the connection's state.
    const int buttonTop = stripTop + Scaled(4), buttonHeight = stripHeight - Scaled(8);
    ::MoveWindow(disconnect_, margin, buttonTop, Scaled(90), buttonHeight, TRUE);
    ::MoveWindow(connect_, margin + Scaled(96), buttonTop, Scaled(90), buttonHeight, TRUE);
    // A line of text, centred on the buttons.
    const int labelLeft = margin + Scaled(196), lineHeight = Scaled(16);
    ::MoveWindow(connectLabel_, labelLeft, buttonTop + (buttonHeight - lineHeight) / 2,
                 client.right - labelLeft - margin, lineHeight, TRUE);
}

// Each field is written only when it differs from what was last shown, so the periodic refresh
// leaves the text and caret alone while the user types. SetWindowText on an edit sends EN_CHANGE
// back to OnCommand, so it happens only on a real model change.
void MainFrame::Refresh() {
    const WindowSnapshot now = TakeWindowSnapshot(window_.State(), memoFollower_);
    if (now.caption != shownCaption_) {
        shownCaption_ = now.caption;
        ::SetWindowTextA(frame_, now.caption.c_str());
    }
    SyncTabs(now.debugTabVisible);
    // The label is compared with the control's own text rather than a cached copy.
    if (TextOf(connectLabel_) != now.connectLabel) ::SetWindowTextA(connectLabel_, now.connectLabel.c_str());
    ::EnableWindow(connect_, now.connectEnabled);
    ::EnableWindow(disconnect_, now.disconnectEnabled);
    // shownAddress_ is set before SetWindowTextA, so the EN_CHANGE it raises writes the same text
    // back to the model.
    if (now.serverAddress != shownAddress_) {
        shownAddress_ = now.serverAddress;
        ::SetWindowTextA(serverAddress_, now.serverAddress.c_str());
    }
    if (now.serverPort != shownPort_) {
        shownPort_ = now.serverPort;
        ::SetWindowTextA(serverPort_, now.serverPort.c_str());
    }
    if (now.hallKeyFile != shownHallKeyFile_) {
        shownHallKeyFile_ = now.hallKeyFile;
        ::SetWindowTextA(hallKeyFile_, now.hallKeyFile.c_str());
    }
    // CB_GETCURSEL gives -1 while nothing is selected, which never matches a valid item index, so
    // the model's level is then selected.
    if (::SendMessageA(logLevel_, CB_GETCURSEL, 0, 0) != now.logLevel)
        ::SendMessageA(logLevel_, CB_SETCURSEL, static_cast<WPARAM>(now.logLevel), 0);
    // The model's page is followed only if it has a tab; a page it names while hidden is ignored
    // until its tab appears.
    if (now.activePage != shownPage_ &&
        std::find(tabPages_.begin(), tabPages_.end(), now.activePage) != tabPages_.end())
        ShowPage(now.activePage);
    if (now.memo) {
        std::string text;
        // Lines end in \r\n, the break a multiline edit control shows: lines {"a", "b"} become
        // "a\r\nb\r\n".
        for (const auto& line : now.memo->lines) text += line + "\r\n";
        // A rewritten memo replaces all text. Otherwise the new lines are appended by placing an
        // empty selection at the end and replacing it, and the caret scroll keeps the end in view.
        if (now.memo->rewritten) {
            ::SetWindowTextA(memo_, text.c_str());
        } else if (!text.empty()) {
            const int end = ::GetWindowTextLengthA(memo_);
            ::SendMessageA(memo_, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
            ::SendMessageA(memo_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
        }
        ::SendMessageA(memo_, EM_SCROLLCARET, 0, 0);
    }
    // The timer is reset only when the running flag or the interval changes; SetTimer with the
    // existing ID replaces the old interval.
    if (now.timerRunning != timerRunning_ || now.timerIntervalMs != shownTimerMs_) {
        timerRunning_ = now.timerRunning;
        shownTimerMs_ = now.timerIntervalMs;
        if (timerRunning_)
            ::SetTimer(frame_, kModelTimer, static_cast<UINT>(now.timerIntervalMs), nullptr);
        else
            ::KillTimer(frame_, kModelTimer);
    }
    portGrid_->Refresh();
    overviewGrid_->Refresh();
    wirelessGrid_->Refresh();
}

// The window as it stands once the delay has passed, as the user would see it.
void MainFrame::TakePicture() {
    ::KillTimer(frame_, kScreenshotTimer);
    // A Refresh and a synchronous redraw of all children come first, because the picture is read
    // from the screen.
    Refresh();
    ::RedrawWindow(frame_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // A failed save makes status_ 1. That value ends the message loop as the WM_QUIT code, and
    // Status returns it as well.
    if (!SaveClientPicture(frame_, screenshot_)) status_ = 1;
    ::PostQuitMessage(status_);
}

void MainFrame::OnTimer() {
    // Tick runs without the event lock, and the window shows its effects at once.
    CallModelUnlocked(ui_, [&] { window_.Tick(); });
    Refresh();
}

LRESULT CALLBACK MainFrame::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE arrives before CreateWindowEx returns and carries the this pointer from Create.
    // Storing it in GWLP_USERDATA links the HWND to its MainFrame.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<MainFrame*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    // Until tabs_ is set in Create, messages go to the default procedure, including those of the
    // frame's and the tab control's creation. Handle therefore never sees a half-built frame.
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
        else if (wParam == kScreenshotTimer)
            TakePicture();
        return 0;
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        // A tab click maps the tab index through tabPages_ back to a page. The model's activePage
        // is updated too, or the next Refresh would switch back to the model's old page.
        if (header->hwndFrom == tabs_ && header->code == TCN_SELCHANGE) {
            const int index = TabCtrl_GetCurSel(tabs_);
            if (index >= 0 && index < static_cast<int>(tabPages_.size())) {
                ShowPage(tabPages_[static_cast<std::size_t>(index)]);
                Call([&] { window_.State().activePage = shownPage_; });
            }
            return 0;
        }
        // Each grid checks whether the notification is its own; the first that sets handled
        // supplies the result.
        bool handled = false;
        for (GridListView* grid : {portGrid_.get(), overviewGrid_.get(), wirelessGrid_.get()}) {
            const LRESULT result = grid->OnNotify(header, handled);
            if (handled) return result;
        }
        return 0;
    }
    case WM_COMMAND:
        return OnCommand(wParam, lParam);
    // Not passing WM_CLOSE on to DefWindowProc keeps Windows from destroying the window;
    // RequestClose decides whether the program ends.
    case WM_CLOSE:
        // Without the event lock: the ports run on while the question waits for the user.
        CallModelUnlocked(ui_, [&] { window_.RequestClose(); });
        return 0;
    default:
        return ::DefWindowProcA(frame_, message, wParam, lParam);
    }
}

LRESULT MainFrame::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The grids see each command first; one that claims it ends handling without a Refresh.
    for (GridListView* grid : {portGrid_.get(), overviewGrid_.get(), wirelessGrid_.get()})
        if (grid->OnCommand(wParam, lParam)) return 0;
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    // True for a click on one of count consecutive IDs from first: with kDebugButtonIds and five
    // buttons, IDs 1100 to 1104.
    const auto clicked = [&](int first, std::size_t count) {
        return code == BN_CLICKED && id >= first && id < first + static_cast<int>(count);
    };
    // Each edit's text is stored as shown before the model is told, so Refresh finds no difference
    // and does not rewrite the field under the caret.
    if (id == kServerAddress && code == EN_CHANGE) {
        shownAddress_ = TextOf(serverAddress_);
        Call([&] { window_.State().serverAddress = shownAddress_; });
    } else if (id == kServerPort && code == EN_CHANGE) {
        shownPort_ = TextOf(serverPort_);
        Call([&] { window_.State().serverPort = shownPort_; });
    } else if (id == kHallKeyFile && code == EN_CHANGE) {
        shownHallKeyFile_ = TextOf(hallKeyFile_);
        Call([&] { window_.State().hallKeyFile = shownHallKeyFile_; });
    } else if (id == kLogLevel && code == CBN_SELCHANGE) {
        // The index goes straight to the model's logLevel, matching the item order added in
        // BuildPages.
        const int index = static_cast<int>(::SendMessageA(logLevel_, CB_GETCURSEL, 0, 0));
        Call([&] { window_.State().logLevel = index; });
    } else if (id == kConnect && code == BN_CLICKED) {
        Call([&] { window_.Server().Connect(); });
    } else if (id == kDisconnect && code == BN_CLICKED) {
        Call([&] { window_.Server().Disconnect(); });
    } else if (clicked(kDebugButtonIds, kDebugButtons.size())) {
        // ID 1104 gives index 4, the Save button, which PressDebugButton runs without the event
        // lock.
        PressDebugButton(kDebugButtons[static_cast<std::size_t>(id - kDebugButtonIds)], window_, ui_);
    }
    // A Refresh after every command shows the model's response without waiting for the refresh
    // timer.
    Refresh();
    return 0;
}

}  // namespace app::win32
