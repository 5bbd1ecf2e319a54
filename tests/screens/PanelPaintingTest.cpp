// The scrolled painting of the own panels: the bitmap of the shown area it keeps between frames stays
// bounded, and a panel too large to keep one still draws its children.

#include "screens/PanelPainting.h"
#include "dui/controls/Rectangle.h"
#include "dui/core/DuiPanel.h"

#include "tests/HeapInUse.h"
#include "tests/dui/DuiCanvas.h"
#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace panel_painting_test {

namespace {

TEST(PanelPaintingTest, ALargePanelDrawsThroughABitmapThatIsNotKept) {
    SkinFolder folder;
    folder.WriteFile("xml/resource.xml", IndexXml(""));
    SystemScope system(L"");
    struct Case {
        int width;
        int height;
    };
    // Kept between frames up to 16 MB of pixels; 2600 x 2000 would keep 20 MB for as long as the thread lives.
    for (const Case c : {Case{300, 200}, Case{2600, 2000}}) {
        duitest::Canvas canvas(c.width, c.height, 0xFFFFFFFF);
        CDuiPanel panel(nullptr, nullptr);
        panel.SetRect(0, 0, c.width, c.height);
        CRectangle child(nullptr, &panel, 7, CRect(10, 10, 60, 60), 0xFF0000FF, TRUE);
        ShiftedPaint paint;
        paint.children = {&child};
        paint.drawBars = false;
        const std::size_t before = qxtest::HeapInUse();
        DrawShiftedChildren(panel, canvas.dc(), CRect(0, 0, c.width, c.height), paint);
        EXPECT_EQ(canvas.At(30, 30), 0xFF0000FFu) << c.width << " x " << c.height;
        EXPECT_EQ(canvas.At(100, 100), 0xFFFFFFFFu) << c.width << " x " << c.height;
        if (c.width > 1000) {
            EXPECT_LT(qxtest::HeapInUse(), before + 4 * 1024 * 1024) << "nothing large is kept";
        }
    }
}

} // namespace

} // namespace panel_painting_test
