#include "server/view/board_json.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "server/games/board_codes.h"
#include "server/games/hall_view.h"

namespace rumoserver {

namespace {

// The board lists carry a board's last few moves; its own page gets them all.
constexpr std::size_t kLastMoves = 6;

}  // namespace

nlohmann::json BoardJson(const BoardView& board, bool whole) {
    nlohmann::json json = {
        {"name", board.name},
        {"table", board.table},
        {"white", board.white},
        {"black", board.black},
        {"event", board.event},
        {"round", board.round},
        {"clockWhite", board.clockWhite},
        {"clockBlack", board.clockBlack},
        {"clockState", board.clockState},
        {"position", board.position},
        {"gameRunning", board.gameRunning},
        {"moveCount", board.moves.size()},
        {"unexplained", board.unexplained},
        // A game seen first under way may lack its first moves, which an arbiter can enter.
        {"fromStart", board.start.empty() || board.start == kStartPosition},
        // Moves made while the hall program was away in an order not known wait for an arbiter.
        {"gapFrom", board.gapFrom},
        {"gapTo", board.gapTo},
        {"result", board.result},
        {"pdn", board.pdnLink},
        {"version", board.version},
    };
    const std::size_t first = board.moves.size() > kLastMoves ? board.moves.size() - kLastMoves : 0;
    json["lastMoves"] =
        std::vector<std::string>(board.moves.begin() + static_cast<std::ptrdiff_t>(first), board.moves.end());
    json["lastMovesFrom"] = first;
    if (whole) {
        json["start"] = board.start;
        json["whiteStarts"] = board.whiteStarts;
        json["moves"] = board.moves;
        json["positions"] = board.positions;
    }
    return json;
}

std::string JsonText(const nlohmann::json& json) {
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace rumoserver
