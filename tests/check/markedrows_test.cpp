// A list's marked rows as the window paints them (offscreen platform).

#include "player/view/widgets.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <string>

namespace vl {
namespace {

// Pixels of a clearly red ink in rows [y, y + h) of the image.
int redPixels(const QImage& img, int y, int h)
{
    int n = 0;
    for (int row = y; row < y + h && row < img.height(); ++row)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, row);
            n += c.red() > 200 && c.green() < 110 && c.blue() < 110;
        }
    return n;
}

TEST(MarkedRows, ArePaintedRedAndLeaveTheListWhereTheOperatorScrolledIt)
{
    ui::ListBox list("LMDListBox4");
    RowList rows;
    for (int i = 0; i < 100; ++i)
        rows.push_back("track " + std::to_string(i) + ";00:01:00;/music/" + std::to_string(i) + ".mp3");
    list.setRows(rows);
    list.setItemIndex(55);
    view::ListWidget widget(list, nullptr);
    widget.resize(312, 10 * list.itemHeight());
    widget.show();
    QCoreApplication::processEvents();
    widget.verticalScrollBar()->setValue(50); // the operator scrolled; the selection is in view
    ASSERT_EQ(widget.verticalScrollBar()->value(), 50);

    list.setMarks({{51, ui::RowMark::Missing}, {52, ui::RowMark::WillNotPlay}});
    QCoreApplication::processEvents();
    EXPECT_EQ(widget.verticalScrollBar()->value(), 50);
    const QImage img = widget.viewport()->grab().toImage();
    const int h = list.itemHeight();
    EXPECT_EQ(redPixels(img, 0, h), 0);      // row 50
    EXPECT_GT(redPixels(img, h, h), 20);     // row 51
    EXPECT_GT(redPixels(img, 2 * h, h), 20); // row 52
    EXPECT_EQ(redPixels(img, 3 * h, h), 0);  // row 53
}

} // namespace
} // namespace vl

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
