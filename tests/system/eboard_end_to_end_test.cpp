// The e-board side end to end: board interface, protocols and serial workers
// against eboard-sim on pseudo-terminals.
#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>

#include "boards/board_interface.h"
#include "boards/serial_port_owner.h"
#include "tests/system/sim_runner.h"
#include "tools/common/pdn_reader.h"

namespace {

using namespace QVRProjects;
using systemtest::Locked;
using systemtest::SimProcess;
using systemtest::UnderEventLock;
using testsupport::Eventually;
using namespace std::chrono_literals;

// PDN file that supplies the games played by the simulator; the game test needs at least eight
// games in it, since it indexes games up to 7.
const std::string kShortGames = std::string(RUMO_GAMES_DIR) + "/book-loi20.pdn";

// Every event, with what the tests need of it. Filled inside the event lock;
// read inside it too (UnderEventLock).
struct Recorder {
    // One recorded event; only the fields the tests inspect are copied out, so nothing points into
    // the event data after the handler returns.
    struct Entry {
        int32_t code;
        std::string text;
        // The protocol pointer lets a single recorder serve several protocols at once, as in the
        // four-port test, and still tell their writes apart.
        uint32_t address;  // of the board, 0 for protocol events
        const CQVRBoardProtocol* protocol;
    };
    std::vector<Entry> entries;

