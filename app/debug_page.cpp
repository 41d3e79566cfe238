/*
 * Fills the shared text box from the sequences of the first board of the first protocol, and saves
 * the box's lines to a file. Each change to the box bumps its revision, which is how other
 * readers, such as the event log's cached text length, notice it.
 */
#include "app/debug_page.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "boards/board.h"
#include "boards/board_interface.h"
#include "boards/event_lock.h"
#include "boards/positions.h"

namespace app {

using QVRProjects::CQVRBoard;
using QVRProjects::TChessPosition;
using QVRProjects::TPosSequence;

DebugPage::DebugPage(WindowState& state, UserInterface& ui) : state_(state), ui_(ui) {}

CQVRBoard* DebugPage::FirstBoard() const {
    // Returns none when there is no interface, no protocol, or the first protocol has no boards.
    if (!state_.boardInterface || state_.boardInterface->protocols.Empty()) return nullptr;
    const QVRProjects::CQVRBoardProtocol* protocol = *state_.boardInterface->protocols.begin();
    return protocol->Empty() ? nullptr : *protocol->begin();
}

void DebugPage::ClearMemo() {
    state_.memo.lines.clear();
    state_.memo.selectionStart = 0;
    state_.memo.selectionLength = 0;
    ++state_.memo.revision;
}

void DebugPage::AddMemoLine(std::string line) {
    state_.memo.lines.push_back(std::move(line));
    ++state_.memo.revision;
}

void DebugPage::AddMoveLines(const TPosSequence& sequence) {
    for (TChessPosition* position : sequence.positions) {
        const std::string& text = position->MoveText();
        if (!text.empty()) AddMemoLine(text);
    }
}

void DebugPage::ShowNewestSequenceMoves() {
    CQVRBoard* board = FirstBoard();
    TPosSequence* sequence = board != nullptr ? board->sequences.Last() : nullptr;
    if (sequence == nullptr) return;
    // The box is only cleared once there is a sequence to show.
    ClearMemo();
    AddMoveLines(*sequence);
}

void DebugPage::AddLastMove() {
    CQVRBoard* board = FirstBoard();
    TPosSequence* sequence = board != nullptr ? board->sequences.Last() : nullptr;
    TChessPosition* position = sequence != nullptr ? sequence->LastPosition() : nullptr;
    if (position == nullptr) return;
    const std::string& text = position->MoveText();
    if (!text.empty()) AddMemoLine(text);
}

void DebugPage::ShowSequences() {
    CQVRBoard* board = FirstBoard();
    if (board == nullptr) return;
    ClearMemo();
    for (const TPosSequence* sequence : board->sequences) AddMemoLine(sequence->Text());
}

void DebugPage::ShowLongestSequence() {
    CQVRBoard* board = FirstBoard();
    if (board == nullptr) return;
    ClearMemo();
    TPosSequence* longest = nullptr;
    for (TPosSequence* sequence : board->sequences) {
        // The comparison is strict, so the first of equally long sequences wins.
        if (longest == nullptr || sequence->positions.Count() > longest->positions.Count()) longest = sequence;
    }
    // An empty longest sequence leaves the box cleared.
    if (longest == nullptr || longest->positions.Empty()) return;
    AddMemoLine(longest->Text());
    AddMoveLines(*longest);
}

void DebugPage::SaveTextToFile() {
    std::vector<std::string> lines;
    {
        QVRProjects::EventLockGuard lock(QVRProjects::EventLock());
        // Only the copy needs the lock; the dialog and the writing run without it.
        lines = state_.memo.lines;
    }
    const std::optional<std::string> name = ui_.ChooseSaveFile(kSaveFilter);
    if (!name) return;

    // errno is reset so that an older error is not reported; a stream failure that sets no errno
    // gives the message without a reason.
    errno = 0;
    std::ofstream out(*name, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) {
        if (!out) break;
        out << line << '\n';
    }
    // close flushes the file, and a flush failure is caught by the check that follows.
    if (out) out.close();
    if (!out) {
        const int error = errno;
        std::string message = "Could not save the log to " + *name;
        if (error != 0) message += std::string(": ") + std::strerror(error);
        ui_.ShowMessage(message);
    }
}

}  // namespace app
