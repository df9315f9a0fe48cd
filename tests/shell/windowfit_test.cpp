// Where the main window stands and at what scale, from the screens' free
// areas alone.
#include "player/view/windowfit.h"

#include <gtest/gtest.h>

namespace vl::view {
namespace {

const QSize kLayout(1000, 800);

TEST(WindowFit, ScaleFitsTheTighterSideAndNeverGrows)
{
    struct Case {
        QSize room;
        double scale;
    } cases[] = {
        {{1366, 768}, 0.96},   // height decides
        {{1366, 736}, 0.92},   // less a 32 px panel
        {{900, 1024}, 0.9},    // width decides
        {{1000, 800}, 1.0},    // exactly the layout
        {{2560, 1440}, 1.0},   // never larger than the layout
        {{0, 0}, 1.0},         // nothing known: as it is
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(FitScale(kLayout, c.room), c.scale) << c.room.width() << "x" << c.room.height();
}

TEST(WindowFit, PlacesAndScalesOnTheScreensThereAre)
{
    const QRect laptop(0, 0, 1366, 768);
    const QRect laptopPanel(0, 0, 1366, 736); // a panel along the bottom
    const QRect big(0, 0, 1920, 1080);
    const QRect right(1920, 0, 1366, 768); // a small screen right of the big one
    struct Case {
        const char* what;
        QPoint wanted;
        std::vector<QRect> screens;
        int primary;
        bool rescue;
        int screen;
        QSize size;
        QPoint topLeft;
    } cases[] = {
        {"big screen: as saved", {120, 80}, {big}, 0, true, 0, {1000, 800}, {120, 80}},
        {"big screen, mostly visible: left alone", {1300, 100}, {big}, 0, true, 0, {1000, 800}, {1300, 100}},
        {"big screen, off it: brought back", {2200, 1300}, {big}, 0, true, 0, {1000, 800}, {920, 280}},
        {"off it but no rescue asked", {2200, 1300}, {big}, 0, false, 0, {1000, 800}, {2200, 1300}},
        {"left of every screen", {-5000, 40}, {big}, 0, true, 0, {1000, 800}, {0, 40}},
        {"small screen: scaled, kept inside", {0, 0}, {laptop}, 0, true, 0, {960, 768}, {0, 0}},
        {"small screen, off it: scaled, inside", {2200, 1300}, {laptop}, 0, true, 0, {960, 768}, {406, 0}},
        {"small screen, lower: pulled up", {100, 200}, {laptop}, 0, false, 0, {960, 768}, {100, 0}},
        {"small screen with a panel", {50, 0}, {laptopPanel}, 0, true, 0, {920, 736}, {50, 0}},
        {"second screen holds most: its scale", {2100, 0}, {big, right}, 0, true, 1, {960, 768}, {2100, 0}},
        {"first screen holds most: no scale", {1000, 0}, {big, right}, 0, true, 0, {1000, 800}, {1000, 0}},
        {"off both: onto the primary", {9000, 9000}, {big, right}, 1, true, 1, {960, 768}, {2326, 0}},
    };
    for (const Case& c : cases) {
        const WindowPlace at = PlaceWindow(c.wanted, kLayout, {}, c.screens, c.primary, c.rescue);
        EXPECT_EQ(at.screen, c.screen) << c.what;
        EXPECT_EQ(at.size, c.size) << c.what;
        EXPECT_EQ(at.topLeft, c.topLeft) << c.what;
    }
}

TEST(WindowFit, TheFrameComesOffTheRoomAndStaysOnTheScreen)
{
    // A 4 px border and a 24 px title: the client gets 1358x740 of 1366x768.
    const QMargins frame(4, 24, 4, 4);
    const WindowPlace at = PlaceWindow({3000, 3000}, kLayout, frame, {QRect(0, 0, 1366, 768)}, 0, true);
    EXPECT_DOUBLE_EQ(at.scale, 740.0 / 800);
    EXPECT_EQ(at.size, QSize(925, 740));
    // The frame's right and bottom edges on the screen's.
    EXPECT_EQ(at.topLeft, QPoint(1366 - 4 - 925, 24));
}

TEST(WindowFit, NoScreensLeavesTheWindowAsItIs)
{
    const WindowPlace at = PlaceWindow({2200, 1300}, kLayout, {}, {}, 0, true);
    EXPECT_EQ(at.screen, -1);
    EXPECT_EQ(at.scale, 1.0);
    EXPECT_EQ(at.topLeft, QPoint(2200, 1300));
}

} // namespace
} // namespace vl::view
