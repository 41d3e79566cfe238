#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "componentclasses/tllist.h"

namespace QVRProjects {

class CQVRBoard;
class TChessPosition;
class TPosSequence;

// The move that leads to a position.
struct CQVR_Move {
    bool firstPosition = false;
    std::string notation;                  // "32-28", "19x30"; empty when no legal move explains the change
    const TChessPosition* from = nullptr;  // the earlier position the move was played on

    bool IsFound() const { return !notation.empty(); }
};

// Letters of the position texts: every cell has a letter (light cells "o"),
// every piece code a letter ("_" empty, "P" white man, "B" black man, "p"
// white king, "b" black king).
char CellLetter(int cell);
char PieceLetter(int8_t code);

// One board state of a sequence; never changes once appended, so its texts
// are made once and kept.
class TChessPosition {
public:
    static constexpr int kCells = 100;

    int8_t cells[kCells];
    int8_t view[kCells];
    TPosSequence* sequence = nullptr;
    TChessPosition* previous = nullptr;  // predecessor in the sequence
    std::unique_ptr<CQVR_Move> move;

    explicit TChessPosition(const int8_t* boardCells, TPosSequence* owner = nullptr);

    // Ascending cells that differ from the predecessor; for the first position
    // of a sequence the cells that are not empty.
    const std::vector<int>& ChangedCells();
    const std::string& ChangeText();
    const std::string& PositionText();

    // Found on first use: the legal move that turns the nearest earlier
    // position of the sequence into this one.
    CQVR_Move* DetectMove();
    // The move in draughts notation, or the change notes when no move
    // explains the change.
    const std::string& MoveText();
    // "{start}" for the first position of a sequence, then the changed
    // squares with their new content ("P@45 _@50").
    const std::string& ChangeNotes();

private:
    bool changedCellsMade_ = false;
    bool changeTextMade_ = false;
    bool changeNotesMade_ = false;
    std::vector<int> changedCells_;
    std::string positionText_;
    std::string changeText_;
    std::string changeNotes_;
};

// Positions in the order the board showed them, with the running change text.
class TPosSequence {
public:
    TLList<TChessPosition> positions{true};
    std::string text;  // "@" index ":" then the change text of every position
    int32_t index;
    CQVRBoard* board;

    TPosSequence(int32_t sequenceIndex, CQVRBoard* ownerBoard);

    TChessPosition* Append(std::unique_ptr<TChessPosition> position);
    // The sequence text; "#" when empty.
    const std::string& Text() const;
    TChessPosition* LastPosition() const { return last_; }

private:
    TChessPosition* last_ = nullptr;
};

// The position history of one board.
class TPosSequences {
public:
    TLList<TPosSequence> sequences{true};
    int32_t nextIndex = 0;

    explicit TPosSequences(CQVRBoard* ownerBoard = nullptr) : board_(ownerBoard) {}

    // Records a board state (100 cells); nothing for absent cells.
    TChessPosition* AddPosition(const int8_t* cells);

    // Every sequence text in order; "#" without any sequence.
    std::string HistoryText() const;
    // Sequence i, or the last one when i is out of range; "#" without any.
    std::string SequenceText(int32_t i) const;
    TPosSequence* LastSequence() const { return lastSequence_; }

private:
    CQVRBoard* board_;
    TPosSequence* lastSequence_ = nullptr;
};

}  // namespace QVRProjects
