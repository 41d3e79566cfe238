#include "app/grid_hooks.h"

#include "app/board_records.h"
#include "app/connect_page.h"
#include "app/main_window.h"
#include "app/model_call.h"

namespace app {

namespace {

GridHooks ModelCalls(UserInterface& ui) {
    GridHooks hooks;
    hooks.call = [&ui](const std::function<void()>& call) { CallModel(ui, call); };
    return hooks;
}

}  // namespace

GridHooks PortGridHooks(MainWindow& window, UserInterface& ui) {
    GridHooks hooks = ModelCalls(ui);
    hooks.canEdit = [&window](int col, int row) { return window.Ports().AdvStringGrid1CanEditCell(row, col); };
    hooks.editorItems = [&window](int col, int row) {
        const CellEditor editor = window.Ports().AdvStringGrid1GetEditorType(col, row);
        return editor.kind == CellEditor::Kind::DropDownList ? editor.items : std::vector<std::string>{};
    };
    hooks.edited = [&window](int col, int row, const std::string& text) {
        window.Ports().AdvStringGrid1EditChange(col, text, row);
    };
    hooks.checkBoxClicked = [&window](int col, int row, bool ticked) {
        window.Ports().AdvStringGrid1CheckBoxClick(col, row, ticked);
    };
    return hooks;
}

GridHooks OverviewGridHooks(MainWindow& window, UserInterface& ui) {
    GridHooks hooks = ModelCalls(ui);
    hooks.canEdit = [&window](int col, int row) { return window.Records().AdvStringGrid2CanEditCell(row, col); };
    hooks.edited = [&window](int, int, const std::string&) { window.Records().AdvStringGrid2EditingDone(); };
    hooks.doubleClicked = [&window](int row) { window.AdvStringGrid2DblClick(row); };
    return hooks;
}

GridHooks WirelessGridHooks(MainWindow& window, UserInterface& ui) {
    GridHooks hooks = ModelCalls(ui);
    hooks.canEdit = [&window](int col, int row) { return window.Ports().AdvStringGrid3CanEditCell(row, col); };
    return hooks;
}

}  // namespace app
