// The main window with its real parts: construction, showing, the timer, the
// board event dispatch, closing, and the board view. Ports are either small
// in-process protocols whose boards the tests set by hand, or a real serial
// bus on eboard-sim's pseudo-terminal.
#include "app/main_window.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/board_display.h"
#include "app/board_records.h"
#include "app/connect_page.h"
#include "app/event_log.h"
#include "app/safe_names.h"
#include "app/server_connection.h"
#include "boards/board_protocol.h"
#include "boards/event_lock.h"
#include "platform/dispatcher.h"
#include "platform/tick.h"

#ifndef EBOARD_SIM
// Path of the board simulator binary under the build directory, unless the build defines
// EBOARD_SIM itself; the two bus tests fail early with a build hint when the file is absent.
#define EBOARD_SIM RUMO_BINARY_DIR "/tools/eboard-sim/eboard-sim"
#endif
#include "tests/support/scratch_folder.h"
#include "tests/system/rumo_server_process.h"
#include "tests/system/sim_runner.h"

namespace app {
namespace {

using QVRProjects::CQVR_Event_Data;
using QVRProjects::CQVRBoard;
using QVRProjects::CQVRBoardProtocol;
using QVRProjects::EventLock;
using QVRProjects::EventLockGuard;
namespace EventCode = QVRProjects::EventCode;
using systemtest::UnderEventLock;
using testsupport::Eventually;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

// Board display that writes each Show and SetVariable call into a Record held elsewhere, so a test
// can still read them after the window has dropped the display; every other call is ignored.
class RecordingDisplay : public BoardDisplay {
public:
    // shows counts Show calls; variables keeps each SetVariable in call order, duplicates
    // included.
    struct Record {
        int shows = 0;
        std::vector<std::pair<std::string, std::string>> variables;
    };
    explicit RecordingDisplay(Record& record) : record_(record) {}
    void SetNoticeHandler(NoticeHandler) override {}
    void SetMovie(const std::string&) override {}
    void SetVariable(const std::string& name, const std::string& value) override {
        record_.variables.emplace_back(name, value);
    }
    void SetCaption(const std::string&) override {}
    void Show() override { ++record_.shows; }
    void Hide() override {}

private:
    // A reference, so the Record must outlive the display; RecordingUi keeps each Record in its
    // own heap allocation for that reason.
    Record& record_;
};

// User interface that records instead of acting: messages and yes/no questions are stored,
// AskYesNo returns whatever the test put in answer, and Quit only counts.
class RecordingUi : public UserInterface {
public:
    std::vector<std::string> messages;
    std::vector<std::pair<std::string, std::string>> questions;
    // False by default, so any close question is declined unless a test sets it to true first.
    bool answer = false;
    int quits = 0;
    // One record per display made; records outlive the displays.
    std::vector<std::unique_ptr<RecordingDisplay::Record>> displays;

    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    bool AskYesNo(const std::string& title, const std::string& question) override {
        questions.emplace_back(title, question);
        return answer;
    }
    // Always answers as if the save dialog were cancelled.
    std::optional<std::string> ChooseSaveFile(const std::string&) override { return std::nullopt; }
    // The Record is allocated before the display and owned through unique_ptr, so the reference
    // handed to the display stays valid when the vector grows and moves its pointers.
    std::unique_ptr<BoardDisplay> CreateBoardDisplay() override {
        displays.push_back(std::make_unique<RecordingDisplay::Record>());
        return std::make_unique<RecordingDisplay>(*displays.back());
    }
    void Quit() override { ++quits; }
};

// A port whose boards the test makes and sets by hand; it counts what the
// window asks of it.
class HandPort final : public CQVRBoardProtocol {
public:
    // The handler passed in is the window's board handler (see AddHandPort), so events raised by
    // boards on this port go through the window's dispatch.
    explicit HandPort(QVRProjects::CQVR_EventHandler onEvent) : CQVRBoardProtocol("serialbus", onEvent) {}
    using CQVRBoardProtocol::AddBoard;

    // Set by the test under the event lock; HasFailed and IsStopped only report these flags back.
    bool failed = false;
    bool stopped = false;
    int stops = 0;
    std::vector<std::string> opened;

