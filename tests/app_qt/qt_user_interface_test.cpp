/*
 * Checks that QtFileFilter turns "description|patterns" pairs into Qt filter text, adding an
 * upper-case twin of each pattern and joining pairs with ";;".
 */
#include "app/qt/qt_user_interface.h"

#include <gtest/gtest.h>

namespace {

TEST(QtFileFilter, TurnsDescriptionPatternPairsIntoQtFilters) {
    using app::qt::QtFileFilter;
    EXPECT_EQ(QtFileFilter("Log files (*.log)|*.LOG"), "Log files (*.log *.LOG)");
    EXPECT_EQ(QtFileFilter("Text|*.txt;*.asc|All|*"), "Text (*.txt *.TXT *.asc *.ASC);;All (*)");
    EXPECT_EQ(QtFileFilter(""), "");
}

}  // namespace
