/*
 * Holds the hall as the web reads it and, once KeepHistory has been called, a per-board timeline
 * of past states, so that a DelayedView can show the hall as it stood a fixed time ago. Every
 * member takes the one mutex. Publish and AddFinishedGame raise the shared version counter and
 * wake WaitForChange. Publish also passes each board to Remember, which thins its deque and then
 * calls Forget to drop states older than the delay. Past states share one Game copy while the game
 * text is unchanged. The ...At readers find each board's state with PastAt and rebuild it with
 * Joined.
 */
#include "server/games/hall_view.h"

#include <algorithm>
#include <iterator>

namespace rumoserver {

// The version is read under the same lock as the boards, so it matches the copy returned; boards_
// is a map, so the copies come out ordered by name.
std::vector<BoardView> HallView::Boards(std::uint64_t* version) const {
    std::lock_guard lock(mutex_);
    if (version) *version = version_;
    std::vector<BoardView> boards;
    boards.reserve(boards_.size());
    for (const auto& [name, board] : boards_) boards.push_back(board);
    return boards;
}

std::optional<BoardView> HallView::Board(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto found = boards_.find(name);
    if (found == boards_.end()) return std::nullopt;
    return found->second;
}

// Callers hold the lock. Finished games at or before `until` come first, then the running ones.
// When `round` is given, a game whose Round tag differs is dropped. Texts are joined with a blank
// line and each ends in a newline: "A" and then "B\n" give "A\n\nB\n".
std::string HallView::GamesPdn(const std::vector<const std::string*>& running, Clock::time_point until,
                               const std::string* round) const {
    std::string all;
    auto add = [&](const std::string& pdn) {
        // An empty text is never added, so a board without a game text leaves no blank entry.
        if (pdn.empty() || (round && PdnTag(pdn, "Round") != *round)) return;
        if (!all.empty()) all += "\n";
        all += pdn;
        if (all.back() != '\n') all += "\n";
    };
    for (const auto& game : finishedGames_)
        if (game.at <= until) add(game.pdn);
    // These pointers point into boards_ or into the history's games, so they stay valid only while
    // the caller keeps the lock held through this call.
    for (const std::string* pdn : running) add(*pdn);
    return all;
}

std::string HallView::AllGamesPdn() const {
    std::lock_guard lock(mutex_);
    std::vector<const std::string*> running;
    for (const auto& [name, board] : boards_)
        if (board.gameRunning) running.push_back(&board.pdn);
    // The time_point::max() limit keeps every finished game.
    return GamesPdn(running, Clock::time_point::max(), nullptr);
}

std::string HallView::RoundPdn(const std::string& round) const {
    std::lock_guard lock(mutex_);
    std::vector<const std::string*> running;
    for (const auto& [name, board] : boards_)
        if (board.gameRunning) running.push_back(&board.pdn);
    return GamesPdn(running, Clock::time_point::max(), &round);
}

std::uint64_t HallView::Version() const {
    std::lock_guard lock(mutex_);
    return version_;
}

// The predicate guards against spurious wakeups. The current version is returned whether or not it
// changed, so a caller compares it with `seen` to tell a change from a timeout.
std::uint64_t HallView::WaitForChange(std::uint64_t seen, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return version_ > seen; });
    return version_;
}

void HallView::Publish(BoardView board) {
    {
        std::lock_guard lock(mutex_);
        // The board carries the hall version of its own change, so a delayed reader can later
        // report the newest version it shows.
        board.version = ++version_;
        // Before KeepHistory, no history is kept: a board published then has no past state, and
        // BoardsAt leaves it out until its next Publish.
        if (historyTime_) Remember(board);
        boards_[board.name] = std::move(board);
    }
    // Waiters are woken after the lock is released, so they can take it at once.
    changed_.notify_all();
}

void HallView::AddFinishedGame(std::string pdn) {
    {
        std::lock_guard lock(mutex_);
        // The finished game gets its own time and version; GamesPdn and VersionAt then let delayed
        // readers see it only once `when` reaches that time.
        finishedGames_.push_back({Clock::now(), ++version_, std::move(pdn)});
    }
    changed_.notify_all();
}

void HallView::KeepHistory(Clock::duration delay, std::size_t maxBytes, std::function<void(const std::string&)> full) {
    std::lock_guard lock(mutex_);
    historyTime_ = delay;
    historyCap_ = maxBytes;
    historyFullReport_ = std::move(full);
}