    void Send(int32_t, const uint8_t*, int32_t, int32_t, int32_t, bool) override {}
    void SetExpectedBoards(int32_t) override {}
    // Records the port text and clears failed, so a port reopened by the timer counts as healthy
    // on the following ticks.
    bool Open(std::string_view portText) override {
        opened.emplace_back(portText);
        failed = false;
        return true;
    }
    // Stop only counts calls; whether the port has stopped is left to the test through stopped,
    // which lets a test hold the window in its closing state.
    void Stop() override { ++stops; }
    bool IsStopped() override { return stopped; }
    bool HasFailed() override { return failed; }
    void UserCommand(int32_t, std::string_view, int32_t) override {}
};

// The simulator's pseudo-terminal by its port name ("pts/N"), which the port list takes.
std::string PseudoTerminalOf(const systemtest::SimProcess& sim) {
    // At most 255 bytes are read, and the string is built from the returned length, since readlink
    // does not add a terminating zero.
    char target[256] = {};
    // sim.Port() names a link under /dev; its target is the pseudo-terminal path.
    const ssize_t n = readlink(("/dev/" + sim.Port()).c_str(), target, sizeof target - 1);
    // A failed or empty readlink yields an empty string, which the next line returns unchanged.
    const std::string path = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
    // Strips a leading "/dev/": "/dev/pts/4" becomes "pts/4"; a path without that prefix is
    // returned as it is.
    return path.rfind("/dev/", 0) == 0 ? path.substr(5) : path;
}

// Reads the whole file into one string; the checks use substring matches on the text as it stands
// at that moment.
std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test gets a fresh dispatcher, UI, scratch folder and window; the window is declared last so
// it is built after the three objects it takes and destroyed before them.
class MainWindowTest : public ::testing::Test {
protected:
    // Stops the test when the scratch folder has no path, since later checks read files from that
    // folder.
    void SetUp() override { ASSERT_FALSE(dir.Path().empty()); }

    WindowState& State() { return window->State(); }
    StringGrid& Ports() { return State().portGrid; }

    // A port row holding a hand-made protocol, as the connect page leaves it.
    HandPort* AddHandPort(const std::string& text, bool ticked) {
        EventLockGuard lock(EventLock());
        auto* port = new HandPort(window->BoardEventHandler());
        State().boardInterface->protocols.Append(port);
        const int row = Ports().RowCount();
        Ports().SetRowCount(row + 1);
        GridCell* cell = Ports().Edit(0, row);
        cell->text = text;
        cell->hasCheckBox = true;
        cell->checked = ticked;
        Ports().Edit(1, row)->ref = static_cast<CQVRBoardProtocol*>(port);
        Ports().SetText(1, row, "Serial Bus");
        Ports().SetText(3, row, "0");
        port->gridRow = row;
        return port;
    }
    // A board found on the port, registered through the window's dispatch.
    CQVRBoard* AddBoard(HandPort* port, uint32_t address) {
        EventLockGuard lock(EventLock());
        CQVRBoard* board = port->AddBoard(address);
        board->RaiseEvent(EventCode::BoardFound, "");
        return board;
    }
    // Gives "<no object>" when the board has no tree object, so a failing check shows that instead
    // of dereferencing null.
    std::string Value(CQVRBoard* board, const char* key) {
        EventLockGuard lock(EventLock());
        return board->treeObject ? board->treeObject->GetValue(key) : "<no object>";
    }
    // Calls the window's tick directly; the timer is not driven by real time here, so "every fifth
    // tick" counts these calls.
    void Tick(int times = 1) {
        for (int i = 0; i < times; ++i) window->Tick();
    }
    // Copies the history texts under the lock, so the list cannot change while it is read.
    std::vector<std::string> HistoryTexts() {
        EventLockGuard lock(EventLock());
        std::vector<std::string> texts;
        for (const TIOMsg* record : window->Events().History()) texts.push_back(record->text);
        return texts;
    }
    // Sends one event straight to the window's handler with the chosen code, board, protocol and
    // text, without going through the port; callers take the lock themselves where they touch
    // state.
    void Raise(int32_t code, CQVRBoard* board, CQVRBoardProtocol* protocol, std::string_view text) {
        CQVR_Event_Data event(window->BoardEventHandler());
        event.Raise(code, board, protocol, text);
    }

    platform::MainThreadDispatcher dispatcher;
    RecordingUi ui;
    testsupport::ScratchFolder dir{"main-window"};
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>(ui, dispatcher, dir.Path());
};

TEST_F(MainWindowTest, ConstructionBuildsTheClientObjectWithAFreshUid) {
    EventLockGuard lock(EventLock());
    WindowState& state = State();
    // The uid must be an underscore, one or more lowercase base-36 digits and a closing
    // underscore, e.g. "_k3x9_": searching from index 1, the first non-digit has to be the last
    // character.
    const bool base36 = state.uid.size() > 2 && state.uid.front() == '_' && state.uid.back() == '_' &&
                        state.uid.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz", 1) == state.uid.size() - 1;
    EXPECT_TRUE(base36) << state.uid;
    ASSERT_NE(state.clientObject, nullptr);
    // The pointers cached in WindowState must be the very objects a tree lookup finds.
    EXPECT_EQ(state.clientObject, state.root->FindObject("MERK", false));
    EXPECT_EQ(state.clientObject->GetValue("uid"), state.uid);
    EXPECT_EQ(state.boardsCollection, state.clientObject->FindCollection("[boards]", false));
    EXPECT_EQ(state.connectionsCollection, state.clientObject->FindCollection("[connections]", false));
    EXPECT_EQ(state.gucsCollection, state.clientObject->FindCollection("[gucs]", false));
    EXPECT_NE(state.boardsCollection, nullptr);
    EXPECT_NE(state.connectionsCollection, nullptr);
    EXPECT_NE(state.gucsCollection, nullptr);
    ASSERT_NE(state.boardInterface, nullptr);
    ASSERT_NE(state.portEnumerator, nullptr);
    EXPECT_EQ(state.tickCount, 0);
    EXPECT_EQ(state.timerIntervalMs, 1000);
    EXPECT_TRUE(state.timerRunning);
    // The tree's handler is in place from the start: the uid's own change was logged.
    bool uidLogged = false;
    for (const TIOMsg* record : window->Events().History())
        uidLogged |= record->text.rfind("[DB] ", 0) == 0 && record->text.find(state.uid) != std::string::npos;
    EXPECT_TRUE(uidLogged);
    // The protocol log file exists right after construction, before Start, in the folder the
    // window was given.
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "log_protocol.txt"));
}

