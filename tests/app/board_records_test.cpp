/*
 * Tests BoardRecords, which keeps the tree objects of e-boards and the overview grid in step with
 * the boards found on the buses. The fixture stands in for the window. A TestProtocol makes boards
 * at chosen bus addresses without any port. FakeServices records the commands that reach a board.
 * RouteTreeEvent feeds every tree event back into the records, as the window's tree handler does.
 * A publication sets values on a board's object; those writes fire tree events, and the events
 * update the overview row. So most expectations here check the grid only after that round trip.
 */
#include "app/board_records.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "app/safe_names.h"
#include "boards/board_interface.h"
#include "boards/board_protocol.h"

namespace {

using QVRProjects::CQVR_Event_Data;
using QVRProjects::CQVRBoard;
using QVRProjects::CQVRBoardProtocol;

// A protocol without a port: the test adds and deletes its boards.
class TestProtocol : public CQVRBoardProtocol {
public:
    // The second base argument is left empty and portName is set directly, so the names built from
    // the cabling name and the port are fully under the test's control. activeWithoutTraffic is
    // what ActiveWithoutTraffic reports; the packet-rate test uses it.
    TestProtocol(std::string_view cablingName, std::string_view port, bool activeWithoutTraffic = false)
        : CQVRBoardProtocol(cablingName, {}), activeWithoutTraffic_(activeWithoutTraffic) {
        portName = port;
    }
    // Exposes the protocol's AddBoard, so a test can make a board at any address.
    // ARemovedBoardLeavesNoPointerBehind deletes one again through Remove.
    CQVRBoard* Add(uint32_t address) { return AddBoard(address); }

    // Every bus operation is inert: Open always succeeds, the protocol always reports stopped and
    // never failed, and nothing is sent.
    void Send(int32_t, const uint8_t*, int32_t, int32_t, int32_t, bool) override {}
    bool ActiveWithoutTraffic() const override { return activeWithoutTraffic_; }
    void SetExpectedBoards(int32_t) override {}
    bool Open(std::string_view) override { return true; }
    void Stop() override {}
    bool IsStopped() override { return true; }
    bool HasFailed() override { return false; }
    void UserCommand(int32_t, std::string_view, int32_t) override {}

private:
    bool activeWithoutTraffic_;
};

// One call of ExecuteBoardCommand, kept so that a test can check which object and which board a
// command reached.
struct Command {
    TAE_Object* object;
    CQVRBoard* board;
    std::string word;
};

// Of all the services, only ExecuteBoardCommand has an effect; every other override does nothing
// or returns an empty value.
class FakeServices : public app::WindowServices {
public:
    std::vector<Command> commands;

    void Log(bool, std::string_view) override {}
    void AppendMemoLine(std::string_view) override {}
    void StopAll() override {}
    QVRProjects::CQVR_EventHandler BoardEventHandler() override { return {}; }
    // Touches the board as the real one does, so that a board kept past its
    // deletion shows up under the address sanitizer.
    void ExecuteBoardCommand(TAE_Object* object, CQVRBoard* board, std::string_view word) override {
        commands.push_back({object, board, std::string(word)});
        // Toggles clocksSwapped between 0 and 1 through the board pointer that BoardRecords passed
        // in.
        if (word == "rotateclock") board->clocksSwapped = 1 - board->clocksSwapped;
    }
    void UpdateOverviewRow(TAE_Event&) override {}
    void SetPacketRate(CQVRBoard*, double) override {}
    void ForgetBoardObject(TAE_Object*) override {}
    void ResetPortRates(CQVRBoardProtocol*) override {}
};

// A board window that records, for each change it is told of, the name of the changed value and
// how many overview rows existed at that moment.
class RecordingView : public app::BoardViewWindow {
public:
    std::vector<std::string> names;
    std::vector<int> overviewRowsSeen;
    const app::StringGrid* grid = nullptr;

