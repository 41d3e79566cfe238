#pragma once
// What the web view reads of the hall: every board as it stands with its game,
// and a wait for the next change. The game keeper fills it; readers get copies.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace rumoserver {

// Positions are 50 letters, square 1 first: "P" white man, "B" black man,
// "p" white king, "b" black king, "." empty.
struct BoardView {
    std::string name;                               // the board object's name
    std::string table, white, black, event, round;  // from the pairings, else the board's values
    std::string clockWhite, clockBlack;             // as the board reports them ("1:05.09", "n/a"), "" before any
    std::string clockState;                         // "whiterunning", "blackrunning", "stopped", "none" or ""
    std::string position;                           // the board as it stands now
    bool gameRunning = false;                       // false while no game has begun on the board
    std::string start;                              // the game's start position
    bool whiteStarts = true;                        // side to move in the start position
    std::vector<std::string> moves;                 // the game's moves as PDN texts ("32-28", "19x28")
    std::vector<std::string> positions;             // the position after each move, one per move
    std::string pdn;                                // the game's PDN
    std::string pdnLink;                            // "/board/<escaped name>.pdn"
    bool unexplained = false;                       // changes of the board that no move explains yet
    // Moves made while the hall program was away, in an order not known: the game waits at `gapFrom`
    // for an arbiter to enter the moves to `gapTo`; both "" when it does not wait.
    std::string gapFrom, gapTo;
    std::string result;         // the game's result as an arbiter set it ("*" before)
    std::uint64_t version = 0;  // the hall's version at the board's last change
};

// The hall as one audience sees it: live, or late by the public delay.
class BoardSource {
public:
    virtual ~BoardSource() = default;
    // Every board, ordered by name; `version` receives the hall's version.
    virtual std::vector<BoardView> Boards(std::uint64_t* version = nullptr) const = 0;
    virtual std::optional<BoardView> Board(const std::string& name) const = 0;
    // Every game of the session, finished ones first, as one PDN text.
    virtual std::string AllGamesPdn() const = 0;
    // The same of the games whose Round tag is `round`.
    virtual std::string RoundPdn(const std::string& round) const = 0;
    // Grows with every change this audience sees.
    virtual std::uint64_t Version() const = 0;
};

// Kept by the writer under its own lock, so readers never wait for the games.
class HallView : public BoardSource {
public:
    using Clock = std::chrono::steady_clock;

    std::vector<BoardView> Boards(std::uint64_t* version = nullptr) const override;
    std::optional<BoardView> Board(const std::string& name) const override;
    std::string AllGamesPdn() const override;
    std::string RoundPdn(const std::string& round) const override;
    std::uint64_t Version() const override;

    // Keeps what is published from now on for `delay`, so that the hall can be
    // shown as it stood that long ago: about one state a board per second (a board's newest
    // state, not yet shown, gives way to the next when it came within a second of the one before)
    // and at most `maxBytes` in all (past that, the newest gives way too). So a state may be left
    // out, and shows later, never earlier. `full` is told once each time the cap is reached.
    // Call before the first Publish.
    void KeepHistory(Clock::duration delay, std::size_t maxBytes = kHistoryBytes,
                     std::function<void(const std::string&)> full = {});
    static constexpr std::size_t kHistoryBytes = 256u << 20;
    // What the history holds now, by the count of its texts.
    std::size_t HistoryBytes() const;
    std::size_t HistoryStates() const;
    // The hall as it stood at `when` (within the history kept): boards not yet
    // published then are left out. `version` receives the newest version shown.
    std::vector<BoardView> BoardsAt(Clock::time_point when, std::uint64_t* version = nullptr) const;
    std::optional<BoardView> BoardAt(Clock::time_point when, const std::string& name) const;
    std::string GamesPdnAt(Clock::time_point when, const std::string* round) const;
    std::uint64_t VersionAt(Clock::time_point when) const;
    // Waits until the version passes `seen`, or the time is up; returns the version then.
    std::uint64_t WaitForChange(std::uint64_t seen, std::chrono::milliseconds timeout) const;

    // Writer side.
    void Publish(BoardView board);
    void AddFinishedGame(std::string pdn);

private:
    // A board's game apart, so that the many changes of its clocks share one copy of it.
    struct Game {
        std::string start;
        bool whiteStarts = true;
        std::vector<std::string> moves, positions;
        std::string pdn;
    };
    struct Past {
        Clock::time_point at;
        BoardView board;  // without its game
        std::shared_ptr<const Game> game;
        std::size_t bytes = 0;  // the board's, and the game's when no older state shares it
    };
    struct Finished {
        Clock::time_point at;
        std::uint64_t version;
        std::string pdn;
    };
    static BoardView Joined(const Past& past);
    static std::size_t GameBytes(const Game& game);
    // Under the lock.
    void Remember(const BoardView& board);
    void Forget(std::deque<Past>& history);
    const Past* PastAt(const std::deque<Past>& history, Clock::time_point when) const;
    std::string GamesPdn(const std::vector<const std::string*>& running, Clock::time_point until,
                         const std::string* round) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::uint64_t version_ = 0;
    std::map<std::string, BoardView> boards_;
    std::vector<Finished> finishedGames_;
    std::optional<Clock::duration> historyTime_;
    std::size_t historyCap_ = kHistoryBytes, historyBytes_ = 0, historyStates_ = 0;
    bool historyFull_ = false;
    std::function<void(const std::string&)> historyFullReport_;
    std::map<std::string, std::deque<Past>> history_;
};

// The hall as the public sees it: as it stood `delay` ago (moves, positions, clocks).
class DelayedView : public BoardSource {
public:
    DelayedView(const HallView& hall, HallView::Clock::duration delay) : hall_(hall), delay_(delay) {}
    std::vector<BoardView> Boards(std::uint64_t* version = nullptr) const override {
        return hall_.BoardsAt(Then(), version);
    }
    std::optional<BoardView> Board(const std::string& name) const override { return hall_.BoardAt(Then(), name); }
    std::string AllGamesPdn() const override { return hall_.GamesPdnAt(Then(), nullptr); }
    std::string RoundPdn(const std::string& round) const override { return hall_.GamesPdnAt(Then(), &round); }
    std::uint64_t Version() const override { return hall_.VersionAt(Then()); }

private:
    HallView::Clock::time_point Then() const { return HallView::Clock::now() - delay_; }

    const HallView& hall_;
    const HallView::Clock::duration delay_;
};

// The value of a PDN tag in a game's text ("" when it has none).
std::string PdnTag(const std::string& pdn, const std::string& name);

}  // namespace rumoserver
