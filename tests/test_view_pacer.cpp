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
    struct Update {
        std::size_t added; // lines it showed
        double sinceMs;    // after the update before
        double busyMs;     // the GUI thread's work in that time
    };
    std::vector<Update> updates;
    int intervalMs; // the wait before the next update after the last of them
};

class ViewPacerTest : public ::testing::TestWithParam<PaceCase>
{
};

TEST_P(ViewPacerTest, WaitFollowsTheRateOfArrivalAndTheWorkOfAnUpdate)
{
    ViewPacer pacer;
    for (const PaceCase::Update &u : GetParam().updates)
        pacer.updated(u.added, u.sinceMs, u.busyMs);
    EXPECT_EQ(pacer.intervalMs(), GetParam().intervalMs) << GetParam().what;
}

constexpr int kFrame = ViewPacer::kFrameMs;
constexpr int kFlood = ViewPacer::kFloodMs;

INSTANTIATE_TEST_SUITE_P(
    Updates, ViewPacerTest,
    ::testing::Values(
        PaceCase{"before any update", {}, kFrame},
        PaceCase{"an isolated line after a quiet second", {{1, 1000, 3}}, kFrame},
        PaceCase{"a readable stream, one line a frame, however costly",
                 {{1, 16, 8}, {1, 16, 8}},
                 kFrame},
        PaceCase{"a flood whose updates cost 1 ms: 1 / 0.035", {{1600, 16, 1}, {800, 28, 1}}, 28},
        PaceCase{"a flood whose updates cost 2 ms", {{1600, 16, 2}, {1600, 57, 2}}, 57},
        PaceCase{"updates too costly for a tenth of a second", {{1600, 16, 9}}, kFlood},
        PaceCase{"updates that cost next to nothing", {{1600, 16, 0.1}}, kFrame},
        PaceCase{"the first line after a flood", {{1600, 16, 9}, {1, 400, 9}}, kFrame},
        PaceCase{"an update that showed nothing (Clear)", {{1600, 16, 9}, {0, 5, 9}}, kFrame},
        PaceCase{"one slow update is forgotten over the next ones",
                 {{1600, 16, 1},
                  {1600, 28, 40},
                  {1600, 66, 1},
                  {1600, 66, 1},
                  {1600, 66, 1},
                  {1600, 66, 1},
                  {1600, 66, 1},
                  {1600, 66, 1},
                  {1600, 66, 1},
                  {1600, 66, 1},
                  {1600, 66, 1},
                  {1600, 66, 1},
                  {1600, 66, 1},
                  {1600, 66, 1},
                  {1600, 66, 1},
                  {1600, 66, 1}},
                 33}),
    [](const auto &info) { return "Row" + std::to_string(info.index); });

TEST(ViewPacer, UnderAFloodTheWaitGrowsWithTheWorkAndStaysWithinATenthOfASecond)
{
    int previous = 0;
    for (double busyMs = 0; busyMs <= 20; busyMs += 0.25) {
        ViewPacer pacer;
        pacer.updated(1600, ViewPacer::kFrameMs, busyMs);
        EXPECT_GE(pacer.intervalMs(), previous) << busyMs << " ms of work an update";
        EXPECT_GE(pacer.intervalMs(), ViewPacer::kFrameMs);
        EXPECT_LT(pacer.intervalMs(), 100);
        previous = pacer.intervalMs();
    }
    EXPECT_EQ(previous, ViewPacer::kFloodMs);
}

} // namespace
