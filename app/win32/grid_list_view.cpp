/*
 * Mirrors a StringGrid in a report-style list view. Refresh copies the grid into cells_ under the
 * event lock, only when its revision has moved. Rebuild then matches columns, items, texts and
 * check states to that copy outside the lock. Grid row 0 supplies the header texts, so list item i
 * is grid row i + 1 throughout. Custom draw applies each cell's colours and font, with fonts
 * cached per style. Clicks and tick changes go to the hooks through hooks_.call, followed by a
 * Refresh that shows whatever the model changed. The drop-down editor is a combo box on the
 * parent, whose notifications the parent passes to OnCommand.
 */
#include "app/win32/grid_list_view.h"

#include <algorithm>
#include <commctrl.h>

#include "app/win32/window_metrics.h"
#include "boards/event_lock.h"

namespace app::win32 {

namespace {

// COLORREF keeps red in the low byte, so the channels are reordered. For example, Colour::Green
// 0x008000 becomes RGB(0, 0x80, 0).
COLORREF ToColorRef(std::uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// Margins of a list view cell's text on both sides, and the grid line.
constexpr int kTextPadding = 13;
// Extra width given to a column whose cells carry check boxes.
constexpr int kCheckBoxWidth = 20;

// Measures with the given font selected into a screen DC of the window, and restores the DC before
// releasing it.
int TextWidth(HWND window, HFONT font, const std::string& text) {
    HDC dc = ::GetDC(window);
    HGDIOBJ old = ::SelectObject(dc, font);
    SIZE size{};
    ::GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(window, dc);
    return size.cx;
}

int FontHeight(HWND window, HFONT font) {
    HDC dc = ::GetDC(window);
    HGDIOBJ old = ::SelectObject(dc, font);
    TEXTMETRICA metrics{};
    ::GetTextMetricsA(dc, &metrics);
    ::SelectObject(dc, old);
    ::ReleaseDC(window, dc);
    return metrics.tmHeight;
}

}  // namespace

GridListView::GridListView(HWND parent, int id, const StringGrid& grid, const std::vector<ColumnDesign>* design,
                           GridHooks hooks)
    : editorId_(id + 1), grid_(grid), design_(design), hooks_(std::move(hooks)) {
    // Created without WS_VISIBLE, so it stays hidden until shown. editorId_ (id + 1) tells the
    // editor's WM_COMMAND apart from the list's own.
    list_ = ::CreateWindowExA(
        WS_EX_CLIENTEDGE, WC_LISTVIEWA, "", WS_CHILD | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP, 0,
        0, 10, 10, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleA(nullptr), nullptr);
    ::SendMessageA(list_, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont()), TRUE);
    ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER);
}

GridListView::~GridListView() {
    if (editor_) ::DestroyWindow(editor_);
    // Only fonts made by FontOf are deleted; UiFont is not owned here.
    for (auto& [style, font] : fonts_) ::DeleteObject(font);
}

// Builds one font per style combination on first use, derived from UiFont. For example, style 0x03
// gives bold italic.
HFONT GridListView::FontOf(std::uint8_t style) {
    auto found = fonts_.find(style);
    if (found != fonts_.end()) return found->second;
    LOGFONTA base{};
    ::GetObjectA(UiFont(), sizeof base, &base);
    base.lfWeight = (style & FontStyle::Bold) ? FW_BOLD : FW_NORMAL;
    base.lfItalic = (style & FontStyle::Italic) ? TRUE : FALSE;
    base.lfUnderline = (style & FontStyle::Underline) ? TRUE : FALSE;
    HFONT font = ::CreateFontIndirectA(&base);
    fonts_[style] = font;
    return font;
}

int GridListView::CheckBoxColumn() const {
    // Scans data rows only, skipping the header, and returns the column of the first check box
    // found in row order, or -1 when there is none.
    for (std::size_t row = 1; row < cells_.size(); ++row)
        for (std::size_t col = 0; col < cells_[row].size(); ++col)
            if (cells_[row][col].hasCheckBox) return static_cast<int>(col);
    return -1;
}

void GridListView::Refresh() {
    {
        QVRProjects::EventLockGuard lock(QVRProjects::EventLock());
        // shownRevision_ starts at the largest value, so the first call always copies. The lock
        // covers only the copy, so list control calls in Rebuild run without it.
        if (grid_.Revision() == shownRevision_) return;
        shownRevision_ = grid_.Revision();
        cells_.assign(static_cast<std::size_t>(grid_.RowCount()), {});
        for (int row = 0; row < grid_.RowCount(); ++row)
            for (int col = 0; col < grid_.ColCount(); ++col)
                cells_[static_cast<std::size_t>(row)].push_back(grid_.Cell(col, row));
    }
    Rebuild();
}

