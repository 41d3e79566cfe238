#pragma once
// The web view's files (web/), compiled into the program at build time.

#include <string_view>

namespace rumoserver {

struct WebAsset {
    const char* path;  // "/hall.html"
    const char* type;  // its content type
    std::string_view body;
};

// The file of that path, or null.
const WebAsset* FindWebAsset(std::string_view path);

}  // namespace rumoserver