    // A change without a value, such as a deletion of the whole object, is recorded as an empty
    // name.
    void OnBoardChange(TAE_Event& event) override {
        names.push_back(event.value ? event.value->name : "");
        overviewRowsSeen.push_back(grid->RowCount());
    }
    void Show() override {}
};

// Declaration order matters: records is built from state and services, so both are declared and
// constructed before it.
class BoardRecordsTest : public ::testing::Test {
protected:
    BoardRecordsTest() {
        // The uid names the connection object "_k3_" and the computer object "g_k3_", as the first
        // test expects.
        state.uid = "_k3_";
        state.root = std::make_unique<TAE_Root>();
        // The handler goes in before any object is made, so the creation events of the client
        // object and of its collections also pass through RouteTreeEvent.
        state.root->AddHandler(&RouteTreeEvent, this);
        state.clientObject = state.root->FindObject("MERK", true);
        state.boardsCollection = state.clientObject->FindCollection("[boards]", true);
        state.connectionsCollection = state.clientObject->FindCollection("[connections]", true);
        state.gucsCollection = state.clientObject->FindCollection("[gucs]", true);
        state.boardInterface = std::make_unique<QVRProjects::CQVRBoardInterface>();
        // The computer name becomes the second part of every board object's name, for example
        // QVR_HALL3_serialbus_COM4_17.
        state.boardInterface->computerName = "HALL3";
        // The port grid gets three rows and the bus is tied to row 2. Registration counts that
        // bus's boards in columns 2 and 3 of that row: "1" after one board, "2" after the next.
        state.portGrid.SetRowCount(3);
        bus.gridRow = 2;
    }

    // What the window's tree handler does for board objects: value changes of
    // an object with "busadres" go to the overview, a deleted object is forgotten.
    static void RouteTreeEvent(void* self, TAE_Event* event) {
        auto& test = *static_cast<BoardRecordsTest*>(self);
        TAE_Object* object = event->object;
        // Only objects in the boards collection concern the records; objects in the connections
        // and computers collections pass by.
        if (object == nullptr || object->owner != test.state.boardsCollection) return;
        // An event that names neither a value nor a key, and is marked deleted, is the deletion of
        // the whole object. The records must drop every pointer to that object.
        if (event->deleted && event->value == nullptr && event->key == nullptr) {
            test.records.ForgetBoardObject(object);
            return;
        }
        // An object gets no overview row until it has "busadres". OverviewRowTakesEveryListedKey
        // checks this with an object that only has "table".
        if (event->value == nullptr || object->FindValue("busadres", false) == nullptr) return;
        // Notes whether "busadres" was written while slot 0 of ptrTags (the board) was still
        // empty. Tests read a true value here as the object being announced to the server as new.
        if (event->value->name == "busadres" && !event->deleted)
            test.announcedWithoutBoard.push_back(object->ptrTags[0] == nullptr);
        test.records.UpdateOverviewRow(*event);
    }

    // Builds the BoardFound event that the board interface would send, with an empty text, and
    // registers the board from it.
    CQVRBoard* AddRegistered(TestProtocol& protocol, uint32_t address) {
        CQVRBoard* board = protocol.Add(address);
        CQVR_Event_Data event;
        event.Build(QVRProjects::EventCode::BoardFound, board, &protocol, "");
        records.RegisterBoard(&event);
        return board;
    }

    // An object as the server makes it, with a row in the overview.
    TAE_Object* ServerObject(std::string_view name, std::string_view busadres) {
        // FindMember with true creates the member. No board is attached, so this stands for an
        // object from another computer. Setting "busadres" gives it a row through RouteTreeEvent.
        TAE_Object* object = state.boardsCollection->FindMember(name, true);
        object->SetValue("busadres", busadres);
        return object;
    }

    // Column first, then row, as the grids take them.
    const app::GridCell& Cell(int col, int row) const { return state.overviewGrid.Cell(col, row); }

