// The connect page against a fixture device tree for the port list, and
// against eboard-sim for the ports it opens.
#include "app/connect_page.h"

#include <array>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "boards/multi_board_protocol.h"
#include "boards/single_board_protocol.h"
#include "tests/platform/sysfs_fixture.h"
#include "tests/system/sim_runner.h"

namespace {

using namespace QVRProjects;
using app::CellEditor;
using app::ConnectPage;
using systemtest::Locked;
using systemtest::SimProcess;
using systemtest::UnderEventLock;
using testsupport::Eventually;
using namespace std::chrono_literals;

// Reads expectedBoards from whichever of the two protocol kinds the pointer really is; any other
// kind, or null, gives -1, which no real count takes, so a check can tell it apart from 0, the
// value "auto" sets.
int32_t ExpectedBoardsOf(CQVRBoardProtocol* protocol) {
    if (auto* bus = dynamic_cast<CQVRMultiBoardProtocol*>(protocol)) return bus->expectedBoards;
    if (auto* cable = dynamic_cast<CQVRSingleBoardProtocol*>(protocol)) return cable->expectedBoards;
    return -1;
}

// Records what the page asks of the rest of the window. Board events arrive
// on port workers inside the event lock; read them inside it too.
class FakeServices final : public app::WindowServices {
public:
    // Every Log call as its error flag and text; the add-by-name test expects exactly one entry,
    // an error, after a refused name.
    std::vector<std::pair<bool, std::string>> logs;
    // Every SetPacketRate call in order, so switching a bus off can be compared board by board
    // with a rate of 0.0 each.
    std::vector<std::pair<CQVRBoard*, double>> packetRates;
    // A protocol's expected boards when its worker last opened the port.
    std::map<const CQVRBoardProtocol*, int32_t> expectedAtOpening;
    // BoardRemoved events counted per protocol address; the address is only a key, so the count
    // stays readable after the page has ended that protocol.
    std::map<const CQVRBoardProtocol*, int> boardsRemoved;

    void Log(bool isError, std::string_view text) override { logs.emplace_back(isError, text); }
    // This call and the other empty overrides are accepted and ignored; no test here checks them.
    void AppendMemoLine(std::string_view) override {}
    void StopAll() override {}
    // The handler captures this object. A status line containing "Opening" snapshots the
    // protocol's expected boards at that moment, which lets a test prove the count was set before
    // the port opened rather than afterwards; status lines without a protocol are skipped.
    CQVR_EventHandler BoardEventHandler() override {
        return [this](CQVR_Event_Data* event) {
            if (event->code == EventCode::BoardRemoved) ++boardsRemoved[event->protocol];
            if (event->protocol && event->code == EventCode::StatusLine &&
                event->Text().find("Opening") != std::string_view::npos)
                expectedAtOpening[event->protocol] = ExpectedBoardsOf(event->protocol);
        };
    }
    void ExecuteBoardCommand(TAE_Object*, CQVRBoard*, std::string_view) override {}
    void UpdateOverviewRow(TAE_Event&) override {}
    void SetPacketRate(CQVRBoard* board, double rate) override { packetRates.emplace_back(board, rate); }
    void ForgetBoardObject(TAE_Object*) override {}
    // The page resets its own rows; the window would hand this call back to it.
    void ResetPortRates(CQVRBoardProtocol*) override {}
};

using Row = std::array<std::string, 4>;

class ConnectPageTest : public ::testing::Test {
protected:
    ConnectPageTest() {
        // Discovery reads the fixture's device tree, so each test sees only the ports it adds
        // through sys; both objects are in the state before the page is built on it.
        state.portEnumerator = std::make_unique<TScanComs>(sys.Root());
        state.boardInterface = std::make_unique<CQVRBoardInterface>();
        page = std::make_unique<ConnectPage>(state, services);
    }

