/*
 * Holds a mutex-guarded copy of every board's view and of finished games for readers on other
 * threads. Publish and AddFinishedGame each raise a version number and wake waiters. A reader can
 * block in WaitForChange until the version passes the one it last saw, then fetch Boards or
 * AllGamesPdn.
 */
#include "tools/rumo-server/hall_view.h"

namespace rumoserver {

std::vector<BoardView> HallView::Boards(std::uint64_t* version) const {
    std::lock_guard lock(mutex_);
    // The version is read under the same lock as the list, so it matches the boards returned.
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

std::string HallView::AllGamesPdn() const {
    std::lock_guard lock(mutex_);
    std::string all;
    // Empty PDNs are skipped. Each game ends in a newline and games are separated by a blank line.
    auto add = [&all](const std::string& pdn) {
        if (pdn.empty()) return;
        if (!all.empty()) all += "\n";
        all += pdn;
        if (all.back() != '\n') all += "\n";
    };
    // Finished games come first, then running games in board-name order.
    for (const auto& pdn : finishedGames_) add(pdn);
    for (const auto& [name, board] : boards_)
        if (board.gameRunning) add(board.pdn);
    return all;
}

std::uint64_t HallView::Version() const {
    std::lock_guard lock(mutex_);
    return version_;
}

std::uint64_t HallView::WaitForChange(std::uint64_t seen, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups. On a timeout the old version comes back, so
    // the caller compares the result with seen.
    changed_.wait_for(lock, timeout, [&] { return version_ > seen; });
    return version_;
}

void HallView::Publish(BoardView board) {
    {
        std::lock_guard lock(mutex_);
        board.version = ++version_;
        boards_[board.name] = std::move(board);
    }
    // Waiters are woken after the lock is released, so they do not wake only to block on it.
    changed_.notify_all();
}

void HallView::AddFinishedGame(std::string pdn) {
    {
        std::lock_guard lock(mutex_);
        ++version_;
        finishedGames_.push_back(std::move(pdn));
    }
    changed_.notify_all();
}

}  // namespace rumoserver
