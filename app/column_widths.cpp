/*
 * Scales the designed column widths and row height by the font's line height, widens columns to
 * what the view measured, and spreads spare room over the columns. ScaledColumnWidths and
 * ScaledRowHeight both go through Scaled, and FillColumnWidths then takes their widths together
 * with the width the view has to fill.
 */
#include "app/column_widths.h"

#include <algorithm>
#include <cstdint>

namespace app {

const std::vector<ColumnDesign> kOverviewColumns = {
    {20, "999"},     {80, "255"},  {40, ""}, {30, "99999"}, {50, "9:59.59"},
    {50, "9:59.59"}, {40, "9999"}, {80, ""}, {80, ""},
};

const std::vector<ColumnDesign> kPortColumns = {
    {105, "ttyUSB0 USB"},
    {100, "Serial Bus"},
    {80, "auto"},
    {80, "12"},
};

namespace {

int Scaled(int designed, int fontHeight) {
    // A zero or negative font height falls back to the design height, so the designed pixels are
    // kept as they are.
    const int height = fontHeight > 0 ? fontHeight : kDesignFontHeight;
    // Rounded to the nearest pixel.
    return (designed * height * 2 + kDesignFontHeight) / (2 * kDesignFontHeight);
}

}  // namespace

std::vector<int> ScaledColumnWidths(const std::vector<ColumnDesign>& design, const std::vector<ColumnNeed>& needs,
                                    int fontHeight) {
    std::vector<int> widths;
    widths.reserve(design.size());
    for (std::size_t col = 0; col < design.size(); ++col) {
        int width = Scaled(design[col].width, fontHeight);
        // Columns beyond the measured ones keep their scaled width.
        if (col < needs.size()) width = std::max({width, needs[col].header, needs[col].cell});
        widths.push_back(width);
    }
    return widths;
}

int ScaledRowHeight(int designed, int fontHeight, int need) { return std::max(Scaled(designed, fontHeight), need); }

std::vector<int> FillColumnWidths(const std::vector<int>& widths, int available) {
    std::int64_t total = 0;
    for (const int w : widths) total += std::max(w, 0);
    // The widths come back unchanged when the space is not wider or when no column has a positive
    // width.
    if (widths.empty() || total <= 0 || available <= total) return widths;
    const std::int64_t extra = available - total;
    std::vector<int> filled;
    filled.reserve(widths.size());
    std::int64_t given = 0;
    for (const int w : widths) {
        const std::int64_t share = extra * std::max(w, 0) / total;
        filled.push_back(static_cast<int>(w + share));
        given += share;
    }
    filled.back() += static_cast<int>(extra - given);
    return filled;
}

}  // namespace app
