// Gives the framework's built-in tags of the basic controls their classes.

#include "dui/controls/Area.h"
#include "dui/controls/DuiAnimateImage.h"
#include "dui/controls/DuiButton.h"
#include "dui/controls/DuiCheckButton.h"
#include "dui/controls/DuiCircle.h"
#include "dui/controls/DuiComboBox.h"
#include "dui/controls/DuiEdit.h"
#include "dui/controls/DuiImageString.h"
#include "dui/controls/DuiLine.h"
#include "dui/controls/DuiPicture.h"
#include "dui/controls/DuiProgress.h"
#include "dui/controls/DuiRadioButton.h"
#include "dui/controls/DuiRichEdit.h"
#include "dui/controls/DuiScrollHorizontal.h"
#include "dui/controls/DuiScrollVertical.h"
#include "dui/controls/DuiSlider.h"
#include "dui/controls/DuiTabCtrl.h"
#include "dui/controls/DuiText.h"
#include "dui/controls/HashTagButton.h"
#include "dui/controls/HideButton.h"
#include "dui/controls/ImageButton.h"
#include "dui/controls/LinkButton.h"
#include "dui/controls/Rectangle.h"
#include "dui/controls/SelectBox.h"
#include "dui/controls/TextButton.h"
#include "dui/core/ControlFactory.h"

namespace {

// Every class gets its own copy with the same signature, so one type of function pointer fits them
// all. The object comes from new, and whoever calls through the pointer has to see to its
// deletion.
template <class T> CControlBase* Construct(HWND ownerWnd, CDuiObject* parent) {
    return new T(ownerWnd, parent);
}

// Makes one call for each class, in the order listed. A class needs a static GetClassNameStatic
// and a constructor taking the window and the parent: CArea is entered as "area" with
// Construct<CArea>.
template <class... T> void Register() {
    (DuiSkin::SetBuiltinControl(T::GetClassNameStatic(), &Construct<T>), ...);
}

} // namespace

namespace DuiSkin {

// A class left out of this list gets no tag from here.
void RegisterBasicControls() {
    Register<CDuiButton, CImageButton, CHashTagButton, CDuiCheckButton, CDuiRadioButton, CHideButton, CLinkButton,
             CTextButton, CArea, CDuiImageString, CRectangle, CDuiAnimateImage, CDuiScrollVertical,
             CDuiScrollHorizontal, CSelectBox, CDuiPicture, CDuiProgress, CDuiSlider, CDuiTabCtrl, CDuiText, CDuiEdit,
             CDuiRichEdit, CDuiComboBox, CDuiCircle, CDuiLine>();
    // Hands over the function's address without calling it here.
    SetTextServicesRelease(&CDuiRichEdit::FreeTextServicesLibrary);
}

} // namespace DuiSkin