std::size_t HallView::HistoryBytes() const {
    std::lock_guard lock(mutex_);
    return historyBytes_;
}

std::size_t HallView::HistoryStates() const {
    std::lock_guard lock(mutex_);
    return historyStates_;
}

namespace {

// This is an estimate: the vector's slots count by sizeof(std::string), and a text's own buffer
// counts only when its capacity exceeds 15. Shorter texts add nothing beyond the object size
// already counted.
std::size_t TextBytes(const std::vector<std::string>& texts) {
    std::size_t bytes = texts.capacity() * sizeof(std::string);
    for (const auto& text : texts) bytes += text.capacity() > 15 ? text.capacity() : 0;
    return bytes;
}

std::size_t TextBytes(const std::string& text) { return text.capacity() > 15 ? text.capacity() : 0; }

}  // namespace

// The bytes of one shared game copy. Remember and Forget charge them to only one state per copy.
std::size_t HallView::GameBytes(const Game& game) {
    return sizeof(Game) + TextBytes(game.start) + TextBytes(game.moves) + TextBytes(game.positions) +
           TextBytes(game.pdn);
}

void HallView::Remember(const BoardView& board) {
    const auto now = Clock::now();
    auto& history = history_[board.name];
    // States at or before this instant can already be shown to a reader delayed by the history
    // time; later ones cannot yet be shown.
    const auto shownSince = now - *historyTime_;
    // The newest state, while nobody sees it yet, gives way to the next when it came within a second
    // of the one before it, or past the cap. The next shows at its own time, so never early.
    const bool newestHidden = !history.empty() && history.back().at > shownSince;
    // Example with a 60 s delay and stored states at 10.0 and 10.4: a new state at 10.7 finds 10.4
    // hidden and crowded, so 10.4 is replaced. At 11.2 the gap 10.7−10.0 is under a second, so
    // 10.7 goes too. At 11.5, 11.2−10.0 is 1.2 s, so 11.2 stays. That leaves about one state per
    // second.
    const bool crowded =
        history.size() >= 2 && history.back().at - history[history.size() - 2].at < std::chrono::seconds(1);
    const bool full = historyBytes_ >= historyCap_;
    // historyFull_ remembers the last check, so the report fires only when the history passes from
    // below the cap to at or above it. The MiB figure is rounded down.
    if (full && !historyFull_ && historyFullReport_)
        historyFullReport_("The public delay's memory (" + std::to_string(historyCap_ >> 20) +
                           " MiB) is full: states are kept fewer, and show later");
    historyFull_ = full;
    // The whole board is copied here. Its game fields are then emptied, and the game lives in the
    // shared Game.
    Past past{now, board, nullptr};
    if (newestHidden && (crowded || full)) {
        historyBytes_ -= history.back().bytes;
        --historyStates_;
        history.pop_back();
    }
    // After a possible pop, the previous state is the new back of the deque. The reference stays
    // usable here because nothing is pushed until after it is read.
    const Past* before = history.empty() ? nullptr : &history.back();
    // The previous state's game is reused when the PDN, the moves and the start position all
    // match, so clock-only changes share a single copy.
    if (before && before->game->pdn == board.pdn && before->game->moves == board.moves &&
        before->game->start == board.start)
        past.game = before->game;
    else
        past.game =
            std::make_shared<const Game>(Game{board.start, board.whiteStarts, board.moves, board.positions, board.pdn});
    // Swapped out, not cleared: a cleared copy would keep its memory.
    std::vector<std::string>().swap(past.board.moves);
    std::vector<std::string>().swap(past.board.positions);
    std::string().swap(past.board.pdn);
    std::string().swap(past.board.start);
    const BoardView& kept = past.board;
    past.bytes = sizeof(Past) + TextBytes(kept.name) + TextBytes(kept.table) + TextBytes(kept.white) +
                 TextBytes(kept.black) + TextBytes(kept.event) + TextBytes(kept.round) + TextBytes(kept.position) +
                 TextBytes(kept.pdnLink) + TextBytes(kept.result) + TextBytes(kept.clockWhite) +
                 TextBytes(kept.clockBlack) + TextBytes(kept.clockState) + TextBytes(kept.gapFrom) +
                 TextBytes(kept.gapTo);
    // A shared game is already charged to an older state, so only a new copy adds its bytes here.
    if (!before || before->game != past.game) past.bytes += GameBytes(*past.game);
    historyBytes_ += past.bytes;
    ++historyStates_;
    history.push_back(std::move(past));
    Forget(history);
}