TEST_F(MainWindowTest, StartSetsCaptionStartLinePagesPortsAndServerFields) {
    {
        EventLockGuard lock(EventLock());
        // Stored before Start, which copies client_ip and client_port into the server fields.
        State().clientObject->SetValue("client_ip", "10.1.2.3");
        State().clientObject->SetValue("client_port", "50123");
    }
    window->Start();
    EventLockGuard lock(EventLock());
    const WindowState& state = State();
    EXPECT_EQ(state.caption, "SORN RUMO Draughts 2.0 ");
    ASSERT_FALSE(state.memo.lines.empty());
    // The caption ends in a space, so the start line has two spaces before "running at".
    EXPECT_EQ(state.memo.lines.back(),
              "SORN RUMO Draughts 2.0  running at " + SafeComputerName() + " (" + SafeUserName() + ")");
    EXPECT_EQ(state.activePage, Page::ConnectBoards);
    EXPECT_FALSE(state.debugTabVisible);
    EXPECT_GE(state.portGrid.RowCount(), 2);  // the computer's ports, or the fallback list
    EXPECT_EQ(state.serverAddress, "10.1.2.3");
    EXPECT_EQ(state.serverPort, "50123");
    EXPECT_TRUE(ui.messages.empty());
}

// Without stored client_ip and client_port, Start leaves the server fields at "auto" and
// "default".
TEST_F(MainWindowTest, StartKeepsTheDefaultServerFieldsWithoutStoredValues) {
    window->Start();
    EventLockGuard lock(EventLock());
    EXPECT_EQ(State().serverAddress, "auto");
    EXPECT_EQ(State().serverPort, "default");
}

// Table test of one tick against a clock: each case sets the clock status, the countdown flag and
// one side's time, ticks once and checks that side's time and published text.
TEST_F(MainWindowTest, TimerCountsRunningClocksDown) {
    struct Case {
        const char* name;
        uint32_t status;
        uint8_t countdown;
        bool second;  // the clock2 time, else clock1
        uint32_t h, m, s;
        uint32_t h2, m2, s2;    // after one tick
        const char* published;  // value of the side afterwards; "x" when untouched
    };
    // Worked rows: 1:00:00 becomes 0:59:59, published "0:59.59"; 0:00:07 becomes 0:00:06,
    // published "0:00.06". Rows expecting "x" keep the time unchanged and publish nothing.
    const Case cases[] = {
        {"second time runs", 0x11, 1, true, 1, 0, 0, 0, 59, 59, "0:59.59"},
        {"first time runs", 0x0B, 1, false, 0, 10, 0, 0, 9, 59, "0:09.59"},
        {"seconds only", 0x11, 1, true, 0, 0, 7, 0, 0, 6, "0:00.06"},
        {"at zero", 0x11, 1, true, 0, 0, 0, 0, 0, 0, "x"},
        {"no clock", 0x31, 1, true, 1, 0, 0, 1, 0, 0, "x"},
        {"stopped", 0x10, 1, true, 1, 0, 0, 1, 0, 0, "x"},
        {"first side without its run bit", 0x03, 1, false, 1, 0, 0, 1, 0, 0, "x"},
        {"second time while the first side runs", 0x13, 1, true, 1, 0, 0, 1, 0, 0, "x"},
        {"countdown off", 0x11, 0, true, 1, 0, 0, 1, 0, 0, "x"},
    };
    HandPort* port = AddHandPort("ttyS0", false);
    // Each case gets its own board at a new address, so no clock state carries over from an
    // earlier case.
    uint32_t address = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQVRBoard* board = AddBoard(port, address++);
        // The clock2 time is published under "clockwhite" and the clock1 time under "clockblack",
        // as the event test below also shows.
        const char* key = c.second ? "clockwhite" : "clockblack";
        {
            EventLockGuard lock(EventLock());
            ASSERT_NE(board->treeObject, nullptr);
            board->clockStatus = c.status;
            board->clockCountdown = c.countdown;
            (c.second ? board->clock2Hours : board->clock1Hours) = c.h;
            (c.second ? board->clock2Minutes : board->clock1Minutes) = c.m;
            (c.second ? board->clock2Seconds : board->clock1Seconds) = c.s;
            // Seeding "x" lets the check tell an untouched value from a published one.
            board->treeObject->SetValue(key, "x");
        }
        Tick();
        EventLockGuard lock(EventLock());
        EXPECT_EQ(c.second ? board->clock2Hours : board->clock1Hours, c.h2);
        EXPECT_EQ(c.second ? board->clock2Minutes : board->clock1Minutes, c.m2);
        EXPECT_EQ(c.second ? board->clock2Seconds : board->clock1Seconds, c.s2);
        EXPECT_EQ(board->treeObject->GetValue(key), c.published);
    }
}

