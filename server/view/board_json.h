#pragma once
// A board as the pages and the API read it.

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace rumoserver {

struct BoardView;

// With its moves and positions when `whole`; the last few moves only otherwise.
nlohmann::json BoardJson(const BoardView& board, bool whole);
// JSON as text that never throws: a byte that is not UTF-8 (none should come this far) as U+FFFD.
std::string JsonText(const nlohmann::json& json);

}  // namespace rumoserver
