// The slider pane and its variants: items from the template, the owner's factory and pool, hover and
// selection by mouse, drag reordering, scrolled painting with the dragged item under the pointer, the
// five-days header following the list sideways, and the announcement list's colours.

#include "screens/SliderPane.h"
#include "dui/controls/DuiScroll.h"
#include "dui/controls/Rectangle.h"
#include "screens/DuiLoginAnnouncement.h"
#include "screens/MainForce5DaysPanel.h"

#include "tests/screens/OwnPanelsSupport.h"

#include <utility>

namespace slider_pane_test {

namespace {

using namespace ownpanels;

// Must equal the height in the templates' pos, \"0,0,-0,40\", as LayOut and the test points are
// worked out from it.
constexpr int kItemHeight = 40;

// The pane is 200 wide and 100 high at (10, 10), with five items of 40 making the virtual height
// of 200, so half of the list is out of view. A position of -0 means the right or bottom edge. The
// hover and bk rectangles start hidden and are shown by the pane; the face is always visible, for
// the pixel checks.
const wchar_t* const kPaneBody =
    L"<slider_pane name=\"list\" pos=\"10,10,210,110\" scroll=\"1\" virtual-height=\"200\" item-count=\"5\" "
    L"item-hover=\"hover\" item-bk-name=\"bk\">"
    L" <div name=\"template\" pos=\"0,0,-0,40\">"
    L"  <rect name=\"bk\" pos=\"0,0,-0,-0\" color=\"0000FF\" show=\"0\"/>"
    L"  <rect name=\"hover\" pos=\"0,0,-0,-0\" color=\"00FF00\" show=\"0\"/>"
    L"  <rect name=\"face\" pos=\"4,4,30,30\" color=\"FF0000\"/>"
    L" </div>"
    L"</slider_pane>";

// The owner's record: remembers the item's first position.
struct OwnerRecord : SliderItemRecord {
    // The number of the factory call that made the record, from 1. It stays 0 in a record the test
    // fills by hand, such as the pooled one.
    int made{0};
};

// What the owner does: places the items one under another in display order.
void LayOut(CSliderPane& pane) {
    // The pane makes the items but leaves their places to the owner, so this has to run after
    // loading and again after each swap. Item 2, for example, gets \"0,80,-0,120\", and
    // UpdatePosition turns that text into its rectangle.
    for (std::size_t i = 0; i < pane.itemRecords.size(); ++i) {
        CControlBase* item = pane.itemRecords[i]->control;
        const int top = static_cast<int>(i) * kItemHeight;
        item->posText.Format(L"0,%d,-0,%d", top, top + kItemHeight);
        item->UpdatePosition();
    }
}

class SliderPaneTest : public PanelFixture {
protected:
    // Opens the skin text and lays the items out at once, so that hits and painting work on real
    // rectangles. Returns null if the skin or the pane named list can't be had.
    CSliderPane* OpenPane(const CString& body = kPaneBody) {
        if (!Open(body))
            return nullptr;
        CSliderPane* found = Find<CSliderPane>(L"list");
        if (found)
            LayOut(*found);
        return found;
    }
    static CControlBase* Face(CControlBase* item) { return item->GetControl(L"face"); }
    // The cast isn't checked: the item must hold a rect named face, as the templates here do.
    static void Colour(CControlBase* item, const wchar_t* hex) {
        auto* face = dynamic_cast<CRectangle*>(Face(item));
        face->SetAttribute(L"color", hex, FALSE);
    }
};

TEST_F(SliderPaneTest, TheTemplateGivesItemCountItemsAndIsNotItselfShown) {
    CSliderPane* pane = OpenPane();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->templateWidth, 200);
    EXPECT_EQ(pane->templateHeight, kItemHeight);
    ASSERT_EQ(pane->itemControls.size(), 5u);
    EXPECT_EQ(pane->GetControls().size(), 2u + 5u) << "two bars and the five items, no template";
    for (CControlBase* item : pane->itemControls) {
        EXPECT_EQ(item->parent, pane);
        // Each item is a container too, so it has two bars of its own beside the template's three
        // rectangles.
        EXPECT_EQ(item->GetControls().size(), 2u + 3u);
    }
    EXPECT_EQ(dynamic_cast<CDuiScroll*>(pane->verticalBar)->rowRange, 100 / 3);
    // Without an owner's factory every item still gets a record, so that it is drawn and hit.
    EXPECT_EQ(pane->itemRecords.size(), 5u);
    // The point is in the dialog's coordinates: y = 55 is 45 below the pane's top, and 45 / 40
    // gives index 1.
    EXPECT_EQ(pane->HitItem(CPoint(50, 10 + kItemHeight + 5)), 1);