    // Reads the four texts inside Locked, so a port worker cannot change the row halfway through
    // the copy.
    Row RowTexts(int row) {
        Row texts;
        Locked([&] {
            for (int col = 0; col < 4; ++col) texts[static_cast<std::size_t>(col)] = state.portGrid.Text(col, row);
        });
        return texts;
    }
    // A row's protocol lives in the ref of its cabling cell; it stays null until the port is
    // switched on with a cabling that makes one.
    CQVRBoardProtocol* ProtocolOf(int row) {
        CQVRBoardProtocol* protocol = nullptr;
        Locked([&] {
            protocol = static_cast<CQVRBoardProtocol*>(state.portGrid.Cell(ConnectPage::kCablingCol, row).ref);
        });
        return protocol;
    }
    // Returns the row the page gives the name, or -1 for a name it refuses.
    int AddPort(const std::string& name) {
        int row = -1;
        Locked([&] { row = page->AddPortByName(name); });
        return row;
    }
    // The simulator's pseudo-terminal by its port name ("pts/N"): discovery does not list it.
    static std::string PortOf(const SimProcess& sim) {
        char target[256] = {};
        // readlink does not end the text with a zero, so one byte is held back and n gives the
        // length; a failure (n of -1) or an empty link yields an empty name.
        const ssize_t n = readlink(("/dev/" + sim.Port()).c_str(), target, sizeof target - 1);
        const std::string path = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
        // Only a leading "/dev/" is cut: "/dev/pts/3" becomes "pts/3", the form AddPortByName
        // takes.
        return path.rfind("/dev/", 0) == 0 ? path.substr(5) : path;
    }

