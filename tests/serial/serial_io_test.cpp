/*
 * Runs TSerialIO end to end against a pseudo-terminal and a ReportRecorder. Each test queues
 * writes or sends bytes from the far end, then waits with Eventually for the reports it expects
 * and checks their order and timing. The OpenWorker fixture opens the port and waits for exactly
 * one "OK" before each test. Its TearDown destroys the worker before the recorder and terminal it
 * uses. The tests cover the opening reports, pre-wait, write delay, reply wait across the tick
 * wrap, overflow, stop and reopen, a pulled cable, refused names, the queue rules and silence
 * after shutdown.
 */
#include "serial/serial_io.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

#include "platform/tick.h"
#include "tests/serial/pseudo_terminal.h"
#include "tests/serial/report_recorder.h"

namespace {

using testing_serial::Eventually;
using testing_serial::PseudoTerminal;
using testing_serial::ReportRecorder;
using Clock = std::chrono::steady_clock;

// Gives b minus a in whole milliseconds, truncated; the result is negative if b comes first.
long long MsBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

// Deadlines count whole milliseconds of the tick, so a wait may end up to
// one millisecond early on the finer clock of the reports.
constexpr long long kTickGrain = 1;

// A worker on a fresh pseudo-terminal, opened and ready.
class OpenWorker : public ::testing::Test {
protected:
    void SetUp() override {
        worker = std::make_unique<TSerialIO>(recorder.Handler());
        worker->OpenPort(pty.Name(), 9600);
        // The count must be exactly 1: a second "OK" would mean the port was opened twice.
        ASSERT_TRUE(Eventually([&] { return recorder.Count(ioPortStatus, "OK") == 1; }));
        ASSERT_TRUE(worker->IsPortReady());
    }
    void TearDown() override { worker.reset(); }

    int IndexOfSent(const std::string& bytes) const { return recorder.Find(ioSent, bytes); }
    // The index must come from a successful Find, that is 0 or more, or the lookup runs off the
    // list.
    Clock::time_point TimeOf(int index) const { return recorder.Reports()[static_cast<std::size_t>(index)].at; }