// Three boards on one ticked port; on each fifth tick the window counts the active boards into
// column 3 and publishes each board's rate, with "off" for a board that received nothing.
TEST_F(MainWindowTest, TimerShowsActiveBoardsEveryFifthTick) {
    HandPort* port = AddHandPort("ttyS0", true);
    std::vector<CQVRBoard*> boards = {AddBoard(port, 3), AddBoard(port, 4), AddBoard(port, 5)};
    const int row = port->gridRow;
    // Packets received since a second ago: a rate well above the threshold.
    auto feed = [&](std::vector<uint32_t> newPackets) {
        EventLockGuard lock(EventLock());
        for (size_t i = 0; i < boards.size(); ++i) {
            boards[i]->rateTick = platform::TickCount() - 1000;
            boards[i]->rateBase = boards[i]->packets;
            boards[i]->packets += newPackets[i];
        }
    };
    {
        EventLockGuard lock(EventLock());
        // "7" is a value the timer cannot write here, so it shows whether a tick has rewritten the
        // column.
        Ports().SetText(3, row, "7");
    }
    feed({20, 20, 0});
    Tick(4);
    {
        EventLockGuard lock(EventLock());
        // After four ticks the column is untouched.
        EXPECT_EQ(Ports().Text(3, row), "7");
    }
    Tick();
    {
        EventLockGuard lock(EventLock());
        // Two of the three boards are active, shown as "2" in red.
        EXPECT_EQ(Ports().Text(3, row), "2");
        EXPECT_EQ(Ports().Cell(3, row).fontColour, Colour::Red);
        EXPECT_EQ(boards[2]->treeObject->GetValue("packetrate"), "off");
        EXPECT_NE(boards[0]->treeObject->GetValue("packetrate"), "off");
        // The fifth tick restarts the measurement, moving the base up to the current packet count.
        EXPECT_EQ(boards[0]->rateBase, boards[0]->packets);
    }
    feed({20, 20, 20});
    Tick(5);
    EventLockGuard lock(EventLock());
    // All three active on tick 10 gives "3" in black.
    EXPECT_EQ(Ports().Text(3, row), "3");
    EXPECT_EQ(Ports().Cell(3, row).fontColour, Colour::Black);
}

// Packet counts are published on the tenth tick and remote rates on the twentieth: after 9 ticks
// packetsreceived is still empty, after 10 it is "77"; the remote object's count reaches
// intTags[3] at tick 20 but not by tick 19.
TEST_F(MainWindowTest, TimerPublishesPacketCountsAndRemoteRatesOnTheirTicks) {
    HandPort* port = AddHandPort("ttyS0", true);
    CQVRBoard* board = AddBoard(port, 9);
    TAE_Object* remote = nullptr;
    {
        EventLockGuard lock(EventLock());
        board->packets = 77;
        // A member of the boards collection that no board on this window's port owns; its values
        // are set by hand as if another client had published them.
        remote = State().boardsCollection->FindMember("QVR_elsewhere_serialbus_ttyS1_4", true);
        remote->SetValue("busadres", "4");
        remote->SetValue("packetsreceived", "123");
    }
    Tick(9);
    EXPECT_EQ(Value(board, "packetsreceived"), "");
    Tick();
    EXPECT_EQ(Value(board, "packetsreceived"), "77");
    Tick(9);
    {
        EventLockGuard lock(EventLock());
        EXPECT_NE(remote->intTags[3], 123);
    }
    Tick();
    EventLockGuard lock(EventLock());
    EXPECT_EQ(remote->intTags[3], 123);
}

