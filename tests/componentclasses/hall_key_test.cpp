/*
 * Tests hallkey in two parts. LineSeal seals and opens lines between a server side and a client
 * side that share a key and two nonces, and Proof and ProofMatches bind a key to those nonces. Key
 * files hold a whole key as hex, are never overwritten or written through a link, and are refused
 * when others may access them. The cryptographic tests skip when Available() is false, while the
 * key file tests run either way inside a ScratchFolder.
 */
#include "componentclasses/hall_key.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "tests/support/scratch_folder.h"

namespace {

using hallkey::LineSeal;

// Fixed nonces of exactly kNonceBytes, so that the two sides built from them agree.
const std::string kServerNonce(hallkey::kNonceBytes, 's');
const std::string kClientNonce(hallkey::kNonceBytes, 'c');

TEST(HallKey, ASealedLineOpensOnTheOtherSideOnlyInTurnAndUnchanged) {
    if (!hallkey::Available()) GTEST_SKIP() << "built without the cryptography";
    // NewKey's result is dereferenced without a check, which these tests do only after Available()
    // has returned true.
    const std::string key = *hallkey::NewKey();
    LineSeal server(LineSeal::Side::Server, key, kServerNonce, kClientNonce);
    LineSeal client(LineSeal::Side::Client, key, kServerNonce, kClientNonce);
    const std::string line = "320 OBJECTUPDATE QVR_1.sequence=@0:nBmB";
    const std::string first = client.Seal(line);
    // A sealed line holds no CR or LF and does not show the plain text.
    EXPECT_EQ(first.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(first.find("QVR"), std::string::npos);
    EXPECT_NE(client.Seal(line), first);  // the same line twice seals differently
    struct Case {
        const char* name;
        std::string key, serverNonce, clientNonce;
        LineSeal::Side side;
    };
    const std::string otherKey = *hallkey::NewKey();
    // Each reader differs from the genuine server in one respect: the key, the order of the
    // nonces, or the side (a client reading what a client sealed).
    for (const Case& c : {Case{"another key", otherKey, kServerNonce, kClientNonce, LineSeal::Side::Server},
                          Case{"another connection", key, kClientNonce, kServerNonce, LineSeal::Side::Server},
                          Case{"its own direction", key, kServerNonce, kClientNonce, LineSeal::Side::Client}}) {
        LineSeal reader(c.side, c.key, c.serverNonce, c.clientNonce);
        EXPECT_FALSE(reader.Open(first)) << c.name;
    }
    std::string changed = first;
    // Changes one character of the sealed text; a sealed line altered in this way must not open.
    changed[5] = changed[5] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(server.Open(changed));
    EXPECT_FALSE(server.Open(first.substr(0, 12)));
    EXPECT_FALSE(server.Open("not base64 at all!"));
    // The rejected attempts above do not stop the server from opening the genuine line, but a
    // second open of the same line fails.
    EXPECT_EQ(server.Open(first), line);
    EXPECT_FALSE(server.Open(first));  // replayed
    // Both ways at once, each with its own counter.
    EXPECT_EQ(client.Open(server.Seal("321 OBJECTUPDATE x=1")), "321 OBJECTUPDATE x=1");
}

TEST(HallKey, TheProofHoldsForTheKeyAndTheseNoncesOnly) {
    if (!hallkey::Available()) GTEST_SKIP() << "built without the cryptography";
    const std::string key = *hallkey::NewKey();
    const std::string proof = hallkey::Proof(key, kServerNonce, kClientNonce);
    EXPECT_TRUE(hallkey::ProofMatches(key, kServerNonce, kClientNonce, proof));
    EXPECT_FALSE(hallkey::ProofMatches(*hallkey::NewKey(), kServerNonce, kClientNonce, proof));
    // A fresh nonce in place of the server nonce must not match.
    EXPECT_FALSE(hallkey::ProofMatches(key, hallkey::NewNonce(), kClientNonce, proof));
    EXPECT_FALSE(hallkey::ProofMatches(key, kServerNonce, kClientNonce, proof.substr(1)));
    EXPECT_FALSE(hallkey::ProofMatches(key, kServerNonce, kClientNonce, ""));
}

// A key of the wrong size must not fall back to a key anyone can compute.
TEST(HallKey, AKeyOfTheWrongSizeProvesAndOpensNothing) {
    if (!hallkey::Available()) GTEST_SKIP() << "built without the cryptography";
    // An empty key and a key one byte short of kKeyBytes.
    for (const std::string& key : {std::string(), std::string(hallkey::kKeyBytes - 1, 'k')}) {
        SCOPED_TRACE(key.size());
        // A proof made with an empty key must not be accepted for either wrong-size key.
        EXPECT_FALSE(hallkey::ProofMatches(key, kServerNonce, kClientNonce,
                                           hallkey::Proof(std::string(), kServerNonce, kClientNonce)));
        LineSeal server(LineSeal::Side::Server, key, kServerNonce, kClientNonce);
        // The client seals with an empty key, so a server that turned a wrong-size key into an
        // empty one would open the line.
        LineSeal client(LineSeal::Side::Client, std::string(), kServerNonce, kClientNonce);
        EXPECT_FALSE(server.Open(client.Seal("320 OBJECTUPDATE x=1")));
    }
}

TEST(HallKey, KeyFilesHoldHexOfAWholeKey) {
    const testsupport::ScratchFolder dir("hall-key");
    const std::string key(hallkey::kKeyBytes, '\x9c');
    std::string error;
    ASSERT_TRUE(hallkey::WriteKeyFile((dir / "k").string(), key, error)) << error;
    // A second write to an existing path fails, so a key file is never overwritten.
    EXPECT_FALSE(hallkey::WriteKeyFile((dir / "k").string(), key, error));
    EXPECT_EQ(hallkey::ReadKeyFile((dir / "k").string(), error), key);
    // Bad contents: empty text, too little hex, lengths just off a whole key, non-hex letters, and
    // trailing bytes or a zero after the hex.
    for (const std::string& text :
         {std::string(), std::string("9c9c"), std::string(63, 'a'), std::string(64, 'g'), std::string(66, 'a'),
          std::string(64, 'a') + std::string("\n\0junk", 6), std::string(64, 'a') + std::string("\0", 1)}) {
        // Each bad file gets a trailing newline and owner-only permissions, so only its contents
        // can cause the refusal.
        std::ofstream((dir / "bad").string(), std::ios::trunc) << text << "\n";
        std::filesystem::permissions(dir / "bad",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        EXPECT_FALSE(hallkey::ReadKeyFile((dir / "bad").string(), error)) << text;
    }
    EXPECT_FALSE(hallkey::ReadKeyFile((dir / "missing").string(), error));
#ifndef _WIN32
    // A key others may read is refused, and the refusal says how to mend it.
    for (const auto others : {std::filesystem::perms::group_read, std::filesystem::perms::others_read,
                              std::filesystem::perms::others_write}) {
        // Group read, others read and others write are each refused on their own, and each error
        // message must mention chmod 600.
        std::filesystem::permissions(dir / "k", std::filesystem::perms::owner_read | others);
        EXPECT_FALSE(hallkey::ReadKeyFile((dir / "k").string(), error));
        EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
    }
    // Owner read alone is accepted, so the earlier refusals came from the extra permissions.
    std::filesystem::permissions(dir / "k", std::filesystem::perms::owner_read);
    EXPECT_EQ(hallkey::ReadKeyFile((dir / "k").string(), error), key);
#endif
}

// A new key never goes where a link points: another user's link would get it a file of theirs.
TEST(HallKey, ANewKeyFileIsNotWrittenThroughALink) {
    const testsupport::ScratchFolder dir("hall-key");
    std::error_code failed;
    // The link points to a path that does not exist. Platforms that refuse to create links skip
    // the test.
    std::filesystem::create_symlink(dir / "elsewhere", dir / "link", failed);
    if (failed) GTEST_SKIP() << "no links here: " << failed.message();
    std::string error;
    EXPECT_FALSE(hallkey::WriteKeyFile((dir / "link").string(), std::string(hallkey::kKeyBytes, 'k'), error));
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
}

}  // namespace
