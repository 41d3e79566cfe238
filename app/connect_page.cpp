/*
 * Keeps the port grid, where each row's port cell refers to its port and its cabling cell refers
 * to the protocol made for it once the box is first ticked. Ticking opens that protocol and
 * unticking stops it. A cabling change detaches the protocol from the row and retires it: the
 * protocol is removed from the board interface, stopped, and queued for a background thread. That
 * thread ends its worker and deletes it under the event lock, and WaitForRetiredPorts and the
 * destructor wait for that thread. It also writes the wireless node reports into their grid.
 */
#include "app/connect_page.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <exception>

#include "boards/event_lock.h"

namespace app {
namespace {

using QVRProjects::CQVRBoard;
using QVRProjects::CQVRBoardProtocol;

// The cell texts are compared with these strings, so they must match the drop-down items exactly.
const char* const kBus = "Serial Bus";
const char* const kAutoCount = "auto";
// Buses are offered up to this many boards.
constexpr int kMostBoardsOffered = 12;

bool ContainsUsb(const std::string& text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper.find("USB") != std::string::npos;
}

// "auto" (or anything that is no number) lets the protocol take every board that answers.
int32_t ExpectedBoards(const std::string& count) {
    int32_t value = 0;
    const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), value);
    // "12" gives 12, while "auto", "12x" and "-3" all give 0.
    if (error != std::errc() || end != count.data() + count.size() || value < 0) return 0;
    return value;
}

// Read as signed, so a 0xFF byte shows as "-1".
std::string SignedByte(char byte) { return std::to_string(static_cast<int>(static_cast<signed char>(byte))); }

}  // namespace

ConnectPage::ConnectPage(WindowState& state, WindowServices& services) : state_(state), services_(services) {
    const char* const headers[] = {"Port", "Cabling type", "#Connected", "#Active"};
    // Row 0 holds the headers, and port rows start at row 1.
    for (int col = 0; col < 4; ++col) Grid().SetText(col, 0, headers[col]);
}

ConnectPage::~ConnectPage() {
    {
        std::lock_guard lock(retireLock_);
        // The retirer returns only once its queue is empty, so protocols still queued are ended
        // before the join.
        retireStop_ = true;
    }
    retireWake_.notify_all();
    if (retirer_.joinable()) retirer_.join();
}

bool ConnectPage::IsPortRow(int row) const { return row >= 1 && row < Grid().RowCount(); }

CQVRBoardProtocol* ConnectPage::ProtocolOf(int row) const {
    // The ref stays null until a tick creates the row's protocol, and it is set back to null when
    // the cabling changes.
    return IsPortRow(row) ? static_cast<CQVRBoardProtocol*>(Grid().Cell(kCablingCol, row).ref) : nullptr;
}

void ConnectPage::FillPortGrid() {
    Grid().SetRowCount(1);
    if (!state_.portEnumerator) return;
    try {
        state_.portEnumerator->Fill();
    } catch (const std::exception& error) {
        services_.Log(true, error.what());
        return;
    }
    // A failed Fill has already returned above, leaving only the header row.
    for (std::size_t i = 0; i < state_.portEnumerator->Count(); ++i) AddPortRow(state_.portEnumerator->At(i));
}

int ConnectPage::AddPortByName(std::string_view name) {
    if (!state_.portEnumerator) return -1;
    // Adding first would keep the list from ever being filled from the system.
    if (state_.portEnumerator->Count() == 0) {
        try {
            state_.portEnumerator->Fill();
        } catch (const std::exception& error) {
            services_.Log(true, error.what());
        }
    }
    TSerialPortInfo* port = state_.portEnumerator->AddPort(name);
    if (!port) {
        services_.Log(true, "not a port name: " + std::string(name));
        return -1;
    }
    // If the enumerator hands back a port that a row already shows, that row is returned and no
    // duplicate is added.
    for (int row = 1; row < Grid().RowCount(); ++row)
        if (Grid().Cell(kPortCol, row).ref == port) return row;
    AddPortRow(port);
    return Grid().RowCount() - 1;
}

