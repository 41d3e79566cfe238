#pragma once
// What rumo-server writes of a hall, read back by whole-system tests: its tree
// file (--tree-out) and the PDN files of the boards' games (--pdn-dir).
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "objects/tree.h"
#include "tests/support/text_files.h"
#include "tools/common/pdn_reader.h"

namespace testsupport {

// The server's tree file as a tree.
inline std::unique_ptr<TAE_Root> TreeOf(const std::string& statements) {
    auto tree = std::make_unique<TAE_Root>();
    tree->Apply(statements);
    return tree;
}

// The board objects of the server's tree.
inline std::vector<TAE_Object*> BoardObjects(TAE_Root& tree) {
    TAE_Object* client = tree.FindObject("MERK", false);
    TAE_KeyCollection* boards = client ? client->FindCollection("[boards]", false) : nullptr;
    if (!boards) return {};
    return {boards->members.begin(), boards->members.end()};
}

// How many of the game's moves the PDN shows, in order.
inline std::size_t MovesInOrder(const std::string& pdn, const rumo_tools::PdnGame& game) {
    std::size_t at = 0;
    std::size_t found = 0;
    for (std::size_t ply = 0; ply < game.moves.size(); ++ply) {
        std::string move(1, ' ');
        move += rumo_tools::pdn_move_text(game.position_after(ply), game.moves[ply]);
        at = pdn.find(move, at);
        if (at == std::string::npos) break;
        at += move.size();
        ++found;
    }
    return found;
}

// Whether one of the PDN files in the folder shows every move of the game, in order.
inline bool Played(const std::filesystem::path& pdnFolder, const rumo_tools::PdnGame& game) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(pdnFolder, error))
        if (MovesInOrder(ReadFile(entry.path()), game) == game.moves.size()) return true;
    return false;
}

}  // namespace testsupport
