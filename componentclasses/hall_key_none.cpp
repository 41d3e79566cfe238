// A build without libsodium: no hall key can be made or used.
#include "componentclasses/hall_key.h"

namespace hallkey {

bool Available() { return false; }
std::optional<std::string> NewKey() { return std::nullopt; }
std::string NewNonce() { return std::string(kNonceBytes, '\0'); }
std::string Proof(std::string_view, std::string_view, std::string_view) { return {}; }
bool ProofMatches(std::string_view, std::string_view, std::string_view, std::string_view) { return false; }

LineSeal::LineSeal(Side, std::string_view, std::string_view, std::string_view) {}
LineSeal::~LineSeal() = default;
std::string LineSeal::Seal(std::string_view) { return {}; }
std::optional<std::string> LineSeal::Open(std::string_view) { return std::nullopt; }

}  // namespace hallkey
