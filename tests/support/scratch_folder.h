#pragma once
// A fresh folder of a test's own under the system's temporary folder, removed
// with its contents when the test leaves the scope.
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <random>
#include <string>

namespace testsupport {

class ScratchFolder {
public:
    enum class WhenFailed { Remove, Keep };

    // `Keep` leaves the folder of a failed test for a look, and names it.
    explicit ScratchFolder(const std::string& name = "rumo-test", WhenFailed whenFailed = WhenFailed::Remove)
        : whenFailed_(whenFailed) {
        // create_directory fails for a name that exists: the folder is this test's own.
        // (No mkdtemp: the Windows build runs these tests too.)
        std::random_device random;
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const auto candidate = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(random()));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
        }
        if (path_.empty()) ADD_FAILURE() << "no temporary folder for " << name;
    }
    ~ScratchFolder() {
        if (path_.empty()) return;
        if (whenFailed_ == WhenFailed::Keep && ::testing::Test::HasFailure()) {
            std::cerr << "kept for a look: " << path_.string() << std::endl;
            return;
        }
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
    WhenFailed whenFailed_;
};

}  // namespace testsupport
