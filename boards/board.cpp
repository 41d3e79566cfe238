/*
 * Keeps one board's state (a cell array of piece codes, two clock readings, a clock status and a
 * version) and turns the messages the port delivers into changes of that state. Each Apply method
 * checks the message's length and offset before reading it, stores only what it accepts, and
 * raises events through the board's handler, each carrying the board and its owner. Every position
 * change goes through RecordChange, which counts it, adds the position to the board's sequences
 * and raises a position event. Dumps number squares and map them to grid cells through
 * CellOfSquare, while field and memory updates address cells directly.
 */
#include "boards/board.h"

#include <cstring>

#include "boards/board_log.h"
#include "platform/tick.h"

namespace QVRProjects {
namespace {

// Event texts: position events carry kUpdate and every clock event carries kTime.
constexpr std::string_view kUpdate = "UPDATE";
constexpr std::string_view kTime = "BWTIME";

// Board dump lengths: header, 50 squares, check byte.
constexpr int32_t kCableDumpLength = 53, kCableOffset = 3;
// ApplyBoardDump accepts only these exact pairs of length and offset.
constexpr int32_t kBusDumpLength = 56, kBusOffset = 5;

// A clock that shows 10 in an hour nibble sends no usable times.
constexpr uint8_t kNoTimeHours = 10;
// Status bit: no clock connected.
constexpr uint32_t kNoClock = 0x20;

// Reads a packed decimal byte, with tens in bits 4-6 and units in the low nibble, ignoring bit 7:
// 0x35 gives 35, and so does 0xB5.
uint32_t Bcd(uint8_t b) { return ((b & 0x70u) >> 4) * 10 + (b & 0x0Fu); }

// True when bytes offset to offset+bytes-1 lie inside the message: length 10, offset 3 and bytes 7
// pass (3 <= 3) and read up to index 9, while offset 4 fails.
bool HasPayload(const uint8_t* msg, int32_t length, int32_t offset, int32_t bytes) {
    return msg != nullptr && offset >= 0 && length >= 0 && offset <= length - bytes;
}

}  // namespace

// The rate tick starts at construction. An address of 0 counts as unassigned, which is what
// SetBusAddress tests.
CQVRBoard::CQVRBoard(uint32_t address, CQVR_EventHandler onEvent)
    : TPosSequences(this), events(std::move(onEvent)), rateTick(platform::TickCount()), busAddress(address) {}

// Squares run along rows of five, shifted by one column on even rows: n=0 gives cell 1, n=5 gives
// cell 10 and n=49 gives cell 98. Out-of-range squares give -1.
int CQVRBoard::CellOfSquare(int n) {
    if (n < 0 || n >= kSquares) return -1;
    const int row = n / 5;
    const int col = row % 2 == 0 ? 2 * (n % 5) + 1 : 2 * (n % 5);
    return row * 10 + col;
}

void CQVRBoard::RaiseEvent(int32_t code, std::string_view text) { events.Raise(code, this, owner, text); }

// Two 7-bit bytes form the address: msg[3]=1 and msg[4]=2 give 130. Returns true only when the
// board had no address before, but the address is overwritten either way.
bool CQVRBoard::SetBusAddress(const uint8_t* msg, int32_t length) {
    if (msg == nullptr || length < 5) return false;
    const bool first = busAddress == 0;
    busAddress = (msg[3] & 0x7Fu) * 128 + (msg[4] & 0x7Fu);
    return first;
}

bool CQVRBoard::ApplyVersion(const uint8_t* msg, int32_t length, int32_t offset) {
    // Accepted only while the stored major version is 0, so later version messages are ignored
    // once a nonzero major version has been stored.
    if (length < 5 || !HasPayload(msg, length, offset, 2) || versionMajor != 0) return false;
    versionMajor = msg[offset] & 0x7Fu;
    versionMinor = msg[offset + 1] & 0x7Fu;
    RaiseEvent(EventCode::Version, "VERSION");
    return true;
}

bool CQVRBoard::StoreTime(uint8_t hourByte, uint8_t minuteByte, uint8_t secondByte, uint32_t& flags, uint32_t& hours,
                          uint32_t& minutes, uint32_t& seconds) {
    // The flags are the hour byte's bits from 3 up, and the hour is its low nibble, so bit 3 feeds
    // both.
    const uint32_t newFlags = hourByte >> 3, newHours = hourByte & 0x0Fu;
    const uint32_t newMinutes = Bcd(minuteByte), newSeconds = Bcd(secondByte);
    // Example: 0:19:45 followed by 0:19:44 counts as a change, while 1:05:30 followed by 1:05:29
    // does not.
    bool changed = newFlags != flags || newHours != hours || newMinutes != minutes;
    // Seconds only matter in the last twenty minutes of a clock.
    if (newSeconds != seconds && newMinutes < 20 && newHours < 1) changed = true;
    // All four values are stored even when no change is reported, so the next comparison runs
    // against the newest reading.
    flags = newFlags;
    hours = newHours;
    minutes = newMinutes;
    seconds = newSeconds;
    return changed;
}

bool CQVRBoard::ApplyClockTimes(const uint8_t* msg, int32_t length, int32_t offset) {
    if (!HasPayload(msg, length, offset, 7)) return false;
    const uint8_t* p = msg + offset;
    // An hour nibble of kNoTimeHours on either clock drops the whole message, status included.
    if ((p[0] & 0x0F) == kNoTimeHours || (p[3] & 0x0F) == kNoTimeHours) return false;
    bool raised = false;
    const uint32_t status = p[6] & 0x7Fu;
    // A status change is announced before the times, even when the no-clock bit then keeps the
    // times from being stored.
    if (status != clockStatus) {
        clockStatus = status;
        RaiseEvent(EventCode::ClockStatus, kTime);
        raised = true;
    }
    if ((status & kNoClock) != 0) return raised;
    if (StoreTime(p[0], p[1], p[2], clock1Flags, clock1Hours, clock1Minutes, clock1Seconds)) {
        RaiseEvent(EventCode::FirstTime, kTime);
        raised = true;
    }
    if (StoreTime(p[3], p[4], p[5], clock2Flags, clock2Hours, clock2Minutes, clock2Seconds)) {
        RaiseEvent(EventCode::SecondTime, kTime);
        raised = true;
    }
    return raised;
}

// Every position change passes here: the counter rises and the position is added before the event
// is raised.
void CQVRBoard::RecordChange() {
    ++updates;
    AddPosition(squares);
    RaiseEvent(EventCode::PositionUpdate, kUpdate);
}

bool CQVRBoard::ApplyBoardDump(const uint8_t* msg, int32_t length, int32_t offset) {
    // The logged record is taken from the squares as they were before this dump, and it is written
    // even when the dump is then rejected.
    CQVRBoardLog::Append(CQVRBoardLog::RecordNow(busAddress, squares));
    const bool exact =
        (length == kCableDumpLength && offset == kCableOffset) || (length == kBusDumpLength && offset == kBusOffset);
    if (msg == nullptr || !exact) return false;
    bool changed = false;
    for (int n = 0; n < kSquares; ++n) {
        // Dump bytes come in square order. Only the low nibble is the piece code, and it is placed
        // through CellOfSquare.
        const auto v = static_cast<int8_t>(msg[offset + n] & 0x0F);
        int8_t& square = squares[CellOfSquare(n)];
        if (square != v) {
            square = v;
            changed = true;
        }
    }
    if (changed) RecordChange();
    return changed;
}

bool CQVRBoard::ApplyFieldUpdate(const uint8_t* msg, int32_t length, int32_t offset) {
    if (!HasPayload(msg, length, offset, 2)) return false;
    // A field update names a cell directly, not a square: byte 0x21 names cell 33. An out-of-range
    // cell or an unchanged value returns false with no event.
    const int cell = msg[offset] & 0x7F;
    const auto v = static_cast<int8_t>(msg[offset + 1] & 0x0F);
    if (cell >= kCells || squares[cell] == v) return false;
    squares[cell] = v;
    RecordChange();
    return true;
}

void CQVRBoard::SetStartPosition() {
    std::memset(squares, 0, sizeof squares);
    // Black men on squares 1-20 (rows 0-3), white men on squares 31-50 (rows 6-9).
    for (int n = 0; n < 20; ++n) squares[CellOfSquare(n)] = PieceCode::BlackMan;
    for (int n = 30; n < kSquares; ++n) squares[CellOfSquare(n)] = PieceCode::WhiteMan;
}

bool CQVRBoard::ApplyMemoryDump(const uint8_t* msg, int32_t length, int32_t offset) {
    // Cleared first, so the request counts as answered even when the message is rejected.
    memoryRequested = 0;
    if (msg == nullptr || offset < 0) return false;
    // The last byte of the message is its check byte, not an entry.
    const int32_t end = length - 1;
    bool changed = false;
    int32_t i = offset;
    while (i < end) {
        const int c = msg[i] & 0x7F;
        // Square entry: the piece code is in the low nibble and a cell byte follows, so 0x45 0x21
        // puts code 5 on cell 33. Each entry raises its own position event, even when the cell
        // already held that code.
        if (c >= 0x40 && c <= 0x5F) {
            // An entry cut short by the check byte ends the parse instead of reading past it.
            if (i + 1 >= end) break;
            const int cell = msg[i + 1] & 0x7F;
            i += 2;
            if (cell >= kCells) continue;
            squares[cell] = static_cast<int8_t>(c & 0x0F);
            RecordChange();
            changed = true;
        } else if ((c >= 0x60 && c <= 0x69) || (c >= 0x70 && c <= 0x79)) {
            if (i + 2 >= end) break;
            // Clock entries set hours, minutes and seconds without touching the flags, and raise
            // their event without comparing old and new values.
            const bool first = c < 0x70;
            (first ? clock1Hours : clock2Hours) = c & 0x0Fu;
            (first ? clock1Minutes : clock2Minutes) = Bcd(msg[i + 1]);
            (first ? clock1Seconds : clock2Seconds) = Bcd(msg[i + 2]);
            i += 3;
            RaiseEvent(first ? EventCode::FirstTime : EventCode::SecondTime, kTime);
            changed = true;
        } else if (c == 0x6A || c == 0x6D) {
            ++i;
            std::memset(squares, 0, sizeof squares);
            RecordChange();
            changed = true;
        } else if (c == 0x6F) {
            ++i;
            SetStartPosition();
            RecordChange();
            changed = true;
        } else {
            // Unknown bytes are skipped one at a time, so parsing resynchronises on the next
            // recognised entry.
            ++i;
        }
    }
    return changed;
}

}  // namespace QVRProjects
