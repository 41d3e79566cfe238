/*
 * Builds the main window's tabbed pages, status strip and two timers, and keeps them in step with
 * the window model. The constructor adds the pages in app::Page order, so a tab index equals a
 * Page value, and it must build the two grids before it sizes the window from their needed column
 * widths. User actions go to the model through Call or CallModelUnlocked. The refresh timer, the
 * model timer and showEvent all end in Refresh, which copies a snapshot of the state into the
 * widgets and then refreshes all three grids. The shown* fields remember what was last copied, so
 * Refresh rewrites a field only when the model itself changed.
 */
#include "app/qt/main_window_widget.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>

#include "app/board_records.h"
#include "app/debug_page.h"
#include "app/event_log.h"
#include "app/grid_hooks.h"
#include "app/main_window.h"
#include "app/model_call.h"
#include "app/qt/grid_view.h"
#include "app/server_connection.h"
#include "app/window_design.h"
#include "app/window_snapshot.h"
#include "boards/event_lock.h"

namespace app::qt {

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

// Room the page control's frame takes beside a page.
constexpr int kPageFrame = 8;

}  // namespace

MainWindowWidget::MainWindowWidget(MainWindow& window, UserInterface& ui) : window_(window), ui_(ui) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pages_ = new QTabWidget(this);
    pages_->setObjectName("AdvOfficePager1");
    // In the order of app::Page.
    pages_->addTab(BuildConnectPage(), kPageTitles[static_cast<int>(Page::ConnectBoards)]);
    pages_->addTab(BuildOverviewPage(), kPageTitles[static_cast<int>(Page::Overview)]);
    pages_->addTab(BuildSettingsPage(), kPageTitles[static_cast<int>(Page::Settings)]);
    pages_->addTab(BuildDebugPage(), kPageTitles[static_cast<int>(Page::Debug)]);
    pages_->addTab(BuildWirelessPage(), kPageTitles[static_cast<int>(Page::Wireless)]);
    // The Wireless page is built but stays hidden and disabled; Refresh shows or hides only the
    // Debug tab.
    pages_->setTabVisible(static_cast<int>(Page::Wireless), false);
    pages_->setTabEnabled(static_cast<int>(Page::Wireless), false);
    connect(pages_, &QTabWidget::currentChanged, this, [this](int index) {
        // Stored before the model is told, so the next Refresh finds the model agreeing with the
        // shown page and does not switch back.
        shownPage_ = static_cast<Page>(index);
        Call([&] { window_.State().activePage = shownPage_; });
    });
    layout->addWidget(pages_, 1);
    layout->addWidget(BuildStatusStrip());

    timer1_ = new QTimer(this);
    connect(timer1_, &QTimer::timeout, this, [this] { OnTimer(); });
    refresh_ = new QTimer(this);
    connect(refresh_, &QTimer::timeout, this, [this] { Refresh(); });
    {
        // The timer's interval and running state are read from the model under the event lock.
        QVRProjects::EventLockGuard lock(QVRProjects::EventLock());
        timer1_->setInterval(window_.State().timerIntervalMs);
        if (window_.State().timerRunning) timer1_->start();
    }
    refresh_->start(kRefreshMs);

    // The designed size, wider only when a large font makes a grid's columns need more.
    int needed = 0;
    // Both grids exist by now, since BuildConnectPage and BuildOverviewPage ran above.
    for (GridView* grid : {portGrid_, overviewGrid_}) {
        const auto& widths = grid->NeededColumnWidths();
        // A grid needs the sum of its columns' needed widths, plus its frame on both sides and the
        // page frame. For example, widths 100 and 200 with a frame of 1 need 2 + 8 + 300 = 310.
        needed = std::max(needed, std::accumulate(widths.begin(), widths.end(), 2 * grid->frameWidth() + kPageFrame));
    }
    const int width = std::max(kDesignedClientWidth, needed);
    resize(width, kDesignedClientHeight);
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - QPoint(width / 2, kDesignedClientHeight / 2));
    Refresh();
}

MainWindowWidget::~MainWindowWidget() = default;

void MainWindowWidget::Call(const std::function<void()>& call) { CallModel(ui_, call); }

