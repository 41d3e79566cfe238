// The main window on screen over the real window model, on the offscreen platform.
#include "app/qt/main_window_widget.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <numeric>

#include "app/board_display.h"
#include "app/column_widths.h"
#include "app/connect_page.h"
#include "app/main_window.h"
#include "app/qt/grid_view.h"
#include "app/window_design.h"
#include "boards/event_lock.h"
#include "platform/dispatcher.h"
#include "tests/app_qt/offscreen_app.h"
#include "tests/support/scratch_folder.h"
#ifdef EBOARD_SIM
#include "tests/system/sim_runner.h"
#endif

namespace {

namespace fs = std::filesystem;

// Stands in for the user interface: it logs messages and questions, answers every question with
// the value in answer, and counts calls to Quit.
struct FakeUserInterface final : app::UserInterface {
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    bool AskYesNo(const std::string& title, const std::string& question) override {
        questions.push_back(title + ": " + question);
        return answer;
    }
    // A save file is never chosen and no board display is made, so these two paths always get
    // nothing back.
    std::optional<std::string> ChooseSaveFile(const std::string&) override { return std::nullopt; }
    std::unique_ptr<app::BoardDisplay> CreateBoardDisplay() override { return nullptr; }
    void Quit() override { ++quits; }

    bool answer = false;
    int quits = 0;
    std::vector<std::string> messages;
    std::vector<std::string> questions;
};

class MainWindowWidgetTest : public ::testing::Test {
protected:
    // The model is built first and the widget over it, both sharing ui. The widget is shown so
    // that layouts get real sizes.
    void SetUp() override {
        qttest::OffscreenApp();
        window = std::make_unique<app::MainWindow>(ui, dispatcher, dir.Path());
        widget = std::make_unique<app::qt::MainWindowWidget>(*window, ui);
        widget->show();
    }
    void TearDown() override {
        // The widget goes first because it was built over *window and must not outlive it.
        widget.reset();
        window.reset();
    }
    template <typename T>
    T& Child(const char* name) {
        // It throws rather than using ASSERT, because gtest's ASSERT macros need a function that
        // returns void, not a reference.
        T* child = widget->findChild<T*>(name);
        if (!child) throw std::runtime_error(std::string("no ") + name);
        return *child;
    }
    // Runs the event loop until the condition holds or 30 s pass.
    bool Until(const std::function<bool()>& condition) {
        QElapsedTimer clock;
        clock.start();
        // On timeout it returns false instead of hanging, so the caller's ASSERT or EXPECT reports
        // the failure.
        while (!condition()) {
            if (clock.elapsed() > 30000) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return true;
    }

    // The scratch folder's path is the folder the MainWindow is built with.
    testsupport::ScratchFolder dir{"sornrumo-widget"};
    FakeUserInterface ui;
    platform::MainThreadDispatcher dispatcher;
    std::unique_ptr<app::MainWindow> window;
    std::unique_ptr<app::qt::MainWindowWidget> widget;
};

QStringList Headers(const QTableWidget& table) {
    QStringList headers;
    for (int col = 0; col < table.columnCount(); ++col) headers << table.horizontalHeaderItem(col)->text();
    return headers;
}

std::vector<int> Widths(const QTableWidget& table) {
    std::vector<int> widths;
    for (int col = 0; col < table.columnCount(); ++col) widths.push_back(table.columnWidth(col));
    return widths;
}

int Sum(const std::vector<int>& widths) { return std::accumulate(widths.begin(), widths.end(), 0); }

// Each column at least its designed width scaled to the font, its header and
// its widest expected text whole, the row tall enough for a line, and the
// columns filling the view.
void ExpectColumnsFollowTheDesign(app::qt::GridView& table, const std::vector<app::ColumnDesign>& design) {
    // The designed widths are scaled to the font height, with an empty second argument. Each
    // column must be at least its scaled width and its header's size hint, and strictly wider than
    // its widest expected text. Together the columns must fill the viewport exactly, so there is
    // neither a gap nor a scroll bar.
    const QFontMetrics metrics = table.fontMetrics();
    const std::vector<int> widths = Widths(table);
    ASSERT_EQ(widths.size(), design.size());
    const std::vector<int> scaled = app::ScaledColumnWidths(design, {}, metrics.height());
    for (std::size_t col = 0; col < design.size(); ++col) {
        const int c = static_cast<int>(col);
        EXPECT_GE(widths[col], scaled[col]) << col;
        EXPECT_GE(widths[col], table.horizontalHeader()->sectionSizeHint(c))
            << table.horizontalHeaderItem(c)->text().toStdString();
        EXPECT_GT(widths[col], metrics.horizontalAdvance(QString::fromStdString(design[col].widestCell))) << col;
    }
    EXPECT_GE(table.verticalHeader()->defaultSectionSize(), metrics.height());
    EXPECT_EQ(Sum(widths), table.viewport()->width());
}

TEST_F(MainWindowWidgetTest, ShowsThePagesAsDesigned) {
    // 785x235 is the size the window is expected to open at.
    EXPECT_EQ(widget->size(), QSize(785, 235));
    EXPECT_EQ(widget->windowTitle(), "SORN RUMO Draughts 2.0 ");
    QTabWidget& pages = widget->Pages();
    ASSERT_EQ(pages.count(), 5);
    const QStringList captions = {"Connect e-Boards", "Overview", "Settings", "Debug", "Wireless"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(pages.tabText(i), captions[i]);
    EXPECT_EQ(pages.currentIndex(), 0);
    EXPECT_TRUE(pages.isTabVisible(0));
    // The debug tab is hidden; the wireless tab is both hidden and disabled.
    EXPECT_FALSE(pages.isTabVisible(3));  // hidden until asked for
    EXPECT_FALSE(pages.isTabVisible(4));
    EXPECT_FALSE(pages.isTabEnabled(4));

    auto& ports = Child<app::qt::GridView>("AdvStringGrid1");
    EXPECT_EQ(Headers(ports), QStringList({"Port", "Cabling type", "#Connected", "#Active"}));
    ExpectColumnsFollowTheDesign(ports, app::kPortColumns);
    ASSERT_GT(ports.rowCount(), 0);  // at least the fallback ports
    EXPECT_EQ(ports.item(0, 0)->checkState(), Qt::Unchecked);
    // Column 3 is #Active, which reads "0" before anything is connected.
    EXPECT_EQ(ports.item(0, 3)->text(), "0");

    auto& overview = Child<app::qt::GridView>("AdvStringGrid2");
    EXPECT_EQ(Headers(overview), QStringList({"", "Board", "Table", "Scans", "White clock", "Black clock", "Errors",
                                              "Whiteplayer", "Blackplayer"}));
    ExpectColumnsFollowTheDesign(overview, app::kOverviewColumns);
    // The overview has no rows before any board is found.
    EXPECT_EQ(overview.rowCount(), 0);

    EXPECT_EQ(Child<QLineEdit>("Edit1").text(), "auto");
    EXPECT_EQ(Child<QLineEdit>("Edit2").text(), "default");
    EXPECT_EQ(Child<QLabel>("LabelConnect").text(), "Not connected (click connect)");
    EXPECT_TRUE(Child<QPushButton>("ButtonConnect").isEnabled());
    EXPECT_FALSE(Child<QPushButton>("ButtonDisconnect").isEnabled());
    EXPECT_EQ(Child<QComboBox>("ComboBoxLog2").count(), 7);
    EXPECT_EQ(Child<QComboBox>("ComboBoxLog2").currentIndex(), 0);
    // The message log starts with the program's own startup line.
    EXPECT_TRUE(Child<QPlainTextEdit>("MemoMessages").toPlainText().contains("SORN RUMO Draughts 2.0  running at "));
}

TEST_F(MainWindowWidgetTest, ColumnsShareTheRoomWhenTheWindowGrowsAndGiveItBackWhenItShrinks) {
    // The overview tab is made current so its table is laid out in its real viewport.
    widget->Pages().setCurrentIndex(1);
    auto& overview = Child<app::qt::GridView>("AdvStringGrid2");
    const std::vector<int> before = Widths(overview);
    widget->resize(1200, 400);
    // The resize takes effect through events, so the test waits until the columns fill the new
    // viewport.
    ASSERT_TRUE(Until([&] { return Sum(Widths(overview)) == overview.viewport()->width(); }));
    const std::vector<int> grown = Widths(overview);
    // The window grew by 415 pixels, from 785 to 1200 wide, and the columns must take more than
    // 300 of them without any column shrinking.
    EXPECT_GT(Sum(grown), Sum(before) + 300);
    for (std::size_t col = 0; col < grown.size(); ++col) EXPECT_GE(grown[col], before[col]) << col;
    // Back at its size, the window shows the columns as at the start.
    widget->resize(app::kDesignedClientWidth, app::kDesignedClientHeight);
    // Shrinking back must give exactly the starting widths, not merely the same total.
    ASSERT_TRUE(Until([&] { return Widths(overview) == before; }));
}

TEST_F(MainWindowWidgetTest, TheSecretAddressTogglesTheDebugPageWithoutConnecting) {
    auto& address = Child<QLineEdit>("Edit1");
    // The same text and click are done twice: the first pass shows tab 3 and the second hides it.
    // Each pass empties the field and leaves the label unchanged, so no connection is started.
    for (const bool visible : {true, false}) {
        address.selectAll();
        address.insert("_vorpa");  // as typed: textEdited
        Child<QPushButton>("ButtonConnect").click();
        // Refresh brings the model's state onto the widgets before they are checked.
        widget->Refresh();
        EXPECT_EQ(widget->Pages().isTabVisible(3), visible);
        EXPECT_EQ(address.text(), "");
        EXPECT_EQ(Child<QLabel>("LabelConnect").text(), "Not connected (click connect)");
    }
}

TEST_F(MainWindowWidgetTest, LogLevelAndFieldsReachTheModel) {
    // Emitting activated directly stands for a user's choice; setCurrentIndex would not emit
    // activated.
    Child<QComboBox>("ComboBoxLog2").activated(5);  // as chosen from the list
    auto& port = Child<QLineEdit>("Edit2");
    port.selectAll();
    port.insert("50123");
    Child<QLineEdit>("EditHallKey").insert("/etc/rumo/hall.key");
    // The model's state is read under the event lock.
    QVRProjects::EventLockGuard lock(QVRProjects::EventLock());
    EXPECT_EQ(window->State().logLevel, 5);
    EXPECT_EQ(window->State().serverPort, "50123");
    EXPECT_EQ(window->State().hallKeyFile, "/etc/rumo/hall.key");
}

// close() returns false both times. After "no", nothing changes. After "yes", the program ends
// only later, when ui.Quit is called from the event loop.
TEST_F(MainWindowWidgetTest, CloseAsksAndEndsFromTheTimerOnlyAfterYes) {
    ui.answer = false;
    EXPECT_FALSE(widget->close());
    EXPECT_TRUE(widget->isVisible());
    // The question is logged as "title: question".
    ASSERT_EQ(ui.questions, std::vector<std::string>{"Close Quorvex: Exit SORN Quorvex - Are you sure?"});
    {
        QVRProjects::EventLockGuard lock(QVRProjects::EventLock());
        EXPECT_EQ(window->State().closing, 0);
        EXPECT_EQ(window->State().timerIntervalMs, 1000);
    }

    ui.answer = true;
    // A second question is asked, so the first "no" left no state that would skip it.
    EXPECT_FALSE(widget->close());  // the window stays until the model ends the program
    EXPECT_EQ(ui.questions.size(), 2u);
    EXPECT_TRUE(Until([&] { return ui.quits > 0; }));
    EXPECT_TRUE(ui.messages.empty());
}

#ifdef EBOARD_SIM
TEST_F(MainWindowWidgetTest, ATickInThePortGridOpensThePortAndTheOverviewShowsItsBoards) {
    // The simulator is started with the arguments shown, and the test expects it to report boards
    // at addresses 1 and 2.
    systemtest::SimProcess sim({"--bus", "2"});
    ASSERT_TRUE(sim.Ready());
    // The pseudo-terminal behind the simulator's link, as the port list names it.
    const std::string device = fs::canonical("/dev/" + sim.Port()).string().substr(5);
    int row = 0;
    {
        QVRProjects::EventLockGuard lock(QVRProjects::EventLock());
        // The port is added under the event lock. The row it returns is a grid row, so it appears
        // as view row row - 1 because of the header row.
        row = window->Ports().AddPortByName(device);
    }
    ASSERT_GT(row, 0);
    widget->Refresh();
    auto& ports = Child<app::qt::GridView>("AdvStringGrid1");
    ASSERT_EQ(ports.item(row - 1, 1)->text(), "Serial Bus");
    ports.item(row - 1, 0)->setCheckState(Qt::Checked);  // as a click on the box does

    auto& overview = Child<app::qt::GridView>("AdvStringGrid2");
    auto boardsShown = [&] {
        // The two addresses may appear in either order, so they are sorted before comparing.
        if (overview.rowCount() != 2) return false;
        QStringList addresses = {overview.item(0, 1)->text(), overview.item(1, 1)->text()};
        addresses.sort();
        return addresses == QStringList({"1", "2"});
    };
    EXPECT_TRUE(Until(boardsShown));
    // Column 2 is #Connected, which must reach "2" once both boards are found.
    EXPECT_TRUE(Until([&] { return ports.item(row - 1, 2)->text() == "2"; }));  // boards found

    ports.item(row - 1, 0)->setCheckState(Qt::Unchecked);
    // Unticking the port keeps both overview rows but marks them "off", and the check below
    // expects a red background on them.
    EXPECT_TRUE(Until([&] {
        return overview.rowCount() == 2 && overview.item(0, 0)->text() == "off" && overview.item(1, 0)->text() == "off";
    }));
    EXPECT_EQ(overview.item(0, 0)->background().color(), QColor(255, 0, 0));
    EXPECT_TRUE(ui.messages.empty());
}
#endif

}  // namespace
