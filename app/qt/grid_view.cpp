/*
 * Shows a StringGrid in a QTableWidget. The grid's first row becomes the column headers, and each
 * later row becomes a table row one index lower. Refresh copies the cells under the event lock,
 * skipping the copy when the grid's revision is unchanged. Apply then rewrites only the items that
 * differ from shown_, the copy of what is on screen. Edits go back through GridEditorDelegate and
 * CommitEdit, and check boxes through OnItemChanged; both reach the grid and the GridHooks inside
 * Call. Column widths are measured from the design and the font, then fitted to the viewport on
 * each resize.
 */
#include "app/qt/grid_view.h"

#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>

#include "boards/event_lock.h"

namespace app::qt {

namespace {

// Background colours are compared only when the cells have a background, so a leftover colour in a
// cell without one does not count as a change.
bool SameCell(const GridCell& a, const GridCell& b) {
    return a.text == b.text && a.fontColour == b.fontColour && a.hasBackground == b.hasBackground &&
           (!a.hasBackground || a.background == b.background) && a.fontStyle == b.fontStyle &&
           a.hasCheckBox == b.hasCheckBox && a.checked == b.checked;
}

QColor Rgb(std::uint32_t rgb) { return QColor::fromRgb(static_cast<QRgb>(rgb)); }

QString Text(const std::string& text) { return QString::fromStdString(text); }

// The table's rows start below the grid's header row.
CellIndex CellOf(const QModelIndex& index) { return {index.row() + 1, index.column()}; }

}  // namespace

// Drop-down lists where the model asks for them, the plain line editor elsewhere.
class GridEditorDelegate : public QStyledItemDelegate {
public:
    // The view is both the parent and the referenced object, so the delegate is deleted with the
    // view.
    explicit GridEditorDelegate(GridView& view) : QStyledItemDelegate(&view), view_(view) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        // An empty list from the model means the ordinary text editor.
        const auto items = view_.EditorItems(CellOf(index));
        if (items.empty()) return QStyledItemDelegate::createEditor(parent, option, index);
        auto* combo = new QComboBox(parent);
        for (const auto& item : items) combo->addItem(Text(item));
        // A choice is made at once, as the list closes.
        QObject::connect(combo, &QComboBox::activated, combo, [this, combo] {
            // commitData and closeEditor are signals and need a non-const delegate, while
            // createEditor is const.
            auto* self = const_cast<GridEditorDelegate*>(this);
            emit self->commitData(combo);
            emit self->closeEditor(combo);
        });
        return combo;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            // A text missing from the list selects the first item, since findText returns -1.
            combo->setCurrentIndex(std::max(0, combo->findText(index.data().toString())));
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
    // The model argument is not used: the text goes to the grid through CommitEdit, not into the
    // table item.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        QString text;
        if (auto* combo = qobject_cast<QComboBox*>(editor))
            text = combo->currentText();
        else if (auto* line = qobject_cast<QLineEdit*>(editor))
            text = line->text();
        else
            return;
        view_.CommitEdit(CellOf(index), text.toStdString());
    }

private:
    GridView& view_;
};

GridView::GridView(StringGrid& grid, GridHooks hooks, QWidget* parent)
    : QTableWidget(parent), grid_(grid), hooks_(std::move(hooks)) {
    setItemDelegate(new GridEditorDelegate(*this));
    // Editing can start on a double click, the edit key or a click on an already selected cell;
    // GridView::edit decides what happens next.
    setEditTriggers(DoubleClicked | EditKeyPressed | SelectedClicked);
    setSelectionMode(SingleSelection);
    verticalHeader()->setVisible(false);
    horizontalHeader()->setHighlightSections(false);
    // Apply blocks signals while it fills items, so this handler only hears user changes such as a
    // ticked box.
    connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) { OnItemChanged(item); });
    Refresh();
}

void GridView::SetColumnDesign(std::vector<ColumnDesign> design) {
    design_ = std::move(design);
    MeasureColumns();
}

