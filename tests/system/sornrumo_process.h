#pragma once
// sornrumo as a child process of a whole-system test.
#include <string>
#include <vector>

#ifdef SORNRUMO
// The command line that runs the built sornrumo with these arguments.
inline std::vector<std::string> SornrumoCommand(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), SORNRUMO);
    return arguments;
}
#endif
