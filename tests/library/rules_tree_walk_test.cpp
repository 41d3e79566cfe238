// The shared random numbers, the position hash and table, and the bounded tree walk.
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <vector>

#include "library/bitboard.h"
#include "library/bitboard_generator.h"
#include "library/fen.h"
#include "library/random.h"
#include "library/simple_hash.h"
#include "library/tree_walk.h"
#include "tools/common/pdn_reader.h"

namespace dam {
namespace {

using table_type = transposition_table<draughts_node, 14>;

// The expected seeds fit the seconds reduced modulo 2^31−1, with a remainder of zero becoming 1.
// For example, 4000000000 − 2147483647 = 1852516353, and both 0 and 2147483647 give 1.
TEST(Random, SeedFromTimeAndMinimalStandardSteps) {
    struct Case {
        std::int64_t seconds;
        std::uint32_t seed;
    };
    for (const Case c : {Case{0, 1}, Case{5, 5}, Case{2147483647, 1}, Case{2147483648, 1}, Case{1765400000, 1765400000},
                         Case{4000000000, 1852516353}}) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(random_seed(c.seconds), c.seed);
    }
    auto generator = random_generator();  // a copy: the shared one stays as it is
    generator.seed(1);
    // Seeded with 1, the minimal standard step multiplies by 48271 modulo 2^31−1. That gives 48271
    // first, then 48271² mod (2^31−1) = 182605794.
    EXPECT_EQ(generator(), 48271u);
    EXPECT_EQ(generator(), 182605794u);
}

// The hash reads only the pieces, so positions that differ in the side to move share a value and a
// table slot.
TEST(SimpleHash, IgnoresSideAndSpreadsItsTable) {
    const bitboard white_to_move = to_bitboard(read_fen("W:W31-50:B1-20"));
    bitboard black_to_move = white_to_move;
    black_to_move.white_to_move = false;
    const simple_hash hash;
    EXPECT_EQ(hash(white_to_move), hash(black_to_move));
    // The top half of the hash keeps the top half of the mixed high word.
    bitboard other = white_to_move;
    // Changing a single white square must change the top 16 bits of the hash.
    other.white ^= square_mask(50);
    EXPECT_NE(hash(other) >> 16, hash(white_to_move) >> 16);

    const auto& table = simple_hash::table();
    ASSERT_EQ(table.size(), 65536u);
    std::set<unsigned short> distinct;
    for (std::size_t i = 0; i < table.size(); ++i) distinct.insert(table[i]);
    // 65 536 uniform draws from 65 536 values give about 63% distinct ones.
    EXPECT_GT(distinct.size(), 40000u);
    EXPECT_LT(distinct.size(), 43000u);
}

// A new table holds the starting node in every slot, and put overwrites a slot whatever it held.
TEST(TranspositionTable, StartsWithTheStartingPositionAndAlwaysReplaces) {
    table_type table;
    const draughts_node start = starting_node();
    EXPECT_EQ(to_position(start.position), read_fen("W:W31-50:B1-20"));
    EXPECT_EQ(table.at(0), start);
    EXPECT_EQ(table.at(table_type::slot_count - 1), start);
    const draughts_node a{to_bitboard(read_fen("B:W33:B2"))};
    draughts_node b = a;
    // Only the side to move differs, and the hash ignores it, so both nodes map to one slot.
    b.position.white_to_move = true;  // same pieces, same slot
    EXPECT_EQ(table.slot(a), table.slot(b));
    EXPECT_LT(table.slot(a), table_type::slot_count);
    table.put(a);
    EXPECT_EQ(table.at(table.slot(a)), a);
    table.put(b);
    // b overwrites a in the shared slot without any check on what was there.
    EXPECT_EQ(table.at(table.slot(a)), b);
}

// Replays a path of masks, checking each is a legal move on the way.
bool replays_to(bitboard position, const move_path& path, const bitboard& target) {
    // Each mask must be one of the legal moves in the current position before it is applied. This
    // proves the path is playable, not just that it ends at the target.
    for (const std::uint64_t mask : path) {
        const auto legal = bitboard_moves(position);
        if (std::find(legal.begin(), legal.end(), mask) == legal.end()) return false;
        apply_move_mask(position, mask);
    }
    return position == target;
}

// As the setup repair does: deepen until something is found.
std::vector<move_path> search(const bitboard& from, const bitboard& to, int max_depth) {
    // One table serves every depth of a search, while each depth starts from a new root and an
    // empty path. Deepening stops at the first depth that yields any path, or after max_depth.
    table_type table;
    search_position_action action(to);
    for (int depth = 1; depth <= max_depth && action.paths.empty(); ++depth) {
        draughts_node root{from};
        move_path path;
        walk_tree(table, root, path, depth, action);
    }
    return action.paths;
}

// From every 17th position of each game, it searches 1 to 4 plies ahead with a depth equal to the
// ply distance. Every path found must replay legally to the later position.
TEST(TreeWalk, FindsTheMovesBetweenPositionsOfRealGames) {
    std::size_t searches = 0;
    for (const char* file : {"wk2003.pdn", "kurnik.pdn", "candidate95.pdn"}) {
        for (const auto& game : rumo_tools::read_pdn_file(std::string(RUMO_GAMES_DIR) + "/" + file)) {
            std::vector<bitboard> positions{to_bitboard(game.start)};
            for (const auto& m : game.moves) {
                Position p = to_position(positions.back());
                p.make_move(m);
                positions.push_back(to_bitboard(p));
            }
            // The condition i + 1 < size keeps at least one later position to search towards.
            for (std::size_t i = 0; i + 1 < positions.size(); i += 17) {
                for (std::size_t k = 1; k <= 4 && i + k < positions.size(); ++k) {
                    SCOPED_TRACE(std::string(file) + " line " + std::to_string(game.first_line) + " ply " +
                                 std::to_string(i) + " +" + std::to_string(k));
                    const auto paths = search(positions[i], positions[i + k], static_cast<int>(k));
                    ++searches;
                    ASSERT_FALSE(paths.empty());
                    for (const auto& path : paths) {
                        // A path may hold more masks than its depth, because forced moves cost no
                        // depth. The bound 2k + 2 allows for them.
                        EXPECT_LE(path.size(), 2 * k + 2);
                        EXPECT_TRUE(replays_to(positions[i], path, positions[i + k]));
                    }
                }
            }
        }
    }
    // This guards against the games files loading empty or yielding too few samples for the test
    // to mean anything.
    EXPECT_GT(searches, 300u);
}

// At depth 1, the single forced capture is followed by one of black's two recaptures. The target
// is built from whichever recapture the generator lists second.
TEST(TreeWalk, ForcedMovesCostNoDepth) {
    // White must take 28x19; black then takes back 13x24 or 14x23.
    const bitboard from = to_bitboard(read_fen("W:W28,33,45:B23,13,14,8,10"));
    bitboard_move_generator generator;
    ASSERT_EQ(generator.generate_moves(from), 1u);
    bitboard after = from;
    apply_move_mask(after, generator.moves()[0]);
    ASSERT_EQ(generator.generate_moves(after), 2u);
    bitboard target = after;
    apply_move_mask(target, generator.moves()[1]);

    table_type table;
    search_position_action action(target);
    draughts_node root{from};
    move_path path;
    walk_tree(table, root, path, 1, action);
    ASSERT_EQ(action.paths.size(), 1u);
    EXPECT_EQ(action.paths[0].size(), 2u);
    // After the walk, the path and the root's position are back as they were before it.
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(root.position, from);
}

// The target is three plies from the start: 32-28, 19-23 and 28x19. The capture's mask also covers
// the taken man on 23.
TEST(TreeWalk, StopsAtItsLimits) {
    const bitboard start = to_bitboard(read_fen("W:W31-50:B1-20"));
    bitboard target = start;
    for (const std::uint64_t mask : {square_mask(32) | square_mask(28), square_mask(19) | square_mask(23),
                                     square_mask(28) | square_mask(23) | square_mask(19)})
        apply_move_mask(target, mask);
    {
        // The line length stops the walk before the depth does.
        table_type table;
        search_position_action action(target);
        // With at most two masks per line, the three-ply target is out of reach even at depth 5. A
        // limit of 3 finds it.
        action.max_path_length = 2;
        draughts_node root{start};
        move_path path;
        walk_tree(table, root, path, 5, action);
        EXPECT_TRUE(action.paths.empty());
        action.max_path_length = 3;
        // The second walk reuses the root and path left by the first, but takes an empty table.
        table_type fresh;
        walk_tree(fresh, root, path, 5, action);
        EXPECT_EQ(action.paths.size(), 1u);
    }
    {
        table_type table;
        search_position_action action(target);
        // The walk counts nodes and stops at exactly 50, which is too few to reach the target
        // within depth 6.
        action.node_limit = 50;
        draughts_node root{start};
        move_path path;
        walk_tree(table, root, path, 6, action);
        EXPECT_EQ(action.nodes, 50u);
        EXPECT_TRUE(action.paths.empty());
    }
}

}  // namespace
}  // namespace dam