    // The handler captures this, so the recorder must outlive every protocol that can still raise
    // events; each test declares it before the board interface, so it is destroyed after it.
    CQVR_EventHandler Handler() {
        return [this](CQVR_Event_Data* e) {
            entries.push_back({e->code, std::string(e->Text()), e->board ? e->board->busAddress : 0, e->protocol});
        };
    }
    // An empty text matches any text. The `from` index lets a test count only the events after a
    // mark taken earlier as entries.size(); for example, with mark 10 only entries 10 onwards are
    // counted.
    size_t Count(int32_t code, const std::string& text = "", size_t from = 0) const {
        size_t n = 0;
        for (size_t i = from; i < entries.size(); ++i)
            if (entries[i].code == code && (text.empty() || entries[i].text == text)) ++n;
        return n;
    }
    // First bytes of the writes of one protocol.
    std::vector<std::vector<uint8_t>> Written(const CQVRBoardProtocol* protocol) const {
        // For RawWritten events the text is read back as the bytes that were written, so a write
        // becomes one byte vector in the order recorded.
        std::vector<std::vector<uint8_t>> writes;
        for (const auto& e : entries)
            if (e.code == EventCode::RawWritten && e.protocol == protocol)
                writes.emplace_back(e.text.begin(), e.text.end());
        return writes;
    }
};

// A set, so the comparison ignores the order in which boards were found.
std::set<uint32_t> Addresses(const CQVRBoardProtocol* protocol) {
    std::set<uint32_t> addresses;
    for (const CQVRBoard* board : *protocol) addresses.insert(board->busAddress);
    return addresses;
}

// Board counters and poll state, for failure messages.
std::string Describe(CQVRBoardProtocol* protocol) {
    std::string text;
    systemtest::Locked([&] {
        // Only a serial bus passes the dynamic_cast; any other protocol is treated as a cable by
        // the static_cast below. The fields are read inside the event lock because the workers
        // update them under it.
        if (auto* bus = dynamic_cast<CQVRSerialBus*>(protocol))
            text = "bus state " + std::to_string(bus->pollState) + " bad " + std::to_string(bus->badMessages);
        else
            text = "cable state " + std::to_string(static_cast<CQVRSerialCable*>(protocol)->pollState);
        for (const CQVRBoard* board : *protocol)
            text += "; board " + std::to_string(board->busAddress) + ": packets " + std::to_string(board->packets) +
                    " errors " + std::to_string(board->errors) + " timeouts " + std::to_string(board->timeouts) +
                    " updates " + std::to_string(board->updates);
    });
    return text;
}

bool Polling(CQVRBoardProtocol* protocol) {
    // A bus counts as polling once its poll state reaches 300. A cable also needs state 200 or
    // more and a first board that has already reported at least one update, so its first position
    // has arrived.
    if (auto* bus = dynamic_cast<CQVRSerialBus*>(protocol)) return bus->pollState >= 300;
    auto* cable = static_cast<CQVRSerialCable*>(protocol);
    return cable->pollState >= 200 && cable->First() && cable->First()->updates > 0;
}

using Cells = std::array<int8_t, 100>;

// The positions of a game as board cells, the start position first.
std::vector<Cells> GamePositions(const rumo_tools::PdnGame& game) {
    std::vector<Cells> positions;
    // The loop runs from ply 0 to moves.size() inclusive, so a game of N moves yields N + 1
    // positions, the start position first.
    for (size_t ply = 0; ply <= game.moves.size(); ++ply) {
        const dam::Position position = game.position_after(ply);
        Cells cells{};
        // PDN squares are numbered 1 to 50 while CellOfSquare takes a zero-based square, hence
        // square - 1. Cells that no square maps to stay 0.
        for (int square = 1; square <= 50; ++square) {
            const int8_t codes[] = {1, 4, 7, 10};
            const auto piece = position.piece(square);
            // The piece value indexes the code table directly; is_piece guards the lookup, and
            // empty squares write 0.
            cells[static_cast<size_t>(CQVRBoard::CellOfSquare(square - 1))] = dam::is_piece(piece) ? codes[piece] : 0;
        }
        positions.push_back(cells);
    }
    return positions;
}

// How many of `expected` the board's history shows, in order.
size_t PositionsSeenInOrder(const CQVRBoard* board, const std::vector<Cells>& expected) {
    // Greedy subsequence match over every position of every sequence: `found` advances only when
    // the next expected position appears, so repeats and positions in between are skipped. For
    // expected A, B, C and a history A, A, X, B, C the result is 3; for a history B, A it is 1,
    // because B is not the first expected position.
    size_t found = 0;
    for (const TPosSequence* sequence : board->sequences)
        for (const TChessPosition* position : sequence->positions)
            if (found < expected.size() && std::equal(expected[found].begin(), expected[found].end(), position->cells))
                ++found;
    return found;
}

TEST(EboardEndToEnd, BusFindsItsFourBoards) {
    // Runs once with no expected count, where the bus discovers the boards itself, and once told
    // to expect four. The addresses are deliberately not contiguous and include 300 and 1000.
    for (const int32_t expected : {0, 4}) {
        SCOPED_TRACE(expected == 0 ? "auto" : "four expected");
        SimProcess sim({"--bus", "4", "--addresses", "3,17,300,1000"});
        ASSERT_TRUE(sim.Ready());
        Recorder recorder;
        CQVRBoardInterface boards;
        CQVRBoardProtocol* bus = boards.Create("serialbus", recorder.Handler());
        bus->SetExpectedBoards(expected);
        ASSERT_TRUE(bus->Open(sim.Port()));
        // Polling is read under the event lock, because the serial workers change the poll state
        // concurrently.
        ASSERT_TRUE(Eventually(UnderEventLock([&] { return Polling(bus); }), 120s));
        Locked([&] {
            EXPECT_EQ(Addresses(bus), (std::set<uint32_t>{3, 17, 300, 1000}));
            EXPECT_EQ(recorder.Count(EventCode::NewBoardFound), 4u);
        });
    }
}

TEST(EboardEndToEnd, CableFindsItsBoardInTheStartPosition) {
    SimProcess sim({"--single", "--addresses", "77"});
    ASSERT_TRUE(sim.Ready());
    Recorder recorder;
    CQVRBoardInterface boards;
    CQVRBoardProtocol* cable = boards.Create("USB", recorder.Handler());
    ASSERT_TRUE(cable->Open(sim.Port()));
    ASSERT_TRUE(Eventually(UnderEventLock([&] { return Polling(cable); }), 120s));
    Locked([&] {
        const CQVRBoard* board = cable->First();
        EXPECT_EQ(board->busAddress, 77u);
        // The first sequence text must start with the "@0:" prefix and contain the start-position
        // marker checked below.
        EXPECT_EQ(board->SequenceText(0).substr(0, 3), "@0:");
        EXPECT_NE(board->SequenceText(0).find("nBmB"), std::string::npos);
        EXPECT_EQ(cable->portName, sim.Port());
    });
}

// Four ports at once, two buses and two cables, every board playing a game.
TEST(EboardEndToEnd, EveryPositionOfEveryGameArrivesInOrder) {
    const auto games = rumo_tools::read_pdn_file(kShortGames);
    ASSERT_GE(games.size(), 8u);
    struct Port {
        std::vector<std::string> arguments;
        std::string cabling;
        std::vector<int> games;
    };
    // The cabling names are spelled differently on purpose, so Create is exercised with several
    // spellings for each kind of port.
    const std::vector<Port> ports{
        {{"--bus", "2", "--games", "0,1"}, "serial bus", {0, 1}},
        {{"--bus", "2", "--games", "3,5"}, "SerialBus", {3, 5}},
        {{"--single", "--games", "6"}, "usb", {6}},
        {{"--single", "--games", "7"}, "serial", {7}},
    };
    Recorder recorder;
    CQVRBoardInterface boards;
    std::vector<std::unique_ptr<SimProcess>> sims;
    std::vector<CQVRBoardProtocol*> protocols;
    for (const Port& port : ports) {
        auto arguments = port.arguments;
        // Options added to every port: the same PDN file, speed 40, --hold, and a clock starting
        // at 30 minutes.
        for (const char* common : {"--pdn", kShortGames.c_str(), "--speed", "40", "--hold", "--clock", "30"})
            arguments.emplace_back(common);
        sims.push_back(std::make_unique<SimProcess>(arguments));
        ASSERT_TRUE(sims.back()->Ready());
        protocols.push_back(boards.Create(port.cabling, recorder.Handler()));
        // Each port expects exactly as many boards as it has games.
        protocols.back()->SetExpectedBoards(static_cast<int32_t>(port.games.size()));
        ASSERT_TRUE(protocols.back()->Open(sims.back()->Port()));
    }
    // Board i of a port (address i + 1) plays the port's game i.
    auto allArrived = [&] {
        for (size_t p = 0; p < ports.size(); ++p) {
            for (size_t i = 0; i < ports[p].games.size(); ++i) {
                const CQVRBoard* board = protocols[p]->BoardAt(static_cast<uint32_t>(i + 1));
                const auto expected = GamePositions(games[static_cast<size_t>(ports[p].games[i])]);
                // GamePositions is recomputed on every poll, and a board that is still missing
                // makes the wait continue.
                if (!board || PositionsSeenInOrder(board, expected) < expected.size()) return false;
            }
        }
        return true;
    };
    // The result is kept rather than asserted at once, so the per-board checks below can first
    // report which board fell short.
    const bool arrived = Eventually(UnderEventLock(allArrived), 400s);
    Locked([&] {
        for (size_t p = 0; p < ports.size(); ++p)
            for (size_t i = 0; i < ports[p].games.size(); ++i) {
                const CQVRBoard* board = protocols[p]->BoardAt(static_cast<uint32_t>(i + 1));
                if (!board) {
                    ADD_FAILURE() << "port " << p << " board " << i + 1 << " not found";
                    continue;
                }
                const auto expected = GamePositions(games[static_cast<size_t>(ports[p].games[i])]);
                EXPECT_EQ(PositionsSeenInOrder(board, expected), expected.size()) << "port " << p << " board " << i + 1;
            }
    });
    // Clock readings only make sense once every game has arrived, so the test stops here when they
    // did not.
    ASSERT_TRUE(arrived);
    // Both clocks ran: each side's time went below the 30 minutes it started with.
    ASSERT_TRUE(Eventually(UnderEventLock([&] {
                               for (const CQVRBoardProtocol* protocol : protocols)
                                   for (const CQVRBoard* board : *protocol) {
                                       const uint32_t first =
                                           board->clock1Hours * 3600 + board->clock1Minutes * 60 + board->clock1Seconds;
                                       const uint32_t second =
                                           board->clock2Hours * 3600 + board->clock2Minutes * 60 + board->clock2Seconds;
                                       // 1800 seconds is 30 minutes. A total of zero means the
                                       // clock has not been reported yet, and 1800 or more means
                                       // it has not run.
                                       if (first == 0 || first >= 1800 || second == 0 || second >= 1800) return false;
                                   }
                               return true;
                           }),
                           60s));
    Locked([&] {
        EXPECT_GT(recorder.Count(EventCode::FirstTime), 0u);
        EXPECT_GT(recorder.Count(EventCode::SecondTime), 0u);
        // The simulator is run without faults here, so any board error counts as a failure.
        EXPECT_EQ(recorder.Count(EventCode::BoardError), 0u);
    });
}

// The written command bytes of one protocol, from the first `start` byte on.
std::vector<std::vector<uint8_t>> CommandsFrom(const Recorder& recorder, const CQVRBoardProtocol* protocol,
                                               uint8_t start) {
    auto writes = recorder.Written(protocol);
    // Every write must have at least one byte, since w[0] is read. Writes before the first one
    // starting with `start` are dropped, and if none starts with it, find_if returns end and the
    // result is empty.
    const auto first = std::find_if(writes.begin(), writes.end(), [&](const auto& w) { return w[0] == start; });
    return {first, writes.end()};
}

TEST(EboardEndToEnd, CablePollsTenDumpsThenTheClock) {
    SimProcess sim({"--single"});
    ASSERT_TRUE(sim.Ready());
    Recorder recorder;
    CQVRBoardInterface boards;
    CQVRBoardProtocol* cable = boards.Create("serial", recorder.Handler());
    ASSERT_TRUE(cable->Open(sim.Port()));
    // Waiting for 23 commands guarantees that the 22 checked below exist.
    ASSERT_TRUE(Eventually(UnderEventLock([&] { return CommandsFrom(recorder, cable, 0x42).size() >= 23; }), 120s));
    Locked([&] {
        const auto commands = CommandsFrom(recorder, cable, 0x42);
        // Each command is a single byte. i % 11 == 10 puts 0x41 at indices 10 and 21, so each run
        // of eleven is ten 0x42 followed by one 0x41.
        for (size_t i = 0; i < 22; ++i)
            EXPECT_EQ(commands[i], std::vector<uint8_t>{static_cast<uint8_t>(i % 11 == 10 ? 0x41 : 0x42)}) << i;
    });
}

TEST(EboardEndToEnd, BusPollsOneFullPassThenFifteenMovesPasses) {
    SimProcess sim({"--bus", "4"});
    ASSERT_TRUE(sim.Ready());
    Recorder recorder;
    CQVRBoardInterface boards;
    CQVRBoardProtocol* bus = boards.Create("serialbus", recorder.Handler());
    bus->SetExpectedBoards(4);
    ASSERT_TRUE(bus->Open(sim.Port()));
    ASSERT_TRUE(Eventually(UnderEventLock([&] { return Polling(bus); }), 120s));
    // One period: moves, dump and clock of every board in the order they were
    // found, then fifteen passes of moves.
    std::vector<uint32_t> order;
    Locked([&] {
        // The expected period follows the order of the boards in the protocol, which is the order
        // in which they were found, so it is read back here instead of assumed.
        for (const CQVRBoard* board : *bus) order.push_back(board->busAddress);
    });
    ASSERT_EQ(order.size(), 4u);
    std::vector<std::vector<uint8_t>> period;
    // Builds 12 four-byte commands: each of 0x83, 0x82 and 0x81 in turn, addressed to each of the
    // four boards.
    for (const uint8_t command : {0x83, 0x82, 0x81})
        for (const uint32_t address : order) {
            period.push_back(std::vector<uint8_t>(4));
            CQVRMultiBoardProtocol::BuildCommand(period.back().data(), command, address);
        }
    for (int pass = 0; pass < 15; ++pass)
        for (size_t board = 0; board < order.size(); ++board) period.push_back(period[board]);
    ASSERT_TRUE(Eventually(
        UnderEventLock([&] { return CommandsFrom(recorder, bus, 0x83).size() >= 2 * period.size(); }), 120s));
    Locked([&] {
        const auto commands = CommandsFrom(recorder, bus, 0x83);
        // The index wraps at period.size(), so both periods must match exactly, which proves the
        // pattern repeats.
        for (size_t i = 0; i < 2 * period.size(); ++i) EXPECT_EQ(commands[i], period[i % period.size()]) << i;
    });
}

TEST(EboardEndToEnd, FaultsAreChargedToTheBoardsTheyHappenOn) {
    // The fault list targets boards 2, 3 and 4 with bad checksums, dropped replies and stray
    // bytes. Board 1 has no fault, and the fixed seed keeps the random faults repeatable.
    SimProcess sim({"--bus", "4", "--faults", "checksum=0.2@2,drop=0.1@3,stray=0.2@4", "--seed", "7"});
    ASSERT_TRUE(sim.Ready());
    Recorder recorder;
    CQVRBoardInterface boards;
    auto* bus = static_cast<CQVRSerialBus*>(boards.Create("serialbus", recorder.Handler()));
    bus->SetExpectedBoards(4);
    ASSERT_TRUE(bus->Open(sim.Port()));
    ASSERT_TRUE(Eventually(UnderEventLock([&] {
                               const CQVRBoard* two = bus->BoardAt(2);
                               const CQVRBoard* three = bus->BoardAt(3);
                               const CQVRBoard* four = bus->BoardAt(4);
                               // Board 4 must reach at least 20 packets, so its stray bytes are
                               // seen many times before the checks below run.
                               return two && three && four && two->errors >= 3 && three->timeouts >= 2 &&
                                      four->packets >= 20;
                           }),
                           120s))
        << Describe(bus);
    Locked([&] {
        // Stray bytes on board 4 must not be charged as errors, either to board 4 or to its
        // healthy neighbour, board 1.
        EXPECT_EQ(bus->BoardAt(1)->errors, 0u);
        EXPECT_EQ(bus->BoardAt(4)->errors, 0u);
        EXPECT_EQ(bus->BoardAt(2)->timeouts, 0u) << "a bad checksum is no missing reply";
        EXPECT_GE(recorder.Count(EventCode::BoardError, "ERROR: checksum error"), 3u);
        EXPECT_GE(bus->badMessages, 3u);
    });
}

TEST(EboardEndToEnd, GamesStillArriveWhenRepliesGoWrong) {
    const auto games = rumo_tools::read_pdn_file(kShortGames);
    // Every fault type is mixed in at low rates, including slow replies of 1200 ms, on both boards
    // while they play games 0 and 1.
    SimProcess sim({"--bus", "2", "--pdn", kShortGames, "--games", "0,1", "--speed", "40", "--hold", "--faults",
                    "checksum=0.05,drop=0.05,stray=0.1,slow=0.05,slowms=1200", "--seed", "3"});
    ASSERT_TRUE(sim.Ready());
    Recorder recorder;
    CQVRBoardInterface boards;
    CQVRBoardProtocol* bus = boards.Create("serialbus", recorder.Handler());
    bus->SetExpectedBoards(2);
    ASSERT_TRUE(bus->Open(sim.Port()));
    ASSERT_TRUE(Eventually(UnderEventLock([&] {
                               for (uint32_t address = 1; address <= 2; ++address) {
                                   const CQVRBoard* board = bus->BoardAt(address);
                                   // Board address n plays game n - 1, as listed in --games.
                                   const auto expected = GamePositions(games[address - 1]);
                                   if (!board || PositionsSeenInOrder(board, expected) < expected.size()) return false;
                               }
                               return true;
                           }),
                           400s));
}

// A pulled cable fails the port after seven serial errors; opened again while
// the cable is out the port reports "KO"; once it is back the boards return.
TEST(EboardEndToEnd, PulledCableFailsThePortAndTheBoardsComeBack) {
    struct Case {
        std::vector<std::string> arguments;
        const char* cabling;
        int32_t boards;
    };
    // The same sequence runs once over a single-board cable and once over a two-board bus.
    for (const Case& c : {Case{{"--single"}, "usb", 1}, Case{{"--bus", "2"}, "serialbus", 2}}) {
        SCOPED_TRACE(c.cabling);
        SimProcess sim(c.arguments);
        ASSERT_TRUE(sim.Ready());
        Recorder recorder;
        CQVRBoardInterface boards;
        CQVRBoardProtocol* protocol = boards.Create(c.cabling, recorder.Handler());
        protocol->SetExpectedBoards(c.boards);
        ASSERT_TRUE(protocol->Open(sim.Port()));
        ASSERT_TRUE(
            Eventually(UnderEventLock([&] { return Polling(protocol) && protocol->Count() == c.boards; }), 120s));

        size_t mark = 0;
        // The mark is taken under the lock because the workers append entries under it; counting
        // from the mark ignores everything logged before the cable was pulled.
        Locked([&] { mark = recorder.entries.size(); });
        sim.PullCable();
        ASSERT_TRUE(Eventually(UnderEventLock([&] { return protocol->HasFailed(); }), 60s));
        ASSERT_TRUE(Eventually(UnderEventLock([&] { return protocol->IsStopped(); }), 30s));
        Locked([&] {
            // Exactly six serial errors and a single STOPPED status line after the pull.
            EXPECT_EQ(recorder.Count(EventCode::SerialError, "", mark), 6u);
            EXPECT_EQ(recorder.Count(EventCode::StatusLine, "301 SERIALIO_STATUSPORT STOPPED", mark), 1u);
            mark = recorder.entries.size();
        });

        // Open must succeed and clear the failed state even though the simulator's cable is still
        // out; the KO status line is what reports the problem.
        ASSERT_TRUE(protocol->Open(sim.Port()));
        EXPECT_FALSE(protocol->HasFailed());
        ASSERT_TRUE(Eventually(UnderEventLock([&] {
                                   return recorder.Count(EventCode::StatusLine, "301 SERIALIO_STATUSPORT KO", mark) > 0;
                               }),
                               30s));
        Locked([&] { mark = recorder.entries.size(); });
        sim.PlugIn();
        // Once the cable is plugged back in, each board must be found again and polling must
        // resume with the full board count.
        ASSERT_TRUE(Eventually(UnderEventLock([&] {
                                   return recorder.Count(EventCode::NewBoardFound, "", mark) ==
                                              static_cast<size_t>(c.boards) &&
                                          Polling(protocol) && protocol->Count() == c.boards;
                               }),
                               120s));
        // Since the plug-in mark, there must be exactly one BoardRemoved event per board.
        Locked([&] { EXPECT_EQ(recorder.Count(EventCode::BoardRemoved, "", mark), static_cast<size_t>(c.boards)); });
    }
}

}  // namespace
