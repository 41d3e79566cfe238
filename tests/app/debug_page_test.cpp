#include "app/debug_page.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/board_display.h"
#include "app/window_state.h"
#include "boards/board.h"
#include "boards/board_interface.h"
#include "tests/support/board_squares.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/text_files.h"

namespace {

using Lines = std::vector<std::string>;
using QVRProjects::CQVRBoard;
using QVRProjects::CQVRBoardProtocol;

class RecordingUserInterface : public app::UserInterface {
public:
    std::optional<std::string> saveName;
    std::vector<std::string> filters;
    std::vector<std::string> messages;

    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    bool AskYesNo(const std::string&, const std::string&) override { return false; }
    std::optional<std::string> ChooseSaveFile(const std::string& filter) override {
        filters.push_back(filter);
        return saveName;
    }
    std::unique_ptr<app::BoardDisplay> CreateBoardDisplay() override { return nullptr; }
    void Quit() override {}
};

constexpr int8_t kWhiteMan = QVRProjects::PieceCode::WhiteMan, kBlackMan = QVRProjects::PieceCode::BlackMan;

using testsupport::BoardCells;

class DebugPageTest : public ::testing::Test {
public:
    app::WindowState state;
    RecordingUserInterface ui;
    app::DebugPage page{state, ui};
    CQVRBoardProtocol* protocol = nullptr;
    CQVRBoard* board = nullptr;