// The timer reopens a failed port on the fifth tick, only when the port's row is ticked, passing
// the row's full text.
TEST_F(MainWindowTest, TimerReopensAFailedPortOnlyWhileTicked) {
    struct Case {
        const char* name;
        bool ticked;
        bool failed;
        bool reopened;
    };
    for (const Case& c : {Case{"ticked and failed", true, true, true}, Case{"unticked", false, true, false},
                          Case{"not failed", true, false, false}}) {
        SCOPED_TRACE(c.name);
        // A fresh window per case restarts the tick count at zero and leaves out the ports of
        // earlier cases.
        window = std::make_unique<MainWindow>(ui, dispatcher, dir.Path());
        HandPort* port = AddHandPort("ttyUSB3 USB", c.ticked);
        {
            EventLockGuard lock(EventLock());
            port->failed = c.failed;
        }
        Tick(4);
        EXPECT_TRUE(port->opened.empty());
        Tick();
        EventLockGuard lock(EventLock());
        if (c.reopened)
            EXPECT_THAT(port->opened, ElementsAre("ttyUSB3 USB"));
        else
            EXPECT_TRUE(port->opened.empty());
    }
}

// Each row raises one event code on the same board and checks where it landed; rows share state
// and run in order, so 102 relies on the clock values that 101 prepared and 103 changes only the
// seconds.
TEST_F(MainWindowTest, BoardEventsReachTheirParts) {
    HandPort* port = AddHandPort("ttyS0", true);
    CQVRBoard* board = AddBoard(port, 17);
    struct Case {
        const char* name;
        int32_t code;
        int logLevel;
        std::string text;
        std::function<void()> prepare;
        std::function<void()> check;
    };
    // Counts exact matches in the history, so a second logging of the same text would also fail a
    // check expecting 1.
    auto logged = [&](const std::string& text) {
        auto texts = HistoryTexts();
        return std::count(texts.begin(), texts.end(), text);
    };
    // Eleven bytes given with an explicit length because they contain zero bytes, which would cut
    // off a plain C string.
    const std::string nodeReport = std::string("\x00\x02\x00\x00\x04\x01\x02\x03\x04\x05\x06", 11);
    const Case cases[] = {
        {"100 registers the board", EventCode::BoardFound, 0, "", [] {},
         [&] {
             ASSERT_NE(board->treeObject, nullptr);
             EXPECT_EQ(board->treeObject->owner, State().boardsCollection);
             EXPECT_EQ(board->treeObject->GetValue("busadres"), "17");
         }},
        {"101 publishes the second time", EventCode::SecondTime, 0, "",
         [&] {
             board->clockStatus = 0x11;
             board->clock2Hours = 2, board->clock2Minutes = 5, board->clock2Seconds = 9;
             board->clock1Hours = 1, board->clock1Minutes = 0, board->clock1Seconds = 0;
         },
         [&] {
             // 101 publishes only the clock2 side; clockblack must not yet hold the clock1 time.
             EXPECT_EQ(Value(board, "clockwhite"), "2:05.09");
             EXPECT_NE(Value(board, "clockblack"), "1:00.00");
         }},
        {"102 publishes the first time", EventCode::FirstTime, 0, "", [] {},
         [&] { EXPECT_EQ(Value(board, "clockblack"), "1:00.00"); }},
        {"103 publishes both", EventCode::ClockStatus, 0, "",
         [&] { board->clock2Seconds = 8, board->clock1Seconds = 3; },
         [&] {
             EXPECT_EQ(Value(board, "clockwhite"), "2:05.08");
             EXPECT_EQ(Value(board, "clockblack"), "1:00.03");
         }},
        {"104 publishes the positions", EventCode::PositionUpdate, 0, "", [&] { board->updates = 12; },
         [&] { EXPECT_EQ(Value(board, "scancount"), "12\r\n"); }},
        {"105 logs, publishes and files the error", EventCode::BoardError, 0, "time-out 17", [&] { board->errors = 3; },
         [&] {
             EXPECT_EQ(Value(board, "errors"), "3");
             EXPECT_EQ(logged("[BOARDS] time-out 17"), 1);
             // The error goes to three places: the errors value, the history with "[BOARDS]", and
             // the protocol file with "[BOARDS ERROR]".
             EXPECT_THAT(FileText(dir.Path() / "log_protocol.txt"), HasSubstr("[BOARDS ERROR] time-out 17\n"));
         }},
        {"107 is logged above level 3", EventCode::PacketReceived, 4, "packet 17", [] {},
         [&] { EXPECT_EQ(logged("[BOARDS] packet 17"), 1); }},
        {"107 is not logged at level 3", EventCode::PacketReceived, 3, "packet 18", [] {},
         [&] { EXPECT_EQ(logged("[BOARDS] packet 18"), 0); }},
        {"300 is logged above level 3", EventCode::StatusLine, 5, "300 SERIALIO_STATUS x", [] {},
         [&] { EXPECT_EQ(logged("[BOARDS] 300 SERIALIO_STATUS x"), 1); }},
        {"304 is not logged at level 0", EventCode::NewBoardFound, 0, "new board", [] {},
         [&] { EXPECT_EQ(logged("[BOARDS] new board"), 0); }},
        {"302 is a read line", EventCode::RawReceived, 4, "A\n", [] {},
         [&] {
             // Raw bytes are shown in hex: "A\n" gives "0x41 0x0a".
             EXPECT_THAT(HistoryTexts(), Contains(HasSubstr("READ:  0x41 0x0a")));
             EXPECT_THAT(FileText(dir.Path() / "log_protocol.txt"), HasSubstr(" [BOARDS] READ:  0x41 0x0a\n"));
         }},
        {"303 is a write line", EventCode::RawWritten, 4, "\x87", [] {},
         [&] { EXPECT_THAT(HistoryTexts(), Contains(HasSubstr("WRITE:  0x87"))); }},
        {"109 fills the wireless grid", 109, 0, nodeReport, [] {},
         [&] { EXPECT_EQ(State().wirelessGrid.Text(0, 5), "010203040506"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lock is held across prepare, raise and check, since prepare writes board fields and
        // check reads window state.
        EventLockGuard lock(EventLock());
        State().logLevel = c.logLevel;
        c.prepare();
        Raise(c.code, board, port, c.text);
        c.check();
    }
}

// Removing a board clears both links, treeObject on the board and ptrTags[0] on the object, while
// the object and its values stay in the tree.
TEST_F(MainWindowTest, BoardRemovalDropsTheReferencesToTheBoard) {
    HandPort* port = AddHandPort("ttyS0", true);
    CQVRBoard* board = AddBoard(port, 21);
    EventLockGuard lock(EventLock());
    TAE_Object* object = board->treeObject;
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->ptrTags[0], board);
    Raise(EventCode::BoardRemoved, board, port, "BOARD REMOVED");
    EXPECT_EQ(board->treeObject, nullptr);
    EXPECT_EQ(object->ptrTags[0], nullptr);
    EXPECT_EQ(object->GetValue("busadres"), "21");  // the object stays
}

// Deleting the client object through the tree clears every cached pointer to it; board events and
// ticks in the meantime change nothing, and after the dispatcher has run its pending work the
// object is back under the same name with the old uid.
TEST_F(MainWindowTest, ClientObjectDeletedByTheServerComesBackWithItsUid) {
    HandPort* port = AddHandPort("ttyS0", true);
    CQVRBoard* board = AddBoard(port, 21);
    std::string uid;
    {
        EventLockGuard lock(EventLock());
        uid = State().uid;
        State().root->Apply("delete MERK;");
        EXPECT_EQ(State().root->FindObject("MERK", false), nullptr);
        EXPECT_EQ(State().clientObject, nullptr);
        EXPECT_EQ(State().boardsCollection, nullptr);
        EXPECT_EQ(board->treeObject, nullptr);
        // Board events in the meantime find no collection and change nothing.
        Raise(EventCode::BoardFound, board, port, "");
        // Twenty ticks pass both the tenth- and twentieth-tick publishing steps while no
        // collection exists.
        Tick(20);
    }
    dispatcher.ProcessPending();
    EventLockGuard lock(EventLock());
    ASSERT_NE(State().clientObject, nullptr);
    EXPECT_EQ(State().clientObject, State().root->FindObject("MERK", false));
    EXPECT_EQ(State().clientObject->GetValue("uid"), uid);
    EXPECT_EQ(State().uid, uid);
    EXPECT_EQ(State().boardsCollection, State().clientObject->FindCollection("[boards]", false));
    // The board registers again into the new collection.
    Raise(EventCode::BoardFound, board, port, "");
    ASSERT_NE(board->treeObject, nullptr);
    EXPECT_EQ(board->treeObject->owner, State().boardsCollection);
    EXPECT_EQ(Value(board, "busadres"), "21");
}

// Codes outside the handled set neither register the board nor add history, even at the most
// verbose log level.
TEST_F(MainWindowTest, OtherBoardEventCodesChangeNothing) {
    HandPort* port = AddHandPort("ttyS0", true);
    EventLockGuard lock(EventLock());
    // Added without raising BoardFound, so the board has no object and any object appearing would
    // come from the codes under test.
    CQVRBoard* board = port->AddBoard(30);  // not registered
    State().logLevel = LogLevel::All;
    const size_t records = HistoryTexts().size();
    for (int32_t code : {EventCode::Version, 150, 299}) {
        SCOPED_TRACE(code);
        Raise(code, board, port, "ignored");
        EXPECT_EQ(board->treeObject, nullptr);
        EXPECT_EQ(State().boardsCollection->members.Count(), 0);
        EXPECT_EQ(HistoryTexts().size(), records);
    }
}

// A declined close leaves every close step undone: the next tick runs as usual at 1000 ms and
// counts to 1, the port stays ticked and is never stopped.
TEST_F(MainWindowTest, DecliningTheCloseQuestionKeepsRunning) {
    HandPort* port = AddHandPort("ttyS0", true);
    ui.answer = false;
    window->RequestClose();
    EXPECT_THAT(ui.questions, ElementsAre(Pair("Close Quorvex", "Exit SORN Quorvex - Are you sure?")));
    Tick();
    EventLockGuard lock(EventLock());
    EXPECT_EQ(State().closing, 0);
    EXPECT_EQ(State().loggingStopped, 0);
    EXPECT_EQ(State().timerIntervalMs, 1000);
    EXPECT_EQ(State().tickCount, 1);
    EXPECT_TRUE(Ports().Cell(0, port->gridRow).checked);
    EXPECT_EQ(port->stops, 0);
    EXPECT_EQ(ui.quits, 0);
}

// A confirmed close unticks and stops the ticked ports, marks rates "off" and speeds the timer to
// 200 ms; while closing, ticks do not count, and Quit is called on the first tick after every port
// reports stopped.
TEST_F(MainWindowTest, ConfirmedCloseStopsThePortsAndQuitsOnceAllHaveStopped) {
    HandPort* ticked = AddHandPort("ttyS0", true);
    HandPort* unticked = AddHandPort("ttyS1", false);
    CQVRBoard* board = AddBoard(ticked, 5);
    {
        EventLockGuard lock(EventLock());
        // Marked stopped up front so that only the ticked port holds the close back.
        unticked->stopped = true;
        board->treeObject->SetValue("packetrate", "4");
    }
    ui.answer = true;
    window->RequestClose();
    {
        EventLockGuard lock(EventLock());
        EXPECT_EQ(State().closing, 1);
        EXPECT_EQ(State().loggingStopped, 1);
        EXPECT_EQ(State().timerIntervalMs, 200);
        EXPECT_FALSE(Ports().Cell(0, ticked->gridRow).checked);
        EXPECT_EQ(ticked->stops, 1);
        EXPECT_EQ(unticked->stops, 0);
        EXPECT_EQ(board->treeObject->GetValue("packetrate"), "off");
    }
    // A port that will not stop keeps the program in the closing state.
    Tick(3);
    {
        EventLockGuard lock(EventLock());
        EXPECT_EQ(ui.quits, 0);
        EXPECT_EQ(State().tickCount, 0);
        EXPECT_TRUE(State().timerRunning);
        // One Stop from the close itself plus one on each of the three ticks.
        EXPECT_EQ(ticked->stops, 4);  // asked again on every tick
        ticked->stopped = true;
    }
    Tick();
    {
        EventLockGuard lock(EventLock());
        EXPECT_EQ(ui.quits, 1);
        EXPECT_FALSE(State().timerRunning);
        EXPECT_EQ(State().tickCount, 1);  // the last tick runs on
    }
    // Asking again while closing does nothing.
    window->RequestClose();
    // Still one question: a second request while closing asks nothing.
    EXPECT_EQ(ui.questions.size(), 1u);
}

// intTags[0] is the board's row in the overview; a double click on a row without a board opens
// nothing, the first on the board's row makes a view and stores it in ptrTags[5], and a second
// shows the same view again.
TEST_F(MainWindowTest, DoubleClickOpensOneBoardViewPerObject) {
    HandPort* port = AddHandPort("ttyS0", true);
    CQVRBoard* board = AddBoard(port, 8);
    int row = 0;
    {
        EventLockGuard lock(EventLock());
        row = board->treeObject->intTags[0];
        ASSERT_GE(row, 1);
    }
    window->OpenBoardView(0);
    // One past the board's row, where no board sits.
    window->OpenBoardView(row + 1);
    EXPECT_TRUE(ui.displays.empty());

    window->OpenBoardView(row);
    ASSERT_EQ(ui.displays.size(), 1u);
    {
        EventLockGuard lock(EventLock());
        EXPECT_NE(board->treeObject->ptrTags[5], nullptr);
    }
    EXPECT_EQ(ui.displays[0]->shows, 1);
    // The view was given its board: the first command (the position) went out.
    EXPECT_THAT(ui.displays[0]->variables, Contains(Pair("app_cmd", "1")));

    window->OpenBoardView(row);
    EXPECT_EQ(ui.displays.size(), 1u);
    EXPECT_EQ(ui.displays[0]->shows, 2);

    // An object that goes takes its view reference with it.
    EventLockGuard lock(EventLock());
    TAE_Object* object = board->treeObject;
    window->ForgetBoardObject(object);
    EXPECT_EQ(object->ptrTags[5], nullptr);
}

// A real serial bus on eboard-sim: boards found by the port worker reach the
// overview through the window, the timer counts them active, and a confirmed
// close stops the port and ends the program.
TEST_F(MainWindowTest, RealBusIsShownCountedAndStoppedOnClose) {
    ASSERT_TRUE(std::filesystem::exists(EBOARD_SIM)) << "build eboard-sim first";
    systemtest::SimProcess sim({"--bus", "2", "--addresses", "3,17"});
    ASSERT_TRUE(sim.Ready());
    int row = -1;
    {
        EventLockGuard lock(EventLock());
        // AddPortByName takes the "pts/N" form; a row below 1 means the port was not added.
        row = window->Ports().AddPortByName(PseudoTerminalOf(sim));
        ASSERT_GE(row, 1) << PseudoTerminalOf(sim);
        // Ticks the port's checkbox in column 0, which opens it and starts its worker.
        window->Ports().SwitchPort({row, 0}, true);
    }
    // Waits up to 120 s for two overview rows that carry a board object; row 0 is skipped.
    ASSERT_TRUE(Eventually(UnderEventLock([&] {
                               int rows = 0;
                               for (int r = 1; r < State().overviewGrid.RowCount(); ++r)
                                   rows += window->Records().RowObject(r) != nullptr;
                               return rows == 2;
                           }),
                           120s));
    // Rates are measured between fifth ticks; let packets arrive in between.
    bool allActive = false;
    // Up to 60 rounds of five ticks and half a second of real time, since rates are measured
    // between fifth ticks and packets from the worker need time to arrive.
    for (int round = 0; round < 60 && !allActive; ++round) {
        Tick(5);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EventLockGuard lock(EventLock());
        allActive = Ports().Text(3, row) == "2" && Ports().Cell(3, row).fontColour == Colour::Black;
    }
    EXPECT_TRUE(allActive);

    ui.answer = true;
    window->RequestClose();
    ASSERT_TRUE(Eventually(UnderEventLock([&] { return State().closing == 1; }), 5s));
    // Up to 600 ticks 100 ms apart, about a minute, for the real port to stop and Quit to be
    // called.
    for (int i = 0; i < 600 && ui.quits == 0; ++i) {
        Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(ui.quits, 1);
    EventLockGuard lock(EventLock());
    EXPECT_FALSE(Ports().Cell(0, row).checked);
    EXPECT_TRUE(State().boardInterface->StopPorts());
}

// The whole road with real parts: bus boards found by the port worker are
// published through the window's tree handler to the reference server, and
// the window is released while the port polls and the client is connected.
TEST_F(MainWindowTest, BusBoardsReachTheServerAndTheWindowGoesWhileAllRuns) {
    ASSERT_TRUE(std::filesystem::exists(RumoServerProcess::BinaryPath())) << "build rumo-server first";
    ASSERT_TRUE(std::filesystem::exists(EBOARD_SIM)) << "build eboard-sim first";
    const std::filesystem::path treeFile = dir.Path() / "server-tree.txt";
    RumoServerProcess server;
    // Started on port 0 with the server's tree written to treeFile; the port actually used is read
    // back from server.Port().
    ASSERT_TRUE(server.Start(0, {"--tree-out", treeFile.string()}));
    systemtest::SimProcess sim({"--bus", "2", "--addresses", "3,17"});
    ASSERT_TRUE(sim.Ready());

    // Runs body under the event lock and returns its result; used inside the RunUntil checks so
    // the lock is held only per check, not while the dispatcher runs.
    auto locked = [](auto&& body) {
        EventLockGuard lock(EventLock());
        return body();
    };
    locked([&] {
        State().serverAddress = "127.0.0.1";
        State().serverPort = std::to_string(server.Port());
        window->Server().Connect();
    });
    // RunUntil keeps running the dispatcher's pending work while it waits for the connect label to
    // read "Connected".
    ASSERT_TRUE(dispatcher.RunUntil([&] { return locked([&] { return State().connectLabel == "Connected"; }); }, 60s));
    locked([&] {
        const int row = window->Ports().AddPortByName(PseudoTerminalOf(sim));
        ASSERT_GE(row, 1);
        window->Ports().SwitchPort({row, 0}, true);
    });

    // The board object of bus address 17, as the window named it.
    std::string name;
    // Finds the object the window made for bus address 17 and keeps its name for looking it up in
    // the server's tree.
    ASSERT_TRUE(dispatcher.RunUntil(
        [&] {
            return locked([&] {
                for (const TAE_Object* object : State().boardsCollection->members)
                    if (object->GetValue("busadres") == "17") name = object->name;
                return !name.empty();
            });
        },
        60s));
    // Parses the server's tree file into a fresh root on each call; an object not yet written
    // gives an empty string, so the waits keep polling.
    auto serverValue = [&](const char* key) {
        TAE_Root tree;
        tree.Apply(FileText(treeFile));
        const TAE_Object* object = tree.FindObject(name, false);
        return object ? object->GetValue(key) : std::string();
    };
    EXPECT_TRUE(dispatcher.RunUntil([&] { return serverValue("busadres") == "17"; }, 60s)) << name;
    // A non-empty sequence shows that board values beyond the address reached the server too.
    EXPECT_TRUE(dispatcher.RunUntil([&] { return !serverValue("sequence").empty(); }, 60s)) << name;

    // The window is destroyed while the port is polling and the client is connected; afterwards
    // the protocol log must hold the written bus bytes.
    window.reset();
    EXPECT_THAT(FileText(dir.Path() / "log_protocol.txt"), HasSubstr(" [BOARDS] WRITE:  0x"));
}

}  // namespace
}  // namespace app
