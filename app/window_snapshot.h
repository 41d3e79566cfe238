#pragma once
// What a main window view shows of the model, copied in one go under the
// event lock so that the view draws without holding it.
#include <optional>
#include <string>

#include "app/memo_follower.h"
#include "app/window_state.h"

namespace app {

struct WindowSnapshot {
    std::string caption, connectLabel, serverAddress, serverPort, hallKeyFile;
    bool debugTabVisible = false, connectEnabled = false, disconnectEnabled = false, timerRunning = false;
    int logLevel = 0, timerIntervalMs = 0;
    Page activePage = Page::ConnectBoards;
    // The Debug page's text box, when it changed since the view last looked.
    std::optional<MemoFollower::Change> memo;
};

// Takes the event lock itself.
WindowSnapshot TakeWindowSnapshot(const WindowState& state, MemoFollower& memo);

}  // namespace app
