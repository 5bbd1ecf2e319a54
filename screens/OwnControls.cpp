/*
 * Ties each skin tag to the control class built for it and hands these pairs to the skin
 * framework. A table holds one entry per control, made by templates that take the class and its
 * tag as compile-time arguments, so plain function pointers are enough and no entry carries state.
 * Registration copies the table into heap records in table order, and the tag lookup reads the
 * same table, so the two cannot disagree.
 */
#include "screens/OwnControls.h"

#include "dui/controls/DuiDateTimeCtrl.h"
#include "dui/controls/DuiEdit.h"
#include "dui/controls/FocusHighLightEdit.h"
#include "dui/controls/FunctionButton.h"
#include "dui/controls/FunctionTabCtrl.h"
#include "dui/controls/MFCDateTime.h"
#include "dui/core/ControlBaseFont.h"
#include "dui/core/DuiPanel.h"
#include "dui/core/DuiSystem.h"
#include "screens/DuiLoginAnnouncement.h"
#include "dui/views/DuiHtmlViewCtrl.h"
#include "dui/views/DuiWkeView.h"
#include "screens/DuiMyView.h"
#include "screens/DuiSearchBox.h"
#include "screens/DuiStackPanel.h"
#include "screens/DuiTradeStrategyBuySellHistory.h"
#include "screens/MainForce5DaysPanel.h"
#include "screens/MainForceInvestPreferWinRate.h"

#include <cstring>
#include <new>

namespace {

// The tags are named arrays because a string literal cannot be a template argument.
constexpr wchar_t kMfcDateTime[] = L"mfcdatetime";
constexpr wchar_t kFuncBtn[] = L"funcbtn";
constexpr wchar_t kFuncTabCtrl[] = L"functabctrl";
constexpr wchar_t kDateTimeCtrl[] = L"datetimectrl";
constexpr wchar_t kHtmlViewCtrl[] = L"htmlviewctrl";
constexpr wchar_t kFhlEdit[] = L"fhl_edit";
constexpr wchar_t kSliderPane[] = L"slider_pane";
constexpr wchar_t kStackPanel[] = L"stack_panel";
constexpr wchar_t kSearchBox[] = L"search_box";
constexpr wchar_t kWkeView[] = L"wkeview";
constexpr wchar_t kBuySellHistory[] = L"tradestrategy_buysell_history";
constexpr wchar_t kForceTitle[] = L"main_force_5_days_title";
constexpr wchar_t kForcePanel[] = L"main_force_5_days_panel";
constexpr wchar_t kWinRate[] = L"main_force_invest_prefer_win_rate";
constexpr wchar_t kAnnouncement[] = L"announcement";


template <const wchar_t* Tag> const wchar_t* TagOf() {
    return Tag;
}

// Makes the control when the tag is exactly its own.
template <class Control, const wchar_t* Tag>
CControlBase* Create(const wchar_t* tag, HWND ownerWnd, CDuiObject* parent) {
    // The comparison is case-sensitive and covers the whole tag: "FuncBtn" or "funcbtn2" does not
    // make a funcbtn control.
    if (!tag || std::wcscmp(tag, Tag) != 0)
        return nullptr;
    // When memory runs out this gives null, the same result as a tag that does not match.
    return new (std::nothrow) Control(ownerWnd, parent);
}

constexpr wchar_t kMyView[] = L"myview";

struct OwnControl {
    const wchar_t* (*tagName)();
    CControlBase* (*create)(const wchar_t*, HWND, CDuiObject*);
    // Null for a control that has nothing to clean up; in the table only wkeview sets it, to
    // wkeFinalize.
    void (*cleanup)();
};

template <class Control, const wchar_t* Tag> constexpr OwnControl Record(void (*cleanup)() = nullptr) {
    return {&TagOf<Tag>, &Create<Control, Tag>, cleanup};
}

// The order here is the registration order. A seventeenth entry fails to compile until
// OwnControlCount grows, but a missing one compiles and leaves null function pointers at the end,
// which OwnControlTag would call.
const OwnControl kOwnControls[OwnControlCount] = {
    Record<CMFCDateTime, kMfcDateTime>(),
    Record<CDuiMyView, kMyView>(),
    Record<CFunctionButton, kFuncBtn>(),
    Record<CFunctionTabCtrl, kFuncTabCtrl>(),
    Record<CDuiDateTimeCtrl, kDateTimeCtrl>(),
    Record<CDuiHtmlViewCtrl, kHtmlViewCtrl>(),
    Record<CFocusHighLightEdit, kFhlEdit>(),
    Record<CSliderPane, kSliderPane>(),
    Record<CDuiStackPanel, kStackPanel>(),
    Record<CDuiSearchBox, kSearchBox>(),
    Record<CDuiWkeView, kWkeView>(&wkeFinalize),
    Record<CDuiTradeStrategyBuySellHistory, kBuySellHistory>(),
    Record<CMainForce5DaysTitle, kForceTitle>(),
    Record<CMainForce5DaysPanel, kForcePanel>(),
    Record<CMainForceInvestPreferWinRate, kWinRate>(),
    Record<CDuiLoginAnnouncement, kAnnouncement>(),
};

} // namespace

void RegisterOwnControls(DuiSystem& system) {
    for (const OwnControl& own : kOwnControls) {
        // Each call allocates new records, so calling this twice hands every tag over twice.
        auto* record = new DuiControlFactoryRecord{own.tagName, own.create, own.cleanup};
        system.AddControlFactory(record);
    }
}

const wchar_t* OwnControlTag(std::size_t index) {
    // Valid indexes are 0 to 15; 16 and above give null.
    return index < OwnControlCount ? kOwnControls[index].tagName() : nullptr;
}
