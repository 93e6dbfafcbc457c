// What the find bar shows as it moves through the matches.

#include <gtest/gtest.h>

#include "shell/find_position.h"

namespace selvaro::shell {
namespace {

TEST(FindPosition, CountsFromTheFirstMatchAndGoesRoundAtTheEnds) {
    FindPosition position("없음");
    position.new_search();
    EXPECT_EQ(position.text(), "") << "nothing before the page has counted";
    position.counted(3);
    EXPECT_EQ(position.text(), "1/3");
    position.step(true);
    position.step(true);
    EXPECT_EQ(position.text(), "3/3");
    position.step(true);
    EXPECT_EQ(position.text(), "1/3") << "round past the last";
    position.step(false);
    EXPECT_EQ(position.text(), "3/3") << "round past the first";

    position.new_search();
    position.counted(0);
    EXPECT_EQ(position.text(), "없음");
    position.step(true);
    EXPECT_EQ(position.text(), "없음");

    position.new_search();
    position.counted(12);
    position.step(false);
    EXPECT_EQ(position.text(), "12/12");
    position.counted(5);  // the page changed under the bar
    EXPECT_EQ(position.text(), "1/5");
}

}  // namespace
}  // namespace selvaro::shell
