/*
 * Tests GridView, the table widget shown over a StringGrid, through hooks that log every callback
 * as a string in record.calls. Row 0 of the grid becomes the horizontal header, so grid row r
 * appears as view row r-1. Grid calls take (column, row), while the logged strings print
 * row,column. The tests check that Refresh carries texts, colours, fonts and boxes across, that a
 * box tick or an editor commit reaches the model before its hook runs, and that the canEdit hook
 * decides which cells open an editor on a double click.
 */
#include "app/qt/grid_view.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "boards/event_lock.h"
#include "tests/app_qt/offscreen_app.h"

namespace {

using app::CellIndex;
using app::GridCell;
using app::GridHooks;
using app::StringGrid;
using app::qt::GridView;

// A port grid as the model keeps it: header row, two port rows with boxes.
StringGrid PortGrid() {
    // The grid has 4 columns and 3 rows: the header row plus two port rows.
    StringGrid grid(4, 3);
    const char* headers[] = {"Port", "Cabling type", "#Connected", "#Active"};
    for (int col = 0; col < 4; ++col) grid.SetText(col, 0, headers[col]);
    for (int row = 1; row < 3; ++row) {
        grid.SetText(0, row, row == 1 ? "ttyS0" : "ttyUSB0 USB");
        grid.SetText(1, row, row == 1 ? "Serial Bus" : "USB");
        // Only column 0 of the two port rows gets a box.
        grid.Edit(0, row)->hasCheckBox = true;
    }
    return grid;
}

// "row,column" of a cell that a hook was given.
std::string At(CellIndex cell) { return std::to_string(cell.row) + "," + std::to_string(cell.column); }

struct Recorded {
    std::vector<std::string> calls;
};

class GridViewTest : public ::testing::Test {
protected:
    void SetUp() override { qttest::OffscreenApp(); }

    // canEdit logs each query and allows column 1 only. editorItems gives a list only for column
    // 1, and its empty list for any other column leads to the line editor.
    GridHooks Hooks() {
        GridHooks hooks;
        hooks.canEdit = [this](CellIndex cell) {
            record.calls.push_back("canEdit " + At(cell));
            return cell.column == 1;
        };
        hooks.editorItems = [](CellIndex cell) {
            return cell.column == 1 ? std::vector<std::string>{"Serial Bus", "Serial", "USB", "Ambient"}
                                    : std::vector<std::string>{};
        };
        hooks.edited = [this](CellIndex cell, const std::string& text) {
            // The grid holds the new text by the time the hook runs.
            record.calls.push_back("edited " + At(cell) + " " + text + " " + grid.Text(cell.column, cell.row));
        };
        hooks.checkBoxClicked = [this](CellIndex cell, bool ticked) {
            // " checked" is appended only if the model's box is already set when the hook runs.
            record.calls.push_back("box " + At(cell) + " " + (ticked ? "on" : "off") +
                                   (grid.Cell(cell.column, cell.row).checked ? " checked" : ""));
        };
        hooks.doubleClicked = [this](CellIndex cell) { record.calls.push_back("double " + At(cell)); };
        return hooks;
    }