    // The first port with one board that has seen no position yet.
    void AddBoard() {
        state.boardInterface = std::make_unique<QVRProjects::CQVRBoardInterface>();
        protocol = state.boardInterface->Create("serial", {});
        board = new CQVRBoard(1, {});
        board->owner = protocol;
        protocol->Append(board);
    }
    void Show(const std::map<int, int8_t>& pieces) { board->AddPosition(BoardCells(pieces).data()); }
    // Black man on square 1 and white man on square 50, then the white man on square 45.
    void ShowDraughtsExample() {
        Show({{1, kBlackMan}, {50, kWhiteMan}});
        Show({{1, kBlackMan}, {45, kWhiteMan}});
    }
    // White plays 32-28 and black takes it with 23x32, as a board sees the
    // hands: lift, put down, and the captured man taken off last.
    void ShowMoveAndCapture() {
        Show({{23, kBlackMan}, {32, kWhiteMan}});
        Show({{23, kBlackMan}});
        Show({{23, kBlackMan}, {28, kWhiteMan}});
        Show({{28, kWhiteMan}});
        Show({{28, kWhiteMan}, {32, kBlackMan}});
        Show({{32, kBlackMan}});
    }
};

TEST_F(DebugPageTest, ButtonsDoNothingWithoutABoardOrPositions) {
    const std::vector<std::function<void(DebugPageTest&)>> setups = {
        [](DebugPageTest&) {},  // no board interface
        [](DebugPageTest& t) {  // no protocol
            t.state.boardInterface = std::make_unique<QVRProjects::CQVRBoardInterface>();
        },
        [](DebugPageTest& t) {  // a protocol without boards
            t.state.boardInterface = std::make_unique<QVRProjects::CQVRBoardInterface>();
            t.state.boardInterface->Create("serial", {});
        },
    };
    for (size_t i = 0; i < setups.size(); ++i) {
        state.boardInterface.reset();
        setups[i](*this);
        state.memo.lines = {"kept"};
        page.ShowNewestSequenceMoves();
        page.AddLastMove();
        page.ShowSequences();
        page.ShowLongestSequence();
        EXPECT_EQ(state.memo.lines, Lines{"kept"}) << "setup " << i;
    }

    // A board that has shown nothing: no moves to list, and no sequence to show.
    AddBoard();
    state.memo.lines = {"kept"};
    page.ShowNewestSequenceMoves();
    page.AddLastMove();
    EXPECT_EQ(state.memo.lines, Lines{"kept"});
    page.ShowLongestSequence();
    EXPECT_TRUE(state.memo.lines.empty());
}

TEST_F(DebugPageTest, HistoryAndSequenceShowTheSequenceTexts) {
    AddBoard();
    ShowDraughtsExample();
    state.memo.lines = {"old"};
    const std::uint64_t revision = state.memo.revision;

    page.ShowSequences();
    EXPECT_EQ(state.memo.lines, Lines{"@0:nB0P5P0_"});
    EXPECT_GT(state.memo.revision, revision);

    // The first position lists its pieces; the second is a white move.
    page.ShowLongestSequence();
    EXPECT_EQ(state.memo.lines, (Lines{"@0:nB0P5P0_", "{start} B@1 P@50", "50-45"}));
}

TEST_F(DebugPageTest, PositionNamesTheDraughtsMovesAndTheSquaresNoMoveExplains) {
    AddBoard();
    ShowMoveAndCapture();
    state.memo.lines = {"old"};
    page.ShowNewestSequenceMoves();
    // A lift alone, and a capturing man put down before the captured one is
    // taken off, are no move yet: their changed squares are listed.
    const Lines played = {"{start} B@23 P@32", "_@32", "32-28", "_@23", "B@32", "23x32"};
    EXPECT_EQ(state.memo.lines, played);

    page.AddLastMove();
    Lines withLast = played;
    withLast.push_back("23x32");
    EXPECT_EQ(state.memo.lines, withLast);
}

TEST_F(DebugPageTest, MoveNoRuleAllowsShowsTheChangedSquares) {
    AddBoard();
    Show({{23, kBlackMan}, {32, kWhiteMan}});
    Show({{23, kBlackMan}, {28, kWhiteMan}});
    // The man taken back to where it came from: men never move backwards.
    Show({{23, kBlackMan}, {32, kWhiteMan}});
    page.ShowNewestSequenceMoves();
    EXPECT_EQ(state.memo.lines, (Lines{"{start} B@23 P@32", "32-28", "_@28 P@32"}));
}

TEST_F(DebugPageTest, SequenceTakesTheFirstOfTheLongest) {
    AddBoard();
    // Sequences as a board would hold them if it began new ones.
    const int sizes[] = {1, 2, 2};
    for (int index = 0; index < 3; ++index) {
        auto* sequence = board->sequences.Append(std::make_unique<QVRProjects::TPosSequence>(index, board));
        for (int i = 0; i < sizes[index]; ++i) {
            sequence->Append(
                std::make_unique<QVRProjects::TChessPosition>(BoardCells({{50 - 5 * i, kWhiteMan}}).data(), sequence));
        }
    }
    page.ShowLongestSequence();
    EXPECT_EQ(state.memo.lines, (Lines{"@1:0P5P0_", "{start} P@50", "50-45"}));
}

TEST_F(DebugPageTest, SaveWritesTheLinesToTheChosenFile) {
    testsupport::ScratchFolder folder;
    const auto path = folder.Path() / "debug.log";
    state.memo.lines = {"14:03:07.045 [DB] a", "", "last"};
    ui.saveName = path.string();
    page.SaveTextToFile();
    EXPECT_EQ(ui.filters, Lines{"Log files (*.log)|*.LOG"});
    EXPECT_EQ(testsupport::ReadFile(path), "14:03:07.045 [DB] a\n\nlast\n");
    EXPECT_TRUE(ui.messages.empty());

    // A shorter box replaces the file.
    state.memo.lines = {"x"};
    page.SaveTextToFile();
    EXPECT_EQ(testsupport::ReadFile(path), "x\n");
}

TEST_F(DebugPageTest, SaveReportsAFileThatCannotBeWrittenAndCancelWritesNothing) {
    testsupport::ScratchFolder folder;
    state.memo.lines = {"line"};
    ui.saveName = (folder.Path() / "no such folder" / "debug.log").string();
    page.SaveTextToFile();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("no such folder"), std::string::npos);

    ui.saveName.reset();
    page.SaveTextToFile();
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

}  // namespace