    app::WindowState state;
    FakeServices services;
    app::BoardRecords records{state, services};
    TestProtocol bus{"serialbus", "COM4"};
    std::vector<bool> announcedWithoutBoard;
};

// The object's name is "QVR_", then the computer, the cabling name, the port and the address,
// joined by "_".
TEST_F(BoardRecordsTest, RegisteringABoardBuildsItsObjectTheConnectionAndTheComputer) {
    CQVRBoard* board = AddRegistered(bus, 17);

    TAE_Object* object = state.boardsCollection->FindMember("QVR_HALL3_serialbus_COM4_17", false);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(board->treeObject, object);
    EXPECT_EQ(object->ptrTags[0], board);
    EXPECT_EQ(object->GetValue("busadres"), "17");
    // A new object starts with zero node bytes, a zero scan count and an empty sequence. The last
    // two end in "\r\n".
    EXPECT_EQ(object->GetValue("ambientnode"), "000000000000");
    EXPECT_EQ(object->GetValue("scancount"), "0\r\n");
    EXPECT_EQ(object->GetValue("sequence"), "#\r\n");
    // The first value went out while the board was not yet attached, which
    // is what announces a new object to the server.
    EXPECT_EQ(announcedWithoutBoard, std::vector<bool>{true});

    TAE_Object* connection = state.connectionsCollection->FindMember("_k3_", false);
    TAE_Object* computer = state.gucsCollection->FindMember("g_k3_", false);
    ASSERT_NE(connection, nullptr);
    ASSERT_NE(computer, nullptr);
    ASSERT_NE(object->FindKey("connection", false), nullptr);
    EXPECT_EQ(object->FindKey("connection", false)->target, connection);
    ASSERT_NE(connection->FindKey("guc", false), nullptr);
    EXPECT_EQ(connection->FindKey("guc", false)->target, computer);
    EXPECT_EQ(computer->GetValue("pcname"), app::SafeComputerName());
    EXPECT_EQ(computer->GetValue("username"), app::SafeUserName());

    // Column 2 and column 3 of the bus's row both count this bus's boards, so both show "1" after
    // the first board.
    EXPECT_EQ(state.portGrid.Text(2, 2), "1");
    EXPECT_EQ(state.portGrid.Text(3, 2), "1");

    // Row 0 holds the column titles, so the first board takes row 1. Its object keeps that number
    // in slot 0 of intTags.
    ASSERT_EQ(state.overviewGrid.RowCount(), 2);
    EXPECT_EQ(state.overviewGrid.Text(1, 0), "Board");
    EXPECT_EQ(state.overviewGrid.Text(8, 0), "Blackplayer");
    EXPECT_EQ(object->intTags[0], 1);
    EXPECT_EQ(records.RowObject(1), object);
    EXPECT_EQ(Cell(0, 1).fontColour, app::Colour::White);
    EXPECT_EQ(Cell(1, 1).text, "17");

    // A second board on the same bus takes the next row and raises the port count to 2.
    AddRegistered(bus, 18);
    EXPECT_EQ(state.portGrid.Text(2, 2), "2");
    EXPECT_EQ(state.overviewGrid.RowCount(), 3);
    EXPECT_EQ(Cell(1, 2).text, "18");
}

// A board without a protocol drops both the cabling and the port from its name.
TEST_F(BoardRecordsTest, ObjectNameCarriesTheProtocolOnlyWhenTheBoardHasOne) {
    TestProtocol usb{"USB", "ttyUSB0"};
    // In "shm/a.b c" the dot and the space become "_", while "/" is kept.
    TestProtocol odd{"Serial", "shm/a.b c"};
    CQVRBoard loose(5, {});
    EXPECT_EQ(records.BoardObjectName(&loose), "QVR_HALL3_5");
    EXPECT_EQ(records.BoardObjectName(usb.Add(1)), "QVR_HALL3_USB_ttyUSB0_1");
    // Separators of the statements would split the name on the wire.
    EXPECT_EQ(records.BoardObjectName(odd.Add(2)), "QVR_HALL3_Serial_shm/a_b_c_2");
}

// Neither a missing board in an event, a null event, nor a board that was never registered may
// create an object or a row. Only the title row remains.
TEST_F(BoardRecordsTest, EventsWithoutBoardAndBoardsWithoutObjectAreIgnored) {
    CQVR_Event_Data event;
    event.Build(QVRProjects::EventCode::BoardFound, nullptr, &bus, "");
    records.RegisterBoard(&event);
    records.RegisterBoard(nullptr);
    CQVRBoard* unregistered = bus.Add(3);
    records.PublishPositions(unregistered);
    records.PublishClock1(unregistered);
    records.PublishClock2(unregistered);
    records.PublishErrors(unregistered);
    records.SetPacketRate(unregistered, 5.0);
    records.PublishPacketCount(unregistered);
    records.PublishErrors(nullptr);
    EXPECT_EQ(state.boardsCollection->members.Count(), 0);
    EXPECT_EQ(state.overviewGrid.RowCount(), 1);
}

// Each case sets the clock status and the swap, publishes one clock, and checks "clockstate",
// "clockbattery", and which of the two clock keys got the time. The clock2 fields 2, 5 and 9 are
// written as "2:05.09"; clock1's 0, 59 and 0 as "0:59.00".
TEST_F(BoardRecordsTest, ClockValuesFollowTheStatusAndTheSwap) {
    const struct {
        uint32_t status;
        uint8_t swapped;
        bool second;  // PublishClock2, else PublishClock1
        const char* state;
        const char* battery;  // "" when not written
        const char* key;
        const char* value;
    } cases[] = {
        {0x20, 0, true, "none", "", "clockwhite", "n/a"},
        {0x20, 1, true, "none", "", "clockblack", "n/a"},
        {0x20, 0, false, "none", "", "clockblack", "n/a"},
        {0x11, 0, true, "whiterunning", "ok", "clockwhite", "2:05.09"},
        {0x11, 1, true, "blackrunning", "ok", "clockblack", "2:05.09"},
        {0x09, 0, false, "blackrunning", "ok", "clockblack", "0:59.00"},
        {0x09, 1, false, "whiterunning", "ok", "clockwhite", "0:59.00"},
        // The other side's running bit leaves the state alone.
        {0x09, 0, true, "stopped", "ok", "clockwhite", "2:05.09"},
        {0x04, 0, true, "stopped", "low", "clockwhite", "2:05.09"},
        {0x10, 0, true, "stopped", "ok", "clockwhite", "2:05.09"},
    };
    uint32_t address = 0;
    for (const auto& c : cases) {
        CQVRBoard* board = AddRegistered(bus, ++address);  // status 0 publishes "stopped"
        TAE_Object* object = board->treeObject;
        // Removes the keys the registration wrote, so that any value found afterwards came from
        // this publication. An empty "clockbattery" then means it was not written.
        object->RemoveMember("clockbattery");
        object->RemoveMember("clockwhite");
        object->RemoveMember("clockblack");
        board->clockStatus = c.status;
        board->clocksSwapped = c.swapped;
        board->clock2Hours = 2, board->clock2Minutes = 5, board->clock2Seconds = 9;
        board->clock1Hours = 0, board->clock1Minutes = 59, board->clock1Seconds = 0;
        c.second ? records.PublishClock2(board) : records.PublishClock1(board);

        const std::string where = "status " + std::to_string(c.status) + " swapped " + std::to_string(c.swapped) +
                                  (c.second ? " clock2" : " clock1");
        EXPECT_EQ(object->GetValue("clockstate"), c.state) << where;
        EXPECT_EQ(object->GetValue("clockbattery"), c.battery) << where;
        EXPECT_EQ(object->GetValue(c.key), c.value) << where;
        // The clock key this case does not expect must stay empty: one publication writes only one
        // side.
        const std::string other = std::string(c.key) == "clockwhite" ? "clockblack" : "clockwhite";
        EXPECT_EQ(object->GetValue(other), "") << where;
    }
}

// Column 4 shows white's clock and column 5 black's, as the listed-keys test maps them. Here their
// font style, colour and background follow the clock status.
TEST_F(BoardRecordsTest, OverviewShowsClockStateStyleAndBattery) {
    CQVRBoard* board = AddRegistered(bus, 17);
    TAE_Object* object = board->treeObject;
    // The board's overview row, read from slot 0 of intTags as RegisterBoard left it.
    const int row = object->intTags[0];
    auto col4 = [&] { return Cell(4, row); };
    auto col5 = [&] { return Cell(5, row); };

    board->clock2Hours = 2, board->clock2Minutes = 5, board->clock2Seconds = 9;
    board->clockStatus = 0x11;
    records.PublishClock2(board);
    EXPECT_EQ(col4().text, "2:05.09");
    EXPECT_EQ(col4().fontStyle, app::FontStyle::Underline);
    EXPECT_EQ(col5().fontStyle, 0);
    EXPECT_EQ(col4().fontColour, app::Colour::Black);
    EXPECT_EQ(col4().background, app::Colour::White);

    // Running with a low battery: the state stays, the backgrounds turn red.
    board->clockStatus = 0x05;
    records.PublishClock2(board);
    EXPECT_EQ(object->GetValue("clockstate"), "whiterunning");
    EXPECT_EQ(object->GetValue("clockbattery"), "low");
    EXPECT_TRUE(col4().hasBackground);
    EXPECT_EQ(col4().background, app::Colour::Red);
    EXPECT_EQ(col5().background, app::Colour::Red);

    // Publishing clock1 under this status moves the underline from column 4 to column 5.
    board->clockStatus = 0x09;
    records.PublishClock1(board);
    EXPECT_EQ(col4().fontStyle, 0);
    EXPECT_EQ(col5().fontStyle, app::FontStyle::Underline);

    board->clockStatus = 0x04;
    records.PublishClock2(board);
    EXPECT_EQ(col4().fontColour, app::Colour::Silver);
    EXPECT_EQ(col5().fontColour, app::Colour::Silver);

    // This status makes both columns show "n/a" in black again, whichever clock was published.
    board->clockStatus = 0x20;
    records.PublishClock2(board);
    EXPECT_EQ(col4().text, "n/a");
    EXPECT_EQ(col5().text, "n/a");
    EXPECT_EQ(col4().fontColour, app::Colour::Black);
}

// Counts and positions written on the board go to the object as text: "scancount" and "sequence"
// end in "\r\n", while errors and packets do not.
TEST_F(BoardRecordsTest, PositionsErrorsAndCountsArePublished) {
    CQVRBoard* board = AddRegistered(bus, 17);
    TAE_Object* object = board->treeObject;
    const int row = object->intTags[0];
    board->updates = 12;
    board->errors = 3;
    board->packets = 456;
    // The six node bytes are written as lowercase hex, two digits each, so 0x0a, four zeros and
    // 0xff give "0a00000000ff".
    board->nodeBytes[0] = 0x0a;
    board->nodeBytes[5] = 0xff;
    int8_t cells[CQVRBoard::kCells] = {};
    // A single piece on square 0 gives a sequence that is no longer the empty "#\r\n" and begins
    // with "@0:".
    cells[CQVRBoard::CellOfSquare(0)] = QVRProjects::PieceCode::BlackMan;
    board->AddPosition(cells);

    records.PublishPositions(board);
    records.PublishErrors(board);
    records.PublishPacketCount(board);
    EXPECT_EQ(object->GetValue("scancount"), "12\r\n");
    const std::string sequence = object->GetValue("sequence");
    EXPECT_EQ(sequence.rfind("@0:", 0), 0u) << sequence;
    EXPECT_EQ(sequence.substr(sequence.size() - 2), "\r\n");
    EXPECT_NE(sequence, "#\r\n");
    EXPECT_EQ(object->GetValue("ambientnode"), "0a00000000ff");
    EXPECT_EQ(object->GetValue("errors"), "3");
    EXPECT_EQ(object->GetValue("packetsreceived"), "456");
    EXPECT_EQ(Cell(3, row).text, "12\r\n");
    EXPECT_EQ(Cell(6, row).text, "3");
}

// The rate is shown with its fraction cut off: 12.9 shows "12", and a huge value is capped at
// "1000000000000000". A rate of 0.1 or 0 shows "off" on red, except on a protocol that counts as
// active without traffic.
TEST_F(BoardRecordsTest, PacketRateCutsTheFractionOrReadsOff) {
    TestProtocol alwaysActive{"serialbus", "COM5", true};
    CQVRBoard* board = AddRegistered(bus, 17);
    CQVRBoard* quiet = AddRegistered(alwaysActive, 1);
    const struct {
        CQVRBoard* board;
        double rate;
        const char* text;
        uint32_t background;
    } cases[] = {
        {board, 0.6, "0", app::Colour::Green},  // 3 packets in 5 seconds counts as active
        {board, 0.0, "off", app::Colour::Red},   {board, 0.1, "off", app::Colour::Red},
        {board, 12.9, "12", app::Colour::Green}, {board, 1e300, "1000000000000000", app::Colour::Green},
        {quiet, 0.0, "0", app::Colour::Green},
    };
    for (const auto& c : cases) {
        records.SetPacketRate(c.board, c.rate);
        // Each case reads the row again, since the two boards sit on different rows.
        const int row = c.board->treeObject->intTags[0];
        EXPECT_EQ(c.board->treeObject->GetValue("packetrate"), c.text) << c.rate;
        EXPECT_EQ(Cell(0, row).text, c.text) << c.rate;
        EXPECT_EQ(Cell(0, row).background, c.background) << c.rate;
        EXPECT_EQ(Cell(0, row).fontColour, app::Colour::White);
    }
}

// An object without a local board gets its rate from changes in "packetsreceived" between calls of
// UpdateRemoteRates. The expected rates fit the difference divided by 20: 50 gives 2.5, 30 gives
// 1.5, 5 gives 0.25, and each is rounded to even.
TEST_F(BoardRecordsTest, RemoteRatesComeFromTheCountOfObjectsWithoutBoard) {
    TAE_Object* remote = ServerObject("QVR_OTHER_serialbus_COM1_4", "4");
    remote->SetValue("packetrate", "off");
    CQVRBoard* board = AddRegistered(bus, 17);
    records.SetPacketRate(board, 7.0);
    records.PublishPacketCount(board);

    const struct {
        const char* count;
        const char* rate;
    } steps[] = {
        {"1000", "off"},                  // the first count seen only sets the base
        {"1050", "2"},                    // 2.5 per second goes to the even neighbour
        {"1050", "off"},                  // no change for a period
        {"1055", "off"},                  // 0.25 rounds to 0
        {"1085", "2"},                    // 1.5 goes to 2
        {"1500", "2"},                    // moving on: not recomputed
        {"1500", "off"}, {"abc", "off"},  // not a count: skipped
        {"1530", "2"},                    // against the last real count
    };
    // Each step sets a new count and runs one update. The rate must land both on the object and in
    // column 0 of its row.
    for (const auto& step : steps) {
        remote->SetValue("packetsreceived", step.count);
        records.UpdateRemoteRates();
        EXPECT_EQ(remote->GetValue("packetrate"), step.rate) << step.count;
        EXPECT_EQ(Cell(0, remote->intTags[0]).text, step.rate) << step.count;
    }
    // An object with a local e-board keeps the rate its board measured.
    EXPECT_EQ(board->treeObject->GetValue("packetrate"), "7");
}

// A rate text from the server is shown as a number only when it is all digits, with at most one
// leading "+". Leading zeros are dropped ("007" shows "7"). Trailing letters, a second sign, the
// empty text and a value too large for the number all show "off" on red.
TEST_F(BoardRecordsTest, RateTextsFromTheServerThatAreNoNumbersShowOff) {
    TAE_Object* remote = ServerObject("QVR_OTHER_5", "5");
    const int row = remote->intTags[0];
    const struct {
        const char* text;
        const char* shown;
        uint32_t background;
    } cases[] = {
        {"+7", "7", app::Colour::Green},    {"007", "7", app::Colour::Green},
        {"12abc", "off", app::Colour::Red}, {"", "off", app::Colour::Red},
        {"+-3", "off", app::Colour::Red},   {"99999999999999999999", "off", app::Colour::Red},
        {"fast", "off", app::Colour::Red},
    };
    for (const auto& c : cases) {
        remote->SetValue("packetrate", c.text);
        EXPECT_EQ(Cell(0, row).text, c.shown) << c.text;
        EXPECT_EQ(Cell(0, row).background, c.background) << c.text;
    }
    // A rate that is no number counts as off, so a moving count gets a rate.
    remote->SetValue("packetsreceived", "100");
    records.UpdateRemoteRates();
    remote->SetValue("packetsreceived", "200");
    records.UpdateRemoteRates();
    EXPECT_EQ(remote->GetValue("packetrate"), "5");
}

// Each listed key fills its own column of the object's row.
TEST_F(BoardRecordsTest, OverviewRowTakesEveryListedKey) {
    TAE_Object* object = ServerObject("QVR_OTHER_8", "8");
    const int row = object->intTags[0];
    const struct {
        const char* key;
        int col;
    } cases[] = {{"busadres", 1},   {"table", 2},  {"scancount", 3},   {"clockwhite", 4},
                 {"clockblack", 5}, {"errors", 6}, {"whiteplayer", 7}, {"blackplayer", 8}};
    for (const auto& c : cases) {
        const std::string text = std::string("v-") + c.key;
        object->SetValue(c.key, text);
        EXPECT_EQ(Cell(c.col, row).text, text) << c.key;
    }
    // Keys outside the list must not touch the grid at all, which the grid's revision counter
    // shows.
    const auto revision = state.overviewGrid.Revision();
    object->SetValue("history", "@0:xyz");
    object->SetValue("clientid", "12");
    EXPECT_EQ(state.overviewGrid.Revision(), revision);
    // An object without "busadres" gets no row.
    state.boardsCollection->FindMember("QVR_NOADDRESS", true)->SetValue("table", "3");
    EXPECT_EQ(state.overviewGrid.RowCount(), 2);
}

// A "command" value runs only on an object whose board is attached locally. The remote object's
// command never reaches the services.
TEST_F(BoardRecordsTest, CommandsReachOnlyObjectsWithALocalBoard) {
    CQVRBoard* board = AddRegistered(bus, 17);
    TAE_Object* object = board->treeObject;
    TAE_Object* remote = ServerObject("QVR_OTHER_2", "2");

    object->SetValue("command", "rotateclock");
    ASSERT_EQ(services.commands.size(), 1u);
    EXPECT_EQ(services.commands[0].object, object);
    EXPECT_EQ(services.commands[0].board, board);
    EXPECT_EQ(services.commands[0].word, "rotateclock");

    remote->SetValue("command", "rotateclock");
    EXPECT_EQ(services.commands.size(), 1u);

    // Black's name set to a command word gives the command.
    object->SetValue("blackplayer", "history");
    ASSERT_EQ(services.commands.size(), 2u);
    EXPECT_EQ(object->GetValue("command"), "history");
    EXPECT_EQ(services.commands[1].word, "history");
    EXPECT_EQ(Cell(8, object->intTags[0]).text, "history");
    // A name that is no command word is stored as a name, and "command" keeps its last word.
    object->SetValue("blackplayer", "Jansen");
    EXPECT_EQ(object->GetValue("command"), "history");
}

// An edit is stored when the next edit begins or when EndOverviewEdit is called, never while it is
// typed. Only the table column and the two player columns, 2, 7 and 8, can be edited.
TEST_F(BoardRecordsTest, EditingStoresTheCellLeftBeforeTheNextOpens) {
    TAE_Object* object = AddRegistered(bus, 17)->treeObject;
    const int row = object->intTags[0];

    EXPECT_TRUE(records.BeginOverviewEdit({row, 2}));
    state.overviewGrid.SetText(2, row, "14");
    EXPECT_EQ(object->GetValue("table"), "");
    // Beginning column 7 first commits column 2, so "table" becomes "14". The open edit then moves
    // to column 7.
    EXPECT_TRUE(records.BeginOverviewEdit({row, 7}));
    EXPECT_EQ(object->GetValue("table"), "14");
    EXPECT_EQ(state.overviewEdit, (app::CellIndex{row, 7}));

    state.overviewGrid.SetText(7, row, "de Vries");
    // A refused cell leaves the open edit where it was, and stores nothing.
    EXPECT_FALSE(records.BeginOverviewEdit({row, 3}));
    EXPECT_EQ(object->GetValue("whiteplayer"), "");
    EXPECT_EQ(state.overviewEdit, (app::CellIndex{row, 7}));
    records.EndOverviewEdit();
    EXPECT_EQ(object->GetValue("whiteplayer"), "de Vries");

    // Only rows with an object, and only the three text columns.
    for (int col : {0, 1, 3, 4, 5, 6}) EXPECT_FALSE(records.BeginOverviewEdit({row, col})) << col;
    // The title row and a row with no object refuse editing. A commit there, or in a column that
    // is not editable, changes nothing, so "busadres" stays "17".
    EXPECT_FALSE(records.BeginOverviewEdit({0, 2}));
    EXPECT_FALSE(records.BeginOverviewEdit({row + 1, 2}));
    records.CommitOverviewCell({0, 2});
    records.CommitOverviewCell({row, 1});
    EXPECT_EQ(object->GetValue("busadres"), "17");
}

// Slot 5 of ptrTags holds an open board window. The window hears each change before the overview
// row is updated. At "busadres" only the title row existed (1 row); at "table" the object's row
// did (2 rows).
TEST_F(BoardRecordsTest, AnOpenBoardViewSeesTheChangeBeforeTheRow) {
    RecordingView view;
    view.grid = &state.overviewGrid;
    TAE_Object* object = state.boardsCollection->FindMember("QVR_OTHER_3", true);
    object->ptrTags[5] = static_cast<app::BoardViewWindow*>(&view);
    object->SetValue("busadres", "3");
    object->SetValue("table", "9");
    EXPECT_EQ(view.names, (std::vector<std::string>{"busadres", "table"}));
    EXPECT_EQ(view.overviewRowsSeen, (std::vector<int>{1, 2}));
    EXPECT_EQ(Cell(2, 1).text, "9");
}

// BoardRemoved clears the link on both sides before the protocol deletes the board. Otherwise the
// command below would reach freed memory.
TEST_F(BoardRecordsTest, ARemovedBoardLeavesNoPointerBehind) {
    CQVRBoard* board = AddRegistered(bus, 17);
    TAE_Object* object = board->treeObject;
    const int row = object->intTags[0];

    records.BoardRemoved(board);
    EXPECT_EQ(board->treeObject, nullptr);
    EXPECT_EQ(object->ptrTags[0], nullptr);
    bus.Remove(board, true);

    // The object now counts as one without e-board: no command reaches the
    // deleted board, and its rate comes from its count.
    object->SetValue("command", "rotateclock");
    EXPECT_TRUE(services.commands.empty());
    object->SetValue("packetsreceived", "10");
    records.UpdateRemoteRates();
    // The count read by the remote-rate update is kept in slot 3 of intTags.
    EXPECT_EQ(object->intTags[3], 10);

    // The board found again after a restart gets its object and row back.
    CQVRBoard* again = AddRegistered(bus, 17);
    EXPECT_EQ(again->treeObject, object);
    EXPECT_EQ(object->ptrTags[0], again);
    EXPECT_EQ(object->intTags[0], row);
    EXPECT_EQ(state.overviewGrid.RowCount(), 2);
}

// After the port changes, re-registering builds a new name and object. The old object loses its
// board and no longer takes commands.
TEST_F(BoardRecordsTest, ABoardFoundUnderANewNameLeavesItsOldObjectWithoutEBoard) {
    CQVRBoard* board = AddRegistered(bus, 17);
    TAE_Object* old = board->treeObject;
    bus.portName = "COM6";
    CQVR_Event_Data event;
    event.Build(QVRProjects::EventCode::BoardFound, board, &bus, "");
    records.RegisterBoard(&event);

    EXPECT_EQ(board->treeObject->name, "QVR_HALL3_serialbus_COM6_17");
    EXPECT_EQ(old->ptrTags[0], nullptr);
    old->SetValue("command", "rotateclock");
    EXPECT_TRUE(services.commands.empty());
}

// The server deleting the object clears the board's link and the row's object. The row stays, all
// silver, with its texts kept, except column 0, which is emptied and loses its background.
TEST_F(BoardRecordsTest, AnObjectDeletedByTheServerLeavesAGreyRowAndComesBackWithItsBoard) {
    CQVRBoard* board = AddRegistered(bus, 17);
    const std::string name = board->treeObject->name;
    const int row = board->treeObject->intTags[0];
    state.overviewGrid.SetText(2, row, "14");
    records.CommitOverviewCell({row, 2});

    ASSERT_TRUE(state.root->DeleteMember(name, ""));
    EXPECT_EQ(board->treeObject, nullptr);
    EXPECT_EQ(records.RowObject(row), nullptr);
    EXPECT_EQ(Cell(0, row).text, "");
    EXPECT_FALSE(Cell(0, row).hasBackground);
    EXPECT_EQ(Cell(1, row).text, "17");
    EXPECT_EQ(Cell(2, row).text, "14");
    for (int col = 0; col < 9; ++col) EXPECT_EQ(Cell(col, row).fontColour, app::Colour::Silver) << col;
    // The deleted object is out of reach of the grid.
    EXPECT_FALSE(records.BeginOverviewEdit({row, 2}));
    records.CommitOverviewCell({row, 2});
    records.EndOverviewEdit();

    // The board's next publication brings its object back, announced as new,
    // on its old row.
    announcedWithoutBoard.clear();
    // The next publication of the board makes the object again under the same name. It announces
    // the object as new and puts it on the row it had.
    board->errors = 2;
    records.PublishErrors(board);
    TAE_Object* again = state.boardsCollection->FindMember(name, false);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(board->treeObject, again);
    EXPECT_EQ(again->ptrTags[0], board);
    EXPECT_EQ(again->GetValue("errors"), "2");
    EXPECT_EQ(announcedWithoutBoard, std::vector<bool>{true});
    EXPECT_EQ(again->intTags[0], row);
    EXPECT_EQ(state.overviewGrid.RowCount(), 2);
    EXPECT_EQ(records.RowObject(row), again);
    EXPECT_EQ(Cell(1, row).fontColour, app::Colour::Black);
    EXPECT_EQ(Cell(0, row).fontColour, app::Colour::White);
    EXPECT_EQ(Cell(2, row).text, "");  // the table went with the old object
    EXPECT_EQ(Cell(6, row).text, "2");
}

// A row whose object was deleted is kept for that name. The object made again takes row 1 back,
// and the row count stays at the title row plus two.
TEST_F(BoardRecordsTest, AServerObjectDeletedAndMadeAgainTakesItsOldRow) {
    ServerObject("QVR_OTHER_6", "6");
    ServerObject("QVR_OTHER_7", "7");
    state.root->DeleteMember("QVR_OTHER_6", "");
    EXPECT_EQ(records.RowObject(1), nullptr);
    EXPECT_EQ(Cell(1, 1).text, "6");

    TAE_Object* again = ServerObject("QVR_OTHER_6", "6");
    EXPECT_EQ(again->intTags[0], 1);
    EXPECT_EQ(records.RowObject(1), again);
    EXPECT_EQ(state.overviewGrid.RowCount(), 3);
}

}  // namespace