    StringGrid grid = PortGrid();
    Recorded record;
};

TEST_F(GridViewTest, ShowsHeaderRowTextsColoursStylesAndBoxes) {
    GridView view(grid, Hooks());
    // Three grid rows become two view rows because grid row 0 is used as the header.
    ASSERT_EQ(view.rowCount(), 2);
    ASSERT_EQ(view.columnCount(), 4);
    EXPECT_EQ(view.horizontalHeaderItem(1)->text(), "Cabling type");
    EXPECT_EQ(view.item(1, 0)->text(), "ttyUSB0 USB");
    EXPECT_EQ(view.item(0, 0)->checkState(), Qt::Unchecked);
    // A cell without a box has no check state at all, not even Unchecked.
    EXPECT_FALSE(view.item(0, 1)->data(Qt::CheckStateRole).isValid());

    {
        QVRProjects::EventLockGuard lock(QVRProjects::EventLock());
        GridCell* cell = grid.Edit(3, 1);
        cell->text = "2";
        cell->fontColour = app::Colour::Red;
        cell->hasBackground = true;
        cell->background = app::Colour::Green;
        cell->fontStyle = app::FontStyle::Underline;
        grid.Edit(0, 2)->checked = true;
        // Growing the grid to 4 rows shows up as 3 view rows after Refresh.
        grid.SetRowCount(4);
        grid.SetText(0, 3, "pts/7");
        grid.SetText(2, 3, "37\r\n");  // a scan count as the tree holds it
    }
    view.Refresh();
    EXPECT_EQ(view.rowCount(), 3);
    EXPECT_EQ(view.item(2, 0)->text(), "pts/7");
    // The trailing CR LF of the stored text is not shown in the view.
    EXPECT_EQ(view.item(2, 2)->text(), "37");
    const QTableWidgetItem* active = view.item(0, 3);
    EXPECT_EQ(active->text(), "2");
    // The Red and Green colours are expected as RGB (255, 0, 0) and (0, 128, 0).
    EXPECT_EQ(active->foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(active->background().color(), QColor(0, 0x80, 0));
    EXPECT_TRUE(active->font().underline());
    EXPECT_FALSE(active->font().bold());
    EXPECT_EQ(view.item(1, 0)->checkState(), Qt::Checked);

    // Back to the view's own background.
    {
        QVRProjects::EventLockGuard lock(QVRProjects::EventLock());
        grid.Edit(3, 1)->hasBackground = false;
    }
    view.Refresh();
    // Clearing hasBackground leaves the item with no brush instead of the last colour.
    EXPECT_EQ(view.item(0, 3)->background().style(), Qt::NoBrush);
}

TEST_F(GridViewTest, ATickSetsTheBoxInTheModelBeforeTheHookRuns) {
    GridView view(grid, Hooks());
    // setCheckState raises the same item change a click on the box does.
    view.item(1, 0)->setCheckState(Qt::Checked);  // as a click does
    // View row 1 is grid row 2. The log shows the model's box already set when the hook ran.
    ASSERT_EQ(record.calls, std::vector<std::string>{"box 2,0 on checked"});
    EXPECT_TRUE(grid.Cell(0, 2).checked);
    view.item(1, 0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(record.calls.back(), "box 2,0 off");

    // The model's own changes of a box do not call back.
    record.calls.clear();
    // A box changed in the model appears after Refresh without calling the checkBoxClicked hook.
    grid.Edit(0, 1)->checked = true;
    view.Refresh();
    EXPECT_EQ(view.item(0, 0)->checkState(), Qt::Checked);
    EXPECT_TRUE(record.calls.empty());
}

TEST_F(GridViewTest, DropDownEditorCommitsIntoTheModelThenCallsTheHook) {
    GridView view(grid, Hooks());
    // The second port's cabling: grid row 2, column 1.
    const QModelIndex cabling = view.model()->index(1, 1);
    QStyleOptionViewItem option;
    // The delegate's editor is created directly, without opening it in the view, and owned here.
    std::unique_ptr<QWidget> editor(view.itemDelegate()->createEditor(view.viewport(), option, cabling));
    auto* combo = qobject_cast<QComboBox*>(editor.get());
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 4);
    EXPECT_EQ(combo->itemText(3), "Ambient");
    view.itemDelegate()->setEditorData(combo, cabling);
    // The editor opens on the cell's current text, "USB", chosen from the list.
    EXPECT_EQ(combo->currentText(), "USB");
    // Index 1 of the list is "Serial".
    combo->setCurrentIndex(1);
    view.itemDelegate()->setModelData(combo, view.model(), cabling);
    // The hook gets "Serial", and the grid already holds "Serial" when the hook runs.
    EXPECT_EQ(record.calls.back(), "edited 2,1 Serial Serial");
    EXPECT_EQ(view.item(1, 1)->text(), "Serial");

    // A column without a list gets the line editor.
    const QModelIndex count = view.model()->index(0, 2);
    std::unique_ptr<QWidget> line(view.itemDelegate()->createEditor(view.viewport(), option, count));
    EXPECT_NE(qobject_cast<QLineEdit*>(line.get()), nullptr);
}

TEST_F(GridViewTest, TheModelDecidesWhatMayBeEditedAndADoubleClickElsewhereIsPassedOn) {
    GridView view(grid, Hooks());
    // The view is sized and shown so that visualRect gives real places for the mouse events.
    view.resize(500, 200);
    view.show();
    auto doubleClick = [&](int row, int col) {
        const QPoint at = view.visualRect(view.model()->index(row, col)).center();
        // A single click first selects the cell, as a user's first click would, before the double
        // click.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, at);
    };
    doubleClick(0, 2);
    // canEdit refuses column 2, so no editor opens and the double click goes on to the
    // doubleClicked hook.
    EXPECT_EQ(record.calls, (std::vector<std::string>{"canEdit 1,2", "double 1,2"}));
    EXPECT_EQ(view.findChild<QLineEdit*>(), nullptr);

    record.calls.clear();
    // A box cell is changed by its box, not by typing over the port's name.
    doubleClick(1, 0);
    // For a cell with a box, canEdit is not asked at all; only the doubleClicked hook runs.
    EXPECT_EQ(record.calls, std::vector<std::string>{"double 2,0"});

    record.calls.clear();
    doubleClick(0, 1);
    // Once canEdit allows the cell, the editor opens and the doubleClicked hook is not called.
    EXPECT_EQ(record.calls, std::vector<std::string>{"canEdit 1,1"});
    EXPECT_NE(view.findChild<QComboBox*>(), nullptr);  // the editor is open
}

}  // namespace
