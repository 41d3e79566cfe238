/*
 * Checks that MemoFollower::Take hands back only the memo lines added since its previous call,
 * returns nothing when the revision has not moved, and hands back the whole box marked rewritten
 * once the lines were replaced or cleared.
 */
#include "app/memo_follower.h"

#include <gtest/gtest.h>

namespace {

using app::MemoBox;
using app::MemoFollower;

// Each added line also raises the revision, as a writer to the box does, so that Take has a change
// to find.
void Add(MemoBox& memo, std::string line) {
    memo.lines.push_back(std::move(line));
    ++memo.revision;
}

TEST(MemoFollower, HandsOnlyWhatWasAdded) {
    MemoBox memo;
    MemoFollower follower;
    Add(memo, "a");
    auto change = follower.Take(memo);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->lines, std::vector<std::string>{"a"});
    EXPECT_FALSE(follower.Take(memo));  // nothing new
    Add(memo, "b");
    Add(memo, "c");
    change = follower.Take(memo);
    ASSERT_TRUE(change);
    EXPECT_FALSE(change->rewritten);
    EXPECT_EQ(change->lines, (std::vector<std::string>{"b", "c"}));
}

TEST(MemoFollower, ClearedOrRefilledBoxIsShownAnew) {
    MemoBox memo;
    MemoFollower follower;
    Add(memo, "a");
    Add(memo, "b");
    follower.Take(memo);

    memo.lines = {"x"};  // cleared, then one line (a Debug button)
    ++memo.revision;
    auto change = follower.Take(memo);
    ASSERT_TRUE(change);
    EXPECT_TRUE(change->rewritten);
    EXPECT_EQ(change->lines, std::vector<std::string>{"x"});

    // An emptied box still counts as a change: the test expects an empty result marked rewritten,
    // not an absent one.
    memo.lines.clear();
    ++memo.revision;
    change = follower.Take(memo);
    ASSERT_TRUE(change);
    EXPECT_TRUE(change->rewritten);
    EXPECT_TRUE(change->lines.empty());
}

}  // namespace
