#pragma once
// The process's limit of open descriptors, raised at start to what the connection limits need.
#include <cstddef>
#include <string>

namespace rumoserver {

// Raises the soft limit towards `wanted`, never past the hard one. The text says what
// was done, or that the hard limit is below `wanted`; "" when nothing needed saying.
std::string RaiseDescriptorLimit(std::size_t wanted);

}  // namespace rumoserver
