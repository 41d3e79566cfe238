// The rules for port names that hold on every system; what a name may look
// like (IsPortName) and the fallback list belong to each system's backend.
#include <algorithm>
#include <cctype>

#include "platform/serial_ports.h"

namespace platform {

bool SamePortName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string PortNameOfText(std::string_view portText) {
    const std::size_t begin = portText.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    const std::size_t end = portText.find_first_of(" \t", begin);
    const std::string_view name = portText.substr(begin, end == std::string_view::npos ? end : end - begin);
    return IsPortName(name) ? std::string(name) : std::string();
}

}  // namespace platform
