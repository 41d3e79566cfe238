/*
 * Implements the window model. The constructor builds the board interface, port enumerator, parts
 * and object tree under the event lock. Start, RequestClose, Tick, OnBoardEvent and OpenBoardView
 * each run inside Guarded and take the event lock themselves. Board events come through
 * BoardEventHandler and are routed by code to the records, the log or the connect page. Tick walks
 * the port grid, whose protocol column holds raw protocol pointers. Closing stops everything and
 * then waits in Tick until the ports have stopped. The destructor tears down in order, clearing
 * grid pointers before their targets go.
 */
#include "app/main_window.h"

#include <string>
#include <utility>

#include "app/board_records.h"
#include "app/board_view.h"
#include "app/connect_page.h"
#include "app/debug_page.h"
#include "app/event_log.h"
#include "app/protocol_log_file.h"
#include "app/safe_names.h"
#include "app/server_connection.h"
#include "boards/event_lock.h"
#include "platform/dispatcher.h"
#include "platform/tick.h"

namespace app {
namespace {

using QVRProjects::CQVR_Event_Data;
using QVRProjects::CQVRBoard;
using QVRProjects::CQVRBoardProtocol;
using QVRProjects::EventLockGuard;
namespace EventCode = QVRProjects::EventCode;

// Columns of the port grid. Every loop here starts at row 1, so row 0 is never treated as a port.
constexpr int kPortCol = 0;
constexpr int kProtocolCol = 1;
constexpr int kActiveCol = 3;

// A wireless node's report; no protocol of ours raises it.
constexpr std::int32_t kNodeReport = 109;

// Clock status bits of a board.
constexpr std::uint32_t kClockRunning = 0x01;
constexpr std::uint32_t kFirstSide = 0x02;
constexpr std::uint32_t kFirstTimeRuns = 0x08;
constexpr std::uint32_t kSecondTimeRuns = 0x10;
constexpr std::uint32_t kNoClock = 0x20;

// Rates below this many packets a second count as silent.
constexpr double kActiveRate = 0.1;

// Takes one second off a clock time; false when it stood at 0:00.00 already.
bool TakeOneSecond(std::uint32_t& hours, std::uint32_t& minutes, std::uint32_t& seconds) {
    // Borrows across the fields: hours 1, minutes 0, seconds 0 becomes 0, 59, 59, and minutes 1,
    // seconds 0 becomes 0, 59.
    if (seconds > 0) {
        --seconds;
    } else if (minutes > 0) {
        --minutes;
        seconds = 59;
    } else if (hours > 0) {
        --hours;
        minutes = 59;
        seconds = 59;
    } else {
        return false;
    }
    return true;
}

CQVRBoardProtocol* ProtocolOfRow(const StringGrid& grid, int row) {
    // The cell's ref is used as a raw protocol pointer; ReleaseBoardInterface sets it to null, so
    // callers check it.
    return static_cast<CQVRBoardProtocol*>(grid.Cell(kProtocolCol, row).ref);
}

}  // namespace

MainWindow::MainWindow(UserInterface& ui, platform::MainThreadDispatcher& dispatcher, std::filesystem::path logDir)
    : ui_(ui), dispatcher_(dispatcher), protocolLog_(std::make_unique<ProtocolLogFile>(logDir)) {
    EventLockGuard lock(QVRProjects::EventLock());
    state_.boardInterface = std::make_unique<QVRProjects::CQVRBoardInterface>();
    state_.portEnumerator = std::make_unique<TScanComs>();
    // The parts exist before the tree, whose first change already reaches them.
    log_ = std::make_unique<EventLog>(state_, *this, *protocolLog_);
    records_ = std::make_unique<BoardRecords>(state_, *this);
    server_ =
        std::make_unique<ServerConnection>(state_, *this, ui_, dispatcher_, (logDir / "zuva_client_log.txt").string());
    connectPage_ = std::make_unique<ConnectPage>(state_, *this);
    debugPage_ = std::make_unique<DebugPage>(state_, ui_);

    state_.root = std::make_unique<TAE_Root>();
    // The handler is added before BuildClientObject, so creating "MERK" and setting its uid
    // already pass through OnTreeEvent to the server connection.
    state_.root->AddHandler(&TAE_BoundMethod<MainWindow, &MainWindow::OnTreeEvent>, this);
    BuildClientObject();
}

void MainWindow::BuildClientObject() {
    state_.clientObject = state_.root->FindObject("MERK", true);
    state_.boardsCollection = state_.clientObject->FindCollection("[boards]", true);
    state_.connectionsCollection = state_.clientObject->FindCollection("[connections]", true);
    state_.gucsCollection = state_.clientObject->FindCollection("[gucs]", true);
    if (TAE_KeyValue* uid = state_.clientObject->FindValue("uid", false)) {
        state_.uid = uid->value;
        return;
    }
    // A fresh tree every start: the server sees a new client each time. A
    // rebuilt "MERK" keeps the uid of this run.
    if (state_.uid.empty()) state_.uid = state_.root->NewUniqueName("_") + "_";
    state_.clientObject->SetValue("uid", state_.uid);
}

void MainWindow::OnTreeEvent(TAE_Event& event) {
    // A server statement may delete "MERK" itself, and its collections with it:
    // nothing may keep pointing there, and the program needs them back.
    const bool clientObjectGoes =
        event.deleted && event.object != nullptr && event.object == state_.clientObject && !event.value && !event.key;
    // The server connection sees the deletion before the pointers are cleared.
    server_->OnTreeEvent(event);
    if (!clientObjectGoes) return;
    state_.clientObject = nullptr;
    state_.boardsCollection = state_.connectionsCollection = state_.gucsCollection = nullptr;
    // The rebuild is posted, not done inside the tree's own event. It runs only if the root still
    // exists and nothing rebuilt the object meanwhile. It is keyed by this, so the destructor's
    // Cancel drops it.
    dispatcher_.Post(
        [this] {
            EventLockGuard lock(QVRProjects::EventLock());
            if (state_.root && !state_.clientObject) BuildClientObject();
        },
        this);
}

MainWindow::~MainWindow() {
    // The client calls back into the window from its thread; it goes first,
    // and is joined outside the lock.
    std::unique_ptr<TAEOS_Client> client;
    {
        EventLockGuard lock(QVRProjects::EventLock());
        // Moved out under the lock so no one else reaches the client through the state; while it
        // is destroyed, its callbacks can still take the lock.
        client = std::move(state_.client);
    }
    client.reset();
    dispatcher_.Cancel(this);

    connectPage_->WaitForRetiredPorts();
    ReleaseBoardInterface();
    // A port worker may have posted to this window until it was joined.
    dispatcher_.Cancel(this);

    EventLockGuard lock(QVRProjects::EventLock());
    // The grid refs are cleared before the enumerator, log and tree are released, so no cell keeps
    // a pointer into them.
    for (int row = 1; row < state_.portGrid.RowCount(); ++row)
        if (GridCell* cell = state_.portGrid.Edit(kPortCol, row)) cell->ref = nullptr;
    state_.portEnumerator.reset();
    log_.reset();
    state_.clientObject = nullptr;
    state_.boardsCollection = state_.connectionsCollection = state_.gucsCollection = nullptr;
    for (int row = 1; row < state_.overviewGrid.RowCount(); ++row)
        if (GridCell* cell = state_.overviewGrid.Edit(0, row)) cell->ref = nullptr;
    state_.root.reset();
}

void MainWindow::ReleaseBoardInterface() {
    // Only this thread changes the protocol list, so it may be read unlocked.
    if (!state_.boardInterface) return;
    for (CQVRBoardProtocol* protocol : state_.boardInterface->protocols) protocol->EndWorker();
    // No worker is left: the boards announce their removal on this thread.
    EventLockGuard lock(QVRProjects::EventLock());
    state_.boardInterface.reset();
    // After the reset the protocol column would point at freed protocols; Tick and StopAll skip
    // rows whose pointer is null.
    for (int row = 1; row < state_.portGrid.RowCount(); ++row)
        if (GridCell* cell = state_.portGrid.Edit(kProtocolCol, row)) cell->ref = nullptr;
}

template <class Body>
void MainWindow::Guarded(Body&& body) {
    try {
        body();
    } catch (const std::exception& error) {
        ShowError(error);
    }
}

void MainWindow::ShowError(const std::exception& error) {
    // The text is copied because the posted task runs after the exception is gone; the task is
    // keyed by this, so Cancel drops it.
    std::string text = error.what();
    if (dispatcher_.IsMainThread())
        ui_.ShowMessage(text);
    else
        dispatcher_.Post([this, text] { ui_.ShowMessage(text); }, this);
}

void MainWindow::Start() {
    Guarded([this] {
        EventLockGuard lock(QVRProjects::EventLock());
        state_.caption = std::string(kProgramTitle) + " ";
        AppendMemoLine(std::string(kProgramTitle) + " " + " running at " + SafeComputerName() + " (" + SafeUserName() +
                       ")");
        state_.activePage = Page::ConnectBoards;
        state_.debugTabVisible = false;
        connectPage_->FillPortGrid();
        TAE_Object* merk = state_.root->FindObject("MERK", true);
        // A stored value replaces the default only when it is not empty.
        if (std::string address = merk->GetValue("client_ip"); !address.empty()) state_.serverAddress = address;
        if (std::string port = merk->GetValue("client_port"); !port.empty()) state_.serverPort = port;
    });
}

void MainWindow::RequestClose() {
    Guarded([this] {
        {
            EventLockGuard lock(QVRProjects::EventLock());
            // Checked before asking, so a request while closing asks nothing. It is checked again
            // after the answer, because the lock was released while the user was asked.
            if (state_.closing) return;
        }
        if (!ui_.AskYesNo(kCloseTitle, kCloseQuestion)) return;
        EventLockGuard lock(QVRProjects::EventLock());
        if (state_.closing) return;
        state_.closing = 1;
        StopAll();
        // The shorter interval makes Tick poll StopPorts more often until the ports report
        // stopped.
        state_.timerIntervalMs = kClosingTimerIntervalMs;
    });
}

void MainWindow::Tick() {
    Guarded([this] {
        EventLockGuard lock(QVRProjects::EventLock());
        if (state_.closing) {
            // While ports are still stopping, this tick ends here and the next one tries again.
            if (!state_.boardInterface->StopPorts()) return;
            state_.timerRunning = false;
            ui_.Quit();
        }
        // tickCount paces the slower work: every 5th tick reopens ports and measures rates, every
        // 10th publishes packet counts, every 20th updates remote rates.
        ++state_.tickCount;
        for (int row = 1; row < state_.portGrid.RowCount(); ++row)
            if (CQVRBoardProtocol* protocol = ProtocolOfRow(state_.portGrid, row)) TickPort(row, *protocol);
        if (state_.tickCount % 20 == 0) records_->UpdateRemoteRates();
    });
}

void MainWindow::TickPort(int row, CQVRBoardProtocol& protocol) {
    const bool fifthTick = state_.tickCount % 5 == 0;
    // Only a checked port whose protocol has failed is reopened, with the port name taken from the
    // grid.
    if (fifthTick && state_.portGrid.Cell(kPortCol, row).checked && protocol.HasFailed())
        protocol.Open(state_.portGrid.Text(kPortCol, row));

    int active = 0;
    int count = 0;
    for (CQVRBoard* board : protocol) {
        ++count;
        // Clocks count down on every tick; rates are measured only on the fifth.
        CountClocksDown(*board);
        if (!fifthTick) continue;
        const platform::Tick now = platform::TickCount();
        const platform::Tick elapsed = now - board->rateTick;
        // Packets since the last measurement per second: 3 packets over an elapsed 5000 gives 3 ×
        // 1000 / 5000 = 0.6. An elapsed of zero gives 0 instead of dividing by zero.
        const double rate = elapsed > 0 ? (board->packets - board->rateBase) * 1000.0 / elapsed : 0.0;
        board->rateTick = now;
        board->rateBase = board->packets;
        if (rate >= kActiveRate) ++active;
        records_->SetPacketRate(board, rate);
        if (state_.tickCount % 10 == 0) records_->PublishPacketCount(board);
    }

    const std::string activeText = std::to_string(active);
    // The cell is rewritten only when the text changes and the port has boards. It turns red when
    // any board is silent, so 2 active of 3 shows a red 2.
    if (count > 0 && fifthTick && state_.portGrid.Text(kActiveCol, row) != activeText) {
        GridCell* cell = state_.portGrid.Edit(kActiveCol, row);
        cell->fontColour = active == count ? Colour::Black : Colour::Red;
        cell->text = activeText;
    }
}

void MainWindow::CountClocksDown(CQVRBoard& board) {
    const std::uint32_t status = board.clockStatus;
    // Only a board with clockCountdown equal to 1 and a clock is counted down here.
    if (board.clockCountdown != 1 || (status & kNoClock)) return;
    // The second clock needs the first-side bit clear and the first clock needs it set, so at most
    // one clock moves per tick. A clock already at zero is not published.
    if ((status & kClockRunning) && !(status & kFirstSide) && (status & kSecondTimeRuns) &&
        TakeOneSecond(board.clock2Hours, board.clock2Minutes, board.clock2Seconds))
        records_->PublishClock2(&board);
    if ((status & kClockRunning) && (status & kFirstSide) && (status & kFirstTimeRuns) &&
        TakeOneSecond(board.clock1Hours, board.clock1Minutes, board.clock1Seconds))
        records_->PublishClock1(&board);
}

void MainWindow::OnBoardEvent(CQVR_Event_Data* event) {
    // A null event is dropped before any lock is taken.
    if (!event) return;
    Guarded([this, event] {
        EventLockGuard lock(QVRProjects::EventLock());
        DispatchBoardEvent(*event);
    });
}

void MainWindow::DispatchBoardEvent(CQVR_Event_Data& event) {
    CQVRBoard* board = event.board;
    // Packet and status lines are logged only above the ClientServer log level.
    const bool verbose = state_.logLevel > LogLevel::ClientServer;
    switch (event.code) {
    case EventCode::BoardFound:
        records_->RegisterBoard(&event);
        break;
    case EventCode::SecondTime:
        if (board) records_->PublishClock2(board);
        break;
    case EventCode::FirstTime:
        if (board) records_->PublishClock1(board);
        break;
    case EventCode::ClockStatus:
        if (board) {
            records_->PublishClock2(board);
            records_->PublishClock1(board);
        }
        break;
    case EventCode::PositionUpdate:
        if (board) records_->PublishPositions(board);
        break;
    case EventCode::BoardError:
        log_->Log(true, "[BOARDS] " + std::string(event.Text()));
        if (board) records_->PublishErrors(board);
        log_->OnBoardError(event);
        break;
    case EventCode::BoardRemoved:
        if (board) records_->BoardRemoved(board);
        break;
    case EventCode::PacketReceived:
        if (verbose) log_->Log(false, "[BOARDS] " + std::string(event.Text()));
        break;
    case kNodeReport:
        connectPage_->ShowNodeReport(event);
        break;
    case EventCode::RawReceived:
    case EventCode::RawWritten:
        log_->OnTraffic(event);
        break;
    default:
        // Codes from StatusLine upward without a case of their own are logged only in verbose
        // mode; any other code is ignored.
        if (event.code >= EventCode::StatusLine && verbose) log_->Log(false, "[BOARDS] " + std::string(event.Text()));
        break;
    }
}

void MainWindow::OpenBoardView(int row) {
    Guarded([this, row] {
        EventLockGuard lock(QVRProjects::EventLock());
        TAE_Object* object = records_->RowObject(row);
        if (!object) return;
        // Slot 5 of the object's ptrTags holds its open view, so a second open shows that view
        // again.
        if (auto* open = static_cast<BoardViewWindow*>(object->ptrTags[5])) {
            open->Show();
            return;
        }
        std::unique_ptr<BoardDisplay> display = ui_.CreateBoardDisplay();
        if (!display) return;  // nothing to show it on
        auto view = std::make_unique<BoardView>(std::move(display));
        view->Show();
        // Stored as BoardViewWindow*, the same pointer ForgetBoardObject compares against; the
        // vector owns the view.
        object->ptrTags[5] = static_cast<BoardViewWindow*>(view.get());
        view->SetBoardObject(object);
        boardViews_.push_back(std::move(view));
    });
}

void MainWindow::StopAll() {
    EventLockGuard lock(QVRProjects::EventLock());
    state_.loggingStopped = 1;
    if (state_.disconnectEnabled) server_->Disconnect();
    // Only checked rows are touched. Each is unchecked, which also keeps Tick from reopening it. A
    // row with a protocol has its rates reset and its protocol stopped.
    for (int row = 1; row < state_.portGrid.RowCount(); ++row) {
        if (!state_.portGrid.Cell(kPortCol, row).checked) continue;
        state_.portGrid.Edit(kPortCol, row)->checked = false;
        if (CQVRBoardProtocol* protocol = ProtocolOfRow(state_.portGrid, row)) {
            connectPage_->ResetPortRates(protocol);
            protocol->Stop();
        }
    }
}

// The log goes before the tree and the parts; whatever reports after that is lost.
void MainWindow::Log(bool isError, std::string_view text) {
    if (log_) log_->Log(isError, text);
}

void MainWindow::AppendMemoLine(std::string_view text) {
    if (log_) log_->AppendMemoLine(text);
}

QVRProjects::CQVR_EventHandler MainWindow::BoardEventHandler() {
    // The handler captures this; the destructor ends the protocol workers and the board interface
    // before the window goes.
    return [this](CQVR_Event_Data* event) { OnBoardEvent(event); };
}

void MainWindow::ExecuteBoardCommand(TAE_Object* object, CQVRBoard* board, std::string_view word) {
    server_->ExecuteBoardCommand(object, board, word);
}

void MainWindow::UpdateOverviewRow(TAE_Event& event) { records_->UpdateOverviewRow(event); }

void MainWindow::SetPacketRate(CQVRBoard* board, double rate) { records_->SetPacketRate(board, rate); }

void MainWindow::ForgetBoardObject(TAE_Object* object) {
    if (!object) return;
    // The open view forgets the object and the slot is cleared before the records forget it, so no
    // view keeps a pointer to it.
    if (void* open = object->ptrTags[5]) {
        for (auto& view : boardViews_)
            if (static_cast<BoardViewWindow*>(view.get()) == open) view->ForgetBoardObject();
        object->ptrTags[5] = nullptr;
    }
    records_->ForgetBoardObject(object);
}

void MainWindow::ResetPortRates(CQVRBoardProtocol* protocol) { connectPage_->ResetPortRates(protocol); }

}  // namespace app
