/*
 * Simulates one board: squares 1..50 in a 51-entry array, a clock that runs in game time scaled by
 * speed, and a memory of entries the host reads. Advance drives a phase machine: StartThinking
 * plans the next game move as a list of square changes ending in a clock press, and each change or
 * press goes through Record into both the pending batch and the full history. With hold, the board
 * waits after each press until NoteRead reports a read made after the last change.
 */
#include "tools/eboard-sim/sim_board.h"

#include <algorithm>

namespace eboardsim {

namespace {

constexpr uint8_t kStartEntry = 0x6F;
constexpr uint8_t kEmptyBoardEntry = 0x6A;

// Three bytes: code with the hours (at most 9) in the low bits, then minutes and seconds through
// Bcd. Example: 5,025,000 ms is 5025 s, giving hours 1, minutes 23, seconds 45. Negative times
// count as 0.
void AppendTime(Bytes& out, uint8_t code, double ms) {
    const int total = std::max(0, static_cast<int>(ms / 1000));
    out.push_back(static_cast<uint8_t>(code | std::min(9, total / 3600)));
    out.push_back(Bcd((total / 60) % 60));
    out.push_back(Bcd(total % 60));
}

}  // namespace

SimBoard::SimBoard(const BoardSettings& settings, std::optional<SimGame> game, SimClockTime now)
    : settings_(settings), game_(std::move(game)), random_(settings.seed), clockSeen_(now), due_(now) {
    // RealDelay divides by speed, so zero or a negative speed is replaced by 1.
    if (settings_.speed <= 0) settings_.speed = 1.0;
    // Both sides start equal: 90 minutes gives 5,400,000 ms.
    whiteMs_ = blackMs_ = settings_.clockMinutes * 60000.0;
    // Without a game the board shows the start position and stays in kIdle.
    squares_ = game_ ? game_->start : StartPosition();
    if (game_) {
        whiteToMove_ = game_->whiteFirst;
        if (settings_.hold)
            phase_ = Phase::kWaitingRead;
        else
            StartThinking(now);
    }
}

// Drops the unused entry 0.
Bytes SimBoard::DumpPayload() const { return Bytes(squares_.begin() + 1, squares_.end()); }

Bytes SimBoard::ClockPayload() const {
    Bytes payload;
    AppendTime(payload, 0, blackMs_);
    AppendTime(payload, 0, whiteMs_);
    uint8_t status = 0x00;
    // Status follows running_: 0x11 while white's time runs, 0x0B for black, 0x00 when stopped.
    if (running_ == 0) status = 0x11;
    if (running_ == 1) status = 0x0B;
    payload.push_back(status);
    return payload;
}

Bytes SimBoard::TakeStoredMoves() {
    // The batch handed out is kept so that ResendStoredMoves can return it again.
    lastBatch_ = std::move(pending_);
    pending_.clear();
    return lastBatch_;
}

Bytes SimBoard::ResendStoredMoves() {
    // Example: a take returned A and B was recorded since; a repeat returns A followed by B, and
    // that becomes the kept batch.
    lastBatch_.insert(lastBatch_.end(), pending_.begin(), pending_.end());
    pending_.clear();
    return lastBatch_;
}

Bytes SimBoard::MemoryFromStart() const {
    Bytes memory;
    const auto& start = game_ ? game_->start : StartPosition();
    // The start position is a single entry; any other start is the empty-board entry followed by
    // one place entry per occupied square, in the same form SetSquare records.
    if (start == StartPosition()) {
        memory.push_back(kStartEntry);
    } else {
        memory.push_back(kEmptyBoardEntry);
        for (int s = 1; s <= 50; ++s)
            if (start[s] != kEmpty) {
                memory.push_back(static_cast<uint8_t>(0x40 | start[s]));
                memory.push_back(static_cast<uint8_t>(CellOfSquare(s)));
            }
    }
    memory.insert(memory.end(), history_.begin(), history_.end());
    return memory;
}

void SimBoard::NoteRead(bool wholeBoard) {
    if (wholeBoard) dumpSeen_ = true;
    // readSinceChange_ is cleared by every SetSquare, so a read counts only for the changes made
    // before it, and change reads count only after a dump since the last HostReset.
    if (dumpSeen_) readSinceChange_ = true;
}

std::chrono::milliseconds SimBoard::RealDelay(int minGameMs, int maxGameMs) {
    std::uniform_int_distribution<int> gameMs(minGameMs, maxGameMs);
    // Game time divided by speed, truncated: 10,000 game ms at speed 2 waits 5000 real ms.
    return std::chrono::milliseconds(static_cast<long>(gameMs(random_) / settings_.speed));
}

void SimBoard::StartThinking(SimClockTime now) {
    // After the last move the clock is brought up to date and then stopped for good.
    if (!game_ || ply_ >= game_->moves.size()) {
        phase_ = Phase::kFinished;
        RunClock(now);
        running_ = -1;
        return;
    }
    // The clock starts only on the first move; afterwards PressClock keeps it switching between
    // the sides.
    if (running_ < 0) {
        clockSeen_ = now;
        running_ = whiteToMove_ ? 0 : 1;
    }
    PlanMove(game_->moves[ply_]);
    phase_ = Phase::kThinking;
    // Thinking lasts 2 to 20 game seconds.
    due_ = now + RealDelay(2000, 20000);
}

void SimBoard::PlanMove(const SimMove& move) {
    actions_.clear();
    nextAction_ = 0;
    // The clamp keeps the index inside the array; the piece is read before any change of this move
    // is applied.
    const uint8_t piece = squares_[std::clamp(move.from, 1, 50)];
    std::vector<int> captured = move.captured;
    // Multiple captures are removed in shuffled order 30% of the time, and one captured piece is
    // taken off before the piece lands 25% of the time.
    if (captured.size() > 1 && std::bernoulli_distribution(0.3)(random_))
        std::shuffle(captured.begin(), captured.end(), random_);
    const bool captureFirst = !captured.empty() && std::bernoulli_distribution(0.25)(random_);

    actions_.push_back({move.from, kEmpty});
    if (captureFirst) {
        actions_.push_back({captured.front(), kEmpty});
        captured.erase(captured.begin());
    }
    // move.result when it is nonzero, else what PieceAfterMove gives for the moving piece landing
    // on the destination.
    actions_.push_back({move.to, move.result ? move.result : PieceAfterMove(piece, move.to)});
    for (int square : captured) actions_.push_back({square, kEmpty});
    // Square 0 closes every list as the clock press. Example: from 19 to 30 capturing 24 without
    // an early removal gives 19 emptied, 30 set, 24 emptied, press.
    actions_.push_back({0, 0});
}

void SimBoard::RunClock(SimClockTime now) {
    if (now <= clockSeen_) return;
    // Real elapsed time times speed: one real second at speed 60 takes 60,000 ms off the running
    // side, never below 0.
    const double gameMs = std::chrono::duration<double, std::milli>(now - clockSeen_).count() * settings_.speed;
    clockSeen_ = now;
    if (running_ == 0) whiteMs_ = std::max(0.0, whiteMs_ - gameMs);
    if (running_ == 1) blackMs_ = std::max(0.0, blackMs_ - gameMs);
}

void SimBoard::Record(const Bytes& entry) {
    pending_.insert(pending_.end(), entry.begin(), entry.end());
    history_.insert(history_.end(), entry.begin(), entry.end());
}

void SimBoard::SetSquare(int square, uint8_t piece) {
    if (square < 1 || square > 50) return;
    squares_[square] = piece;
    readSinceChange_ = false;
    Record({static_cast<uint8_t>(0x40 | piece), static_cast<uint8_t>(CellOfSquare(square))});
}

void SimBoard::PressClock() {
    Bytes entry;
    // White's time is the second time of the clock, black's the first.
    AppendTime(entry, whiteToMove_ ? 0x70 : 0x60, whiteToMove_ ? whiteMs_ : blackMs_);
    Record(entry);
    whiteToMove_ = !whiteToMove_;
    running_ = whiteToMove_ ? 0 : 1;
    ++ply_;
}

void SimBoard::Advance(SimClockTime now) {
    RunClock(now);
    // Loops so that every action due by now is played in one call; each continue re-examines the
    // new phase.
    for (;;) {
        switch (phase_) {
        case Phase::kIdle:
        case Phase::kFinished:
            return;
        case Phase::kWaitingRead:
            if (!readSinceChange_) return;
            StartThinking(now);
            continue;
        case Phase::kThinking:
        case Phase::kActing: {
            if (now < due_) return;
            // PlanMove ends every list with the press, which leaves these phases, so nextAction_
            // stays inside actions_.
            const Action action = actions_[nextAction_++];
            if (action.square == 0) {
                PressClock();
                if (settings_.hold) {
                    phase_ = Phase::kWaitingRead;
                } else {
                    // The next thinking time counts from when the press was due, not from now, so
                    // a late call does not shift the game's timing.
                    StartThinking(due_);
                }
            } else {
                SetSquare(action.square, action.piece);
                phase_ = Phase::kActing;
                // 0.3 to 1.5 game seconds between hand actions, added to due_ so that several
                // overdue actions are played in a row.
                due_ += RealDelay(300, 1500);
            }
            continue;
        }
        }
    }
}

std::optional<SimClockTime> SimBoard::NextActionTime() const {
    // Waiting for a read, idle and finished boards have no timed next step.
    if (phase_ == Phase::kThinking || phase_ == Phase::kActing) return due_;
    return std::nullopt;
}

}  // namespace eboardsim
