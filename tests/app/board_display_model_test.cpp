#include "app/board_display_model.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace app {
namespace {

// What both board windows share; the Qt widget's tests show it drawn.
TEST(BoardDisplayModel, AnswersEveryCommandAndOnlyCommands) {
    BoardDisplayModel model;
    struct Step {
        const char* name;
        const char* value;
        bool answered;
    };
    const Step steps[] = {
        {"app_data", "Anna", false}, {"app_cmd", "2", true},  // white player
        {"app_cmd", "3", true},                               // the same text again, for black
        {"app_cmd", "x2", true},                              // no number: carried out as nothing, still answered
        {"app_cmd", "", true},       {"volume", "7", false},  // no variable of the exchange
    };
    for (const Step& step : steps) EXPECT_EQ(model.Apply(step.name, step.value), step.answered) << step.value;
    EXPECT_EQ(model.WhitePlayer(), "Anna");
    EXPECT_EQ(model.BlackPlayer(), "Anna");
    EXPECT_EQ(model.WhiteClock(), "");
}

TEST(BoardDisplayModel, NoticesGoToTheLatestHandler) {
    BoardDisplayModel model;
    model.Ready();  // no handler yet: nobody hears it
    std::vector<std::pair<std::string, std::string>> first, second;
    model.SetNoticeHandler([&](const std::string& c, const std::string& a) { first.emplace_back(c, a); });
    model.ButtonClicked(0);
    model.SetNoticeHandler([&](const std::string& c, const std::string& a) { second.emplace_back(c, a); });
    model.ButtonClicked(3);
    model.ButtonClicked(kBoardButtons.size());  // no such button
    model.Ready();
    EXPECT_EQ(first, (std::vector<std::pair<std::string, std::string>>{{"buttonclick", "First"}}));
    EXPECT_EQ(second, (std::vector<std::pair<std::string, std::string>>{{"buttonclick", "Last"}, {"ready", ""}}));
}

}  // namespace
}  // namespace app
