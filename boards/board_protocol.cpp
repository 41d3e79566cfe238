/*
 * Base behaviour shared by the board protocols: it owns the boards found on a port, a queue of
 * user commands and the port's event record. Incoming bytes are announced raw, framed byte by byte
 * by rx_, and each completed message goes to the derived protocol's HandleMessage. Board events
 * use the handler passed at construction, and protocol events go through the protocol's own
 * record. Destruction announces and deletes every board, then drops the shared clock-text encoder.
 */
#include "boards/board_protocol.h"

#include <algorithm>
#include <cstring>

#include "boards/clock_text.h"
#include "serial/serial_io.h"

namespace QVRProjects {

CUserCommand::CUserCommand(int32_t preWaitMs, const uint8_t* bytes, int32_t byteCount, int32_t afterWriteMs,
                           int32_t replyBytes, bool duplicateAllowed)
    : preWait(preWaitMs), length(bytes ? std::clamp(byteCount, 0, kCapacity) : 0), afterWrite(afterWriteMs),
      replyLength(replyBytes), allowDuplicate(duplicateAllowed ? 1 : 0) {
    if (length > 0) std::memcpy(data, bytes, static_cast<size_t>(length));
}

CQVRBoardProtocol::CQVRBoardProtocol(std::string_view cablingName, CQVR_EventHandler onEvent)
    : events(onEvent), cabling(cablingName.substr(0, kNameCapacity)), onEvent_(std::move(onEvent)) {}

CQVRBoardProtocol::~CQVRBoardProtocol() {
    RemoveAllBoards();
    // Boards are announced and deleted first, then the shared encoder is dropped, and the next
    // EncodeShared builds a new one.
    CXL::ReleaseShared();
}

int32_t CQVRBoardProtocol::OnData(const uint8_t* bytes, int32_t length) {
    if (!bytes || length <= 0) return 0;
    RaiseProtocolEvent(EventCode::RawReceived, bytes, length);
    for (int32_t i = 0; i < length; ++i) {
        // Bytes are fed one at a time. The first completed message is handled at once and ends the
        // delivery, so any later bytes in this call are not framed.
        if (rx_.Push(bytes[i])) {
            HandleMessage(rx_.Message(), rx_.Length());
            return ReplyComplete;
        }
    }
    return 0;
}

CQVRBoard* CQVRBoardProtocol::BoardAt(uint32_t address) const {
    // Linear search; with duplicate addresses the first board in the list wins.
    for (CQVRBoard* board : *this)
        if (board->busAddress == address) return board;
    return nullptr;
}

void CQVRBoardProtocol::RaiseProtocolEvent(int32_t code, std::string_view text) {
    events.Raise(code, nullptr, this, text);
}

void CQVRBoardProtocol::RaiseProtocolEvent(int32_t code, const uint8_t* bytes, int32_t length) {
    events.Build(code, nullptr, this, bytes, length);
    events.Deliver();
}

void CQVRBoardProtocol::RaiseCheckError(std::string_view text) {
    events.Raise(EventCode::BoardError, nullptr, nullptr, text);
}

CQVRBoard* CQVRBoardProtocol::AddBoard(uint32_t address) {
    auto* board = new CQVRBoard(address, onEvent_);
    // Every board gets its own copy of the handler. The owner is set after the board has joined
    // the list.
    Append(board);
    board->owner = this;
    return board;
}

void CQVRBoardProtocol::RemoveAllBoards() {
    // Each board raises its removal event while it still exists, then Remove deletes it. The loop
    // runs until the list is empty.
    while (CQVRBoard* board = First()) {
        board->RaiseEvent(EventCode::BoardRemoved, "BOARD REMOVED");
        Remove(board, true);
    }
}

void CQVRBoardProtocol::SendOldestUserCommand() {
    CUserCommand* command = userCommands.First();
    if (!command) return;
    // The command is sent before it is removed, because Send reads its data buffer. Commands leave
    // in the order they were queued.
    Send(command->preWait, command->data, command->length, command->afterWrite, command->replyLength,
         command->allowDuplicate != 0);
    userCommands.Remove(command, true);
}

}  // namespace QVRProjects