    PseudoTerminal pty;
    ReportRecorder recorder;
    std::unique_ptr<TSerialIO> worker;
};

TEST_F(OpenWorker, OpensWithStatusLinesAndMovesBytesBothWays) {
    const auto reports = recorder.Reports();
    ASSERT_GE(reports.size(), 4u);
    EXPECT_EQ(reports[0].kind, ioStatus);
    // Opening reports come in a fixed order: the version line, the port name, the opening line
    // with the baud rate, then "OK".
    EXPECT_EQ(reports[0].bytes, "SerialIO 1.10");
    EXPECT_EQ(reports[1].kind, ioPortStatus);
    EXPECT_EQ(reports[1].bytes, pty.Name());
    EXPECT_EQ(reports[2].kind, ioStatus);
    EXPECT_EQ(reports[2].bytes, "Opening " + pty.Name() + " (Baudrate: 9600)");
    EXPECT_EQ(reports[3].kind, ioPortStatus);
    EXPECT_EQ(reports[3].bytes, "OK");

    // Zero bytes and bytes above 0x7F pass unchanged both ways.
    const std::string fromBoard("\x02\x00\xff"
                                "abc\r\n",
                                8);
    ASSERT_TRUE(pty.Send(fromBoard));
    ASSERT_TRUE(Eventually([&] { return recorder.Data().size() >= fromBoard.size(); }));
    EXPECT_EQ(recorder.Data(), fromBoard);

    const std::string toBoard("S\x00\x80\n", 4);
    // This form takes its length from the std::string, so the zero byte travels with the rest.
    ASSERT_TRUE(worker->QueueWrite(0, toBoard, true, 0, 0));
    EXPECT_EQ(pty.Receive(toBoard.size()), toBoard);
    ASSERT_TRUE(Eventually([&] { return IndexOfSent(toBoard) >= 0; }));
    EXPECT_EQ(worker->LastSent().data, toBoard);
}

TEST_F(OpenWorker, PreWaitIsAnnouncedAndKeptBeforeTheWrite) {
    const auto queued = Clock::now();
    // In the six-argument form, -1 takes the length from the terminating zero. The last two
    // numbers are the reply length and the wait; a first argument of 150 asks for a 150 ms wait
    // before writing.
    ASSERT_TRUE(worker->QueueWrite(150, "P", -1, false, 0, 0));
    EXPECT_EQ(pty.Receive(1), "P");
    ASSERT_TRUE(Eventually([&] { return IndexOfSent("P") >= 0; }));
    const int waiting = recorder.Find(ioStatus, "waiting 150");
    ASSERT_GE(waiting, 0);
    // The "waiting 150" status must come before the write's ioSent report.
    EXPECT_LT(waiting, IndexOfSent("P"));
    EXPECT_GE(MsBetween(queued, TimeOf(IndexOfSent("P"))), 150);
}

TEST_F(OpenWorker, WriteDelayHoldsBackTheNextWrite) {
    // A negative last argument, -200 here, holds back the next write for 200 ms after this one,
    // and the end of the delay is reported as "write delay done".
    ASSERT_TRUE(worker->QueueWrite(0, "A", -1, false, 0, -200));
    ASSERT_TRUE(worker->QueueWrite(0, "B", -1, false, 0, 0));
    EXPECT_EQ(pty.Receive(2), "AB");
    ASSERT_TRUE(Eventually([&] { return IndexOfSent("B") >= 0; }));
    const int sentA = IndexOfSent("A");
    const int done = recorder.Find(ioDelayDone, "write delay done");
    ASSERT_GE(done, 0);
    EXPECT_LT(sentA, done);
    EXPECT_LT(done, IndexOfSent("B"));
    EXPECT_GE(MsBetween(TimeOf(sentA), TimeOf(IndexOfSent("B"))), 200 - kTickGrain);
}

// The reply wait runs out with "timeout" before the next write, also when
// its deadline lies beyond the wrap of the tick count. The handler may
// queue a write from inside the timeout report.
TEST_F(OpenWorker, ReplyWaitTimesOutAlsoAcrossTheTickWrap) {
    // The answer queues a write from inside the worker's own report, which checks that this does
    // not deadlock.
    recorder.SetAnswer([&](const TSerialReport& report) {
        if (report.kind == ioReplyTimeout) worker->QueueWrite(0, "R", -1, false, 0, 0);
        return 0;
    });
    struct Case {
        const char* what;
        // How long before the wrap of the tick count the write goes (0: no
        // shift); long enough for a loaded machine to get the write out first.
        std::uint32_t msBeforeWrap;
        std::int32_t replyWait;
    };
    for (const Case c : {Case{"plain", 0, 400}, Case{"across the wrap", 1000, 1500}}) {
        SCOPED_TRACE(c.what);
        std::uint32_t shift = 0;
        if (c.msBeforeWrap != 0) {
            // Unsigned arithmetic puts the shifted count msBeforeWrap below the wrap. With 1000 ms
            // and a reply wait of 1500 ms, the deadline falls about 500 ms past zero.
            shift = 0u - platform::TickCount() - c.msBeforeWrap;
            platform::ShiftTickCount(shift);
        }
        const std::size_t before = recorder.Size();
        // A reply of 67 bytes is asked for and never comes, so only the time-out can release B.
        ASSERT_TRUE(worker->QueueWrite(0, "A", -1, false, 67, c.replyWait));
        ASSERT_TRUE(worker->QueueWrite(0, "B", -1, false, 0, 0));
        // R is queued from the timeout report, behind the earlier B, so the far end sees A, B, R.
        EXPECT_EQ(pty.Receive(3), "ABR");
        // Searching from before skips the reports of the previous case.
        ASSERT_TRUE(Eventually([&] { return recorder.Find(ioSent, "R", static_cast<int>(before)) >= 0; }));
        const int sentA = recorder.Find(ioSent, "A", static_cast<int>(before));
        const int timeout = recorder.Find(ioReplyTimeout, "timeout", static_cast<int>(before));
        const int sentB = recorder.Find(ioSent, "B", static_cast<int>(before));
        ASSERT_GE(timeout, 0);
        EXPECT_LT(sentA, timeout);
        EXPECT_LT(timeout, sentB);
        EXPECT_GE(MsBetween(TimeOf(sentA), TimeOf(sentB)), c.replyWait - kTickGrain);
        // Adding the negated shift modulo 2^32 puts the tick count back where it was.
        platform::ShiftTickCount(0u - shift);
    }
}

TEST_F(OpenWorker, ReplyOfTheAskedLengthEndsTheWait) {
    ASSERT_TRUE(worker->QueueWrite(0, "A", -1, false, 5, 60000));
    ASSERT_TRUE(worker->QueueWrite(0, "B", -1, false, 0, 0));
    EXPECT_EQ(pty.Receive(1), "A");
    ASSERT_TRUE(pty.Send("123"));
    ASSERT_TRUE(Eventually([&] { return recorder.Data() == "123"; }));
    // Three of five bytes: still waiting.
    EXPECT_EQ(worker->QueuedWrites(), 1u);
    ASSERT_TRUE(pty.Send("45"));
    // The fifth byte completes the reply, so B goes out long before the 60000 ms wait and with no
    // timeout report.
    EXPECT_EQ(pty.Receive(1), "B");
    EXPECT_EQ(recorder.Data(), "12345");
    EXPECT_EQ(recorder.Count(ioReplyTimeout, "timeout"), 0);
}

TEST_F(OpenWorker, HandlerEndsTheWaitByAnsweringReplyComplete) {
    recorder.SetAnswer([](const TSerialReport& report) {
        // Returning ReplyComplete from an ioData report ends the reply wait, whatever the byte
        // count.
        return report.kind == ioData && report.View().find('!') != std::string_view::npos ? ReplyComplete : 0;
    });
    ASSERT_TRUE(worker->QueueWrite(0, "A", -1, false, 0, 60000));
    ASSERT_TRUE(worker->QueueWrite(0, "B", -1, false, 0, 0));
    EXPECT_EQ(pty.Receive(1), "A");
    ASSERT_TRUE(pty.Send("part"));
    ASSERT_TRUE(Eventually([&] { return recorder.Data() == "part"; }));
    EXPECT_EQ(worker->QueuedWrites(), 1u);
    ASSERT_TRUE(pty.Send("end!"));
    EXPECT_EQ(pty.Receive(1), "B");
    EXPECT_EQ(recorder.Data(), "partend!");
    EXPECT_EQ(recorder.Count(ioReplyTimeout, "timeout"), 0);
}

TEST_F(OpenWorker, NineThousandBytesInOnePassOverflow) {
    const std::string flood(9000, 'x');
    // The far end writes them in one go; should the worker catch the flood
    // in the middle of a pass anyway (a loaded machine does often), it is
    // delivered and the next try counts.
    bool overflowed = false;
    // The loop stops at the first overflow, after at most 20 floods.
    for (int attempt = 0; attempt < 20 && !overflowed; ++attempt) {
        const std::size_t dataBefore = recorder.Data().size();
        ASSERT_TRUE(pty.Send(flood));
        ASSERT_TRUE(Eventually([&] {
            // Each flood ends with either an "Overflow" error or full delivery, which happens when
            // the worker read it in several passes.
            return recorder.Count(ioError, "Overflow") > 0 || recorder.Data().size() >= dataBefore + flood.size();
        }));
        overflowed = recorder.Count(ioError, "Overflow") > 0;
        if (overflowed) {
            // On overflow the whole flood is dropped, so no data was added.
            EXPECT_EQ(recorder.Data().size(), dataBefore);
        }
    }
    EXPECT_TRUE(overflowed);
    // The port goes on working.
    ASSERT_TRUE(pty.Send("after"));
    ASSERT_TRUE(Eventually([&] { return recorder.Data().ends_with("after"); }));
}

TEST_F(OpenWorker, StopsAndOpensAgain) {
    worker->StopPort();
    // IsIdle turning true marks the end of the stop, which happens on the worker thread.
    ASSERT_TRUE(Eventually([&] { return worker->IsIdle(); }));
    EXPECT_EQ(recorder.Count(ioPortStatus, "STOPPED"), 1);
    EXPECT_FALSE(worker->IsPortReady());
    // The device is free again: another program could take it now.
    platform::SerialDevice other;
    EXPECT_EQ(other.Open(pty.Name(), 9600).status, platform::SerialDevice::OpenStatus::Opened);
    other.Close();

    worker->OpenPort(pty.Name(), 9600);
    ASSERT_TRUE(Eventually([&] { return recorder.Count(ioPortStatus, "OK") == 2; }));
    // After a reopen the worker is busy again, not idle.
    EXPECT_FALSE(worker->IsIdle());
    ASSERT_TRUE(pty.Send("again"));
    ASSERT_TRUE(Eventually([&] { return recorder.Data() == "again"; }));
}

TEST_F(OpenWorker, OpenWhileStopPendingOpensAfterTheStop) {
    worker->StopPort();
    // OpenPort while the stop is still pending waits for the stop: exactly one "STOPPED", then the
    // second "OK".
    worker->OpenPort(pty.Name(), 9600);
    ASSERT_TRUE(Eventually([&] { return recorder.Count(ioPortStatus, "OK") == 2; }));
    EXPECT_EQ(recorder.Count(ioPortStatus, "STOPPED"), 1);
    EXPECT_FALSE(worker->IsIdle());
}

TEST_F(OpenWorker, PulledCableGivesPacedErrorsAndStillStops) {
    pty.CloseMaster();
    // Reads on the dead line fail again and again, so at least two read errors must come.
    ASSERT_TRUE(Eventually([&] { return recorder.Count(ioError, "Error while reading data") >= 2; }));
    ASSERT_TRUE(worker->QueueWrite(0, "W", -1, false, 0, 0));
    ASSERT_TRUE(Eventually([&] { return recorder.Count(ioError, "write error") >= 1; }));
    // Errors come about twice a second, not in a busy loop.
    const int before = recorder.Count(ioError, "Error while reading data");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // Fewer than 20 read errors in one second shows the errors are paced, not produced in a busy
    // loop.
    EXPECT_LT(recorder.Count(ioError, "Error while reading data") - before, 20);
    // StopPort still works on a dead line and reports "STOPPED" once.
    worker->StopPort();
    ASSERT_TRUE(Eventually([&] { return worker->IsIdle(); }));
    EXPECT_EQ(recorder.Count(ioPortStatus, "STOPPED"), 1);
}

TEST(SerialIO, MissingDeviceGivesKOAndRetriesEveryTwoSeconds) {
    ReportRecorder recorder;
    TSerialIO worker(recorder.Handler());
    worker.OpenPort("ttyUSB977", 9600);
    // A second "KO" can only come from a retry.
    ASSERT_TRUE(Eventually([&] { return recorder.Count(ioPortStatus, "KO") >= 2; }));
    const auto reports = recorder.Reports();
    const std::string expected[] = {
        "SerialIO 1.10",
        "ttyUSB977",
        "Opening ttyUSB977 (Baudrate: 9600)",
        "Cannot open ttyUSB977: no such device",
        "KO",
        "ttyUSB977",
    };
    ASSERT_GE(reports.size(), std::size(expected));
    // After the first "KO" the next report is the port name again, which starts the retry.
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(reports[i].bytes, expected[i]) << i;
    const int firstKO = recorder.Find(ioPortStatus, "KO");
    const int secondKO = recorder.Find(ioPortStatus, "KO", firstKO + 1);
    // The retry waits at least 2000 ms after the failed attempt.
    EXPECT_GE(MsBetween(reports[static_cast<std::size_t>(firstKO)].at, reports[static_cast<std::size_t>(secondKO)].at),
              2000);
    EXPECT_FALSE(worker.IsPortReady());
    // While it keeps retrying, the worker is neither ready nor idle.
    EXPECT_FALSE(worker.IsIdle());
}

// Names that are no serial device end in "KO" with a reason, never worse.
TEST(SerialIO, NamesThatAreNoSerialDeviceAreRefused) {
    struct Case {
        const char* name;
        const char* reason;
    };
    // Path-like names are refused before any open; the last reason is the system's own error text.
    const Case cases[] = {
        {"", "not a device name"},
        {"../etc/passwd", "not a device name"},
        {"/etc/passwd", "not a device name"},
        {"null", "not a serial device"},
        {"pts", "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportRecorder recorder;
        TSerialIO worker(recorder.Handler());
        worker.OpenPort(c.name, 9600);
        ASSERT_TRUE(Eventually([&] { return recorder.Count(ioPortStatus, "KO") >= 1; }));
        EXPECT_GE(recorder.Find(ioStatus, std::string("Cannot open ") + c.name + ": " + c.reason), 0);
    }
}

TEST(SerialIO, WritesWaitInTheQueueUntilThePortOpens) {
    PseudoTerminal pty;
    ReportRecorder recorder;
    TSerialIO worker(recorder.Handler());
    ASSERT_TRUE(worker.QueueWrite(0, "early", -1, false, 0, 0));
    // A write queued with no port open leaves the worker idle and stays queued until OpenPort,
    // then goes out.
    EXPECT_TRUE(worker.IsIdle());
    worker.OpenPort(pty.Name(), 9600);
    EXPECT_EQ(pty.Receive(5), "early");
}

TEST(SerialIO, DuplicateRuleAndSizeLimitOfTheQueue) {
    struct Case {
        const char* what;
        bool allowDuplicate;
        std::string first;
        std::string second;
        std::size_t queued;
    };
    const Case cases[] = {
        {"same bytes, duplicates refused", false, "poll", "poll", 1},
        {"same bytes, duplicates allowed", true, "poll", "poll", 2},
        {"a prefix is no duplicate", false, "poll", "pol", 2},
        {"zero bytes count", false, std::string("a\0b", 3), std::string("a\0c", 3), 2},
        {"16000 bytes fit, 16001 do not", false, std::string(16000, 'z'), std::string(16001, 'y'), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh worker that is never opened keeps both items queued, so the count depends only
        // on the queue rules.
        TSerialIO worker([](const TSerialReport&) { return 0; });
        worker.QueueWrite(0, c.first, c.allowDuplicate, 0, 0);
        worker.QueueWrite(0, c.second, c.allowDuplicate, 0, 0);
        EXPECT_EQ(worker.QueuedWrites(), c.queued);
    }
    // Negative length: the data is NUL-terminated text; no data: an empty item.
    TSerialIO worker([](const TSerialReport&) { return 0; });
    // The -1 length stops at the zero byte, so only "text" is queued.
    EXPECT_TRUE(worker.QueueWrite(0, "text\0tail", -1, false, 0, 0));
    // With duplicates refused, the same four bytes are turned away.
    EXPECT_FALSE(worker.QueueWrite(0, "text", 4, false, 0, 0));
    // No data with length 7 still queues an item, an empty one, so two items are queued in all.
    EXPECT_TRUE(worker.QueueWrite(0, nullptr, 7, false, 0, 0));
    EXPECT_EQ(worker.QueuedWrites(), 2u);
}

TEST(SerialIO, NoReportsAfterShutdown) {
    PseudoTerminal pty;
    ReportRecorder recorder;
    auto worker = std::make_unique<TSerialIO>(recorder.Handler());
    worker->OpenPort(pty.Name(), 9600);
    ASSERT_TRUE(Eventually([&] { return recorder.Count(ioPortStatus, "OK") == 1; }));
    // A handler that is still busy when the shutdown comes finishes first.
    std::atomic<bool> inHandler{false};
    // The slow answer keeps the worker inside the handler for 200 ms when the shutdown comes.
    recorder.SetAnswer([&](const TSerialReport&) {
        inHandler = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        inHandler = false;
        return 0;
    });
    ASSERT_TRUE(pty.Send("busy"));
    ASSERT_TRUE(Eventually([&] { return inHandler.load(); }));
    worker->ShutdownAndWait();
    // ShutdownAndWait returned only after the busy handler finished.
    EXPECT_FALSE(inHandler.load());
    EXPECT_TRUE(worker->IsIdle());
    const std::size_t count = recorder.Size();
    ASSERT_TRUE(pty.Send("late"));
    worker->OpenPort(pty.Name(), 9600);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    worker.reset();
    // Neither the late bytes, nor OpenPort after shutdown, nor destroying the worker added a
    // report.
    EXPECT_EQ(recorder.Size(), count);
}

}  // namespace
