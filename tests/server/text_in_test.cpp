// Text from outside comes in as UTF-8 and goes out without what could break a file:
// Windows-1252 read as such, old database texts repaired, CSV and PDN fields kept clean.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "server/arbiters/audit_trail.h"
#include "server/base/database.h"
#include "server/base/sqlite_query.h"
#include "server/base/utf8_text.h"
#include "server/games/pairings.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/text_files.h"

namespace {

using namespace rumoserver;

// Valid UTF-8 is kept as it is. Otherwise the whole text is read as Windows-1252 and the flag says
// so; it starts at the opposite value to show it is written either way. Cut, overlong and
// surrogate sequences count as not UTF-8, so each of their bytes is converted alone.
TEST(Utf8Text, Utf8StaysAndOtherBytesAreReadAsWindows1252) {
    struct Case {
        const char* what;
        std::string in, out;
        bool windows1252;
    } cases[] = {
        {"ASCII", "Smit", "Smit", false},
        {"UTF-8", "M\xc3\xbcller \xe2\x82\xac", "M\xc3\xbcller \xe2\x82\xac", false},
        {"Latin letters", "M\xfcller Dupr\xe9", "M\xc3\xbcller Dupr\xc3\xa9", true},
        {"the euro and quotes of 0x80-0x9F", "\x80 \x93x\x94", "\xe2\x82\xac \xe2\x80\x9cx\xe2\x80\x9d", true},
        {"an unassigned byte", "a\x81z", "a\xef\xbf\xbdz", true},
        {"a cut UTF-8 sequence", "M\xc3", "M\xc3\x83", true},
        {"an overlong form", "\xc0\xaf", "\xc3\x80\xc2\xaf", true},
        {"a surrogate", "\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac", true},
    };
    for (const auto& c : cases) {
        bool windows1252 = !c.windows1252;
        EXPECT_EQ(Utf8Text(c.in, &windows1252), c.out) << c.what;
        EXPECT_EQ(windows1252, c.windows1252) << c.what;
        // Whatever the input, the result must be valid UTF-8.
        EXPECT_TRUE(IsUtf8(Utf8Text(c.in))) << c.what;
    }
}

// A field is prefixed with an apostrophe when it begins with =, +, - or @, including after a
// leading tab or CR has been replaced. Commas and quotes make a quoted field with doubled quotes.
// A line break, CR LF counting as one, becomes " | ", a final one is dropped, and other control
// characters become spaces.
TEST(Utf8Text, CsvFieldsCarryNoControlCharactersAndNoFormula) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"=HYPERLINK(1)", "'=HYPERLINK(1)"},
        {"+1", "'+1"},
        {"-1", "'-1"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1+1", "' =1+1"},
        {"\r=1+1", "' | =1+1"},
        {"a,b", "\"a,b\""},
        {"say \"x\"", "\"say \"\"x\"\"\""},
        {"two\r\nlines\nhere", "two | lines | here"},
        {"a PDN's last line end\r\n", "a PDN's last line end"},
        {"bell\x07 and \x1b[31m", "bell  and  [31m"},
    };
    for (const auto& c : cases) EXPECT_EQ(CsvField(c.in), c.out) << c.in;
    // The first CR after the header's line end must be the last line's own, so the CR inside the
    // row was removed.
    const std::string csv = AuditCsv({{1, 0, "anna", "b\r1", "result 1-0", "", "=cmd|' /C calc'!A0"}});
    EXPECT_EQ(csv.find('\r', csv.find("\r\n") + 2), csv.size() - 2) << "one CR LF a line: " << csv;
    EXPECT_NE(csv.find(",'=cmd"), std::string::npos) << csv;
}

// The file has bytes that are not UTF-8, so it is read as Windows-1252 and the flag is set. The CR
// inside the quoted name becomes a space. The second file is valid UTF-8 with LF line ends and no
// header, and it is expected to load with the flag cleared.
TEST(Utf8Text, AWindows1252PairingsFileIsReadAsSuchAndSaysSo) {
    testsupport::ScratchFolder dir{"text-in"};
    const auto path = (dir / "round.csv").string();
    std::ofstream(path, std::ios::binary) << "board,table,white,black\r\nttyUSB0:1,1,M\xfcller,\"Dupr\xe9\r, A.\"\r\n";
    Pairings pairings;
    std::string error;
    bool windows1252 = false;
    ASSERT_TRUE(pairings.Load(path, error, &windows1252)) << error;
    EXPECT_TRUE(windows1252);
    ASSERT_EQ(pairings.All().size(), 1u);
    EXPECT_EQ(pairings.All()[0].white, "M\xc3\xbcller");
    EXPECT_EQ(pairings.All()[0].black, "Dupr\xc3\xa9 , A.") << "no CR inside a name";

    std::ofstream(path, std::ios::binary) << "ttyUSB0:1,1,M\xc3\xbcller,B\n";
    Pairings utf8;
    ASSERT_TRUE(utf8.Load(path, error, &windows1252)) << error;
    EXPECT_FALSE(windows1252);
    EXPECT_EQ(utf8.All()[0].white, "M\xc3\xbcller");
}

// An old database is built directly through sqlite3, with TEXT values that are not UTF-8 and one
// BLOB. After Database::Open the texts are expected to read as UTF-8, while the BLOB keeps its
// bytes, as its hex shows.
TEST(Utf8Text, ADatabaseWithTextsOfAnEarlierVersionIsRepairedWhenOpened) {
    testsupport::ScratchFolder dir{"text-in"};
    const auto path = (dir / "old.db").string();
    sqlite3* old = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &old), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(old,
                           "CREATE TABLE boards(name TEXT PRIMARY KEY, sequence TEXT NOT NULL, n INTEGER);"
                           "INSERT INTO boards VALUES(CAST(X'4DFC6C6C6572' AS TEXT), 'ok', 1);"
                           "INSERT INTO boards VALUES('Gen' || char(232) || 've', CAST(X'41E942' AS TEXT), 2);"
                           "INSERT INTO boards VALUES(CAST(X'41FF' AS BLOB), 'a blob stays', 3);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(old);
    sqlite3_close(old);

    std::string error;
    Database database;
    ASSERT_TRUE(database.Open(path, error)) << error;
    Database::Use use(database);
    sqlite3* db = use.Db();
    std::vector<std::string> seen;
    {
        Query query(db, "SELECT name || '/' || sequence FROM boards WHERE typeof(name)='text' ORDER BY n");
        while (query.Step()) seen.push_back(query.Text(0));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"M\xc3\xbcller/ok", "Gen\xc3\xa8ve/A\xc3\xa9"
                                                                  "B"}));
    Query blob(db, "SELECT hex(name) FROM boards WHERE n=3");
    ASSERT_TRUE(blob.Step());
    EXPECT_EQ(blob.Text(0), "41FF");
}

}  // namespace
