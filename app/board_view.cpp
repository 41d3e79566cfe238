/*
 * Drives one display window for one board object. The object's values, and the positions of its
 * e-board's last sequence, become movie commands queued in commands_. Send hands one over only
 * while movieReady_ is set and then clears it; the "ready" notice drops the head of the queue and
 * sends the next. Button notices step through the history, and atEnd_ lets new sequences move the
 * view only while the newest position is shown. Notices run under the event lock, which the
 * destructor also takes.
 */
#include "app/board_view.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "boards/board.h"
#include "boards/event_lock.h"

namespace app {

namespace {

// The folder of the running program; the working directory when the system
// does not tell.
std::filesystem::path ProgramFolder() {
    std::error_code error;
    // /proc/self/exe links to the running program; on failure, or a path without a folder, the
    // working directory is used.
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !program.has_parent_path()) {
        return std::filesystem::current_path(error);
    }
    return program.parent_path();
}

}  // namespace

BoardView::BoardView(std::unique_ptr<BoardDisplay> display) : display_(std::move(display)) {
    // The handler takes the event lock itself, because notices come from the display's thread
    // while board objects change under that lock.
    display_->SetNoticeHandler([this](const std::string& command, const std::string& argument) {
        QVRProjects::EventLockGuard lock(QVRProjects::EventLock());
        OnDisplayNotice(command, argument);
    });
}

BoardView::~BoardView() {
    // A port worker may be handing the display a command right now.
    QVRProjects::EventLockGuard lock(QVRProjects::EventLock());
    // The handler is cleared before the display is reset, so no notice reaches a view being
    // destroyed.
    display_->SetNoticeHandler(nullptr);
    commands_.Clear();
    boardObject_ = nullptr;
    currentPosition_ = nullptr;
    display_.reset();
}

void BoardView::LoadMovie() { display_->SetMovie((ProgramFolder() / kBoardMovieFile).string()); }

void BoardView::Show() {
    LoadMovie();
    display_->Show();
}

void BoardView::SetCaption(std::string caption) {
    caption_ = std::move(caption);
    display_->SetCaption(caption_);
}

TLList<QVRProjects::TChessPosition>* BoardView::History() const {
    if (boardObject_ == nullptr) {
        return nullptr;
    }
    // Without an attached e-board or a last sequence, there is no history.
    auto* board = static_cast<QVRProjects::CQVRBoard*>(boardObject_->ptrTags[0]);
    if (board == nullptr || board->LastSequence() == nullptr) {
        return nullptr;
    }
    return &board->LastSequence()->positions;
}

void BoardView::Enqueue(std::int32_t code, std::string text) {
    auto* command = commands_.Append(std::make_unique<TFlashCommand>(TFlashCommand{code, std::move(text)}));
    Send(command);
}

void BoardView::Send(TFlashCommand* command) {
    // While the display is busy, the command stays queued; the "ready" notice sends it later.
    if (movieReady_ == 0 || command == nullptr) {
        return;
    }
    movieReady_ = 0;
    display_->SetVariable("app_data", command->text);
    display_->SetVariable("app_cmd", std::to_string(command->code));
}

void BoardView::ShowPosition(QVRProjects::TChessPosition* position) {
    currentPosition_ = position;
    TLList<QVRProjects::TChessPosition>* history = History();
    // With no history yet the empty board is the newest there is: keep
    // following, or a view opened before the first position never moves.
    const bool newest = position != nullptr ? history != nullptr && history->Last() == position
                                            : history == nullptr || history->Empty();
    atEnd_ = newest ? 1 : 0;
    Enqueue(FlashCode::Position, position != nullptr ? position->PositionText() : std::string(kEmptyBoardText));
}

void BoardView::SetBoardObject(TAE_Object* object) {
    if (object == nullptr) {
        return;
    }
    boardObject_ = object;
    // An object without a local e-board gets only this caption; no position, players or clocks are
    // sent.
    if (object->ptrTags[0] == nullptr) {
        SetCaption("not a local board?");
        return;
    }
    TLList<QVRProjects::TChessPosition>* history = History();
    ShowPosition(history != nullptr ? history->Last() : nullptr);
    SetCaption("Table " + object->GetValue("table") + " (" + object->GetValue("busadres") + ")");
    Enqueue(FlashCode::WhitePlayer, object->GetValue("whiteplayer"));
    Enqueue(FlashCode::BlackPlayer, object->GetValue("blackplayer"));
    Enqueue(FlashCode::WhiteClock, object->GetValue("clockwhite"));
    Enqueue(FlashCode::BlackClock, object->GetValue("clockblack"));
}

void BoardView::ForgetBoardObject() {
    boardObject_ = nullptr;
    currentPosition_ = nullptr;
}

void BoardView::OnBoardChange(TAE_Event& event) {
    if (boardObject_ == nullptr || event.value == nullptr) {
        return;
    }
    const std::string& name = event.value->name;
    // A removed value still holds its old text while its event runs.
    const std::string text = event.deleted ? std::string() : event.value->value;
    if (name == "clockwhite") {
        Enqueue(FlashCode::WhiteClock, text);
    } else if (name == "clockblack") {
        Enqueue(FlashCode::BlackClock, text);
    } else if (name == "whiteplayer") {
        Enqueue(FlashCode::WhitePlayer, text);
    } else if (name == "blackplayer") {
        Enqueue(FlashCode::BlackPlayer, text);
    } else if (name == "sequence" && atEnd_ != 0) {
        TLList<QVRProjects::TChessPosition>* history = History();
        ShowPosition(history != nullptr ? history->Last() : nullptr);
    }
}

void BoardView::OnDisplayNotice(const std::string& command, const std::string& argument) {
    if (boardObject_ == nullptr) {
        return;
    }
    if (command == "ready") {
        movieReady_ = 1;
        // The finished command is the head of the queue and is removed before the next is sent.
        if (TFlashCommand* done = commands_.First()) {
            commands_.Remove(done, true);
        }
        Send(commands_.First());
    } else if (command == "buttonclick" && boardObject_->ptrTags[0] != nullptr) {
        StepThroughHistory(argument);
    }
}

void BoardView::StepThroughHistory(const std::string& button) {
    if (button != "First" && button != "Last" && button != "Previous" && button != "Next") {
        return;
    }
    TLList<QVRProjects::TChessPosition>* history = History();
    // With an empty history, every button shows the empty board.
    if (history == nullptr || history->Empty()) {
        ShowPosition(nullptr);
        return;
    }
    if (button == "First") {
        ShowPosition(history->First());
        return;
    }
    if (button == "Last") {
        ShowPosition(history->Last());
        return;
    }
    // The shown position may come from an earlier e-board of this object; one
    // that is not in the history counts as none.
    const std::int32_t index = currentPosition_ != nullptr ? history->Find(currentPosition_) : -1;
    const bool previous = button == "Previous";
    if (index < 0) {
        // From an unknown position, Previous goes to the first position and Next to the last.
        ShowPosition(previous ? history->First() : history->Last());
        return;
    }
    if (QVRProjects::TChessPosition* next = history->At(previous ? index - 1 : index + 1)) {
        ShowPosition(next);
    }
}

}  // namespace app
