#pragma once
// A table widget that shows an app::StringGrid: row 0 of the grid is the
// header, the rest are the table's rows. It copies the grid under the event
// lock when its revision has moved and updates only the cells that changed.
// User actions reach the model through hooks, called inside the event lock.
#include <QTableWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/column_widths.h"
#include "app/grid_hooks.h"
#include "app/string_grid.h"

namespace app::qt {

class GridView : public QTableWidget {
public:
    // `grid` is read and written inside the event lock only.
    GridView(StringGrid& grid, GridHooks hooks, QWidget* parent = nullptr);

    // Brings the table up to date with the grid, if it changed.
    void Refresh();
    // Columns and rows follow the designed sizes scaled to the font in use
    // (app/column_widths.h) and share out the room when the view is wider.
    void SetColumnDesign(std::vector<ColumnDesign> design);
    // The widths the columns need at least, in the font in use.
    const std::vector<int>& NeededColumnWidths() const { return neededWidths_; }

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class GridEditorDelegate;

    void Apply(const std::vector<std::vector<GridCell>>& cells);
    void ApplyCell(int col, int row, const GridCell& cell);
    void OnItemChanged(QTableWidgetItem* item);
    std::vector<std::string> EditorItems(CellIndex cell);
    void CommitEdit(CellIndex cell, const std::string& text);
    void Call(const std::function<void()>& hook);
    void MeasureColumns();
    void FitColumns();

    StringGrid& grid_;
    GridHooks hooks_;
    std::uint64_t shownRevision_ = 0;
    bool shownOnce_ = false;
    // What the table shows, by grid row (row 0: the header).
    std::vector<std::vector<GridCell>> shown_;
    std::vector<ColumnDesign> design_;
    std::vector<int> neededWidths_;
};

}  // namespace app::qt