// This runs only when that board is published. A board that goes quiet keeps its old states until
// its next Publish.
void HallView::Forget(std::deque<Past>& history) {
    // Of what is older than the delay, only the newest is still shown.
    const auto shownSince = Clock::now() - *historyTime_;
    // The front is dropped only when the next state is also old enough to show. Example: with a
    // delay of 60 s at time 100 and states at 30, 35, 45, 50, the state at 30 goes and the one at
    // 35 stays, because it is what a reader at time 40 sees.
    while (history.size() >= 2 && history[1].at <= shownSince) {
        Past& next = history[1];
        historyBytes_ -= history.front().bytes;
        --historyStates_;
        // The dropped state carried the bytes of the game it shares. Those bytes move to the next
        // state, so the total still counts the game once.
        if (next.game == history.front().game) {
            // The game stays with the next state: its bytes count there now.
            next.bytes += GameBytes(*next.game);
            historyBytes_ += GameBytes(*next.game);
        }
        history.pop_front();
    }
}

BoardView HallView::Joined(const Past& past) {
    BoardView board = past.board;
    board.start = past.game->start;
    board.whiteStarts = past.game->whiteStarts;
    board.moves = past.game->moves;
    board.positions = past.game->positions;
    board.pdn = past.game->pdn;
    return board;
}

// The deque is ordered by `at`, since states are pushed with the steady clock's now. upper_bound
// finds the first state later than `when`, and the one before it is the state shown then. The
// result is null when every state is later.
const HallView::Past* HallView::PastAt(const std::deque<Past>& history, Clock::time_point when) const {
    const auto later = std::upper_bound(history.begin(), history.end(), when,
                                        [](Clock::time_point t, const Past& past) { return t < past.at; });
    return later == history.begin() ? nullptr : &*std::prev(later);
}

// The version is the newest among the shown states and the finished games already due. It grows
// only as changes become visible to the delayed audience.
std::vector<BoardView> HallView::BoardsAt(Clock::time_point when, std::uint64_t* version) const {
    std::lock_guard lock(mutex_);
    std::vector<BoardView> boards;
    std::uint64_t newest = 0;
    for (const auto& [name, history] : history_)
        if (const Past* past = PastAt(history, when)) {
            boards.push_back(Joined(*past));
            newest = std::max(newest, past->board.version);
        }
    for (const auto& game : finishedGames_)
        if (game.at <= when) newest = std::max(newest, game.version);
    if (version) *version = newest;
    return boards;
}

std::optional<BoardView> HallView::BoardAt(Clock::time_point when, const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto found = history_.find(name);
    if (found == history_.end()) return std::nullopt;
    const Past* past = PastAt(found->second, when);
    if (!past) return std::nullopt;
    return Joined(*past);
}

// Running games are taken from each board's state at `when`, so their text is the delayed one and
// not the live one.
std::string HallView::GamesPdnAt(Clock::time_point when, const std::string* round) const {
    std::lock_guard lock(mutex_);
    std::vector<const std::string*> running;
    for (const auto& [name, history] : history_)
        if (const Past* past = PastAt(history, when); past && past->board.gameRunning)
            running.push_back(&past->game->pdn);
    return GamesPdn(running, when, round);
}

std::uint64_t HallView::VersionAt(Clock::time_point when) const {
    std::lock_guard lock(mutex_);
    std::uint64_t newest = 0;
    for (const auto& [name, history] : history_)
        if (const Past* past = PastAt(history, when)) newest = std::max(newest, past->board.version);
    for (const auto& game : finishedGames_)
        if (game.at <= when) newest = std::max(newest, game.version);
    return newest;
}

// Returns "" when the tag is missing or its closing "\"]" is absent. Example: in "[Event
// \"X\"]\n[Round \"3\"]", the tag Round gives "3".
std::string PdnTag(const std::string& pdn, const std::string& name) {
    const std::string opening = "[" + name + " \"";
    std::size_t at = 0;
    // A tag begins a line.
    while ((at = pdn.find(opening, at)) != std::string::npos && at != 0 && pdn[at - 1] != '\n') at += opening.size();
    if (at == std::string::npos) return {};
    const std::size_t begin = at + opening.size();
    const std::size_t end = pdn.find("\"]", begin);
    return end == std::string::npos ? std::string() : pdn.substr(begin, end - begin);
}

}  // namespace rumoserver