void ConnectPage::AddPortRow(TSerialPortInfo* port) {
    const int row = Grid().RowCount();
    Grid().SetRowCount(row + 1);
    port->displayText = port->isUsb ? port->name + " USB" : port->name;
    GridCell* cell = Grid().Edit(kPortCol, row);
    cell->text = port->displayText;
    cell->ref = port;
    cell->hasCheckBox = true;
    cell->checked = false;
    // The check runs on the display text, so a port with the isUsb flag and a name such as
    // "ttyUSB0" both count as USB, get "USB" cabling and a count of 1; the others get "Serial Bus"
    // and "auto".
    const bool usb = ContainsUsb(port->displayText);
    Grid().SetText(kConnectedCol, row, usb ? "1" : kAutoCount);
    Grid().SetText(kCablingCol, row, usb ? "USB" : kBus);
    Grid().SetText(kActiveCol, row, "0");
}

bool ConnectPage::CanEditPortCell(CellIndex cell) const {
    const int row = cell.row;
    if (!IsPortRow(row)) return false;
    // The cabling and the count can only change while the port's box is unticked, and the count
    // only for the bus cabling.
    const bool unticked = !Grid().Cell(kPortCol, row).checked;
    switch (cell.column) {
    case kPortCol:
        return true;
    case kCablingCol:
        return unticked;
    case kConnectedCol:
        return unticked && Grid().Text(kCablingCol, row) == kBus;
    default:
        return false;
    }
}

CellEditor ConnectPage::PortCellEditor(CellIndex cell) const {
    const int col = cell.column;
    CellEditor editor;
    // Any other column keeps the Text editor with no items.
    if (col == kCablingCol) {
        editor.kind = CellEditor::Kind::DropDownList;
        editor.items = {kBus, "Serial", "USB", "Ambient"};
    } else if (col == kConnectedCol) {
        editor.kind = CellEditor::Kind::DropDownList;
        if (Grid().Text(kCablingCol, cell.row) == kBus) {
            editor.items.push_back(kAutoCount);
            for (int n = 1; n <= kMostBoardsOffered; ++n) editor.items.push_back(std::to_string(n));
        } else {
            editor.items = {"1"};
        }
    }
    return editor;
}

void ConnectPage::EditPortCell(CellIndex cell, const std::string& value) {
    // A running port keeps its cabling: its protocol cannot be swapped under it.
    if (!CanEditPortCell(cell)) return;
    const int row = cell.row, col = cell.column;
    Grid().SetText(col, row, value);
    if (col != kCablingCol) return;
    Grid().SetText(kConnectedCol, row, value == kBus ? kAutoCount : "1");
    if (CQVRBoardProtocol* protocol = ProtocolOf(row)) {
        ResetPortRates(protocol);
        // Clearing the ref makes the next SwitchPort create a protocol of the new cabling kind.
        Grid().Edit(kCablingCol, row)->ref = nullptr;
        Retire(protocol);
    }
}

void ConnectPage::SwitchPort(CellIndex cell, bool ticked) {
    const int row = cell.row;
    if (cell.column != kPortCol || !IsPortRow(row)) return;
    Grid().Edit(kPortCol, row)->checked = ticked;
    CQVRBoardProtocol* protocol = ProtocolOf(row);
    if (!protocol) {
        if (!state_.boardInterface) return;
        // The protocol is made from the row's cabling text; gridRow ties its reports to this row.
        protocol = state_.boardInterface->Create(Grid().Text(kCablingCol, row), services_.BoardEventHandler());
        if (!protocol) return;
        Grid().Edit(kCablingCol, row)->ref = protocol;
        protocol->gridRow = row;
    }
    const auto* port = static_cast<const TSerialPortInfo*>(Grid().Cell(kPortCol, row).ref);
    if (!port) return;
    if (!ticked) {
        ResetPortRates(protocol);
        protocol->Stop();
        return;
    }
    // "auto" passes 0, which lets the protocol take every board that answers.
    protocol->SetExpectedBoards(ExpectedBoards(Grid().Text(kConnectedCol, row)));
    if (!protocol->Open(port->name)) services_.Log(true, "cannot open " + port->name);
}

void ConnectPage::ResetPortRates(CQVRBoardProtocol* protocol) {
    if (!protocol) return;
    for (CQVRBoard* board : *protocol) services_.SetPacketRate(board, 0);
    Grid().SetText(kActiveCol, protocol->gridRow, "0");
}

