/*
 * Tests platform::TcpClient against a LoopbackListener peer on the same host. Each test connects
 * the client, accepts the peer socket and drives it from a second thread. The peer either writes
 * bytes that the client must split into lines and blocks, reads what many client writers send, or
 * stays idle while the client is shut down. ReadLine takes a length limit, and ReadBytes takes an
 * exact byte count.
 */
#include "platform/tcp_client.h"

#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/loopback_listener.h"

namespace {

TEST(TcpClient, ReadsLinesAndBlocksWhateverTheChunks) {
    LoopbackListener listener;
    platform::TcpClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", listener.Port(), 5000));
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    // Mixes CRLF and LF endings with an empty line. After "311 STREAM 5" the next five bytes,
    // newline included, are read as a block, and the rest is a line again.
    const std::string stream = "161 HELLO\r\nbb\n\nccc\r\n311 STREAM 5\nBL\nCKtail\n";
    std::thread writer([&] {
        for (char c : stream)  // one byte per send, so reads see every split
            SendText(peer, std::string(1, c));
        CloseSocket(peer);
    });
    std::string line, block;
    const std::vector<std::string> expected = {"161 HELLO", "bb", "", "ccc", "311 STREAM 5"};
    for (const auto& want : expected) {
        ASSERT_TRUE(client.ReadLine(line, 1000));
        EXPECT_EQ(line, want);
    }
    // ReadBytes returns exactly five bytes and treats the newline inside them as data, not as a
    // line end.
    ASSERT_TRUE(client.ReadBytes(block, 5));
    EXPECT_EQ(block, "BL\nCK");
    ASSERT_TRUE(client.ReadLine(line, 1000));
    EXPECT_EQ(line, "tail");
    EXPECT_FALSE(client.ReadLine(line, 1000));  // closed by the peer
    writer.join();
}

TEST(TcpClient, RefusesLinesAndBlocksItCannotComplete) {
    struct Case {
        const char* name;
        std::string sent;
        bool line;  // ReadLine with limit 100, else ReadBytes(200)
    };
    // 101 bytes before a newline exceed the limit of 100, and 5000 bytes with no newline exceed it
    // without ever ending. Closing after 150 of 200 block bytes must fail instead of returning a
    // short block.
    const std::vector<Case> cases = {
        {"line beyond the limit", std::string(101, 'x') + "\n", true},
        {"endless line", std::string(5000, 'x'), true},
        {"block cut by close", std::string(150, 'x'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackListener listener;
        platform::TcpClient client;
        ASSERT_TRUE(client.Connect("localhost", listener.Port(), 5000));
        const int peer = listener.Accept();
        SendText(peer, c.sent);
        CloseSocket(peer);
        std::string out;
        EXPECT_FALSE(c.line ? client.ReadLine(out, 100) : client.ReadBytes(out, 200));
    }
}

TEST(TcpClient, WritesFromManyThreadsNeverInterleave) {
    LoopbackListener listener;
    platform::TcpClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", listener.Port(), 5000));
    ASSERT_TRUE(client.SetNoDelay(true));
    const int peer = listener.Accept();
    std::string received;
    // The peer reads at the same time. Otherwise the socket buffers would fill and WriteAll would
    // block forever.
    std::thread reader([&] { received = ReceiveAll(peer); });

    constexpr int kThreads = 4, kEach = 25;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Big enough that one send cannot take it whole.
                const std::string line = std::to_string(t) + " " + std::to_string(i) + " " +
                                         std::string(200000 + 1000 * i, static_cast<char>('a' + t)) + "\n";
                // Each WriteAll must deliver its line as one unbroken run, even when it takes
                // several sends.
                EXPECT_TRUE(client.WriteAll(line.data(), line.size()));
            }
        });
    }
    for (auto& w : writers) w.join();
    // Closing the client ends the stream, so ReceiveAll on the peer returns.
    client.Close();
    reader.join();
    CloseSocket(peer);

    std::map<int, int> nextOf;
    std::istringstream in(received);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int t = -1, i = -1;
        std::string body;
        fields >> t >> i >> body;
        ASSERT_TRUE(t >= 0 && t < kThreads) << "line " << lines;
        // nextOf starts each thread at 0, so one thread's lines must arrive as 0 to 24 in order.
        EXPECT_EQ(i, nextOf[t]++);
        EXPECT_EQ(body, std::string(200000 + 1000 * i, static_cast<char>('a' + t)));
        ++lines;
    }
    // 100 lines in all means no line was lost or split into extra lines.
    EXPECT_EQ(lines, kThreads * kEach);
}

TEST(TcpClient, ShutdownAndAbortEndABlockedRead) {
    for (const bool abort : {false, true}) {
        SCOPED_TRACE(abort ? "Abort" : "Shutdown");
        LoopbackListener listener;
        platform::TcpClient client;
        ASSERT_TRUE(client.Connect("127.0.0.1", listener.Port(), 5000));
        const int peer = listener.Accept();
        std::atomic<int> result{-1};
        std::thread reader([&] {
            std::string line;
            result = client.ReadLine(line, 1000) ? 1 : 0;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let it block; the outcome holds either way
        if (abort)
            client.Abort();
        else
            client.Shutdown();
        reader.join();
        // Either call makes the blocked ReadLine return false.
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(client.IsConnected());
        const char byte = 'x';
        EXPECT_FALSE(client.WriteAll(&byte, 1));
        // After Shutdown the client can connect again, but after Abort Connect keeps failing.
        EXPECT_EQ(client.Connect("127.0.0.1", listener.Port(), 5000), !abort);  // Abort is for good
        CloseSocket(peer);
    }
}

TEST(TcpClient, ConnectToAClosedPortFails) {
    int port;
    {
        LoopbackListener listener;  // a port that was free a moment ago
        port = listener.Port();
    }
    platform::TcpClient client;
    // The listener has closed, so nothing accepts on that port. Connect returns false and leaves
    // the client disconnected.
    EXPECT_FALSE(client.Connect("127.0.0.1", port, 5000));
    EXPECT_FALSE(client.IsConnected());
    // Port 0 fails as well.
    EXPECT_FALSE(client.Connect("127.0.0.1", 0, 5000));
}

}  // namespace
