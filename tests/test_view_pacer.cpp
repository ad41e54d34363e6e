// The pace of the list view's updates: every frame while a person can follow the lines, less
// often under a flood, never so seldom that the newest line waits a tenth of a second.
#include "view_pacer.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{

struct PaceCase {
    const char *what;
    // Updates in order: lines each showed, and ms since the update before.
    std::vector<std::pair<std::size_t, double>> updates;
    int intervalMs; // the wait before the next update after the last of them
};

class ViewPacerTest : public ::testing::TestWithParam<PaceCase>
{
};

TEST_P(ViewPacerTest, WaitFollowsTheRateOfArrival)
{
    ViewPacer pacer;
    for (const auto &[added, sinceMs] : GetParam().updates)
        pacer.updated(added, sinceMs);
    EXPECT_EQ(pacer.intervalMs(), GetParam().intervalMs) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Updates, ViewPacerTest,
    ::testing::Values(
        PaceCase{"before any update", {}, ViewPacer::kFrameMs},
        PaceCase{"an isolated line after a quiet second", {{1, 1000}}, ViewPacer::kFrameMs},
        PaceCase{"a readable stream, one line a frame", {{1, 16}, {1, 16}}, ViewPacer::kFrameMs},
        PaceCase{"four times as fast: twice the wait", {{4, 16}}, 2 * ViewPacer::kFrameMs},
        PaceCase{"a flood of 100k/s", {{1, 1000}, {1600, 16}}, ViewPacer::kFloodMs},
        PaceCase{"a flood that goes on", {{1600, 16}, {6600, 66}}, ViewPacer::kFloodMs},
        PaceCase{"the first line after a flood", {{6600, 66}, {1, 400}}, ViewPacer::kFrameMs},
        PaceCase{
            "an update that showed nothing (Clear)", {{6600, 66}, {0, 5}}, ViewPacer::kFrameMs},
        PaceCase{"five lines within a millisecond", {{5, 0.5}}, ViewPacer::kFloodMs}),
    [](const auto &info) { return "Row" + std::to_string(info.index); });

TEST(ViewPacer, WaitNeverShrinksAsTheRateGrowsAndStaysWithinATenthOfASecond)
{
    int previous = 0;
    for (std::size_t perFrame = 0; perFrame <= 4000; perFrame += 7) {
        ViewPacer pacer;
        pacer.updated(perFrame, ViewPacer::kFrameMs);
        EXPECT_GE(pacer.intervalMs(), previous) << perFrame << " lines a frame";
        EXPECT_GE(pacer.intervalMs(), ViewPacer::kFrameMs);
        EXPECT_LT(pacer.intervalMs(), 100);
        previous = pacer.intervalMs();
    }
}

} // namespace
