/*
 * Drives a bus of e-boards as a state machine. It sends a reset byte and a start-discovery
 * broadcast, runs discovery rounds that address each answering board, then repeats cycles of one
 * full pass (moves, board dump and clock request per board) followed by fifteen moves-only passes.
 * Each step sends at most one request and returns. A reply (HandleMessage), a reply time-out
 * (OnReplyTimeout) or the end of a write pause (OnDelayDone) then calls RunPoll to go on. Progress
 * inside a pass lives in each board's busState, and busCommand keeps the last command sent to a
 * board so that a failed moves request is repeated.
 */
#include "boards/multi_board_protocol.h"

#include "serial/serial_io.h"

namespace QVRProjects {
namespace {

// Host commands.
constexpr uint8_t kBusReset = 0x4A;
constexpr uint8_t kClockRequest = 0x81;
constexpr uint8_t kDumpRequest = 0x82;
constexpr uint8_t kMovesRequest = 0x83;
constexpr uint8_t kMovesRepeat = 0x84;
constexpr uint8_t kWriteTag = 0x85;
constexpr uint8_t kFromStart = 0x86;
constexpr uint8_t kDiscover = 0x87;
constexpr uint8_t kStartDiscovery = 0x89;
constexpr uint8_t kAddressBoard = 0x8A;

// Board message ids.
constexpr uint8_t kClockTimes = 4;
constexpr uint8_t kStoredMoves = 5;
constexpr uint8_t kStoredMovesAgain = 6;
constexpr uint8_t kAcknowledge = 7;
constexpr uint8_t kBoardDump = 10;

// Offset of the payload in a board message: the id byte, two length bytes and two address bytes
// come first (see CheckMessage).
constexpr int32_t kPayload = 5;

// Poll states of the protocol.
constexpr int32_t kStateReset = 0;
constexpr int32_t kStateDiscover = 100;
constexpr int32_t kStateDiscoverWait = 101;
constexpr int32_t kStateStartCycle = 200;
constexpr int32_t kStateMovesPass = 300;
// The states from kStateMovesPass to kStateLastMovesPass, both included, count fifteen moves-only
// passes (300 to 314).
constexpr int32_t kStateLastMovesPass = 314;
constexpr int32_t kStateFullPass = 400;

// Per-board states.
constexpr uint32_t kBoardNew = 100;
constexpr uint32_t kBoardAddressed = 102;
// kBoardMovesDue is never tested itself: in a moves pass any board not in kBoardMovesAsked is
// still due.
constexpr uint32_t kBoardMovesDue = 300;
constexpr uint32_t kBoardMovesAsked = 301;
constexpr uint32_t kBoardPassDue = 400;
constexpr uint32_t kBoardMovesDone = 401;
constexpr uint32_t kBoardDumpDone = 402;
constexpr uint32_t kBoardClockDone = 403;

// Reads the command byte that SendToBoard last stored in the board, so it tells whether the latest
// request to that board was a moves request or a repeat.
bool AskedForMoves(const CQVRBoard* board) {
    return board->busCommand[0] == kMovesRequest || board->busCommand[0] == kMovesRepeat;
}

}  // namespace

CQVRMultiBoardProtocol::CQVRMultiBoardProtocol(CQVR_EventHandler onEvent)
    : CQVRBoardProtocol("serialbus", std::move(onEvent)) {}

// Splits the address into two 7-bit bytes and checksums the first three. Command 0x8A to address
// 300 gives 0x8A, 2, 44 and (138+2+44)&0x7F = 56. Address bits above the fourteenth are dropped.
void CQVRMultiBoardProtocol::BuildCommand(uint8_t out[4], uint8_t command, uint32_t address) {
    out[0] = command;
    out[1] = static_cast<uint8_t>((address >> 7) & 0x7F);
    out[2] = static_cast<uint8_t>(address & 0x7F);
    out[3] = static_cast<uint8_t>((out[0] + out[1] + out[2]) & 0x7F);
}

// Computes (1000 - 75·boards) / (3·boards), truncated and never below 100. Two boards give 850/6 =
// 141; three give 86, so 100; zero or fewer boards give 100.
int32_t CQVRMultiBoardProtocol::PreWaitFor(int32_t boards) {
    if (boards <= 0) return 100;
    const double wait = (1000.0 - 75.0 * boards) / (3.0 * boards);
    const auto truncated = static_cast<int32_t>(wait);
    return truncated < 100 ? 100 : truncated;
}

// Builds the command into the board's own busCommand, not a local buffer; that stored copy is what
// AskedForMoves reads after an error or time-out.
void CQVRMultiBoardProtocol::SendToBoard(CQVRBoard* board, uint8_t command, int32_t wait, int32_t afterWrite,
                                         int32_t replyLength, bool allowDuplicate) {
    BuildCommand(board->busCommand, command, board->busAddress);
    Send(wait, board->busCommand, 4, afterWrite, replyLength, allowDuplicate);
}

// Uses address 0, which CheckMessage never accepts from a board, and a reply length of 0.
void CQVRMultiBoardProtocol::SendBroadcast(uint8_t command, int32_t wait, int32_t afterWrite) {
    uint8_t bytes[4];
    BuildCommand(bytes, command, 0);
    Send(wait, bytes, 4, afterWrite, 0, true);
}

// Checks, in order: a length above 5; the high bit on the id byte; bytes 1-2 as the length in two
// 7-bit halves (a 6-byte message has 0, 6); a non-zero address in bytes 3-4; no high bit on the
// bytes between; and the low 7 bits of the sum of all bytes but the last against the last byte.
// Returns the first failure's text, or null when all pass.
const char* CQVRMultiBoardProtocol::CheckMessage(const uint8_t* msg, int32_t length) const {
    if (length <= 5) return "ERROR: message length to short";
    if (!(msg[0] & 0x80)) return "ERROR: message bit not set";
    if (msg[1] * 128 + msg[2] != length) return "ERROR: length not match";
    if (msg[3] * 128 + msg[4] == 0) return "ERROR: address not correct";
    for (int32_t i = 1; i <= length - 2; ++i)
        if (msg[i] & 0x80) return "ERROR: unexpected message bit";
    uint32_t sum = 0;
    for (int32_t i = 0; i < length - 1; ++i) sum += msg[i];
    if ((sum & 0x7F) != (msg[length - 1] & 0x7Fu)) return "ERROR: checksum error";
    return nullptr;
}

void CQVRMultiBoardProtocol::HandleMessage(const uint8_t* msg, int32_t length) {
    const char* error = CheckMessage(msg, length);
    // The sender is known only once the length covers the address bytes.
    const uint32_t address = length > 4 ? (msg[3] & 0x7Fu) * 128 + (msg[4] & 0x7Fu) : 0;
    // Address 0 leaves the sender unknown, so the error is then counted only protocol-wide.
    CQVRBoard* board = address != 0 ? BoardAt(address) : nullptr;
    if (error) {
        RaiseCheckError(error);
        ++badMessages;
        if (board) {
            // Sets memoryRequested after a failed reply to a moves request, so the next request to
            // this board is kMovesRepeat instead of kMovesRequest.
            if (AskedForMoves(board)) board->memoryRequested = 1;
            ++board->errors;
            board->RaiseEvent(EventCode::BoardError, "BOARD MESSAGE KO");
        }
        // Returns without rx_.Handled() or RunPoll, so the poll does not advance from this path.
        return;
    }
    ++acceptedMessages;
    // Adds a valid sender that is not yet known and puts it in kBoardNew, the state StepDiscovery
    // looks for when it addresses boards.
    if (!board) {
        board = AddBoard(address);
        boardCount = Count();
        board->busState = kBoardNew;
        RaiseProtocolEvent(EventCode::NewBoardFound, "NEW BOARD FOUND");
        board->RaiseEvent(EventCode::BoardFound, "");
    }
    ++board->packets;
    board->RaiseEvent(EventCode::PacketReceived, "packet received");
    // The id is the first byte without its high bit; each Apply call reads from offset kPayload
    // on.
    switch (msg[0] & 0x7F) {
    case kClockTimes:
        board->ApplyClockTimes(msg, length, kPayload);
        break;
    case kStoredMoves:
    case kStoredMovesAgain:
        board->ApplyMemoryDump(msg, length, kPayload);
        break;
    case kAcknowledge:
        break;
    case kBoardDump:
        board->ApplyBoardDump(msg, length, kPayload);
        break;
    default:
        board->RaiseEvent(EventCode::BoardError, "Unknown command received from board");
        break;
    }
    // The poll then runs on, since a reply is what wakes a step that returned false after sending.
    rx_.Handled();
    RunPoll();
}

// Charges the time-out to the addressed board like a bad reply and marks a moves request for
// repetition. The board's busState already names its next request, so RunPoll moves on past it.
void CQVRMultiBoardProtocol::OnReplyTimeout(CQVRBoard* board) {
    RaiseProtocolEvent(EventCode::StatusLine, "timeout occured");
    if (board) {
        ++board->errors;
        ++board->timeouts;
        if (AskedForMoves(board)) board->memoryRequested = 1;
        board->RaiseEvent(EventCode::BoardError, "TIMEOUT");
    }
    RunPoll();
}

void CQVRMultiBoardProtocol::OnDelayDone(bool broadcastPause) {
    if (broadcastPause) {
        // Once polling has begun it moves on with its own replies; a second
        // request in flight would mix up whose reply is whose.
        if (pollState >= kStateStartCycle) return;
        // Boards already addressed do not answer a broadcast; when none
        // answers, the end of its pause is the only trigger left.
        if (pollState == kStateDiscoverWait) pollState = kStateDiscover;
    }
    RunPoll();
}

// A step that only changes state returns true and the loop runs the next at once; a step that
// sends returns false and waits.
void CQVRMultiBoardProtocol::RunPoll() {
    while (PollStep()) {}
}

// Always returns the earliest board in collection order, so inside a pass the boards are served in
// that order.
CQVRBoard* CQVRMultiBoardProtocol::FirstInState(uint32_t busState) const {
    for (CQVRBoard* board : *this)
        if (board->busState == busState) return board;
    return nullptr;
}

void CQVRMultiBoardProtocol::SetAllStates(uint32_t busState) {
    for (CQVRBoard* board : *this) board->busState = busState;
}

void CQVRMultiBoardProtocol::RemoveBoards() {
    RemoveAllBoards();
    // Kept equal to the collection: a stale count would send the discovery
    // step and the cycle start back and forth without end.
    boardCount = 0;
}

// A state that matches no branch, such as the initial -1, does nothing and returns false.
bool CQVRMultiBoardProtocol::PollStep() {
    if (pollState == kStateReset) {
        pollState = kStateDiscover;
        RemoveBoards();
        lastBoardCount = 0;
        const uint8_t reset = kBusReset;
        // Sends the single reset byte with no address or checksum, ahead of the start-discovery
        // broadcast.
        Send(0, &reset, 1, 0, 0, true);
        SendBroadcast(kStartDiscovery, 80, -3000);
        return true;
    }
    if (pollState == kStateDiscover) return StepDiscovery();
    // Reached when a reply arrives during the discovery pause: the state goes back to discovery
    // without sending, and the end of the pause then runs StepDiscovery.
    if (pollState == kStateDiscoverWait) {
        pollState = kStateDiscover;
        return false;
    }
    if (pollState == kStateStartCycle) {
        if (Empty()) {
            pollState = kStateDiscover;
            return true;
        }
        // preWait is set from boardCount only here, once per discovery.
        preWait = PreWaitFor(boardCount);
        SetAllStates(kBoardPassDue);
        pollState = kStateFullPass;
        return true;
    }
    if (pollState == kStateFullPass) return StepFullPass();
    if (pollState >= kStateMovesPass && pollState <= kStateLastMovesPass) return StepMovesPass();
    return false;
}

// With expectedBoards set, discovery ends once that many boards are known; otherwise it ends once
// a broadcast round added none, so boardCount still equals lastBoardCount. An empty bus never ends
// it. Before each broadcast every board goes back to kBoardNew, so a round that finds a newcomer
// readdresses every board, one per reply. With one board: 1 vs 0, address it, broadcast with
// lastBoardCount 1; a quiet round gives 1 == 1 and the cycle starts.
bool CQVRMultiBoardProtocol::StepDiscovery() {
    const bool enough = expectedBoards > 0 ? boardCount >= expectedBoards : lastBoardCount == boardCount;
    if (boardCount > 0 && enough) {
        pollState = kStateStartCycle;
        return true;
    }
    if (CQVRBoard* found = FirstInState(kBoardNew)) {
        found->busState = kBoardAddressed;
        SendToBoard(found, kAddressBoard, 0, 80, 6, true);
        return false;
    }
    SetAllStates(kBoardNew);
    lastBoardCount = boardCount;
    pollState = kStateDiscoverWait;
    SendBroadcast(kDiscover, 0, -1200);
    return false;
}

// FirstInState always finds the earliest board in a state, so every board gets its moves request
// before any dump request, and every dump before any clock request. Setting busState before
// sending lets either a reply or a time-out move on.
bool CQVRMultiBoardProtocol::StepFullPass() {
    if (Empty()) {
        pollState = kStateDiscover;
        return false;
    }
    if (CQVRBoard* board = FirstInState(kBoardPassDue)) {
        board->busState = kBoardMovesDone;
        SendToBoard(board, board->memoryRequested ? kMovesRepeat : kMovesRequest, preWait, 800, 0, false);
        return false;
    }
    if (CQVRBoard* board = FirstInState(kBoardMovesDone)) {
        board->busState = kBoardDumpDone;
        SendToBoard(board, kDumpRequest, preWait, 2000, 56, false);
        return false;
    }
    if (CQVRBoard* board = FirstInState(kBoardDumpDone)) {
        board->busState = kBoardClockDone;
        SendToBoard(board, kClockRequest, preWait, 1000, 13, false);
        return false;
    }
    // After the last clock request every board is due for moves again, and returning true starts
    // the first moves pass at once.
    SetAllStates(kBoardMovesDue);
    pollState = kStateMovesPass;
    SendOldestUserCommand();
    return true;
}

// Sends one request per board per pass, by priority: a pending repeat, then a from-start, then a
// tag write, else a plain moves request. The from-start and tag flags are cleared when sent;
// memoryRequested is not cleared here.
bool CQVRMultiBoardProtocol::StepMovesPass() {
    if (Empty()) {
        pollState = kStateDiscover;
        return false;
    }
    for (CQVRBoard* board : *this) {
        if (board->busState == kBoardMovesAsked) continue;
        board->busState = kBoardMovesAsked;
        if (board->memoryRequested) {
            SendToBoard(board, kMovesRepeat, preWait, 800, 0, false);
        } else if (board->fromStartRequested) {
            // Sent like a repeated moves request, so that its reply or its
            // time-out moves the cycle on.
            board->fromStartRequested = 0;
            SendToBoard(board, kFromStart, preWait, 800, 0, false);
        } else if (board->writeTagRequested) {
            board->writeTagRequested = 0;
            SendToBoard(board, kWriteTag, preWait, 800, 6, true);
        } else {
            SendToBoard(board, kMovesRequest, preWait, 10000, 0, false);
        }
        return false;
    }
    // After pass 314 the cycle returns to the full pass directly, without kStateStartCycle, so
    // preWait is not recomputed.
    if (pollState < kStateLastMovesPass) {
        SetAllStates(kBoardMovesDue);
        ++pollState;
        return true;
    }
    SetAllStates(kBoardPassDue);
    pollState = kStateFullPass;
    return true;
}

}  // namespace QVRProjects