void ConnectPage::Retire(CQVRBoardProtocol* protocol) {
    // Only a protocol of the board interface is ours to end.
    if (!state_.boardInterface || !state_.boardInterface->protocols.Remove(protocol, false)) return;
    // Its last reports must not write into a row that is no longer its own.
    protocol->gridRow = -1;
    protocol->Stop();
    {
        std::lock_guard lock(retireLock_);
        retired_.push_back(protocol);
        // The thread is started on the first retirement and then serves every later one.
        if (!retirer_.joinable()) retirer_ = std::thread([this] { RetireLoop(); });
    }
    retireWake_.notify_all();
}

void ConnectPage::RetireLoop() {
    std::unique_lock lock(retireLock_);
    for (;;) {
        retireWake_.wait(lock, [this] { return retireStop_ || !retired_.empty(); });
        // The loop ends only when a stop was asked for and the queue is drained.
        if (retired_.empty()) return;
        CQVRBoardProtocol* protocol = retired_.front();
        retired_.pop_front();
        // retiring_ lets WaitForRetiredPorts wait for the protocol in progress as well, not just
        // for an empty queue.
        retiring_ = true;
        // retireLock_ is released while the worker ends and the protocol is deleted, so Retire can
        // queue more in the meantime.
        lock.unlock();
        protocol->EndWorker();
        {
            // With the worker gone, the destructor only announces and deletes the boards.
            QVRProjects::EventLockGuard eventLock(QVRProjects::EventLock());
            delete protocol;
        }
        lock.lock();
        retiring_ = false;
        retireWake_.notify_all();
    }
}

void ConnectPage::WaitForRetiredPorts() {
    std::unique_lock lock(retireLock_);
    // The wait ends when the queue is empty and no protocol is being ended.
    retireWake_.wait(lock, [this] { return retired_.empty() && !retiring_; });
}

void ConnectPage::ShowNodeReport(const QVRProjects::CQVR_Event_Data& event) {
    const char* const headers[] = {"Address", "Hops", "Congestion", "Neighbours", "Average queue 0-8", "Priority"};
    for (int col = 0; col <= kPriorityCol; ++col) SetWirelessCell({0, col}, headers[col]);
    const int32_t n = std::min(event.length, QVRProjects::CQVR_Event_Data::kMaxLength);
    // Reports are clamped to kMaxLength, and those shorter than 11 bytes are ignored.
    if (n < 11) return;
    const char* t = event.text;
    // The row is the signed byte seventh from the end, plus one: node 0 goes to row 1.
    const int row = static_cast<signed char>(t[n - 7]) + 1;
    // Node -1 and below would land on the header or outside the grid.
    if (row < 1) return;
    char address[13] = {};
    // The last six bytes become twelve lowercase hex digits; the thirteenth char is the
    // terminator.
    for (int i = 0; i < 6; ++i)
        std::snprintf(address + 2 * i, 3, "%02x", static_cast<unsigned>(static_cast<unsigned char>(t[n - 6 + i])));
    SetWirelessCell({row, 0}, address);
    SetWirelessCell({row, 1}, SignedByte(t[1]));
    SetWirelessCell({row, 2}, SignedByte(t[6]));
    SetWirelessCell({row, 3}, SignedByte(t[10]));
    char queue[32];
    // The value counts eighths: a byte of 12 shows as 1.5.
    std::snprintf(queue, sizeof queue, "%g", static_cast<signed char>(t[7]) * 0.125);
    SetWirelessCell({row, 4}, queue);
    SetWirelessCell({row, kPriorityCol}, "0");
}

void ConnectPage::SetWirelessCell(CellIndex cell, std::string text) {
    StringGrid& grid = state_.wirelessGrid;
    // The grid grows so that any row or column index that is not negative can be written.
    if (cell.column >= grid.ColCount()) grid.SetColCount(cell.column + 1);
    if (cell.row >= grid.RowCount()) grid.SetRowCount(cell.row + 1);
    grid.SetText(cell.column, cell.row, std::move(text));
}

bool ConnectPage::CanEditWirelessCell(CellIndex cell) const { return cell.column == kPriorityCol; }

}  // namespace app