QWidget* MainWindowWidget::BuildConnectPage() {
    portGrid_ = new GridView(window_.State().portGrid, PortGridHooks(window_, ui_));
    portGrid_->setObjectName("AdvStringGrid1");
    portGrid_->SetColumnDesign(kPortColumns);
    return portGrid_;
}

QWidget* MainWindowWidget::BuildOverviewPage() {
    overviewGrid_ = new GridView(window_.State().overviewGrid, OverviewGridHooks(window_, ui_));
    overviewGrid_->setObjectName("AdvStringGrid2");
    overviewGrid_->SetColumnDesign(kOverviewColumns);
    return overviewGrid_;
}

QWidget* MainWindowWidget::BuildSettingsPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    serverAddress_ = new QLineEdit;
    serverPort_ = new QLineEdit;
    serverAddress_->setObjectName("Edit1");
    serverPort_->setObjectName("Edit2");
    serverAddress_->setMaximumWidth(250);
    serverPort_->setMaximumWidth(100);
    form->addRow("Sorn server IP address or Hostname:", serverAddress_);
    form->addRow("Port:", serverPort_);
    hallKeyFile_ = new QLineEdit;
    hallKeyFile_->setObjectName("EditHallKey");
    hallKeyFile_->setPlaceholderText("none: the open protocol");
    form->addRow("Hall key file:", hallKeyFile_);
    connect(hallKeyFile_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // The typed text becomes the last shown text before it reaches the model, so Refresh finds
        // the two equal and leaves the field and its cursor alone while the user types.
        shownHallKeyFile_ = text.toStdString();
        Call([&] { window_.State().hallKeyFile = shownHallKeyFile_; });
    });
    connect(serverAddress_, &QLineEdit::textEdited, this, [this](const QString& text) {
        shownAddress_ = text.toStdString();
        Call([&] { window_.State().serverAddress = shownAddress_; });
    });
    connect(serverPort_, &QLineEdit::textEdited, this, [this](const QString& text) {
        shownPort_ = text.toStdString();
        Call([&] { window_.State().serverPort = shownPort_; });
    });
    return page;
}

QWidget* MainWindowWidget::BuildDebugPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* row = new QHBoxLayout;
    logLevel_ = new QComboBox;
    logLevel_->setObjectName("ComboBoxLog2");
    for (const auto item : kLogLevelItems) logLevel_->addItem(Text(std::string(item)));
    connect(logLevel_, &QComboBox::activated, this,
            [this](int index) { Call([&] { window_.State().logLevel = index; }); });
    row->addWidget(logLevel_);
    for (const DebugButton& debugButton : kDebugButtons) {
        auto* button = new QPushButton(debugButton.caption);
        connect(button, &QPushButton::clicked, this,
                [this, &debugButton] { PressDebugButton(debugButton, window_, ui_); });
        row->addWidget(button);
    }
    row->addStretch();
    layout->addLayout(row);
    memo_ = new QPlainTextEdit;
    memo_->setObjectName("MemoMessages");
    memo_->setReadOnly(true);
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(memo_, 1);
    return page;
}

QWidget* MainWindowWidget::BuildWirelessPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    wirelessGrid_ = new GridView(window_.State().wirelessGrid, WirelessGridHooks(window_, ui_));
    wirelessGrid_->setObjectName("AdvStringGrid3");
    layout->addWidget(wirelessGrid_, 1);
    auto* buttons = new QHBoxLayout;
    for (const char* caption : kWirelessButtonCaptions) buttons->addWidget(new QPushButton(caption));
    buttons->addStretch();
    layout->addLayout(buttons);
    return page;
}

QWidget* MainWindowWidget::BuildStatusStrip() {
    auto* strip = new QWidget;
    auto* layout = new QHBoxLayout(strip);
    layout->setContentsMargins(4, 2, 4, 2);
    disconnect_ = new QPushButton("Disconnect");
    connect_ = new QPushButton("Connect");
    connectLabel_ = new QLabel;
    disconnect_->setObjectName("ButtonDisconnect");
    connect_->setObjectName("ButtonConnect");
    connectLabel_->setObjectName("LabelConnect");
    // Connect and Disconnect run through Call, because ServerConnection expects its caller to hold
    // the event lock.
    connect(disconnect_, &QPushButton::clicked, this, [this] { Call([&] { window_.Server().Disconnect(); }); });
    connect(connect_, &QPushButton::clicked, this, [this] { Call([&] { window_.Server().Connect(); }); });
    layout->addWidget(disconnect_);
    layout->addWidget(connect_);
    layout->addWidget(connectLabel_, 1);
    return strip;
}

