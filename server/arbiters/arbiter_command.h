#pragma once
// `--add-arbiter NAME` and `--remove-arbiter NAME`: the accounts are made on the
// server's own machine, never over the web.

#include <iosfwd>
#include <string>

namespace rumoserver {

// Asks for the password twice on `in` (without echo when it is a terminal) and stores
// its hash; messages go to `out`. Returns the program's exit status.
int AddArbiterCommand(const std::string& dbPath, const std::string& name, std::istream& in, std::ostream& out);
int RemoveArbiterCommand(const std::string& dbPath, const std::string& name, std::ostream& out);

}  // namespace rumoserver
