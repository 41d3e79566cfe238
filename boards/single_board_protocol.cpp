/*
 * Drives one board on its own cable. User commands become byte frames queued on userCommands, and
 * each poll step sends its own request and then the oldest queued user command. Each received
 * frame is checked, counted and handed to the one board, and every accepted frame moves the poll
 * on. The poll sends a reset, then an address request, then ten dump requests and a clock request,
 * repeating dumps and clock while the board has a bus address. Without an address it falls back to
 * the address request, and a pollState below zero sends nothing.
 */
#include "boards/single_board_protocol.h"

#include <vector>

#include "boards/clock_text.h"
#include "serial/serial_io.h"

namespace QVRProjects {
namespace {

// Host commands.
constexpr uint8_t kReset = 0x40;
constexpr uint8_t kClockRequest = 0x41;
constexpr uint8_t kDumpRequest = 0x42;
constexpr uint8_t kAddressRequest = 0x46;
constexpr uint8_t kMemoryRequest = 0x49;
constexpr uint8_t kVersionRequest = 0x4D;
constexpr uint8_t kClockText = 0x2B;

// Board message ids.
constexpr uint8_t kBoardDump = 6;
constexpr uint8_t kClockTimes = 13;
constexpr uint8_t kFieldUpdate = 14;
constexpr uint8_t kMemoryDump = 15;
constexpr uint8_t kBusAddress = 16;
constexpr uint8_t kVersion = 19;

constexpr int32_t kPayload = 3;

// Poll states.
constexpr int32_t kStateReset = 0;
constexpr int32_t kStateAddress = 100;
constexpr int32_t kStateDumps = 200;
constexpr int32_t kStateDumpsEnd = 210;
constexpr int32_t kStateClock = 300;

}  // namespace

CQVRSingleBoardProtocol::CQVRSingleBoardProtocol(std::string_view cablingName, CQVR_EventHandler onEvent)
    : CQVRBoardProtocol(cablingName, std::move(onEvent)) {}

void CQVRSingleBoardProtocol::UserCommand(int32_t code, std::string_view text, int32_t number) {
    // The lambda reads preWait when it is called, so commands queued before the address step carry
    // no pre-wait and later ones carry kPollPreWait.
    auto queue = [&](std::vector<uint8_t> bytes, int32_t afterWrite, int32_t replyLength, bool allowDuplicate) {
        userCommands.Append(new CUserCommand(preWait, bytes.data(), static_cast<int32_t>(bytes.size()), afterWrite,
                                             replyLength, allowDuplicate));
    };
    switch (code) {
    case 500:
        queue({kVersionRequest}, 100, 5, false);
        break;
    case 501:
    case 503: {
        // 501 and 503 differ only in the mode given to the encoder (0 or 1). The frame is the
        // clock-text command, 0x0B, the encoded text and a closing zero, and its after-write wait
        // grows with number (number 10 gives 100).
        const auto display = CXL::EncodeShared(text, code == 501 ? 0 : 1);
        std::vector<uint8_t> bytes{kClockText, 0x0B};
        bytes.insert(bytes.end(), display.begin(), display.end());
        bytes.push_back(0x00);
        queue(std::move(bytes), number + 90, 5, true);
        break;
    }
    case 502:
        queue({kClockText, 0x02, 0x03, 0x03, 0x00}, 100, 5, false);
        break;
    case 504:
        // The display command is appended ahead of the memory request, which then waits up to
        // 10000 for a reply of kMemoryReplyLength bytes.
        UserCommand(501, "bUSY", 0);
        queue({kMemoryRequest}, 10000, kMemoryReplyLength, false);
        break;
    default:
        break;
    }
}

void CQVRSingleBoardProtocol::SendCommand(uint8_t command, int32_t wait, int32_t afterWrite, int32_t replyLength,
                                          bool allowDuplicate) {
    Send(wait, &command, 1, afterWrite, replyLength, allowDuplicate);
}

// Bytes 1 and 2 carry the frame's whole length, header included, as two 7-bit halves. A 53-byte
// dump carries 0 and 53; a 7939-byte memory reply carries 62 and 3 (62*128+3).
bool CQVRSingleBoardProtocol::CheckMessage(const uint8_t* msg, int32_t length) {
    if (length < 3) {
        RaiseCheckError("ERROR: message length to short");
        return false;
    }
    if (!(msg[0] & 0x80)) {
        RaiseCheckError("ERROR: message bit not set");
        return false;
    }
    if (msg[1] * 128 + msg[2] != length) {
        RaiseCheckError("ERROR: length not match");
        return false;
    }
    return true;
}

void CQVRSingleBoardProtocol::HandleMessage(const uint8_t* msg, int32_t length) {
    CQVRBoard* board = First();
    // A rejected frame neither counts as accepted nor runs the poll. The port owner sees that
    // acceptedMessages did not change and moves the cycle on.
    if (!CheckMessage(msg, length)) {
        ++badMessages;
        if (board) ++board->errors;
        return;
    }
    ++acceptedMessages;
    // This is null until a board exists; the address reply below then creates one.
    answeringBoard = board;
    if (board) {
        ++board->packets;
        board->RaiseEvent(EventCode::PacketReceived, "packet received");
    }
    // The low seven bits are the message id, since CheckMessage already required the high bit.
    switch (msg[0] & 0x7F) {
    case kBoardDump:
        if (board) board->ApplyBoardDump(msg, length, kPayload);
        break;
    case kClockTimes:
        if (board) board->ApplyClockTimes(msg, length, kPayload);
        break;
    case kFieldUpdate:
        if (board) board->ApplyFieldUpdate(msg, length, kPayload);
        break;
    case kMemoryDump:
        RaiseProtocolEvent(EventCode::MemoryDump, "EEMOVES");
        // Queues the fixed clock-text command 502 for a later poll step.
        UserCommand(502, "", 0);
        if (board) board->ApplyMemoryDump(msg, length, kPayload);
        break;
    case kBusAddress:
        if (!board) {
            // The first address reply creates the board with address 0 and raises the packet event
            // that was skipped above. SetBusAddress then decides whether the board counts as newly
            // found.
            board = AddBoard(0);
            ++board->packets;
            board->RaiseEvent(EventCode::PacketReceived, "packet received");
        }
        if (board->SetBusAddress(msg, length)) {
            RaiseProtocolEvent(EventCode::NewBoardFound, "NEW BOARD FOUND");
            board->RaiseEvent(EventCode::BoardFound, "");
        }
        break;
    case kVersion:
        if (board) board->ApplyVersion(msg, length, kPayload);
        break;
    default:
        break;
    }
    // Every accepted frame advances the poll, so the next request waits for an answer, a time-out
    // or the owner's unanswered-wait check.
    rx_.Handled();
    RunPoll();
}

void CQVRSingleBoardProtocol::OnReplyTimeout() {
    RaiseProtocolEvent(EventCode::StatusLine, "protocol.single: timeout occured");
    // Only the last board that answered is charged, and only once. Clearing the pointer keeps a
    // second time-out in a row from charging it again.
    if (answeringBoard) {
        ++answeringBoard->errors;
        ++answeringBoard->timeouts;
        answeringBoard->RaiseEvent(EventCode::BoardError, "TIMEOUT");
        answeringBoard = nullptr;
    }
    RunPoll();
}

void CQVRSingleBoardProtocol::RunPoll() {
    while (PollStep()) {}
}

void CQVRSingleBoardProtocol::RemoveBoards() {
    // Cleared before the boards are deleted, so it never points at a deleted board.
    answeringBoard = nullptr;
    RemoveAllBoards();
}

bool CQVRSingleBoardProtocol::PollStep() {
    const CQVRBoard* board = First();
    // Dump and clock requests need a board with a non-zero bus address.
    const bool addressed = board && board->busAddress != 0;
    if (pollState == kStateReset) {
        pollState = kStateAddress;
        RemoveBoards();
        // A reply length of 0 means no reply is awaited for the reset.
        SendCommand(kReset, 0, -100, 0, true);
        return false;
    }
    if (pollState == kStateAddress) {
        pollState = kStateDumps;
        SendCommand(kAddressRequest, 0, 100, 5, true);
        // Every dump, clock and user command sent after the address request waits kPollPreWait
        // before its write.
        preWait = kPollPreWait;
        return false;
    }
    // After the tenth dump (states 200 to 209), state 210 falls through to the clock request in
    // the same call.
    if (pollState == kStateDumpsEnd) pollState = kStateClock;
    if (pollState >= kStateDumps && pollState < kStateDumpsEnd) {
        if (!addressed) {
            pollState = kStateAddress;
            // Returning true lets RunPoll send the address request at once, in the same loop.
            return true;
        }
        ++pollState;
        SendCommand(kDumpRequest, preWait, 300, kDumpReplyLength, false);
        SendOldestUserCommand();
        return false;
    }
    if (pollState == kStateClock) {
        if (!addressed) {
            pollState = kStateAddress;
            return true;
        }
        // Goes back to 200, so ten more dumps follow each clock request.
        pollState = kStateDumps;
        SendCommand(kClockRequest, preWait, 200, 10, false);
        SendOldestUserCommand();
        return false;
    }
    // Negative or unknown states send nothing.
    return false;
}

}  // namespace QVRProjects