void GridView::MeasureColumns() {
    if (design_.empty()) return;
    const QFontMetrics metrics = fontMetrics();
    // The item view's text margins on both sides, and the grid line.
    const int textPadding = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 1;
    const int checkBox = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) +
                         2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    std::vector<ColumnNeed> needs(design_.size());
    for (std::size_t col = 0; col < design_.size() && static_cast<int>(col) < columnCount(); ++col) {
        const int c = static_cast<int>(col);
        // The header's own measure of its text, margins included.
        needs[col].header = horizontalHeader()->sectionSizeHint(c) + 1;
        const QString widest = Text(design_[col].widestCell);
        if (!widest.isEmpty()) needs[col].cell = metrics.horizontalAdvance(widest) + textPadding;
        // Row 0 of shown_ is the header and is skipped; a box in any later row of this column
        // widens the column by the indicator and its margins.
        const bool hasCheckBox =
            std::any_of(shown_.begin() + (shown_.empty() ? 0 : 1), shown_.end(),
                        [col](const std::vector<GridCell>& row) { return col < row.size() && row[col].hasCheckBox; });
        if (hasCheckBox) needs[col].cell += checkBox;
    }
    neededWidths_ = ScaledColumnWidths(design_, needs, metrics.height());
    const int minimum = *std::min_element(neededWidths_.begin(), neededWidths_.end());
    // The style's minimum may be wider than the narrowest column.
    horizontalHeader()->setMinimumSectionSize(std::min(horizontalHeader()->minimumSectionSize(), minimum));
    // These calls only ever lower the style's minimum, so rows can be as short as one line of
    // text.
    verticalHeader()->setMinimumSectionSize(std::min(verticalHeader()->minimumSectionSize(), metrics.height()));
    verticalHeader()->setDefaultSectionSize(ScaledRowHeight(kDesignRowHeight, metrics.height(), metrics.height() + 4));
    FitColumns();
}

void GridView::FitColumns() {
    if (neededWidths_.empty()) return;
    const std::vector<int> widths = FillColumnWidths(neededWidths_, viewport()->width());
    for (std::size_t col = 0; col < widths.size() && static_cast<int>(col) < columnCount(); ++col)
        if (columnWidth(static_cast<int>(col)) != widths[col]) setColumnWidth(static_cast<int>(col), widths[col]);
}

bool GridView::viewportEvent(QEvent* event) {
    const bool handled = QTableWidget::viewportEvent(event);
    // The base class handles the event first; the columns are then fitted to the new viewport
    // width.
    if (event->type() == QEvent::Resize) FitColumns();
    return handled;
}

void GridView::changeEvent(QEvent* event) {
    QTableWidget::changeEvent(event);
    // A new font or style changes text widths, so the columns are measured again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) MeasureColumns();
}

void GridView::Call(const std::function<void()>& hook) {
    // The call hook decides how the callable runs; without a hook it runs inside the event lock.
    if (hooks_.call)
        hooks_.call(hook);
    else {
        QVRProjects::EventLockGuard lock(QVRProjects::EventLock());
        hook();
    }
}

void GridView::Refresh() {
    std::vector<std::vector<GridCell>> cells;
    {
        QVRProjects::EventLockGuard lock(QVRProjects::EventLock());
        // Nothing is copied or applied while the revision is the one last shown; the first call
        // always goes through.
        if (shownOnce_ && grid_.Revision() == shownRevision_) return;
        shownOnce_ = true;
        shownRevision_ = grid_.Revision();
        cells.resize(static_cast<std::size_t>(grid_.RowCount()));
        for (int row = 0; row < grid_.RowCount(); ++row) {
            auto& copy = cells[static_cast<std::size_t>(row)];
            for (int col = 0; col < grid_.ColCount(); ++col) copy.push_back(grid_.Cell(col, row));
        }
    }
    // The copy is applied after the lock is released, so widget work does not hold the event lock.
    Apply(cells);
}

