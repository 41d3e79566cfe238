/*
 * Appends text snapshots of boards to one log file shared by every caller, with each step under a
 * single mutex. The file is opened in append mode on the first Append after start or after a
 * directory change, and then stays open. Record formats a board's hundred cells as ten rows of
 * characters under a time stamp and the bus address, and RecordNow supplies the current local
 * time. Helpers ending in Locked expect the mutex to be held already.
 */
#include "boards/board_log.h"

#include <chrono>
#include <cstdio>
#include <mutex>

namespace QVRProjects {
namespace {

std::mutex logMutex;
std::string logDirectory;
std::FILE* logFile = nullptr;

// An empty directory gives the bare file name. Otherwise a slash is added when missing: "logs"
// gives "logs/log_boards.txt".
std::string PathLocked() {
    if (logDirectory.empty()) return CQVRBoardLog::kFileName;
    std::string path = logDirectory;
    if (path.back() != '/') path += '/';
    return path + CQVRBoardLog::kFileName;
}

void CloseLocked() {
    if (logFile != nullptr) std::fclose(logFile);
    logFile = nullptr;
}

}  // namespace

// Codes 1, 4, 7 and 10 have their own characters, and every other nonzero code prints '?'.
char LogCharacter(int8_t code) {
    switch (code) {
    case 0:
        return ' ';
    case 1:
        return 'o';
    case 4:
        return 'x';
    case 7:
        return 'O';
    case 10:
        return 'X';
    default:
        return '?';
    }
}

void CQVRBoardLog::SetDirectory(const std::string& directory) {
    std::lock_guard<std::mutex> guard(logMutex);
    if (directory == logDirectory) return;
    // Closing the open file makes the next Append reopen it under the new path. Setting the same
    // directory again keeps the file open.
    CloseLocked();
    logDirectory = directory;
}

std::string CQVRBoardLog::Path() {
    std::lock_guard<std::mutex> guard(logMutex);
    return PathLocked();
}

void CQVRBoardLog::Append(std::string_view record) {
    std::lock_guard<std::mutex> guard(logMutex);
    // A file that cannot be opened is tried again with the next record.
    if (logFile == nullptr) logFile = std::fopen(PathLocked().c_str(), "ab");
    if (logFile == nullptr) return;
    std::fwrite(record.data(), 1, record.size(), logFile);
    // Flushed after every record, so the file is complete up to the last board even if the program
    // stops.
    std::fflush(logFile);
}

std::string CQVRBoardLog::Record(const std::tm& localTime, int milliseconds, uint32_t busAddress,
                                 const int8_t* squares) {
    char stamp[32];
    // For 9:05:07 and 42 ms the stamp reads "09:05:07.042". squares must hold at least 100 cells.
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d", localTime.tm_hour, localTime.tm_min, localTime.tm_sec,
                  milliseconds);
    std::string record = stamp;
    record += "\nBOARD" + std::to_string(busAddress) + "\n";
    for (int row = 0; row < 10; ++row) {
        for (int col = 0; col < 10; ++col) record += LogCharacter(squares[row * 10 + col]);
        record += '\n';
    }
    record += "\n\n";
    return record;
}

std::string CQVRBoardLog::RecordNow(uint32_t busAddress, const int8_t* squares) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds come from the time since the epoch modulo 1000, and the seconds from
    // to_time_t.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    return Record(local, static_cast<int>(ms), busAddress, squares);
}

}  // namespace QVRProjects
