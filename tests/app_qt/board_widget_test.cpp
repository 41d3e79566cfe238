/*
 * Tests the board window widget through the string variables its host sets, where a code and a
 * text make up one command. The fixture records every notice the widget raises, so each test
 * compares that list against the expected command and argument pairs. The tests cover the "ready"
 * answer that follows each command on the event loop, the navigation buttons, the pixels of the
 * painted board, and a BoardView that drives the widget while a board object in a tree is changed
 * from another thread under the event lock.
 */
#include "app/qt/board_widget.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/board_view.h"
#include "boards/board.h"
#include "boards/event_lock.h"
#include "objects/tree.h"
#include "tests/app_qt/offscreen_app.h"

// The system's font configuration keeps a cache it never frees.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace app {
namespace {

using Notice = std::pair<std::string, std::string>;

class BoardWidgetTest : public ::testing::Test {
protected:
    // The offscreen application must exist before any widget is made. The handler only appends, so
    // the notices vector fills as the widget raises notices and is never cleared within a test.
    BoardWidgetTest() {
        qttest::OffscreenApp();
        widget = std::make_unique<BoardWidget>();
        widget->SetNoticeHandler([this](const std::string& command, const std::string& argument) {
            notices.emplace_back(command, argument);
        });
    }

    // Runs the event loop until `count` notices have come, or a generous time.
    void WaitForNotices(std::size_t count) {
        // On timeout the loop just returns, so the next expectation reports the missing notices
        // instead of the test hanging.
        QDeadlineTimer deadline(30000);
        while (notices.size() < count && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
    }
    // Every command the tests send writes the argument before the code.
    void Command(int code, const std::string& text) {
        widget->SetVariable("app_data", text);
        widget->SetVariable("app_cmd", std::to_string(code));
    }

    std::unique_ptr<BoardWidget> widget;
    std::vector<Notice> notices;
};

// Squares are numbered 1 to 50, so square s is passed to CellOfSquare as s - 1, and the vector
// holds one entry for each of the 100 cells of the 10x10 grid. Squares 1 to 20 get value 4 and 31
// to 50 get value 1. The first test reads these back as 'B' and 'P'.
std::string StartPositionText() {
    std::vector<int8_t> cells(100, 0);
    for (int s = 1; s <= 20; ++s) cells[static_cast<std::size_t>(QVRProjects::CQVRBoard::CellOfSquare(s - 1))] = 4;
    for (int s = 31; s <= 50; ++s) cells[static_cast<std::size_t>(QVRProjects::CQVRBoard::CellOfSquare(s - 1))] = 1;
    cells[static_cast<std::size_t>(QVRProjects::CQVRBoard::CellOfSquare(24))] = 7;   // white king on 25
    cells[static_cast<std::size_t>(QVRProjects::CQVRBoard::CellOfSquare(25))] = 10;  // black king on 26
    QVRProjects::TChessPosition position(cells.data());
    return position.PositionText();
}

// Six commands, the one with unknown code 9 included, must each bring exactly one "ready" notice
// with an empty argument, and none of them may arrive before the event loop runs.
TEST_F(BoardWidgetTest, CarriesEachCommandAndAnswersReadyAfterIt) {
    Command(FlashCode::WhitePlayer, "Anna Ølsen");
    Command(FlashCode::BlackPlayer, "Bert");
    Command(FlashCode::WhiteClock, "1:05.09");
    Command(FlashCode::BlackClock, "0:59.00");
    Command(FlashCode::Position, StartPositionText());
    Command(9, "unknown codes are answered too");
    // Notices are checked before any event processing, so an answer given synchronously would show
    // up here.
    EXPECT_TRUE(notices.empty()) << "\"ready\" must not come from inside the call";
    WaitForNotices(6);
    EXPECT_EQ(notices, std::vector<Notice>(6, Notice{"ready", ""}));

    EXPECT_EQ(widget->WhitePlayer(), QString::fromUtf8("Anna Ølsen"));
    EXPECT_EQ(widget->BlackPlayer(), "Bert");
    EXPECT_EQ(widget->WhiteClock(), "1:05.09");
    EXPECT_EQ(widget->BlackClock(), "0:59.00");

    using QVRProjects::CQVRBoard;
    // Square 1 (index 0) held value 4 and reads 'B', and square 50 (index 49) held 1 and reads
    // 'P'. Squares 25 and 26 read 'p' and 'b', and square 27 (index 26) was left 0 and reads '_'.
    EXPECT_EQ(widget->PieceAt(CQVRBoard::CellOfSquare(0)), 'B');
    EXPECT_EQ(widget->PieceAt(CQVRBoard::CellOfSquare(49)), 'P');
    EXPECT_EQ(widget->PieceAt(CQVRBoard::CellOfSquare(24)), 'p');
    EXPECT_EQ(widget->PieceAt(CQVRBoard::CellOfSquare(25)), 'b');
    EXPECT_EQ(widget->PieceAt(CQVRBoard::CellOfSquare(26)), '_');

    // The empty-board text clears every square.
    Command(FlashCode::Position, kEmptyBoardText);
    // The count is cumulative: six notices came before, so the empty-board command is done once
    // there are seven.
    WaitForNotices(7);
    // All 100 cells are checked, the light ones included, and not just the 50 squares.
    for (int cell = 0; cell < 100; ++cell) {
        EXPECT_EQ(widget->PieceAt(cell), '_') << "cell " << cell;
    }
}

// No event processing happens between the clicks and the check, so each button must raise its
// notice synchronously and in click order.
TEST_F(BoardWidgetTest, ButtonsRaiseTheirNames) {
    for (const char* name : {"First", "Previous", "Next", "Last"}) {
        auto* button = widget->findChild<QPushButton*>(QString::fromLatin1(name));
        // ASSERT ends the test before a missing button, found by its object name, would be
        // dereferenced.
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    EXPECT_EQ(
        notices,
        (std::vector<Notice>{
            {"buttonclick", "First"}, {"buttonclick", "Previous"}, {"buttonclick", "Next"}, {"buttonclick", "Last"}}));
}

TEST_F(BoardWidgetTest, DrawsMenOnDarkSquares) {
    Command(FlashCode::Position, StartPositionText());
    widget->SetCaption("Table 5 (17)");
    widget->Show();
    WaitForNotices(1);
    // After the ready notice, one more pass lets the remaining queued events run before the canvas
    // is grabbed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(widget->windowTitle(), "Table 5 (17)");

    auto* canvas = widget->findChild<BoardCanvas*>();
    ASSERT_NE(canvas, nullptr);
    const QImage image = canvas->grab().toImage();
    // The board is taken as the largest multiple of 10 that fits the shorter side, centred in the
    // image. For example, a 415x380 grab gives side 380, cellSize 38 and origin (17, 0).
    const int side = std::min(image.width(), image.height()) / 10 * 10;
    ASSERT_GT(side, 0);
    const int cellSize = side / 10;
    const QPoint origin((image.width() - side) / 2, (image.height() - side) / 2);
    // The cell index gives the column as cell % 10 and the row as cell / 10. For example, cell 23
    // is sampled at the centre of column 3, row 2.
    auto centre = [&](int cell) {
        return image.pixelColor(origin.x() + (cell % 10) * cellSize + cellSize / 2,
                                origin.y() + (cell / 10) * cellSize + cellSize / 2);
    };
    using QVRProjects::CQVRBoard;
    const QColor blackMan = centre(CQVRBoard::CellOfSquare(0));
    const QColor whiteMan = centre(CQVRBoard::CellOfSquare(49));
    // Square 23 (index 22) lies outside 1 to 20, 25, 26 and 31 to 50, so it stays an empty dark
    // square in this position.
    const QColor emptyDark = centre(CQVRBoard::CellOfSquare(22));
    EXPECT_LT(blackMan.lightness(), 60);
    EXPECT_GT(whiteMan.lightness(), 200);
    EXPECT_NE(emptyDark, blackMan);
    EXPECT_NE(emptyDark, whiteMan);
}

// The view and the widget together, with a board object in a tree; the
// board's changes come from a port worker's thread.
TEST_F(BoardWidgetTest, ViewDrivesTheWidgetFromAWorkerThread) {
    using QVRProjects::CQVRBoard;
    CQVRBoard board(17, {});
    TAE_Root root;
    TAE_Object* object = root.FindObject("QVR_HALL3_serialbus_pts3_17", true);
    object->ptrTags[0] = &board;
    // The widget is moved into the view, which then owns it; this raw pointer stays usable only as
    // long as view lives.
    BoardWidget* display = widget.get();
    BoardView view(std::move(widget));
    // The tree takes a plain function pointer plus a receiver, so Forward casts the receiver back
    // to the view and passes the event on.
    struct Forward {
        static void Call(void* receiver, TAE_Event* event) { static_cast<BoardView*>(receiver)->OnBoardChange(*event); }
    };
    root.AddHandler(&Forward::Call, &view);
    {
        // The object gets its starting values and is attached to the view while the event lock is
        // held, before the worker thread starts.
        QVRProjects::EventLockGuard lock(QVRProjects::EventLock());
        object->SetValue("busadres", "17");
        object->SetValue("whiteplayer", "Anna");
        view.SetBoardObject(object);
    }
    // The worker changes the board and the object under the same lock. The test then counts on the
    // view queuing these changes as pending commands, which only the main thread's event loop
    // works off.
    std::thread worker([&] {
        std::vector<int8_t> cells(100, 0);
        // Square 32 (index 31) gets value 1, which the final check reads back as 'P'.
        cells[static_cast<std::size_t>(CQVRBoard::CellOfSquare(31))] = 1;
        QVRProjects::EventLockGuard lock(QVRProjects::EventLock());
        board.AddPosition(cells.data());
        object->SetValue("sequence", board.SequenceText(-1));
        object->SetValue("clockwhite", "0:42.00");
    });
    worker.join();

    // The pending count is read under the event lock, the same lock the worker held while making
    // its changes.
    auto pending = [&] {
        QVRProjects::EventLockGuard lock(QVRProjects::EventLock());
        return view.PendingCommands();
    };
    QDeadlineTimer deadline(30000);
    while (pending() > 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(display->WhitePlayer(), "Anna");
    EXPECT_EQ(display->WhiteClock(), "0:42.00");
    EXPECT_EQ(display->PieceAt(CQVRBoard::CellOfSquare(31)), 'P');
    // SetCaption is never called here, yet the title is expected to carry 17 in parentheses with
    // an empty part before it.
    EXPECT_EQ(display->windowTitle(), "Table  (17)");
}

}  // namespace
}  // namespace app
