#pragma once
// A board as the pages and the API read it.

#include <nlohmann/json_fwd.hpp>

namespace rumoserver {

struct BoardView;

// With its moves and positions when `whole`; the last few moves only otherwise.
nlohmann::json BoardJson(const BoardView& board, bool whole);

}  // namespace rumoserver