void GridView::Apply(const std::vector<std::vector<GridCell>>& cells) {
    // Blocking signals keeps itemChanged from reaching OnItemChanged while items are written here.
    const QSignalBlocker blocker(this);
    const int rows = static_cast<int>(cells.size());
    // With no grid rows at all, the column count stays as it is.
    const int cols = cells.empty() ? columnCount() : static_cast<int>(cells.front().size());
    bool remeasure = false;
    if (columnCount() != cols) {
        setColumnCount(cols);
        remeasure = true;
    }
    // Table rows are the grid rows without the header: 5 grid rows give 4 table rows.
    if (rowCount() != std::max(0, rows - 1)) setRowCount(std::max(0, rows - 1));
    // Rows the grid has dropped are removed from shown_ before the header is compared.
    if (shown_.size() > cells.size()) shown_.resize(cells.size());
    if (!cells.empty()) {
        QStringList headers;
        for (const auto& cell : cells.front()) headers << Text(cell.text);
        // Headers are set, and columns remeasured, only when the header row differs from the one
        // shown.
        if (shown_.empty() || shown_.front().size() != cells.front().size() ||
            !std::equal(cells.front().begin(), cells.front().end(), shown_.front().begin(), SameCell)) {
            setHorizontalHeaderLabels(headers);
            remeasure = true;
        }
    }
    shown_.resize(cells.size());
    if (!shown_.empty()) shown_.front() = cells.front();
    // The cell under the editor keeps the user's text until the edit ends.
    const QModelIndex editing = state() == EditingState ? currentIndex() : QModelIndex();
    for (int row = 1; row < rows; ++row) {
        auto& shownRow = shown_[static_cast<std::size_t>(row)];
        const auto& newRow = cells[static_cast<std::size_t>(row)];
        // Rows just added by resize are empty vectors, so a size mismatch marks a row not yet
        // shown, or one whose column count changed, and every cell of it is written.
        if (shownRow.size() != newRow.size()) {  // a new row
            for (int col = 0; col < cols; ++col) ApplyCell(col, row, newRow[static_cast<std::size_t>(col)]);
            shownRow = newRow;
            // A check box widens its column.
            if (std::any_of(newRow.begin(), newRow.end(), [](const GridCell& cell) { return cell.hasCheckBox; }))
                remeasure = true;
            continue;
        }
        for (int col = 0; col < cols; ++col) {
            const auto& cell = newRow[static_cast<std::size_t>(col)];
            // An unchanged cell is skipped only when its item exists, so a cell that was never
            // written still gets an item.
            if (SameCell(cell, shownRow[static_cast<std::size_t>(col)]) && item(row - 1, col)) continue;
            // shown_ keeps the old value for the edited cell, so the cell is compared again at the
            // next refresh.
            if (editing.isValid() && editing.row() == row - 1 && editing.column() == col) continue;
            ApplyCell(col, row, cell);
            shownRow[static_cast<std::size_t>(col)] = cell;
        }
    }
    if (remeasure) MeasureColumns();
}

void GridView::ApplyCell(int col, int row, const GridCell& cell) {
    // row is a grid row, and its table row is one lower because of the header.
    QTableWidgetItem* it = item(row - 1, col);
    if (!it) {
        it = new QTableWidgetItem;
        setItem(row - 1, col, it);
    }
    it->setText(Text(CellLine(cell.text)));
    it->setForeground(Rgb(cell.fontColour));
    it->setBackground(cell.hasBackground ? QBrush(Rgb(cell.background)) : QBrush());
    QFont font = this->font();
    font.setBold((cell.fontStyle & FontStyle::Bold) != 0);
    font.setItalic((cell.fontStyle & FontStyle::Italic) != 0);
    font.setUnderline((cell.fontStyle & FontStyle::Underline) != 0);
    it->setFont(font);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    if (cell.hasCheckBox) {
        flags |= Qt::ItemIsUserCheckable;
        it->setCheckState(cell.checked ? Qt::Checked : Qt::Unchecked);
    } else if (it->data(Qt::CheckStateRole).isValid()) {
        it->setData(Qt::CheckStateRole, QVariant());
    }
    it->setFlags(flags);
}

