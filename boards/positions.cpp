/*
 * Records each state an e-board shows as a position linked to its predecessor, builds letter texts
 * of whole positions and of what changed, and explains changes as draughts moves. TPosSequences
 * creates one sequence on first use and appends every state to it. Append links a position before
 * its change text is taken. Each position computes its texts and its move once, on first use, and
 * keeps them.
 */
#include "boards/positions.h"

#include <cstring>

#include "boards/board.h"
#include "boards/draughts_move_finder.h"

namespace QVRProjects {
namespace {

const std::string kNoSequence = "#";

// Indexed by piece code: code 0 is '_', and codes outside the table give '?'.
constexpr char kPieceLetters[] = "_PRNBKQprnbkq";
constexpr int kPieceLetterCount = sizeof kPieceLetters - 1;
// Letter of draughts square s (1-50): 1-14 "n".."a", 15-40 "Z".."A", 41-50 "9".."0".
char SquareLetter(int s) {
    if (s <= 14) return static_cast<char>('n' - (s - 1));
    if (s <= 40) return static_cast<char>('Z' - (s - 15));
    return static_cast<char>('9' - (s - 41));
}

// Built once before first use. Light cells stay 'o'; square n+1 sits at row n/5, in an odd column
// on even rows and an even column on odd rows. Square 1 is cell 1 ('n') and square 6 is cell 10
// ('i').
struct CellLetterTable {
    char letters[TChessPosition::kCells];
    CellLetterTable() {
        std::memset(letters, 'o', sizeof letters);
        for (int n = 0; n < 50; ++n) {
            const int row = n / 5;
            const int col = row % 2 == 0 ? 2 * (n % 5) + 1 : 2 * (n % 5);
            letters[row * 10 + col] = SquareLetter(n + 1);
        }
    }
};

const CellLetterTable kCellLetters;

// Draughts square (1-50) of a cell, or 0 for a light cell.
int SquareOfCell(int cell) {
    for (int n = 0; n < CQVRBoard::kSquares; ++n)
        if (CQVRBoard::CellOfSquare(n) == cell) return n + 1;
    return 0;
}

// Whether one move could turn `before` into `after`: it empties its starting
// square, fills its landing square (unless it lands where it began) and
// empties the captured squares, nothing else.
bool OneMoveApart(const int8_t* before, const int8_t* after) {
    // Compares only counts, not which cells changed. For example, 32-28 changes 2 cells and
    // removes none (2 = 0 + 2), and 19x30 over 24 changes 3 cells and removes one (3 = 1 + 2).
    int differing = 0, piecesBefore = 0, piecesAfter = 0;
    for (int cell = 0; cell < TChessPosition::kCells; ++cell) {
        differing += before[cell] != after[cell];
        piecesBefore += before[cell] != 0;
        piecesAfter += after[cell] != 0;
    }
    const int captured = piecesBefore - piecesAfter;
    return captured >= 0 && (differing == captured + 2 || (captured > 0 && differing == captured));
}

}  // namespace

char CellLetter(int cell) { return cell >= 0 && cell < TChessPosition::kCells ? kCellLetters.letters[cell] : '?'; }

char PieceLetter(int8_t code) { return code >= 0 && code < kPieceLetterCount ? kPieceLetters[code] : '?'; }

TChessPosition::TChessPosition(const int8_t* boardCells, TPosSequence* owner) : sequence(owner) {
    std::memcpy(cells, boardCells, kCells);
    std::memcpy(view, boardCells, kCells);
}

// Computed once, so previous must be set before the first call, or a later position is listed as
// if it began its sequence.
const std::vector<int>& TChessPosition::ChangedCells() {
    if (!changedCellsMade_) {
        for (int cell = 0; cell < kCells; ++cell) {
            const bool changed = previous != nullptr ? view[cell] != previous->view[cell] : view[cell] != 0;
            if (changed) changedCells_.push_back(cell);
        }
        changedCellsMade_ = true;
    }
    return changedCells_;
}

// Two letters per changed cell, the cell letter and then its new piece letter; cell 1 emptied
// gives "n_".
const std::string& TChessPosition::ChangeText() {
    if (!changeTextMade_) {
        for (int cell : ChangedCells()) {
            changeText_ += CellLetter(cell);
            changeText_ += PieceLetter(view[cell]);
        }
        changeTextMade_ = true;
    }
    return changeText_;
}

// Always 200 characters once made, so the empty check serves as the made-once flag.
const std::string& TChessPosition::PositionText() {
    if (positionText_.empty()) {
        positionText_.reserve(2 * kCells);
        for (int cell = 0; cell < kCells; ++cell) {
            positionText_ += CellLetter(cell);
            positionText_ += PieceLetter(view[cell]);
        }
    }
    return positionText_;
}

CQVR_Move* TChessPosition::DetectMove() {
    // Kept even when no move was found, so a failed search is not run again.
    if (move) return move.get();
    move = std::make_unique<CQVR_Move>();
    if (previous == nullptr) {
        move->firstPosition = true;
        return move.get();
    }
    // A move on an e-board shows as several positions (lift, landing, the
    // captured pieces taken off), so the move may start further back.
    for (const TChessPosition* earlier = previous; earlier != nullptr; earlier = earlier->previous) {
        if (!OneMoveApart(earlier->view, view)) continue;
        move->notation = FindDraughtsMove(earlier->view, view);
        if (move->IsFound()) {
            move->from = earlier;
            break;
        }
    }
    return move.get();
}

const std::string& TChessPosition::ChangeNotes() {
    if (!changeNotesMade_) {
        if (DetectMove()->firstPosition) changeNotes_ = "{start}";
        for (int cell : ChangedCells()) {
            if (!changeNotes_.empty()) changeNotes_ += ' ';
            changeNotes_ += PieceLetter(view[cell]);
            changeNotes_ += '@';
            const int square = SquareOfCell(cell);
            // Names dark cells by square number and light cells by index, e.g. "P@45" or "_@cell
            // 0".
            changeNotes_ += square != 0 ? std::to_string(square) : "cell " + std::to_string(cell);
        }
        changeNotesMade_ = true;
    }
    return changeNotes_;
}

const std::string& TChessPosition::MoveText() {
    const CQVR_Move* m = DetectMove();
    return m->IsFound() ? m->notation : ChangeNotes();
}

TPosSequence::TPosSequence(int32_t sequenceIndex, CQVRBoard* ownerBoard) : index(sequenceIndex), board(ownerBoard) {
    // Starts the text with its header, e.g. "@3:" for index 3.
    text.append(1, '@').append(std::to_string(sequenceIndex)).append(1, ':');
}

TChessPosition* TPosSequence::Append(std::unique_ptr<TChessPosition> position) {
    TChessPosition* p = positions.Append(std::move(position));
    p->sequence = this;
    // Linked before ChangeText, so the change is taken against the last position rather than as a
    // sequence start.
    p->previous = last_;
    last_ = p;
    text += p->ChangeText();
    return p;
}

const std::string& TPosSequence::Text() const { return text.empty() ? kNoSequence : text; }

TChessPosition* TPosSequences::AddPosition(const int8_t* cells) {
    if (cells == nullptr) return nullptr;
    // Makes the first sequence on first use, with the next index; every later position goes into
    // it.
    if (lastSequence_ == nullptr) lastSequence_ = sequences.Append(std::make_unique<TPosSequence>(nextIndex++, board_));
    return lastSequence_->Append(std::make_unique<TChessPosition>(cells, lastSequence_));
}

std::string TPosSequences::HistoryText() const {
    std::string all;
    for (const TPosSequence* s : sequences) all += s->Text();
    return all.empty() ? kNoSequence : all;
}

std::string TPosSequences::SequenceText(int32_t i) const {
    if (lastSequence_ == nullptr) return kNoSequence;
    // Falls back to the last sequence for out-of-range indexes; otherwise walks the list up to i.
    if (i < 0 || i >= sequences.Count()) return lastSequence_->Text();
    int32_t at = 0;
    for (const TPosSequence* s : sequences)
        if (at++ == i) return s->Text();
    return kNoSequence;
}

}  // namespace QVRProjects