void GridListView::Rebuild() {
    // updating_ keeps LVN_ITEMCHANGING from SetCheckState from being taken as a user's tick.
    // Redraw stays off until the whole update is done.
    updating_ = true;
    ::SendMessageA(list_, WM_SETREDRAW, FALSE, 0);
    const int columns = cells_.empty() ? 0 : static_cast<int>(cells_.front().size());
    const int shownColumns = Header_GetItemCount(ListView_GetHeader(list_));
    // Native check boxes are used only when the check box column is column 0. Check boxes in any
    // other column are drawn as a text prefix.
    const bool checkBoxes = CheckBoxColumn() == 0;
    ListView_SetExtendedListViewStyleEx(list_, LVS_EX_CHECKBOXES, checkBoxes ? LVS_EX_CHECKBOXES : 0);
    // Missing columns are added and surplus ones deleted from the end, so existing columns keep
    // their widths.
    for (int col = shownColumns; col < columns; ++col) {
        LVCOLUMNA column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.cx = 60;
        column.pszText = const_cast<char*>("");
        ListView_InsertColumn(list_, col, &column);
    }
    for (int col = shownColumns - 1; col >= columns; --col) ListView_DeleteColumn(list_, col);
    for (int col = 0; col < columns; ++col) {
        LVCOLUMNA column{};
        column.mask = LVCF_TEXT;
        column.pszText = const_cast<char*>(cells_.front()[static_cast<std::size_t>(col)].text.c_str());
        ListView_SetColumn(list_, col, &column);
    }
    // The header row is not an item, so a grid of 5 rows gives 4 items. An empty grid gives 0.
    const int rows = cells_.empty() ? 0 : static_cast<int>(cells_.size()) - 1;
    while (ListView_GetItemCount(list_) > rows) ListView_DeleteItem(list_, ListView_GetItemCount(list_) - 1);
    for (int item = ListView_GetItemCount(list_); item < rows; ++item) {
        LVITEMA entry{};
        entry.mask = LVIF_TEXT;
        entry.iItem = item;
        entry.pszText = const_cast<char*>("");
        ListView_InsertItem(list_, &entry);
    }
    for (int item = 0; item < rows; ++item) {
        const auto& row = cells_[static_cast<std::size_t>(item) + 1];
        for (int col = 0; col < columns; ++col) {
            const GridCell& cell = row[static_cast<std::size_t>(col)];
            std::string text = CellLine(cell.text);
            // Example: a ticked cell with text "COM3" shows "[x] COM3".
            if (cell.hasCheckBox && col != 0) text = (cell.checked ? "[x] " : "[  ] ") + text;
            ListView_SetItemText(list_, item, col, const_cast<char*>(text.c_str()));
        }
        if (checkBoxes) ListView_SetCheckState(list_, item, row[0].checked ? TRUE : FALSE);
    }
    FitColumns();
    ::SendMessageA(list_, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list_, nullptr, TRUE);
    updating_ = false;
}

// With a design of matching length, each column's need is its header width and its widest expected
// text in bold. These go to ScaledColumnWidths. Without such a design, each column is as wide as
// its widest actual text. widths_ keeps the unfilled widths for NeededWidth.
void GridListView::FitColumns() {
    if (cells_.empty()) return;
    const int columns = static_cast<int>(cells_.front().size());
    HFONT font = FontOf(0);
    std::vector<int> widths;
    if (design_ && static_cast<int>(design_->size()) == columns) {
        std::vector<ColumnNeed> needs(design_->size());
        const int checkBoxColumn = CheckBoxColumn();
        for (int col = 0; col < columns; ++col) {
            needs[col].header =
                TextWidth(list_, font, cells_.front()[static_cast<std::size_t>(col)].text) + kTextPadding;
            const std::string& widest = (*design_)[static_cast<std::size_t>(col)].widestCell;
            if (!widest.empty()) needs[col].cell = TextWidth(list_, FontOf(FontStyle::Bold), widest) + kTextPadding;
            if (col == checkBoxColumn) needs[col].cell += kCheckBoxWidth;
        }
        widths = ScaledColumnWidths(*design_, needs, FontHeight(list_, font));
    } else {
        for (int col = 0; col < columns; ++col) {
            // Example: a header of 40 pixels and a widest cell of 70 give max(53, 83) = 83.
            int width = TextWidth(list_, font, cells_.front()[static_cast<std::size_t>(col)].text) + kTextPadding;
            for (std::size_t row = 1; row < cells_.size(); ++row)
                width = std::max(width, TextWidth(list_, font, cells_[row][static_cast<std::size_t>(col)].text) +
                                            kTextPadding);
            widths.push_back(width);
        }
    }
    widths_ = widths;
    RECT client{};
    ::GetClientRect(list_, &client);
    // Widths are set only where they differ, which avoids needless relayout of the control.
    const std::vector<int> filled = FillColumnWidths(widths, client.right - client.left);
    for (int col = 0; col < columns && col < static_cast<int>(filled.size()); ++col)
        if (ListView_GetColumnWidth(list_, col) != filled[static_cast<std::size_t>(col)])
            ListView_SetColumnWidth(list_, col, filled[static_cast<std::size_t>(col)]);
}

