/*
 * Test doubles for the board protocols. Recording wraps a protocol class and stores each Send as a
 * Write instead of reaching a port, and it answers the port queries with fixed values so that only
 * the message logic runs. Feed pushes board bytes into the protocol's OnData, and CommandsSince
 * reads back the captured writes by their first byte. EventLog collects the events that the
 * protocol raises through the handler it hands out. CableMessage and BusMessage build board
 * replies in the two framings.
 */
#pragma once
// A protocol whose writes and events are recorded instead of reaching a port,
// for driving the protocol logic message by message.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "boards/board_protocol.h"

namespace QVRProjects::testing {

// One captured Send call: the bytes, plus the wait, reply-length and duplicate arguments exactly
// as passed.
struct Write {
    std::vector<uint8_t> bytes;
    int32_t preWait = 0;
    int32_t afterWrite = 0;
    int32_t replyLength = 0;
    bool allowDuplicate = false;
};

struct Event {
    int32_t code = 0;
    std::string text;
    CQVRBoard* board = nullptr;
    CQVRBoardProtocol* protocol = nullptr;
};

struct EventLog {
    std::vector<Event> events;
    // The returned handler keeps a pointer to this log. The log must therefore stay at one address
    // and outlive every protocol that was given the handler.
    CQVR_EventHandler Handler() {
        return [this](CQVR_Event_Data* e) {
            // The text is copied into a std::string, so the record stands on its own after the
            // handler returns.
            events.push_back({e->code, std::string(e->Text()), e->board, e->protocol});
        };
    }
    std::vector<int32_t> Codes() const {
        std::vector<int32_t> codes;
        for (const auto& e : events) codes.push_back(e.code);
        return codes;
    }
    std::vector<std::string> TextsOf(int32_t code) const {
        std::vector<std::string> texts;
        for (const auto& e : events)
            if (e.code == code) texts.push_back(e.text);
        return texts;
    }
};

template <class Protocol>
class Recording : public Protocol {
public:
    std::vector<Write> writes;

    template <class... Args>
    explicit Recording(Args&&... args) : Protocol(std::forward<Args>(args)...) {}

    void Send(int32_t preWait, const uint8_t* data, int32_t length, int32_t afterWrite, int32_t replyLength,
              bool allowDuplicate) override {
        // Copies length bytes from data, so length must not be negative and data must cover that
        // many bytes.
        writes.push_back({std::vector<uint8_t>(data, data + length), preWait, afterWrite, replyLength, allowDuplicate});
    }
    // Open always succeeds, the port always reads as stopped, and it never reports failure, so no
    // real port is touched.
    bool Open(std::string_view) override { return true; }
    void Stop() override {}
    bool IsStopped() override { return true; }
    bool HasFailed() override { return false; }

    int32_t Feed(const std::vector<uint8_t>& bytes) {
        // Returns what OnData returns: 0 while a message is incomplete, ReplyComplete once one is
        // cut.
        return this->OnData(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    // First byte of every write since `from`.
    std::vector<uint8_t> CommandsSince(size_t from) const {
        std::vector<uint8_t> commands;
        // Each write from `from` on must hold at least one byte, because front() on an empty
        // vector is undefined.
        for (size_t i = from; i < writes.size(); ++i) commands.push_back(writes[i].bytes.front());
        return commands;
    }
};

// Board-side framing, written out here so that the tests do not reuse the
// code under test.
inline std::vector<uint8_t> CableMessage(uint8_t id, std::vector<uint8_t> payload) {
    // The length counts the three header bytes and is split into two 7-bit bytes. For example, id
    // 16 with a two-byte payload gives 0x90, 0x00, 0x05. Lengths above 16383 would push the high
    // byte past seven bits.
    const size_t length = payload.size() + 3;
    std::vector<uint8_t> message(length);
    message[0] = static_cast<uint8_t>(0x80 | id);
    message[1] = static_cast<uint8_t>(length >> 7);
    message[2] = static_cast<uint8_t>(length & 0x7F);
    std::copy(payload.begin(), payload.end(), message.begin() + 3);
    return message;
}

inline std::vector<uint8_t> BusMessage(uint8_t id, uint32_t address, std::vector<uint8_t> payload) {
    // Six extra bytes: three of header, two of 7-bit address and one checksum. The checksum is the
    // low seven bits of the sum of all preceding bytes. For example, id 1, address 0 and no
    // payload give 0x81, 0, 6, 0, 0 with checksum 0x87 & 0x7F = 0x07.
    const size_t length = payload.size() + 6;
    std::vector<uint8_t> message(length);
    message[0] = static_cast<uint8_t>(0x80 | id);
    message[1] = static_cast<uint8_t>(length >> 7);
    message[2] = static_cast<uint8_t>(length & 0x7F);
    message[3] = static_cast<uint8_t>(address >> 7);
    message[4] = static_cast<uint8_t>(address & 0x7F);
    std::copy(payload.begin(), payload.end(), message.begin() + 5);
    unsigned sum = 0;
    for (size_t i = 0; i + 1 < length; ++i) sum += message[i];
    message[length - 1] = static_cast<uint8_t>(sum & 0x7F);
    return message;
}

}  // namespace QVRProjects::testing
