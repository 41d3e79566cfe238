/*
 * Draws the board and the player lines from a BoardDisplayModel and passes the history buttons to
 * it. Each BoardDisplay call posts a lambda to the widget's event queue, so the change happens on
 * the widget's thread in posting order. A variable is applied to the model first. Only when the
 * model reports a change are the canvas and labels refreshed from it and Ready called. BoardCanvas
 * keeps a copy of 100 cell letters and paints them scaled to the widget's smaller side.
 */
#include "app/qt/board_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/board_cells.h"

namespace app {

namespace {

// The size is passed explicitly, so a string holding zero bytes is not cut short.
QString FromText(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QColor Rgb(std::uint32_t rgb) { return QColor::fromRgb(static_cast<QRgb>(rgb)); }

}  // namespace

BoardCanvas::BoardCanvas(QWidget* parent) : QWidget(parent) {
    // Every cell starts empty, so a paint before the first SetCells draws a bare board.
    cells_.fill(kNoPiece);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void BoardCanvas::SetCells(const std::array<char, 100>& cells) {
    cells_ = cells;
    // update() schedules a repaint instead of painting at once.
    update();
}

QSize BoardCanvas::sizeHint() const { return {240, 240}; }
QSize BoardCanvas::minimumSizeHint() const { return {100, 100}; }

void BoardCanvas::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The side is rounded down to a multiple of ten so the cells divide it evenly: a 257 by 300
    // widget gives side 250 and 25-pixel cells, offset 3 pixels across and 25 down.
    const int side = std::min(width(), height()) / 10 * 10;
    // Any side under 10 pixels rounds to zero, and nothing is drawn.
    if (side <= 0) {
        return;
    }
    const int cellSize = side / 10;
    const QPoint origin((width() - side) / 2, (height() - side) / 2);

    for (int cell = 0; cell < 100; ++cell) {
        // Cell n is in column n % 10 and row n / 10, with row 0 at the top: cell 23 is row 2,
        // column 3.
        const QRect square(origin.x() + (cell % 10) * cellSize, origin.y() + (cell / 10) * cellSize, cellSize,
                           cellSize);
        painter.fillRect(square, Rgb(IsDarkCell(cell) ? BoardColour::DarkSquare : BoardColour::LightSquare));
        const char piece = cells_[static_cast<std::size_t>(cell)];
        const bool white = IsWhitePiece(piece);
        // A letter that is neither a white nor a black piece leaves the square bare.
        if (!white && !IsBlackPiece(piece)) {
            continue;
        }
        const qreal inset = cellSize * kPieceInset;
        const QRectF man = QRectF(square).adjusted(inset, inset, -inset, -inset);
        painter.setPen(QPen(Rgb(white ? BoardColour::WhiteEdge : BoardColour::BlackEdge), 1));
        painter.setBrush(Rgb(white ? BoardColour::WhitePiece : BoardColour::BlackPiece));
        painter.drawEllipse(man);
        if (IsKing(piece)) {
            // The crown ring lies inside the man by the difference of the two insets, scaled to
            // the cell size.
            const qreal ring = cellSize * (kCrownInset - kPieceInset);
            // The ring pen is 0.08 of a cell but never thinner than one pixel.
            painter.setPen(QPen(Rgb(BoardColour::Crown), std::max(1.0, cellSize * 0.08)));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(man.adjusted(ring, ring, -ring, -ring));
        }
    }
}

BoardWidget::BoardWidget(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("FormBoard"));
    resize(392, 327);

    canvas_ = new BoardCanvas(this);
    blackPlayer_ = new QLabel(this);
    blackClock_ = new QLabel(this);
    whitePlayer_ = new QLabel(this);
    whiteClock_ = new QLabel(this);
    for (QLabel* clock : {blackClock_, whiteClock_}) {
        clock->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QFont font = clock->font();
        font.setFamily(QStringLiteral("monospace"));
        font.setBold(true);
        clock->setFont(font);
    }
    blackPlayer_->setObjectName(QStringLiteral("blackPlayer"));
    whitePlayer_->setObjectName(QStringLiteral("whitePlayer"));

    auto* blackRow = new QHBoxLayout;
    blackRow->addWidget(blackPlayer_, 1);
    blackRow->addWidget(blackClock_);
    auto* whiteRow = new QHBoxLayout;
    whiteRow->addWidget(whitePlayer_, 1);
    whiteRow->addWidget(whiteClock_);

    auto* buttons = new QHBoxLayout;
    for (std::size_t i = 0; i < kBoardButtons.size(); ++i) {
        const QString name = QString::fromLatin1(kBoardButtons[i].name);
        auto* button = new QPushButton(QString::fromLatin1(kBoardButtons[i].label), this);
        button->setObjectName(name);
        button->setToolTip(name);
        button->setFocusPolicy(Qt::NoFocus);
        // Each button passes its index in kBoardButtons to the model.
        connect(button, &QPushButton::clicked, this, [this, i] { model_.ButtonClicked(i); });
        buttons->addWidget(button);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(blackRow);
    layout->addWidget(canvas_, 1);
    layout->addLayout(whiteRow);
    layout->addLayout(buttons);
}

BoardWidget::~BoardWidget() = default;

void BoardWidget::SetNoticeHandler(NoticeHandler handler) { model_.SetNoticeHandler(std::move(handler)); }

void BoardWidget::SetMovie(const std::string& path) {
    // The path is only stored, for MoviePath to report.
    QMetaObject::invokeMethod(
        this, [this, path] { moviePath_ = FromText(path); }, Qt::QueuedConnection);
}

void BoardWidget::SetVariable(const std::string& name, const std::string& value) {
    // Queued even on the widget's own thread: "ready" must never come from
    // inside the call that hands over a command.
    QMetaObject::invokeMethod(
        this, [this, name, value] { ApplyVariable(name, value); }, Qt::QueuedConnection);
}

void BoardWidget::SetCaption(const std::string& caption) {
    QMetaObject::invokeMethod(
        this, [this, caption] { setWindowTitle(FromText(caption)); }, Qt::QueuedConnection);
}

// Raising and activating also bring an already open window to the front.
void BoardWidget::Show() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            show();
            raise();
            activateWindow();
        },
        Qt::QueuedConnection);
}

void BoardWidget::Hide() {
    QMetaObject::invokeMethod(
        this, [this] { hide(); }, Qt::QueuedConnection);
}

void BoardWidget::ApplyVariable(const std::string& name, const std::string& value) {
    // When Apply returns false, nothing is redrawn and Ready is not sent.
    if (!model_.Apply(name, value)) return;
    canvas_->SetCells(model_.Cells());
    whitePlayer_->setText(FromText(model_.WhitePlayer()));
    blackPlayer_->setText(FromText(model_.BlackPlayer()));
    whiteClock_->setText(FromText(model_.WhiteClock()));
    blackClock_->setText(FromText(model_.BlackClock()));
    // Ready is sent only after the canvas and labels hold the new state.
    model_.Ready();
}

QString BoardWidget::WhitePlayer() const { return whitePlayer_->text(); }
QString BoardWidget::BlackPlayer() const { return blackPlayer_->text(); }
QString BoardWidget::WhiteClock() const { return whiteClock_->text(); }
QString BoardWidget::BlackClock() const { return blackClock_->text(); }

}  // namespace app
