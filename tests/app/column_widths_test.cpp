#include "app/column_widths.h"

#include <gtest/gtest.h>
#include <numeric>

namespace app {
namespace {

TEST(ColumnWidths, DesignedFontKeepsTheDesignedWidths) {
    const std::vector<int> widths = ScaledColumnWidths(kOverviewColumns, {}, kDesignFontHeight);
    EXPECT_EQ(widths, (std::vector<int>{20, 80, 40, 30, 50, 50, 40, 80, 80}));
    EXPECT_EQ(ScaledColumnWidths(kPortColumns, {}, kDesignFontHeight), (std::vector<int>{105, 100, 80, 80}));
}

TEST(ColumnWidths, ScaleByFontHeightAndWidenWhereTextNeedsMore) {
    const std::vector<ColumnDesign> design = {{20, ""}, {50, "9:59.59"}, {40, ""}, {80, ""}};
    // A font of twice the height: every designed width doubles (40 → 80), but
    // the clock time needs 104 and the third header 90, so those columns widen.
    const std::vector<ColumnNeed> needs = {{10, 12}, {70, 104}, {90, 0}, {30, 30}};
    EXPECT_EQ(ScaledColumnWidths(design, needs, 2 * kDesignFontHeight), (std::vector<int>{40, 104, 90, 160}));
    // 17-pixel font: 50 * 17 / 13 = 65.4 → 65; 80 * 17 / 13 = 104.6 → 105.
    EXPECT_EQ(ScaledColumnWidths({{50, ""}, {80, ""}}, {}, 17), (std::vector<int>{65, 105}));
    // A font height the view could not measure keeps the designed widths.
    EXPECT_EQ(ScaledColumnWidths({{50, ""}}, {}, 0), (std::vector<int>{50}));
}

TEST(ColumnWidths, RowHeightScalesAndHoldsALine) {
    EXPECT_EQ(ScaledRowHeight(kDesignRowHeight, kDesignFontHeight, 15), 20);
    EXPECT_EQ(ScaledRowHeight(kDesignRowHeight, 17, 21), 26);  // 20 * 17 / 13 = 26.2
    EXPECT_EQ(ScaledRowHeight(kDesignRowHeight, 17, 30), 30);
}

TEST(ColumnWidths, FillSharesTheRoomInProportionAndNeverShrinks) {
    const std::vector<int> widths = {20, 80, 100};
    const std::vector<int> filled = FillColumnWidths(widths, 401);
    EXPECT_EQ(std::accumulate(filled.begin(), filled.end(), 0), 401);
    EXPECT_EQ(filled, (std::vector<int>{40, 160, 201}));
    EXPECT_EQ(FillColumnWidths(widths, 150), widths);
    EXPECT_EQ(FillColumnWidths(widths, 200), widths);
    EXPECT_TRUE(FillColumnWidths({}, 300).empty());
}

}  // namespace
}  // namespace app