void GridView::OnItemChanged(QTableWidgetItem* item) {
    const int col = item->column();
    const int row = item->row() + 1;
    // Items that shown_ does not cover are ignored.
    if (row >= static_cast<int>(shown_.size()) || col >= static_cast<int>(shown_[static_cast<std::size_t>(row)].size()))
        return;
    GridCell& shown = shown_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
    const bool ticked = item->checkState() == Qt::Checked;
    // Only a real change of a box goes on; a cell without a box, or a signal repeating the same
    // state, does nothing.
    if (!shown.hasCheckBox || shown.checked == ticked) return;
    // shown_ takes the new state at once, so the next Apply sees the box as already shown.
    shown.checked = ticked;
    Call([&] {
        // The box turns first, then the model hears of it, as with a click on the grid.
        if (GridCell* cell = grid_.Edit(col, row)) cell->checked = ticked;
        if (hooks_.checkBoxClicked) hooks_.checkBoxClicked({row, col}, ticked);
    });
    // Refresh then shows whatever the model made of the click.
    Refresh();
}

bool GridView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // AllEditTriggers is what a plain edit(index) call passes; any other trigger must be one of
    // the enabled triggers.
    const bool wanted = trigger == AllEditTriggers || (editTriggers() & trigger) != 0;
    // Invalid indexes, triggers that are not enabled and edits while an editor is open go straight
    // to the base class.
    if (!index.isValid() || !wanted || state() == EditingState) return QTableWidget::edit(index, trigger, event);
    const CellIndex cell = CellOf(index);
    const int col = cell.column, row = cell.row;
    bool editable = false;
    // A check box cell is edited by its box alone: its text names the port.
    const bool checkBox = row < static_cast<int>(shown_.size()) &&
                          col < static_cast<int>(shown_[static_cast<std::size_t>(row)].size()) &&
                          shown_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)].hasCheckBox;
    // Without a canEdit hook, or on a check-box cell, editable stays false and no editor opens.
    if (hooks_.canEdit && !checkBox) Call([&] { editable = hooks_.canEdit(cell); });
    if (!editable) {
        // A double click on a cell that cannot be edited goes to the doubleClicked hook instead.
        if (trigger == DoubleClicked && hooks_.doubleClicked) Call([&] { hooks_.doubleClicked(cell); });
        return false;
    }
    return QTableWidget::edit(index, trigger, event);
}

std::vector<std::string> GridView::EditorItems(CellIndex cell) {
    std::vector<std::string> items;
    // Without the hook the list stays empty, and the delegate opens a line editor.
    if (hooks_.editorItems) Call([&] { items = hooks_.editorItems(cell); });
    return items;
}

void GridView::CommitEdit(CellIndex cell, const std::string& text) {
    const int col = cell.column, row = cell.row;
    // The grid text is set before the edited hook runs, so the hook already finds the new text in
    // the grid.
    Call([&] {
        grid_.SetText(col, row, text);
        if (hooks_.edited) hooks_.edited(cell, text);
    });
    // The editor is closing: the cell shows the text now, and whatever the model made of it at the next refresh.
    if (row < static_cast<int>(shown_.size()) && col < static_cast<int>(shown_[static_cast<std::size_t>(row)].size())) {
        const QSignalBlocker blocker(this);
        // Under the signal blocker, setting the text does not reach OnItemChanged.
        if (QTableWidgetItem* it = item(row - 1, col)) it->setText(Text(text));
        // shown_ takes the text too, so Apply leaves the cell alone until the model changes it.
        shown_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)].text = text;
    }
}

}  // namespace app::qt
