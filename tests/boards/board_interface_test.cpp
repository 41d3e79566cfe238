/*
 * Exercises CQVRBoardInterface. Create maps a cabling name to a serial-bus or serial-cable
 * protocol, keeps it in protocols and returns null for "auto" or an empty name. PortNameOf takes
 * the first whitespace-separated word of a port text. StopPorts reports whether every created port
 * has stopped.
 */
#include "boards/board_interface.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

#include "boards/serial_port_owner.h"

namespace QVRProjects {
namespace {

TEST(BoardInterface, CreatesAProtocolPerCablingName) {
    struct Case {
        const char* cabling;
        bool bus;
        // Null means Create must refuse this cabling and return no protocol.
        const char* name;  // nullptr: nothing is made
    };
    const Case cases[] = {
        {"Serial Bus", true, "serialbus"}, {"SERIALBUS", true, "serialbus"}, {"USB", false, "USB"},
        {"serial", false, "serial"},       {"auto", false, nullptr},         {"", false, nullptr},
    };
    CQVRBoardInterface boards;
    int32_t made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cabling);
        // No event handler is given here, since only the protocol's fields are checked.
        CQVRBoardProtocol* protocol = boards.Create(c.cabling, nullptr);
        if (!c.name) {
            EXPECT_EQ(protocol, nullptr);
            continue;
        }
        ASSERT_NE(protocol, nullptr);
        ++made;
        EXPECT_EQ(protocol->cabling, c.name);
        EXPECT_EQ(protocol->portName, "unknown");
        // Exactly one of the two protocol classes matches: the bus for serial-bus names, the cable
        // for all others.
        EXPECT_EQ(dynamic_cast<CQVRSerialBus*>(protocol) != nullptr, c.bus);
        EXPECT_EQ(dynamic_cast<CQVRSerialCable*>(protocol) != nullptr, !c.bus);
    }
    // Only non-null results were counted, so protocols holds one entry per made protocol and none
    // for refused names.
    EXPECT_EQ(boards.protocols.Count(), made);
    EXPECT_FALSE(boards.computerName.empty());
}

TEST(BoardInterface, PortNameIsTheFirstWord) {
    const std::pair<const char*, const char*> cases[] = {
        {"ttyUSB0 USB", "ttyUSB0"}, {"ttyS3", "ttyS3"}, {"  pts/7\tx", "pts/7"}, {"", ""}, {"   ", ""}};
    for (const auto& [text, name] : cases) EXPECT_EQ(PortNameOf(text), name) << '"' << text << '"';
    CQVRBoardInterface boards;
    // A blank port text has an empty first word, and Open refuses it.
    EXPECT_FALSE(boards.Create("usb", nullptr)->Open("  "));
}

TEST(BoardInterface, StopPortsWaitsForEveryPortToStop) {
    CQVRBoardInterface boards;
    // With no protocols created yet, StopPorts succeeds at once.
    EXPECT_TRUE(boards.StopPorts());
    std::atomic<int> failedOpens{0};
    // Counts the status events that report a failed open, so the test knows the retry loop has run
    // at least once.
    CQVRBoardProtocol* cable = boards.Create("usb", [&](CQVR_Event_Data* e) {
        if (e->Text() == "301 SERIALIO_STATUSPORT KO") ++failedOpens;
    });
    EXPECT_TRUE(boards.StopPorts()) << "a port never opened is stopped";
    // A port that cannot open keeps trying until it is stopped.
    ASSERT_TRUE(cable->Open("ttyNoSuchPort9 USB"));
    EXPECT_EQ(cable->portName, "ttyNoSuchPort9");
    // Polls every 20 ms for at most 60 s and returns false on timeout, so a port that never stops
    // fails the test instead of hanging it.
    auto waitFor = [](const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    };
    ASSERT_TRUE(waitFor([&] { return failedOpens > 0; }));
    // The retrying port is not stopped yet, so the first call reports false. Later calls succeed
    // once its loop ends.
    EXPECT_FALSE(boards.StopPorts());
    EXPECT_TRUE(waitFor([&] { return boards.StopPorts(); }));
    EXPECT_TRUE(cable->IsStopped());
    // A stop on request is not counted as a failure.
    EXPECT_FALSE(cable->HasFailed());
}

}  // namespace
}  // namespace QVRProjects
