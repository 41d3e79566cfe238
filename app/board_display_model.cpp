/*
 * Keeps a display's side of the movie exchange. Apply stores the "app_data" text; an "app_cmd"
 * whose value parses wholly as an integer makes Carry copy that text into the cells, a player or a
 * clock. Ready and ButtonClicked send notices through the handler, which handlerMutex_ guards so
 * that another thread can swap it while notices go out.
 */
#include "app/board_display_model.h"

#include <charconv>
#include <utility>

namespace app {

BoardDisplayModel::BoardDisplayModel() { cells_.fill(kNoPiece); }

void BoardDisplayModel::SetNoticeHandler(BoardDisplay::NoticeHandler handler) {
    std::lock_guard lock(handlerMutex_);
    handler_ = std::move(handler);
}

bool BoardDisplayModel::Apply(const std::string& name, const std::string& value) {
    if (name == "app_data") {
        data_ = value;
        return false;
    }
    if (name != "app_cmd") return false;
    int code = 0;
    const char* end = value.data() + value.size();
    // A value with trailing text or no digits, such as "3x" or "", runs no command but still
    // returns true.
    if (std::from_chars(value.data(), end, code).ptr == end) Carry(code);
    // Every command is answered, known or not, so that the next one can come.
    return true;
}

void BoardDisplayModel::Carry(int code) {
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
}

void BoardDisplayModel::ButtonClicked(std::size_t index) {
    if (index < kBoardButtons.size()) Notice("buttonclick", kBoardButtons[index].name);
}

void BoardDisplayModel::Notice(const std::string& command, const std::string& argument) {
    BoardDisplay::NoticeHandler handler;
    {
        std::lock_guard lock(handlerMutex_);
        // The handler is copied under the lock and called outside it, so a handler that calls
        // SetNoticeHandler itself cannot deadlock on the mutex.
        handler = handler_;
    }
    if (handler) handler(command, argument);
}

}  // namespace app
