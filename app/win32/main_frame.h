#pragma once
// The main window on Windows: the pages of the window model as native
// controls (tabs, list views, fields, buttons) and its status strip. What it
// shows is a WindowSnapshot of the model; what the user does goes to the model
// as a model call. It runs the model's timer and, for --screenshot, writes
// its picture and ends the message loop.
#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/memo_follower.h"
#include "app/window_state.h"

namespace platform {
class MainThreadDispatcher;
}

namespace app {
class MainWindow;
struct ProgramOptions;
}  // namespace app

namespace app::win32 {

class GridListView;
class Win32UserInterface;

class MainFrame {
public:
    MainFrame(MainWindow& window, Win32UserInterface& ui, platform::MainThreadDispatcher& dispatcher,
              const ProgramOptions& options);
    ~MainFrame();
    MainFrame(const MainFrame&) = delete;
    MainFrame& operator=(const MainFrame&) = delete;

    // Makes and shows the window; false when Windows refuses it.
    bool Create();
    // 1 when the picture could not be written.
    int Status() const { return status_; }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnCommand(WPARAM wParam, LPARAM lParam);
    HWND Control(const char* type, const char* text, DWORD style, int id, Page page, DWORD exStyle = 0);
    void Call(const std::function<void()>& call);
    void BuildPages();
    void Layout();
    void ShowPage(Page page);
    void SyncTabs(bool debugVisible);
    void Refresh();
    void OnTimer();
    void TakePicture();

    MainWindow& window_;
    Win32UserInterface& ui_;
    platform::MainThreadDispatcher& dispatcher_;
    std::string screenshot_;
    int screenshotDelayMs_;
    int status_ = 0;
    HWND frame_ = nullptr, tabs_ = nullptr;
    HWND serverAddress_ = nullptr, serverPort_ = nullptr, hallKeyFile_ = nullptr, logLevel_ = nullptr, memo_ = nullptr;
    HWND connect_ = nullptr, disconnect_ = nullptr, connectLabel_ = nullptr;
    std::vector<std::pair<Page, HWND>> pageControls_;
    std::vector<HWND> settingsLabels_, debugButtons_, wirelessButtons_;
    std::unique_ptr<GridListView> portGrid_, overviewGrid_, wirelessGrid_;
    std::vector<Page> tabPages_;
    Page shownPage_ = Page::ConnectBoards;
    std::string shownAddress_, shownPort_, shownHallKeyFile_, shownCaption_;
    int shownTimerMs_ = 0;
    bool timerRunning_ = false;
    MemoFollower memoFollower_;
};

}  // namespace app::win32
