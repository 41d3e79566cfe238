#pragma once
// A file written whole under a temporary name, then put in the place of the old one, so that a
// reader never sees half of it.
#include <string>

namespace rumoserver {

// False when it could not be written or replaced; the temporary file is then gone.
bool ReplaceWholeFile(const std::string& path, const std::string& text);

}  // namespace rumoserver