    // Declared first, so that it outlives the board interface, which announces removals to it.
    FakeServices services;
    // A throwaway device tree; each test adds the serial ports discovery should find.
    testing_platform::SysfsFixture sys;
    app::WindowState state;
    std::unique_ptr<ConnectPage> page;
};

TEST_F(ConnectPageTest, WithoutDiscoveredPortsOffersEightBuses) {
    // A virtual console alone gives discovery no serial port, so the page falls back to ttyS0 to
    // ttyS7: eight rows under the header, nine in all.
    sys.AddVirtualConsole();
    // A second fill rebuilds the rows instead of adding to them.
    Locked([&] {
        page->FillPortGrid();
        page->FillPortGrid();
    });
    ASSERT_EQ(state.portGrid.RowCount(), 9);
    EXPECT_EQ(RowTexts(0), (Row{"Port", "Cabling type", "#Connected", "#Active"}));
    for (int row = 1; row <= 8; ++row) {
        const std::string name = "ttyS" + std::to_string(row - 1);
        EXPECT_EQ(RowTexts(row), (Row{name, "Serial Bus", "auto", "0"}));
        const app::GridCell& port = state.portGrid.Cell(ConnectPage::kPortCol, row);
        EXPECT_TRUE(port.hasCheckBox);
        EXPECT_FALSE(port.checked);
        // Each port cell refers to the enumerator's entry one below its row, because row 0 is the
        // header.
        ASSERT_EQ(port.ref, state.portEnumerator->At(static_cast<std::size_t>(row - 1)));
        EXPECT_EQ(static_cast<TSerialPortInfo*>(port.ref)->displayText, name);
        EXPECT_EQ(ProtocolOf(row), nullptr);
    }
    EXPECT_TRUE(services.logs.empty());
}

TEST_F(ConnectPageTest, UsbPortProposesOneBoardOnItsOwnCable) {
    // A USB adapter is proposed with USB cabling and a fixed count of 1; the mainboard port gets
    // the bus defaults.
    sys.AddUsbAdapter();
    sys.AddMainboardPort();
    Locked([&] { page->FillPortGrid(); });
    ASSERT_EQ(state.portGrid.RowCount(), 3);
    EXPECT_EQ(RowTexts(1), (Row{"ttyS0", "Serial Bus", "auto", "0"}));
    EXPECT_EQ(RowTexts(2), (Row{"ttyUSB0 USB", "USB", "1", "0"}));
    EXPECT_EQ(state.portEnumerator->At(1)->displayText, "ttyUSB0 USB");
}

TEST_F(ConnectPageTest, PortsAddedByNameKeepDiscoveryAndAppearOnce) {
    sys.AddMainboardPort();
    // Before the grid is filled: the system's ports must still be listed.
    EXPECT_EQ(AddPort("pts/7"), 1);
    Locked([&] { page->FillPortGrid(); });
    ASSERT_EQ(state.portGrid.RowCount(), 3);
    EXPECT_EQ(RowTexts(1), (Row{"ttyS0", "Serial Bus", "auto", "0"}));
    EXPECT_EQ(RowTexts(2), (Row{"pts/7", "Serial Bus", "auto", "0"}));
    // Names match without regard to case: "PTS/7" finds row 2 and adds nothing.
    EXPECT_EQ(AddPort("PTS/7"), 2);
    EXPECT_EQ(state.portGrid.RowCount(), 3);

    // A name that climbs out of the device folder is refused with -1, adds no row and logs one
    // error.
    EXPECT_EQ(AddPort("../etc/passwd"), -1);
    EXPECT_EQ(state.portGrid.RowCount(), 3);
    ASSERT_EQ(services.logs.size(), 1u);
    EXPECT_TRUE(services.logs[0].first);
}

class ConnectPageEditTest : public ConnectPageTest {
protected:
    // Row 1: bus, row 2: USB cable, row 3: bus with its box ticked.
    ConnectPageEditTest() {
        sys.AddMainboardPort();
        sys.AddUsbAdapter();
        Locked([&] {
            page->FillPortGrid();
            // Added by name after the fill, so it becomes row 3.
            page->AddPortByName("pts/7");
            // Ticked as the view shows it; no port is opened for this.
            state.portGrid.Edit(ConnectPage::kPortCol, 3)->checked = true;
        });
    }
};

TEST_F(ConnectPageEditTest, CablingAndCountAreEditableOnlyWhileThePortIsOff) {
    // Row 1 is an idle bus: all but #Active editable. Row 2 is a cable, whose count is fixed at
    // one. Row 3 is running, so only its port box can change, to switch it off. Row 4 and column 4
    // lie outside the grid.
    const struct {
        int row, col;
        bool editable;
    } cases[] = {
        {0, 0, false}, {0, 1, false},                                // header
        {1, 0, true},  {1, 1, true},  {1, 2, true},  {1, 3, false},  // bus, off
        {2, 0, true},  {2, 1, true},  {2, 2, false}, {2, 3, false},  // cable: one board
        {3, 0, true},  {3, 1, false}, {3, 2, false}, {3, 3, false},  // bus, on
        {4, 0, false}, {1, 4, false},                                // outside
    };
    Locked([&] {
        for (const auto& c : cases)
            EXPECT_EQ(page->CanEditPortCell({c.row, c.col}), c.editable) << c.row << "," << c.col;
        // An edit that comes anyway leaves a running port as it is.
        page->EditPortCell({3, ConnectPage::kCablingCol}, "USB");
        // A count for the cable row is ignored too, as the unchanged "1" below shows.
        page->EditPortCell({2, ConnectPage::kConnectedCol}, "4");
    });
    EXPECT_EQ(RowTexts(3), (Row{"pts/7", "Serial Bus", "auto", "0"}));
    EXPECT_EQ(RowTexts(2), (Row{"ttyUSB0 USB", "USB", "1", "0"}));
}

TEST_F(ConnectPageEditTest, EditorsOfferTheCablingsAndTheCountsThatFit) {
    const std::vector<std::string> cablings{"Serial Bus", "Serial", "USB", "Ambient"};
    // A bus may be set to auto or to any count from 1 to 12; a cable offers "1" alone.
    const std::vector<std::string> busCounts{"auto", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
    Locked([&] {
        CellEditor editor = page->PortCellEditor({2, ConnectPage::kCablingCol});
        EXPECT_EQ(editor.kind, CellEditor::Kind::DropDownList);
        EXPECT_EQ(editor.items, cablings);
        editor = page->PortCellEditor({1, ConnectPage::kConnectedCol});
        EXPECT_EQ(editor.kind, CellEditor::Kind::DropDownList);
        EXPECT_EQ(editor.items, busCounts);
        editor = page->PortCellEditor({2, ConnectPage::kConnectedCol});
        EXPECT_EQ(editor.kind, CellEditor::Kind::DropDownList);
        EXPECT_EQ(editor.items, std::vector<std::string>{"1"});
        // The port and #Active columns get a plain text editor with no list.
        for (const int col : {ConnectPage::kPortCol, ConnectPage::kActiveCol}) {
            editor = page->PortCellEditor({1, col});
            EXPECT_EQ(editor.kind, CellEditor::Kind::Text);
            EXPECT_TRUE(editor.items.empty());
        }
    });
}

TEST_F(ConnectPageEditTest, CablingChangeResetsTheCount) {
    Locked([&] {
        page->EditPortCell({1, ConnectPage::kConnectedCol}, "4");
        EXPECT_EQ(state.portGrid.Text(ConnectPage::kConnectedCol, 1), "4");
        // The new cabling sets its own default count: "4" gives way to "1" for USB, and the USB
        // row turns to "auto" once it is a bus.
        page->EditPortCell({1, ConnectPage::kCablingCol}, "USB");
        EXPECT_EQ(state.portGrid.Text(ConnectPage::kCablingCol, 1), "USB");
        EXPECT_EQ(state.portGrid.Text(ConnectPage::kConnectedCol, 1), "1");
        page->EditPortCell({2, ConnectPage::kCablingCol}, "Serial Bus");
        EXPECT_EQ(state.portGrid.Text(ConnectPage::kConnectedCol, 2), "auto");
    });
}

TEST_F(ConnectPageEditTest, AmbientCablingOpensNothing) {
    Locked([&] {
        // Ambient cabling ticks the box but makes no protocol, so the cabling cell keeps a null
        // ref and the interface stays empty.
        page->EditPortCell({1, ConnectPage::kCablingCol}, "Ambient");
        page->SwitchPort({1, ConnectPage::kPortCol}, true);
        EXPECT_TRUE(state.portGrid.Cell(ConnectPage::kPortCol, 1).checked);
        EXPECT_EQ(state.portGrid.Cell(ConnectPage::kCablingCol, 1).ref, nullptr);
        EXPECT_EQ(state.boardInterface->protocols.Count(), 0);
    });
}

TEST_F(ConnectPageTest, TickingABusSetsTheExpectedBoardsBeforeOpening) {
    const struct {
        const char* count;
        int32_t expected;
    } cases[] = {{"auto", 0}, {"3", 3}};
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        // A fresh simulator with three boards on its bus for each case, so both cases find three.
        SimProcess sim({"--bus", "3"});
        ASSERT_TRUE(sim.Ready());
        const std::string port = PortOf(sim);
        row = AddPort(port);
        ASSERT_GT(row, 0) << port;
        Locked([&] {
            // A pseudo-terminal's number may come again, and with it the row and its protocol.
            services.expectedAtOpening.clear();
            // The count is set before the tick, because the tick is what creates the protocol and
            // opens the port.
            page->EditPortCell({row, ConnectPage::kConnectedCol}, c.count);
            page->SwitchPort({row, ConnectPage::kPortCol}, true);
        });
        CQVRBoardProtocol* bus = ProtocolOf(row);
        ASSERT_NE(bus, nullptr);
        Locked([&] {
            EXPECT_EQ(bus->gridRow, row);
            EXPECT_EQ(bus->cabling, "serialbus");
        });
        ASSERT_TRUE(Eventually(
            UnderEventLock([&] { return services.expectedAtOpening.count(bus) == 1 && bus->Count() == 3; }), 60s));
        Locked([&] {
            EXPECT_EQ(bus->portName, port);
            EXPECT_EQ(services.expectedAtOpening.at(bus), c.expected);
        });

        // Off: every board's rate goes off and "#Active" to "0".
        Locked([&] {
            // #Active is first set to "3" so that reading "0" afterwards proves the switch-off
            // wrote it.
            state.portGrid.SetText(ConnectPage::kActiveCol, row, "3");
            // Only the calls made by the switch-off are compared.
            services.packetRates.clear();
            page->SwitchPort({row, ConnectPage::kPortCol}, false);
            std::vector<std::pair<CQVRBoard*, double>> expected;
            for (CQVRBoard* board : *bus) expected.emplace_back(board, 0.0);
            EXPECT_EQ(services.packetRates, expected);
            EXPECT_EQ(state.portGrid.Text(ConnectPage::kActiveCol, row), "0");
            EXPECT_FALSE(state.portGrid.Cell(ConnectPage::kPortCol, row).checked);
        });
        // The worker stops some time after the switch-off, not within it.
        EXPECT_TRUE(Eventually(UnderEventLock([&] { return bus->IsStopped(); }), 60s));
    }
}

TEST_F(ConnectPageTest, CablingChangeEndsTheProtocolWhileItsWorkerStillReports) {
    SimProcess sim({"--bus", "2"});
    ASSERT_TRUE(sim.Ready());
    // Two boards this time, which the worker polls without pause.
    const int row = AddPort(PortOf(sim));
    ASSERT_GT(row, 0);
    Locked([&] { page->SwitchPort({row, ConnectPage::kPortCol}, true); });
    CQVRBoardProtocol* bus = ProtocolOf(row);
    ASSERT_NE(bus, nullptr);
    // Polling both boards, so that the worker reports all the time.
    ASSERT_TRUE(Eventually(UnderEventLock([&] {
                               // Ready when both boards are known and each has sent at least three
                               // packets.
                               if (bus->Count() != 2) return false;
                               for (const CQVRBoard* board : *bus)
                                   if (board->packets < 3) return false;
                               return true;
                           }),
                           60s));

    // Off and a new cabling in one go: the worker is still polling and waits
    // for the lock that this thread holds.
    Locked([&] {
        // Time for the polling worker to come to its next report and block on the lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        page->SwitchPort({row, ConnectPage::kPortCol}, false);
        // The protocol is gone at once: the cell's ref is null and the interface holds none, while
        // its worker is still blocked on the lock held here, so the page does not wait for that
        // worker at this point.
        page->EditPortCell({row, ConnectPage::kCablingCol}, "USB");
        EXPECT_EQ(state.portGrid.Text(ConnectPage::kConnectedCol, row), "1");
        EXPECT_EQ(state.portGrid.Cell(ConnectPage::kCablingCol, row).ref, nullptr);
        EXPECT_EQ(state.boardInterface->protocols.Count(), 0);
    });
    // Called outside the lock, so the blocked worker can take it and end; after this, each of the
    // two boards has been reported removed.
    page->WaitForRetiredPorts();
    Locked([&] { EXPECT_EQ(services.boardsRemoved[bus], 2); });

    // The next tick makes a protocol of the new kind.
    Locked([&] { page->SwitchPort({row, ConnectPage::kPortCol}, true); });
    // A new protocol, now of the single-board kind with its one expected board.
    CQVRBoardProtocol* cable = ProtocolOf(row);
    ASSERT_NE(cable, nullptr);
    Locked([&] {
        EXPECT_NE(dynamic_cast<CQVRSingleBoardProtocol*>(cable), nullptr);
        EXPECT_EQ(cable->cabling, "USB");
        EXPECT_EQ(cable->gridRow, row);
        EXPECT_EQ(ExpectedBoardsOf(cable), 1);
        // Switched off again so no port is left open when the fixture goes.
        page->SwitchPort({row, ConnectPage::kPortCol}, false);
    });
}

// A node report of n bytes with the given bytes set.
CQVR_Event_Data NodeReport(int n, std::initializer_list<std::pair<int, unsigned char>> bytes) {
    // Zero-filled, so every byte not listed is 0.
    std::vector<unsigned char> text(static_cast<std::size_t>(n), 0);
    for (const auto& [at, value] : bytes) text[static_cast<std::size_t>(at)] = value;
    CQVR_Event_Data event;
    event.Build(109, nullptr, nullptr, text.data(), n);
    return event;
}

TEST_F(ConnectPageTest, NodeReportsFillTheWirelessGrid) {
    using Cells = std::vector<std::string>;
    auto rowOf = [&](int row) {
        Cells cells;
        for (int col = 0; col < state.wirelessGrid.ColCount(); ++col)
            cells.push_back(state.wirelessGrid.Text(col, row));
        return cells;
    };
    Locked([&] {
        // Too short: only the header.
        page->ShowNodeReport(NodeReport(10, {{3, 1}, {1, 5}}));
        EXPECT_EQ(rowOf(0), (Cells{"Address", "Hops", "Congestion", "Neighbours", "Average queue 0-8", "Priority"}));
        EXPECT_EQ(state.wirelessGrid.RowCount(), 10);
        for (int row = 1; row < 10; ++row) EXPECT_EQ(rowOf(row), Cells(6));

        // The shortest report: row byte t[4], address t[5..10], overlapping the fields.
        page->ShowNodeReport(NodeReport(11, {{1, 1}, {4, 0}, {5, 0x10}, {6, 0xF0}, {7, 0xF0}, {10, 0x7F}}));
        // Hops come from t[1], congestion from t[6] and neighbours from t[10] as signed bytes; the
        // queue average is t[7] over 8 (0xF0 is -16, so -2); the row is t[4] plus 1.
        EXPECT_EQ(rowOf(1), (Cells{"10f0f000007f", "1", "-16", "127", "-2", "0"}));

        page->ShowNodeReport(NodeReport(20, {{1, 0xFD},
                                             {6, 5},
                                             {7, 3},
                                             {10, 0x80},
                                             {13, 11},
                                             {14, 0x00},
                                             {15, 0xAB},
                                             {16, 0x12},
                                             {17, 0xFF},
                                             {18, 0x7F},
                                             {19, 0x80}}));
        // In a 20-byte report the row byte and address sit at the end: t[13] is 11, so row 12, and
        // the address is t[14..19]; the grid grows to 13 rows. 0xFD gives -3 hops, 0x80 gives -128
        // neighbours, and 3 over 8 gives 0.375.
        ASSERT_EQ(state.wirelessGrid.RowCount(), 13);
        EXPECT_EQ(rowOf(12), (Cells{"00ab12ff7f80", "-3", "5", "-128", "0.375", "0"}));

        // Node -1 would overwrite the header.
        page->ShowNodeReport(NodeReport(11, {{4, 0xFE}, {1, 9}}));
        // 0xFE gives row -1 and 0xFF row 0; the header keeps "Hops" after both.
        page->ShowNodeReport(NodeReport(11, {{4, 0xFF}, {1, 9}}));
        EXPECT_EQ(rowOf(0)[1], "Hops");
    });
}

TEST_F(ConnectPageTest, WirelessGridGrowsToTheEditedCell) {
    Locked([&] {
        // A cell past the edge grows the grid to hold it: row 12 and column 7 need 13 rows and 8
        // columns.
        page->SetWirelessCell({12, 7}, "x");
        EXPECT_EQ(state.wirelessGrid.ColCount(), 8);
        EXPECT_EQ(state.wirelessGrid.RowCount(), 13);
        EXPECT_EQ(state.wirelessGrid.Text(7, 12), "x");
        page->SetWirelessCell({2, 1}, "y");
        // A cell inside the grid leaves its size as it is.
        EXPECT_EQ(state.wirelessGrid.ColCount(), 8);
        EXPECT_EQ(state.wirelessGrid.Text(1, 2), "y");
        for (int col = 0; col < 8; ++col)
            EXPECT_EQ(page->CanEditWirelessCell({1, col}), col == ConnectPage::kPriorityCol) << col;
    });
}

}  // namespace
