#pragma once
// What a grid view does with the user's actions: it asks and tells the window
// model through these hooks, each run as a model call (inside the event lock).
// The hooks of the window's three grids are made here, once for both kits.
#include <functional>
#include <string>
#include <vector>

#include "app/string_grid.h"

namespace app {

class MainWindow;
class UserInterface;

struct GridHooks {
    // May the cell be edited? Asked before an editor opens. None: read only.
    std::function<bool(CellIndex cell)> canEdit;
    // The items of a drop-down editor; empty for a free text editor.
    std::function<std::vector<std::string>(CellIndex cell)> editorItems;
    // The edited text is already in the grid's cell.
    std::function<void(CellIndex cell, const std::string& text)> edited;
    // The box's new state is already in the grid's cell.
    std::function<void(CellIndex cell, bool ticked)> checkBoxClicked;
    // A double click on a cell that cannot be edited.
    std::function<void(CellIndex cell)> doubleClicked;
    // Runs a hook inside the event lock; reports what it throws.
    std::function<void(const std::function<void()>&)> call;
};

// The Connect page's ports, the Overview's boards and the Wireless page's list.
GridHooks PortGridHooks(MainWindow& window, UserInterface& ui);
GridHooks OverviewGridHooks(MainWindow& window, UserInterface& ui);
GridHooks WirelessGridHooks(MainWindow& window, UserInterface& ui);

}  // namespace app
