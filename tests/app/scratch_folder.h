#pragma once
// A fresh folder under the system's temporary folder, removed with its
// contents at the end of the test.
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/text_files.h"

class ScratchFolder {
public:
    ScratchFolder() {
        // create_directory fails for a name that exists: the folder is this test's own.
        std::random_device random;
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const auto candidate = std::filesystem::temp_directory_path() / ("rumo-app-" + std::to_string(random()));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
        }
        if (path_.empty()) ADD_FAILURE() << "no temporary folder";
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    static std::string ReadFile(const std::filesystem::path& file) { return testsupport::ReadFile(file); }
    static std::vector<std::string> ReadLines(const std::filesystem::path& file) {
        std::istringstream in(ReadFile(file));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    std::filesystem::path path_;
};