int GridListView::NeededWidth() const {
    // The sum adds the vertical scroll bar's width and a fixed 4 to the column widths.
    int sum = ::GetSystemMetrics(SM_CXVSCROLL) + 4;
    for (int width : widths_) sum += width;
    return sum;
}

void GridListView::Move(int x, int y, int width, int height) {
    ::MoveWindow(list_, x, y, width, height, TRUE);
    // A new size changes the client width that FitColumns spreads the columns over.
    FitColumns();
}

void GridListView::OpenEditor(CellIndex at) {
    // Any open editor is dropped without taking its value. An empty item list from the hooks means
    // the cell gets no editor.
    CloseEditor(false);
    const int col = at.column, row = at.row;
    std::vector<std::string> items;
    if (hooks_.editorItems) hooks_.call([&] { items = hooks_.editorItems(at); });
    if (items.empty()) return;
    RECT cell{};
    // at.row is a grid row, while list items start at grid row 1.
    ListView_GetSubItemRect(list_, row - 1, col, LVIR_BOUNDS, &cell);
    if (col == 0) cell.right = cell.left + ListView_GetColumnWidth(list_, 0);
    HWND parent = ::GetParent(list_);
    ::MapWindowPoints(list_, parent, reinterpret_cast<POINT*>(&cell), 2);
    editor_ = ::CreateWindowExA(0, WC_COMBOBOXA, "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, cell.left,
                                cell.top, cell.right - cell.left, 200, parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(editorId_)), ::GetModuleHandleA(nullptr),
                                nullptr);
    ::SendMessageA(editor_, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(0)), TRUE);
    const std::string& current = cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)].text;
    for (const auto& item : items) {
        const LRESULT index = ::SendMessageA(editor_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
        // Preselects the item equal to the cell's current text, if one is present.
        if (item == current) ::SendMessageA(editor_, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
    ::SetWindowPos(editor_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    editing_ = at;
    ::SetFocus(editor_);
    ::SendMessageA(editor_, CB_SHOWDROPDOWN, TRUE, 0);
}

void GridListView::CloseEditor(bool take) {
    // editor_ is cleared before DestroyWindow. A CBN_KILLFOCUS raised while the editor closes then
    // finds no editor, and OnCommand ignores it.
    if (!editor_) return;
    HWND editor = editor_;
    editor_ = nullptr;
    if (take) {
        const LRESULT index = ::SendMessageA(editor, CB_GETCURSEL, 0, 0);
        if (index != CB_ERR) {
            // The chosen item's text is read into a 256-byte buffer before the combo box is
            // destroyed.
            char text[256] = {};
            ::SendMessageA(editor, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
            const CellIndex at = editing_;
            const std::string value = text;
            if (hooks_.edited) hooks_.call([&] { hooks_.edited(at, value); });
        }
    }
    ::DestroyWindow(editor);
    // Shows any change the edited hook made to the grid.
    Refresh();
}

bool GridListView::OnCommand(WPARAM wParam, LPARAM) {
    // Claims every command from the editor's id while it is open, even ones it takes no action on.
    if (LOWORD(wParam) != editorId_ || !editor_) return false;
    switch (HIWORD(wParam)) {
    // Confirming a choice takes it; cancelling or losing focus discards it.
    case CBN_SELENDOK:
        CloseEditor(true);
        break;
    case CBN_SELENDCANCEL:
    case CBN_KILLFOCUS:
        CloseEditor(false);
        break;
    default:
        break;
    }
    return true;
}

// Fills the whole cell and then draws its text, inset on each side by half of kTextPadding,
// scaled.
void GridListView::DrawColouredCell(HDC dc, int item, int col, const GridCell& cell) {
    RECT area{};
    ListView_GetSubItemRect(list_, item, col, LVIR_BOUNDS, &area);
    // The first column's bounds are the whole row's.
    if (col == 0) area.right = area.left + ListView_GetColumnWidth(list_, 0);
    HBRUSH background = ::CreateSolidBrush(ToColorRef(cell.background));
    ::FillRect(dc, &area, background);
    ::DeleteObject(background);
    HGDIOBJ oldFont = ::SelectObject(dc, FontOf(cell.fontStyle));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ToColorRef(cell.fontColour));
    RECT text = area;
    text.left += Scaled(kTextPadding / 2);
    text.right -= Scaled(kTextPadding / 2);
    const std::string line = CellLine(cell.text);
    ::DrawTextA(dc, line.c_str(), static_cast<int>(line.size()), &text,
                DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    ::SelectObject(dc, oldFont);
}

LRESULT GridListView::OnNotify(NMHDR* header, bool& handled) {
    // Only the list's own notifications count as handled.
    handled = header->hwndFrom == list_;
    if (!handled) return 0;
    switch (header->code) {
    case NM_CUSTOMDRAW: {
        auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
        // Asks the control for a notice per item and then per subitem, so each cell can be styled.
        if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) return CDRF_NOTIFYSUBITEMDRAW;
        if (draw->nmcd.dwDrawStage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
            // dwItemSpec is the item index; adding 1 skips the header row.
            const std::size_t row = draw->nmcd.dwItemSpec + 1;
            const auto col = static_cast<std::size_t>(draw->iSubItem);
            if (row < cells_.size() && col < cells_[row].size()) {
                const GridCell& cell = cells_[row][col];
                if (cell.hasBackground && !cell.hasCheckBox) {
                    // The list view fills the first column's background only behind its text, so a
                    // coloured cell (the packet rate) is drawn here whole.
                    DrawColouredCell(draw->nmcd.hdc, static_cast<int>(draw->nmcd.dwItemSpec), draw->iSubItem, cell);
                    return CDRF_SKIPDEFAULT;
                }
                // Otherwise only colours and font are set and the control draws the text itself.
                // CDRF_NEWFONT tells it the font changed.
                draw->clrText = ToColorRef(cell.fontColour);
                draw->clrTextBk = cell.hasBackground ? ToColorRef(cell.background) : ::GetSysColor(COLOR_WINDOW);
                ::SelectObject(draw->nmcd.hdc, FontOf(cell.fontStyle));
                return CDRF_NEWFONT;
            }
        }
        return CDRF_DODEFAULT;
    }
    case LVN_ITEMCHANGING: {
        // Ticks belong to the model: the box changes when the grid does.
        auto* change = reinterpret_cast<NMLISTVIEW*>(header);
        if (!updating_ && (change->uChanged & LVIF_STATE) &&
            ((change->uNewState ^ change->uOldState) & LVIS_STATEIMAGEMASK)) {
            const int row = change->iItem + 1;
            // The state image index sits in bits 12 and up: 2 is ticked and 1 is not. Example:
            // unticked to ticked gives index 2, so ticked is true. Returning TRUE blocks the
            // change, and the box follows the grid at Refresh.
            const bool ticked = ((change->uNewState & LVIS_STATEIMAGEMASK) >> 12) == 2;
            if (hooks_.checkBoxClicked) hooks_.call([&] { hooks_.checkBoxClicked({row, 0}, ticked); });
            Refresh();
            return TRUE;
        }
        return FALSE;
    }
    case NM_CLICK: {
        auto* click = reinterpret_cast<NMITEMACTIVATE*>(header);
        LVHITTESTINFO hit{};
        hit.pt = click->ptAction;
        // Clicks off any item, and clicks on the state icon, are ignored here; the latter arrive
        // through LVN_ITEMCHANGING.
        if (ListView_SubItemHitTest(list_, &hit) < 0 || (hit.flags & LVHT_ONITEMSTATEICON)) return 0;
        const int row = hit.iItem + 1, col = hit.iSubItem;
        if (row < static_cast<int>(cells_.size()) && col != 0 &&
            cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)].hasCheckBox) {
            // A text check box toggles to the opposite of what is shown. The cell changes only if
            // the hook changes the grid.
            const bool ticked = !cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)].checked;
            if (hooks_.checkBoxClicked) hooks_.call([&] { hooks_.checkBoxClicked({row, col}, ticked); });
            Refresh();
            return 0;
        }
        bool editable = false;
        // With no canEdit hook, a click opens no editor.
        if (hooks_.canEdit) hooks_.call([&] { editable = hooks_.canEdit({row, col}); });
        if (editable) OpenEditor({row, col});
        return 0;
    }
    case NM_DBLCLK: {
        auto* click = reinterpret_cast<NMITEMACTIVATE*>(header);
        // iItem is negative when the double click is not on an item.
        if (click->iItem >= 0 && hooks_.doubleClicked) {
            const CellIndex at{click->iItem + 1, click->iSubItem};
            hooks_.call([&] { hooks_.doubleClicked(at); });
        }
        return 0;
    }
    default:
        return 0;
    }
}

}  // namespace app::win32
