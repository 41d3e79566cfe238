#pragma once
// What both window kits lay out alike: the window's designed size, the page
// titles and the buttons of the Debug and Wireless pages with the model
// handlers they call.
#include <array>

#include "app/connect_page.h"
#include "app/debug_page.h"
#include "app/window_state.h"

namespace app {

class MainWindow;
class UserInterface;

// The client area as the window was designed; wider only when a large font
// makes a grid's columns need more.
inline constexpr int kDesignedClientWidth = 785;
inline constexpr int kDesignedClientHeight = 235;

// By app::Page.
inline constexpr std::array<const char*, 5> kPageTitles = {"Connect e-Boards", "Overview", "Settings", "Debug",
                                                           "Wireless"};

struct DebugButton {
    const char* caption;
    void (DebugPage::*handler)();
    // Called without the event lock: it opens a dialog, and the ports go on meanwhile.
    bool unlocked;
};

inline constexpr std::array<DebugButton, 5> kDebugButtons = {{
    {"Position", &DebugPage::ButtonPositionClick, false},
    {"Last", &DebugPage::ButtonLastClick, false},
    {"History", &DebugPage::ButtonMorePositionsClick, false},
    {"Sequence", &DebugPage::ButtonSequenceClick, false},
    {"Save", &DebugPage::ButtonSaveClick, true},
}};

struct WirelessButton {
    const char* caption;
    void (ConnectPage::*handler)();
};

inline constexpr std::array<WirelessButton, 2> kWirelessButtons = {{
    {"Synchronize boards", &ConnectPage::AMBIGetBoardsClick},
    {"Read Boards Memory", &ConnectPage::AMBISendFromStartClick},
}};

// A button's handler as a model call; errors are shown through `ui`.
void PressDebugButton(const DebugButton& button, MainWindow& window, UserInterface& ui);
void PressWirelessButton(const WirelessButton& button, MainWindow& window, UserInterface& ui);

}  // namespace app
