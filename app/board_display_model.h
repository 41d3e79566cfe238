#pragma once
// What every board display window does alike, whatever draws it: the movie
// exchange (the "app_data" text is kept until an "app_cmd" carries it out as
// the command it names, and "ready" answers every command once it is drawn),
// the notices to the board view, and what there is to draw: the cells, both
// players and both clocks.
#include <array>
#include <cstddef>
#include <mutex>
#include <string>

#include "app/board_cells.h"
#include "app/board_display.h"

namespace app {

// The stepping buttons under the board: the name the notice carries, and the label.
struct BoardButton {
    const char* name;
    const char* label;
};
inline constexpr std::array<BoardButton, 4> kBoardButtons = {{
    {"First", "|<"},
    {"Previous", "<"},
    {"Next", ">"},
    {"Last", ">|"},
}};

class BoardDisplayModel {
public:
    BoardDisplayModel();

    // From any thread; replaces the handler before.
    void SetNoticeHandler(BoardDisplay::NoticeHandler handler);

    // One variable of the exchange, on the display's own thread. True for a
    // command (known or not): the view draws what changed, then calls Ready().
    bool Apply(const std::string& name, const std::string& value);
    void Ready() { Notice("ready", ""); }
    // The user pressed kBoardButtons[index].
    void ButtonClicked(std::size_t index);

    const BoardCells& Cells() const { return cells_; }
    const std::string& WhitePlayer() const { return whitePlayer_; }
    const std::string& BlackPlayer() const { return blackPlayer_; }
    const std::string& WhiteClock() const { return whiteClock_; }
    const std::string& BlackClock() const { return blackClock_; }

private:
    void Carry(int code);
    void Notice(const std::string& command, const std::string& argument);

    std::mutex handlerMutex_;
    BoardDisplay::NoticeHandler handler_;
    std::string data_;  // "app_data" until "app_cmd" comes
    BoardCells cells_;
    std::string whitePlayer_, blackPlayer_, whiteClock_, blackClock_;
};

}  // namespace app
