/*
 * Copies every field a main window view shows out of WindowState while the event lock is held, so
 * the view draws from the copy after the lock is released.
 */
#include "app/window_snapshot.h"

#include "boards/event_lock.h"

namespace app {

WindowSnapshot TakeWindowSnapshot(const WindowState& state, MemoFollower& memo) {
    QVRProjects::EventLockGuard lock(QVRProjects::EventLock());
    WindowSnapshot now;
    now.caption = state.caption;
    now.connectLabel = state.connectLabel;
    now.serverAddress = state.serverAddress;
    now.serverPort = state.serverPort;
    now.hallKeyFile = state.hallKeyFile;
    now.debugTabVisible = state.debugTabVisible;
    now.connectEnabled = state.connectEnabled;
    now.disconnectEnabled = state.disconnectEnabled;
    now.timerRunning = state.timerRunning;
    now.logLevel = state.logLevel;
    now.timerIntervalMs = state.timerIntervalMs;
    now.activePage = state.activePage;
    // Only the memo goes through the follower, which gives back a change or nothing.
    now.memo = memo.Take(state.memo);
    return now;
}

}  // namespace app