    // A count from a skin is kept within bounds.
    for (const auto& [text, kept] : {std::pair{L"2000000000", CSliderPane::kMaxItemCount}, std::pair{L"-4", 0},
                                     std::pair{L"1000", 1000}}) {
        // Setting the attribute only changes the count; no items are made here. Too large a number
        // is cut to kMaxItemCount and a negative one to 0.
        pane->SetAttribute(L"item-count", text, FALSE);
        EXPECT_EQ(pane->itemCount, kept) << text;
    }
}

TEST_F(SliderPaneTest, HoverAndPressFollowTheMouseAndTellTheOwner) {
    CSliderPane* pane = OpenPane();
    ASSERT_NE(pane, nullptr);
    std::vector<CControlBase*> clicked, rightClicked;
    pane->clickCallback = [&](CControlBase* item) { clicked.push_back(item); };
    pane->rightClickCallback = [&](CControlBase* item) { rightClicked.push_back(item); };
    CControlBase* second = pane->itemRecords[1]->control;

    // y = 60 lies 50 below the pane's top, in the second item. The hoverControl is not the item
    // itself but its child of the name given in item-hover.
    headless::MouseMove(Screen(CPoint(60, 10 + kItemHeight + 10)));
    headless::PumpMessages();
    ASSERT_EQ(pane->hoverControl, second->GetControl(L"hover"));
    EXPECT_TRUE(pane->hoverControl->GetVisible());

    // The bar's strip is no item's: the hover stays where it was.
    headless::MouseMove(Screen(CPoint(205, 20)));
    headless::PumpMessages();
    EXPECT_EQ(pane->hoverControl, second->GetControl(L"hover"));

    headless::Click(Screen(CPoint(60, 15)));
    headless::PumpMessages();
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_EQ(clicked[0], pane->itemRecords[0]->control);
    // Like the hover, the selection is a child of the item, the one named by item-bk-name; the
    // callback gets the item.
    EXPECT_EQ(pane->selectedControl, pane->itemRecords[0]->control->GetControl(L"bk"));
    EXPECT_TRUE(pane->selectedControl->GetVisible());

    // A right click also moves the selection, hiding the first item's bk, but tells only the
    // right-click callback.
    headless::Click(Screen(CPoint(60, 10 + kItemHeight + 10)), platform::MouseButton::Right);
    headless::PumpMessages();
    ASSERT_EQ(rightClicked.size(), 1u);
    EXPECT_EQ(rightClicked[0], second);
    EXPECT_FALSE(pane->itemRecords[0]->control->GetControl(L"bk")->GetVisible()) << "one selection at a time";
    EXPECT_EQ(pane->selectedControl, second->GetControl(L"bk"));
    EXPECT_EQ(clicked.size(), 1u);
}

TEST_F(SliderPaneTest, DraggingSwapsNeighboursLowerIndexFirstAndStopsAtTheEnds) {
    CSliderPane* pane = OpenPane();
    ASSERT_NE(pane, nullptr);
    std::vector<std::pair<int, int>> swaps;
    CControlBase* dragged = pane->itemRecords[0]->control;
    pane->itemRecords[1]->control->name = L"second";
    // The drag is started by hand through the pane's state; what follows tests the moves, not how
    // a drag begins.
    pane->dragging = true;
    pane->dragIndex = 0;
    pane->swapCallback = [&](int a, int b) {
        // The swapped items have told the handler of their places (message 21) before the owner hears.
        EXPECT_FALSE(journal->Named(L"second", CControlBase::MSG_CONTROL_SIZE).empty());
        swaps.emplace_back(a, b);
        // The records have changed places but their rectangles have not, so the owner lays the
        // list out again, as the program's owner must.
        LayOut(*pane);
    };

    // The pointer is 85 below the pane's top, over the third row (85 / 40 = 2), yet the item goes
    // only from 0 to 1: one move swaps it with one neighbour.
    pane->OnMouseMove(0, CPoint(60, 10 + 2 * kItemHeight + 5));
    EXPECT_EQ(pane->dragIndex, 1);
    EXPECT_EQ(pane->itemRecords[1]->control, dragged);
    EXPECT_EQ(dragged->name, L"second") << "the two controls exchange their names";
    // The wheel is swallowed while dragging.
    EXPECT_TRUE(pane->OnScroll(TRUE, 1, CPoint(60, 50), 1));
    EXPECT_EQ(dynamic_cast<CDuiScroll*>(pane->verticalBar)->currentPos, 0);

    // The first move takes the item from 1 back to 0. The second finds no neighbour above and does
    // nothing, so the list of swaps holds two entries, both (0, 1) with the lower index first in
    // either direction.
    pane->OnMouseMove(0, CPoint(60, -200));
    pane->OnMouseMove(0, CPoint(60, -200));
    EXPECT_EQ(pane->dragIndex, 0) << "no further than the first item";
    EXPECT_EQ(swaps, (std::vector<std::pair<int, int>>{{0, 1}, {0, 1}}));

    // Painting while dragging lays the dragged item over the list with its centre at the pointer.
    Colour(dragged, L"FFFF00");
    pane->OnMouseMove(0, CPoint(60, 75));
    auto canvas = Paint(pane);
    canvas->SavePng(Png("slider_pane_drag.png"));
    // The item is 40 high and centred on y = 75, so its top is at 55. The point, 10 below that,
    // lies inside the face, which covers 4 to 30 in the item. Pixels read as alpha, red, green,
    // blue.
    EXPECT_EQ(canvas->At(20, 75 - kItemHeight / 2 + 10), 0xFFFFFF00u) << "the dragged face under the pointer";

    pane->OnLButtonUp(0, CPoint(60, 75));
    EXPECT_FALSE(pane->dragging);
    EXPECT_EQ(pane->dragIndex, -1);
}

TEST_F(SliderPaneTest, ScrolledPaintingDrawsTheItemsAtTheOffset) {
    CSliderPane* pane = OpenPane();
    ASSERT_NE(pane, nullptr);
    Colour(pane->itemRecords[4]->control, L"00FFFF");
    auto top = Paint(pane);
    top->SavePng(Png("slider_pane.png"));
    EXPECT_EQ(top->At(20, 20), 0xFFFF0000u) << "the first item's face";
    EXPECT_EQ(top->At(20, 120), 0xFF202020u) << "nothing below the pane";

    EXPECT_TRUE(pane->OnScroll(TRUE, 1, CPoint(60, 50), 1));
    // The bar's position runs over the virtual height, not over the hidden part: at 200, the end,
    // the content is moved up by (200 - 100) * 200 / 200 = 100.
    dynamic_cast<CDuiScroll*>(pane->verticalBar)->SetScrollCurrentPos(200);
    auto bottom = Paint(pane);
    bottom->SavePng(Png("slider_pane_scrolled.png"));
    // Content row 160 (the last item) shows at the pane's row 60.
    EXPECT_EQ(bottom->At(20, 10 + 60 + 10), 0xFF00FFFFu);
}

// Rows with texts scrolled step by step, each frame drawn over the last rows' kept images: the last frame
// must equal the same offset drawn from nothing, and every item in view knows the offset (tooltips use it).
TEST_F(SliderPaneTest, ScrolledFramesOfTextRowsEqualAFreshDrawingAtTheSameOffset) {
    // Forty rows of 40 make the virtual height of 1600 in a pane 200 high. The texts mix Latin and
    // Chinese characters and lie over an opaque face.
    CString body = L"<slider_pane name=\"list\" pos=\"10,10,210,210\" scroll=\"1\" virtual-height=\"1600\" "
                   L"item-count=\"40\" item-hover=\"hover\" item-bk-name=\"bk\">"
                   L" <div name=\"template\" pos=\"0,0,-0,40\">"
                   L"  <rect name=\"bk\" pos=\"0,0,-0,-0\" color=\"0000FF\" show=\"0\"/>"
                   L"  <rect name=\"face\" pos=\"4,4,-4,-4\" color=\"405060\"/>"
                   L"  <text name=\"label\" pos=\"8,0,-8,-0\" crtext=\"E0E0E0\"/>"
                   L" </div>"
                   L"</slider_pane>";
    CSliderPane* pane = OpenPane(body);
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(pane->itemRecords.size(), 40u);
    for (std::size_t i = 0; i < pane->itemRecords.size(); ++i) {
        CString title;
        title.Format(L"%d 台積電 row %d", static_cast<int>(2330 + i), static_cast<int>(i));
        SetTitleOf(pane->itemRecords[i]->control->GetControl(L"label"), title);
    }
    auto* bar = dynamic_cast<CDuiScroll*>(pane->verticalBar);
    ASSERT_NE(bar, nullptr);
    std::unique_ptr<duitest::Canvas> frame;
    // The positions go down and then back up. Position 700 moves the content by (1600 - 200) * 700
    // / 1600 = 612 and 520 by 455, so row 14, at 560 to 600, leaves the view and returns: its
    // image has to be made anew.
    for (int position : {0, 130, 260, 390, 700, 520}) {
        bar->SetScrollCurrentPos(position);
        // Each frame gets an empty canvas, so anything left from the last one can come only from
        // the images the controls keep.
        frame = std::make_unique<duitest::Canvas>(400, 300, 0xFF202020u);
        pane->Draw(frame->dc(), CRect(0, 0, 400, 300));
    }
    frame->SavePng(Png("slider_pane_text_scrolled.png"));
    auto fresh = Paint(pane);
    fresh->SavePng(Png("slider_pane_text_fresh.png"));
    int differing = 0;
    int lit = 0;
    for (int y = 10; y < 210; ++y)
        for (int x = 10; x < 210; ++x) {
            differing += frame->At(x, y) != fresh->At(x, y) ? 1 : 0;
            // The text colour has red E0 and the face behind it red 40, so red above A0 counts
            // text pixels only. Without this, two frames that both lack their texts would pass as
            // equal.
            lit += Red(fresh->At(x, y)) > 0xA0 ? 1 : 0;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(lit, 50) << "the rows' texts are drawn";

    const int v = pane->GetVirtualTop();
    // Item rectangles stay in unscrolled coordinates, so the pane's rectangle is moved down by the
    // offset to compare with them. At 455 the rows 11 to 16 are in view, the first and last only
    // partly.
    const CRect shown(pane->rect.left, pane->rect.top + v, pane->rect.right, pane->rect.bottom + v);
    int inView = 0;
    for (const auto& record : pane->itemRecords) {
        CRect seen;
        if (!seen.IntersectRect(&record->control->rect, &shown))
            continue;
        ++inView;
        EXPECT_EQ(record->control->scrollOffsetY, v);
        EXPECT_EQ(record->control->GetControl(L"label")->scrollOffsetY, v);
    }
    EXPECT_GE(inView, 5);
    // Rows that left the view keep no images; the rows in view do.
    EXPECT_EQ(pane->itemRecords[0]->control->GetControl(L"label")->memDC, nullptr);
    EXPECT_EQ(pane->itemRecords[3]->control->GetControl(L"face")->memDC, nullptr);
    // Row 14 is in view at the last offset, while rows 0 and 3, seen only near the start, had to
    // give up their images.
    EXPECT_NE(pane->itemRecords[14]->control->GetControl(L"label")->memDC, nullptr);
}

TEST_F(SliderPaneTest, TheOwnersFactoryRecordsAndPooledControlsBecomeItems) {
    CSliderPane* pane = OpenPane();
    ASSERT_NE(pane, nullptr);
    int made = 0;
    // The owner's own record type goes in through the factory. Each record must point to the
    // control it was made for, as the pane draws and hits items through its records.
    pane->itemFactory = [&](CControlBase* control) {
        auto record = std::make_unique<OwnerRecord>();
        record->control = control;
        record->made = ++made;
        return record;
    };
    auto pooled = std::make_unique<OwnerRecord>();
    CControlBase* pooledControl = pane->CreateControlByName(L"div");
    ASSERT_NE(pooledControl, nullptr);
    pooled->control = pooledControl;
    pane->pool.push_back(std::move(pooled));
    pane->itemCount = 7;
    // Loading again with an empty node adds to the five items until there are seven. The pool
    // supplies index 5 and the factory index 6, which is why that record's made is 1.
    pane->LoadChildControls(pane->rect, DuiXmlNode());

    ASSERT_EQ(pane->itemControls.size(), 7u);
    EXPECT_EQ(pane->itemControls[5], pooledControl) << "the pool first";
    EXPECT_EQ(pooledControl->parent, pane);
    EXPECT_NE(std::find(pane->GetControls().begin(), pane->GetControls().end(), pooledControl),
              pane->GetControls().end())
        << "a pooled control is a child, freed with the pane";
    EXPECT_TRUE(pane->pool.empty());
    ASSERT_EQ(pane->itemRecords.size(), 7u);
    EXPECT_EQ(dynamic_cast<OwnerRecord*>(pane->itemRecords[6].get())->made, 1);

    // A factory that makes no record leaves its item undrawn, and says so.
    pane->itemFactory = [](CControlBase*) { return std::unique_ptr<SliderItemRecord>(); };
    // The control is still made and returned, but it gets no record, so the count of records stays
    // at 7 and no longer matches the controls.
    ASSERT_NE(pane->MakeItem(), nullptr);
    EXPECT_EQ(pane->itemRecords.size(), 7u);
}

TEST_F(SliderPaneTest, TheFiveDaysHeaderFollowsItsListSideways) {
    ASSERT_NE(Open(L"<main_force_5_days_title name=\"title\" pos=\"10,10,210,40\" scroll=\"1\" virtual-width=\"600\">"
                   L" <rect name=\"far\" pos=\"300,0,340,-0\" color=\"FF00FF\"/>"
                   L"</main_force_5_days_title>"
                   L"<main_force_5_days_panel name=\"days\" pos=\"10,40,210,200\" scroll=\"1\" virtual-width=\"600\" "
                   L"direction=\"horizontal\"/>"),
              nullptr);
    auto* title = Find<CMainForce5DaysTitle>(L"title");
    auto* days = Find<CMainForce5DaysPanel>(L"days");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(days, nullptr);
    EXPECT_TRUE(days->IsClass(L"slider_pane"));
    auto* own = dynamic_cast<CDuiScroll*>(days->horizontalBar);
    auto* linked = dynamic_cast<CDuiScroll*>(title->horizontalBar);
    // Set directly on the bar, which tells nobody; the scroll message is then sent by hand, so
    // that the test decides when the panel hears of it.
    own->currentPos = 300;

    days->OnMessage(static_cast<UINT>(own->id), CDuiScroll::MSG_SCROLL_POSITION, 300, 0);
    EXPECT_EQ(linked->currentPos, 0) << "no linked header, no change";

    // The link is a plain pointer set by the owner. Once it is there, the same message copies the
    // position to the header's bar as well.
    days->title = title;
    days->OnMessage(static_cast<UINT>(own->id), CDuiScroll::MSG_SCROLL_POSITION, 300, 0);
    EXPECT_EQ(linked->currentPos, 300);
    // Both parts are 200 wide with a virtual width of 600, so one position gives the same offset
    // in each: (600 - 200) * 300 / 600 = 200.
    EXPECT_EQ(title->GetVirtualLeft(), (600 - 200) * 300 / 600);
    auto canvas = Paint(title);
    canvas->SavePng(Png("main_force_5_days_title.png"));
    // Content x 300 is now at the header's x 100.
    EXPECT_EQ(canvas->At(10 + 100 + 5, 25), 0xFFFF00FFu);
    // The coloured rectangle starts at content x 300, seen at canvas x 110, so a point 5 to the
    // left of it still shows the background.
    EXPECT_EQ(canvas->At(10 + 300 - 200 - 5, 25), 0xFF202020u);
}

TEST(LoginAnnouncementPaneTest, KeepsItsTwoColoursAndIsASliderPane) {
    CDuiLoginAnnouncement announcement(nullptr, nullptr);
    EXPECT_EQ(announcement.SetAttribute(L"i_color", L"FF8000", TRUE), 1);
    // Four decimal numbers are alpha, red, green and blue: 80 is hex 50 and 10, 20, 30 are 0A, 14,
    // 1E. The six hex digits above carry no alpha and get FF.
    EXPECT_EQ(announcement.SetAttribute(L"content_color", L"80,10,20,30", TRUE), 1);
    EXPECT_EQ(announcement.iColor.GetValue(), 0xFFFF8000u);
    EXPECT_EQ(announcement.contentColor.GetValue(), 0x500A141Eu);
    // An unknown word is refused with E_FAIL, while a known one returns 1 and is stored as a
    // number, 1 for horizontal.
    EXPECT_EQ(announcement.SetAttribute(L"direction", L"diagonal", TRUE), E_FAIL);
    EXPECT_EQ(announcement.SetAttribute(L"direction", L"horizontal", TRUE), 1);
    EXPECT_EQ(announcement.direction, 1);
    EXPECT_EQ(announcement.SetAttribute(L"fit-item-size", L"true", TRUE), 1);
    EXPECT_TRUE(announcement.fitItemSize);
    EXPECT_TRUE(announcement.IsClass(L"slider_pane"));
    EXPECT_STREQ(announcement.GetClassName(), L"announcement");
    DuiSystem::Release();
}

} // namespace

} // namespace slider_pane_test