void MainWindowWidget::OnTimer() {
    // Tick runs without the event lock. The lock is taken afterwards only to read the timer
    // settings that the tick may have changed.
    CallModelUnlocked(ui_, [&] { window_.Tick(); });
    {
        QVRProjects::EventLockGuard lock(QVRProjects::EventLock());
        const WindowState& state = window_.State();
        // Follows the model's interval and stop requests; the timer is never restarted here, only
        // in the constructor.
        if (timer1_->interval() != state.timerIntervalMs) timer1_->setInterval(state.timerIntervalMs);
        if (!state.timerRunning) timer1_->stop();
    }
    Refresh();
}

void MainWindowWidget::Refresh() {
    // memoFollower_ is passed along so that the snapshot's memo part holds the whole text to
    // rewrite, lines to append, or nothing.
    const WindowSnapshot now = TakeWindowSnapshot(window_.State(), memoFollower_);
    if (windowTitle() != Text(now.caption)) setWindowTitle(Text(now.caption));
    pages_->setTabVisible(static_cast<int>(Page::Debug), now.debugTabVisible);
    connectLabel_->setText(Text(now.connectLabel));
    connect_->setEnabled(now.connectEnabled);
    disconnect_->setEnabled(now.disconnectEnabled);
    // For example, with shownPort_ and the model both "4000", the field is left as typed; once the
    // model becomes "5000", the field shows "5000".
    if (now.serverAddress != shownAddress_) {
        shownAddress_ = now.serverAddress;
        serverAddress_->setText(Text(now.serverAddress));
    }
    if (now.serverPort != shownPort_) {
        shownPort_ = now.serverPort;
        serverPort_->setText(Text(now.serverPort));
    }
    if (now.hallKeyFile != shownHallKeyFile_) {
        shownHallKeyFile_ = now.hallKeyFile;
        hallKeyFile_->setText(Text(now.hallKeyFile));
    }
    if (logLevel_->currentIndex() != now.logLevel) {
        // Blocks the box's signals while the index is set, so that the change made here is not
        // reported back as a user choice.
        const QSignalBlocker blocker(logLevel_);
        logLevel_->setCurrentIndex(now.logLevel);
    }
    // The model's page is taken over only when its tab is visible; otherwise the shown page stays,
    // and the same model page is tried again on each Refresh.
    if (now.activePage != shownPage_ && pages_->isTabVisible(static_cast<int>(now.activePage))) {
        // Blocked so that currentChanged does not write the page back to the model.
        const QSignalBlocker blocker(pages_);
        shownPage_ = now.activePage;
        pages_->setCurrentIndex(static_cast<int>(now.activePage));
    }
    if (now.memo) {
        QStringList lines;
        for (const auto& line : now.memo->lines) lines << Text(line);
        // A rewritten memo replaces the whole text; otherwise the new lines are appended, and an
        // empty list appends nothing.
        if (now.memo->rewritten)
            memo_->setPlainText(lines.join('\n'));
        else if (!lines.isEmpty())
            memo_->appendPlainText(lines.join('\n'));
        // Keeps the newest line in view after every memo change.
        memo_->moveCursor(QTextCursor::End);
        memo_->ensureCursorVisible();
    }
    // The grids refresh on every call, including the hidden Wireless grid.
    portGrid_->Refresh();
    overviewGrid_->Refresh();
    wirelessGrid_->Refresh();
}

void MainWindowWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window restored by the window system was visible before.
    if (!event->spontaneous()) CallModelUnlocked(ui_, [&] { window_.Start(); });
    Refresh();
}

void MainWindowWidget::closeEvent(QCloseEvent* event) {
    // Ignored so that Qt never closes the window on its own.
    event->ignore();
    // Without the event lock: the ports run on while the question waits for the user.
    CallModelUnlocked(ui_, [&] { window_.RequestClose(); });
}

}  // namespace app::qt
