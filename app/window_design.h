#pragma once
// What both window kits lay out alike: the window's designed size, the page
// titles, the buttons of the Debug page with the model handlers they call,
// and those of the Wireless page.
#include <array>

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
    {"Position", &DebugPage::ShowNewestSequenceMoves, false},
    {"Last", &DebugPage::AddLastMove, false},
    {"History", &DebugPage::ShowSequences, false},
    {"Sequence", &DebugPage::ShowLongestSequence, false},
    {"Save", &DebugPage::SaveTextToFile, true},
}};

// The Wireless page's buttons; they do nothing, and the page is never shown.
inline constexpr std::array<const char*, 2> kWirelessButtonCaptions = {"Synchronize boards", "Read Boards Memory"};

// A button's handler as a model call; errors are shown through `ui`.
void PressDebugButton(const DebugButton& button, MainWindow& window, UserInterface& ui);

}  // namespace app
