#pragma once
// The board texts of the hall: the "sequence" values the hall programs write,
// the event codes the library takes, and the 50-square positions between them.
// Positions are 50 letters, square 1 first: "P" white man, "B" black man,
// "p" white king, "b" black king, "." empty.

#include <optional>
#include <string>
#include <vector>

#include "library/move.h"
#include "library/position.h"

namespace rumoserver {

inline const std::string kStartPosition = "BBBBBBBBBBBBBBBBBBBB..........PPPPPPPPPPPPPPPPPPPP";
inline const std::string kEmptyPosition(50, '.');

// A "sequence" value split into its head ("@n:") and its event codes (two
// characters a change: square letter, piece letter), without the line end.
struct SequenceValue {
    std::string head;
    std::string codes;
};
// None when the value holds no sequence ("#", or anything malformed).
std::optional<SequenceValue> ParseSequence(const std::string& value);

// The board after the event codes; codes that name no square are skipped.
std::string PositionFromEventCodes(const std::string& codes, std::string board = kEmptyPosition);
// The square (1..50) an event code's first character names; 0 for none.
int SquareOfCode(char c);
// The event code of one square (1..50) holding a piece letter ("." for empty).
std::string EventCode(int square, char piece);
// Codes that turn one position into the other: squares emptied first, then filled.
std::string CodesBetween(const std::string& from, const std::string& to);
// Codes a hand makes for a move: lift, put down, take the captured pieces off.
std::string CodesOfMove(const dam::Move& move);

bool HasBothSides(const std::string& position);

dam::Position ToRules(const std::string& position, bool whiteToMove);
std::string FromRules(const dam::Position& position);

// The moves that lead from `from` to `to` within `maxPlies` plies, white starting when
// `whiteFirst` says so, else either side; none when no such line exists (an empty line
// when they are equal).
// `nodeBudget` bounds the work of a search that fails: the games' thread waits for it. `spent`, when
// given, gets the nodes searched.
std::optional<std::vector<dam::Move>> LineBetween(const std::string& from, const std::string& to, int maxPlies,
                                                  std::optional<bool> whiteFirst = std::nullopt,
                                                  long nodeBudget = 400000, long* spent = nullptr);
// How many distinct lines of moves lead from `from` to `to` within `maxPlies` plies (white
// first when `whiteFirst` says so, else either side): 0, 1, or 2 for two or more. Two moves
// with the same origin, destination and captured pieces are one move. `line` is the shortest
// line found, and `sameLength` tells that every line has its length. A search that finds a
// line and then runs out of `nodeBudget` cannot tell that it is the only one: it counts two.
struct LineCount {
    int lines = 0;
    std::vector<dam::Move> line;
    bool sameLength = false;
    bool exhausted = false;
};
LineCount CountLines(const std::string& from, const std::string& to, int maxPlies,
                     std::optional<bool> whiteFirst = std::nullopt, long nodeBudget = 400000);
// What every line of moves from `from` to `to` within `maxPlies` plies has in common (white first
// when `whiteFirst` says so, else either side): how many lines there are (0, 1, or 2 for two or
// more) and the moves they all begin with (the whole line when it is the only one). A search that
// runs out of `nodeBudget` cannot tell what all lines share: `exhausted`, with nothing shared, and
// `lines` 2 when it found one. `spent`, when given, gets the nodes searched.
struct SharedStart {
    int lines = 0;
    std::vector<dam::Move> shared;
    bool exhausted = false;
};
SharedStart LinesInCommon(const std::string& from, const std::string& to, int maxPlies, std::optional<bool> whiteFirst,
                          long nodeBudget, long* spent = nullptr);
// Whose move it is after the event codes: the other side than the last piece put down;
// white when no piece was put down.
bool WhiteToMoveAfter(const std::string& codes);

// A file name made of the board name: anything but letters, digits, "-" and "_" becomes "_".
std::string SafeFileName(const std::string& name);

}  // namespace rumoserver
