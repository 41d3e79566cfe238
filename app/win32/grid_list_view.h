#pragma once
// A list view that shows one of the window model's grids: row 0 as the
// header, the cells' texts, colours and font styles (custom draw), check
// boxes, and a drop-down list over a cell whose editor is one.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/column_widths.h"
#include "app/grid_hooks.h"
#include "app/string_grid.h"

namespace app::win32 {

class GridListView {
public:
    GridListView(HWND parent, int id, const StringGrid& grid, const std::vector<ColumnDesign>* design, GridHooks hooks);
    ~GridListView();
    GridListView(const GridListView&) = delete;
    GridListView& operator=(const GridListView&) = delete;

    HWND Handle() const { return list_; }
    // Copies the grid under the event lock when it changed and shows it.
    void Refresh();
    void Move(int x, int y, int width, int height);
    // The parent hands on WM_NOTIFY of the list and WM_COMMAND of its editor.
    LRESULT OnNotify(NMHDR* header, bool& handled);
    bool OnCommand(WPARAM wParam, LPARAM lParam);
    // The widths that no header or expected text is cut at, for the parent's size.
    int NeededWidth() const;

private:
    void Rebuild();
    void FitColumns();
    void OpenEditor(CellIndex at);
    void CloseEditor(bool take);
    HFONT FontOf(std::uint8_t style);
    void DrawColouredCell(HDC dc, int item, int col, const GridCell& cell);
    int CheckBoxColumn() const;

    HWND list_ = nullptr;
    HWND editor_ = nullptr;
    int editorId_;
    CellIndex editing_{-1, -1};
    const StringGrid& grid_;
    const std::vector<ColumnDesign>* design_;
    GridHooks hooks_;
    std::vector<std::vector<GridCell>> cells_;
    std::uint64_t shownRevision_ = ~std::uint64_t{0};
    bool updating_ = false;
    std::map<std::uint8_t, HFONT> fonts_;
    std::vector<int> widths_;
};

}  // namespace app::win32
