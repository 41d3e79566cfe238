/*
 * Builds the hook sets for the window's three grids. Each set starts from ModelCalls, so every
 * hook a grid view runs goes through CallModel with the same user interface. The port grid sends
 * edits, drop-down items and check boxes to the connect page. The overview grid brackets an edit
 * with the board records and opens a board view on a double click. The wireless grid only answers
 * whether a cell may be edited.
 */
#include "app/grid_hooks.h"

#include "app/board_records.h"
#include "app/connect_page.h"
#include "app/main_window.h"
#include "app/model_call.h"

namespace app {

namespace {

GridHooks ModelCalls(UserInterface& ui) {
    GridHooks hooks;
    // The lambda keeps a reference to ui, so the UserInterface must outlive every hook set made
    // here.
    hooks.call = [&ui](const std::function<void()>& call) { CallModel(ui, call); };
    return hooks;
}

}  // namespace

GridHooks PortGridHooks(MainWindow& window, UserInterface& ui) {
    GridHooks hooks = ModelCalls(ui);
    hooks.canEdit = [&window](CellIndex cell) { return window.Ports().CanEditPortCell(cell); };
    hooks.editorItems = [&window](CellIndex cell) {
        const CellEditor editor = window.Ports().PortCellEditor(cell);
        // An editor of any other kind yields no items, so the view opens a free text editor.
        return editor.kind == CellEditor::Kind::DropDownList ? editor.items : std::vector<std::string>{};
    };
    hooks.edited = [&window](CellIndex cell, const std::string& text) { window.Ports().EditPortCell(cell, text); };
    hooks.checkBoxClicked = [&window](CellIndex cell, bool ticked) { window.Ports().SwitchPort(cell, ticked); };
    return hooks;
}

GridHooks OverviewGridHooks(MainWindow& window, UserInterface& ui) {
    GridHooks hooks = ModelCalls(ui);
    hooks.canEdit = [&window](CellIndex cell) { return window.Records().BeginOverviewEdit(cell); };
    // The cell and text are not passed on; the records only hear that the edit begun by
    // BeginOverviewEdit has ended.
    hooks.edited = [&window](CellIndex, const std::string&) { window.Records().EndOverviewEdit(); };
    hooks.doubleClicked = [&window](CellIndex cell) { window.OpenBoardView(cell.row); };
    return hooks;
}

GridHooks WirelessGridHooks(MainWindow& window, UserInterface& ui) {
    GridHooks hooks = ModelCalls(ui);
    hooks.canEdit = [&window](CellIndex cell) { return window.Ports().CanEditWirelessCell(cell); };
    return hooks;
}

}  // namespace app
