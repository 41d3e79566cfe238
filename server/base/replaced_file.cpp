#include "server/base/replaced_file.h"

#include <filesystem>
#include <fstream>

namespace rumoserver {

bool ReplaceWholeFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    bool written = false;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        written = static_cast<bool>(out);
    }
    // std::filesystem's rename replaces a file that exists on Windows too, where the C library's fails.
    std::error_code failed;
    if (written) std::filesystem::rename(temporary, path, failed);
    if (written && !failed) return true;
    std::filesystem::remove(temporary, failed);
    return false;
}

}  // namespace rumoserver
