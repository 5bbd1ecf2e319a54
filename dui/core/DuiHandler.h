#pragma once
// The base of every event handler: it receives the DUI messages of the controls below the object it is
// attached to, the named framework timers and the lifecycle calls of its dialog. The order of the
// virtual operations is shared with the companion modules, which hand the host their own handlers.

#include "platform/base/String.h"
#include "platform/base/WinTypes.h"

#include <rapidjson/document.h>

#include <cstdint>
#include <functional>
#include <map>

class CDuiObject;
class CControlBase;
class CDlgBase;

class CDuiHandler {
public:
    CDuiHandler();
    virtual ~CDuiHandler();

    virtual void SetFirstText(CString text);
    virtual void SetTexts(CString first, CString second);
    virtual void SetValue(std::int32_t value);
    virtual void SetSecondText(CString text);
    virtual void OnInit();
    virtual void OnReset();
    // False keeps the dialog open instead of ending it with IDOK.
    virtual BOOL OnOkCheck();
    virtual LRESULT OnDuiMessage(UINT id, CString name, UINT msg, WPARAM wParam, LPARAM lParam);
    virtual void OnTimer(UINT timerId, CString timerName);
    virtual void OnValues(std::int32_t first, std::int32_t second);
    // Opens the named page as a new tab (split-tab handlers).
    virtual void AddTab(CString xml);
    virtual void OnText(CString text);
    virtual void OnValue(std::int32_t value);
    virtual void OnNotifyText(CString text);
    virtual void SaveState(rapidjson::Value& state, rapidjson::Document::AllocatorType& allocator);
    virtual void LoadState(const rapidjson::Value& state);
    virtual void OnTextPair(CString first, CString second);
    virtual void OnCloseCheck();
    virtual void OnValue2(std::int32_t value);
    virtual void OnValue3(std::int32_t value);
    virtual void OnAction1();
    virtual void OnAction2();
    virtual void OnAction3();
    virtual void OnValue4(std::int32_t value);
    virtual void OnTextPair2(CString first, CString second);
    virtual CRect GetHookRect(CRect& rect, std::int32_t value);
    // Runs the delayed call of that timer once and kills the timer.
    virtual void OnTimerCallback(UINT timerId);
    // After the shared slots: the class a handler answers to ("CDuiHandlerSplitTab" for the split-tab
    // handler), so the framework recognises it without run-time type names.
    virtual LPCWSTR GetHandlerClassName() const { return L""; }

    void SetDuiObject(CDuiObject* duiObject) { object = duiObject; }
    CDuiObject* GetDuiObject() const { return object; }
    CControlBase* GetControl(const CString& controlName);
    CDlgBase* GetControlDialog(UINT controlId);

    // The skin message box "dlg_msgbox": the low four bits of the type choose the button group, the next
    // four the icon. Empty texts and zero sizes keep what the skin gives.
    int DuiMessageBox(CDuiObject* parent, const CString& text, const CString& caption = L"", UINT type = 0,
                      int width = 0, int height = 0, const CString& textPos = L"", const CString& textVAlign = L"");

    CDuiObject* object{nullptr};
    CString firstText;
    CString secondText;
    std::map<std::int32_t, std::function<void()>> delayedCalls;
};

// Records on a skin message box the button group, the icon and the size of its type.
void RecordMessageBoxLayout(CDlgBase* box, UINT type, int width, int height);
