/*
 * Opens dialogs from XML text on the headless window backend and lets tests look inside them. The
 * fixture writes a skin index, starts the framework over it and registers a factory that makes the
 * probes; tests then send mouse and key input, pump the message queue and read what the probes
 * kept. Handlers defined here record messages or hold the user's skin choice. The framework has to
 * stop before the window DCs and the folder it reads from go away.
 */
#pragma once
// A skinned dialog for input and painting tests: built from XML text with "probe" controls that draw a
// colour, record what reaches them and click like buttons, so the dialog's own routing is what is tested.

#include "dui/core/DlgBase.h"
#include "dui/core/DuiHandler.h"
#include "dui/core/DuiSystem.h"
#include "platform/gdi/WindowDC.h"
#include "platform/win/HeadlessBackend.h"
#include "platform/win/WindowSurface.h"

#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace dlgtest {

namespace headless = platform::headless;

class ProbeControl : public CControlBase {
public:
    ProbeControl(HWND hWnd, CDuiObject* parentObject) : CControlBase(hWnd, parentObject) {}

    // Still answers to the base class's names, so code that asks for a more general class accepts
    // a probe too.
    BOOL IsClass(LPCWSTR className) const override {
        return std::wcscmp(className, L"probe") == 0 || CControlBase::IsClass(className);
    }
    LPCWSTR GetClassName() const override { return L"probe"; }
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override {
        if (attributeName == L"color") {
            // The text is RRGGBB, while a COLORREF keeps red in its low byte: 0000FF becomes
            // 0x00FF0000.
            unsigned rgb = static_cast<unsigned>(std::wcstoul(value, nullptr, 16));
            colour = static_cast<int>(RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
            return 1;
        }
        return CControlBase::SetAttribute(attributeName, value, loading);
    }
    void DrawControl(HDC dc, CRect) override {
        ++draws;
        // Set even when there is no colour to draw. A repaint request clears this flag, so a test
        // can tell which controls were asked to draw again.
        updated = TRUE;
        if (colour < 0)
            return;
        HBRUSH brush = ::CreateSolidBrush(static_cast<COLORREF>(colour));
        ::FillRect(dc, &rect, brush);
        ::DeleteObject(brush);
    }
    BOOL OnControlMouseMove(UINT, CPoint point) override {
        // A hidden control never counts as under the mouse. A redraw is asked for only when the
        // state changes.
        bool inside = rect.PtInRect(point) && visible;
        if (inside != hover) {
            hover = inside;
            UpdateControl(TRUE);
        }
        return FALSE;
    }
    BOOL OnControlLButtonDown(UINT, CPoint) override {
        ++downs;
        pressed = true;
        return TRUE;
    }
    BOOL OnControlLButtonUp(UINT, CPoint point) override {
        ++ups;
        // A click needs a press that began here and a release inside the rectangle. The handler
        // then sees it as message 2.
        if (pressed && rect.PtInRect(point))
            SendMessage(MSG_BUTTON_UP, 0, 0);
        pressed = false;
        return TRUE;
    }
    BOOL OnControlLButtonDblClk(UINT, CPoint) override {
        ++doubleClicks;
        return TRUE;
    }
    BOOL OnControlRButtonUp(UINT, CPoint) override {
        ++rightUps;
        return TRUE;
    }
    BOOL OnControlScroll(BOOL, UINT down, CPoint, int notches) override {
        scrolls.emplace_back(down, notches);
        return takesWheel;
    }
    BOOL OnControlKeyDown(UINT key, UINT, UINT modifier) override {
        keys.emplace_back(key, modifier);
        return FALSE;
    }
    BOOL OnDropFile(CPoint, const CString& fileName) override {
        // Recorded even when the drop is refused, so a test can tell a refusal from a file that
        // never came.
        drops.push_back(fileName);
        return takesDrop;
    }
    BOOL AcceptsDrop() override { return acceptsDrop; }
    BOOL LoadXmlFile(const CString& xml, const CString& mode) override {
        loaded.emplace_back(xml, mode);
        if (onLoad)
            onLoad();
        return TRUE;
    }
    int SetControlFocus(BOOL focus) override {
        focused = focus;
        return CControlBase::SetControlFocus(focus);
    }
    void SaveState(rapidjson::Value& state, rapidjson::Document::AllocatorType& allocator) override {
        // The control's name is the key. It is copied with the document's allocator, because the
        // narrow string dies when this method returns.
        CStringA key = platform::ToNarrow(name);
        state.AddMember(rapidjson::Value(key.GetString(), allocator), rapidjson::Value(counter), allocator);
    }
    void LoadState(const rapidjson::Value& state) override {
        // The state must be a JSON object, as FindMember requires. A missing or non-integer member
        // leaves the counter as it was.
        CStringA key = platform::ToNarrow(name);
        auto member = state.FindMember(key.GetString());
        if (member != state.MemberEnd() && member->value.IsInt())
            counter = member->value.GetInt();
    }

    // RRGGBB as 0xBBGGRR, or -1 for none, in which case the probe draws nothing.
    int colour{-1};
    int draws{0};
    bool hover{false};
    bool pressed{false};
    bool focused{false};
    int downs{0};
    int ups{0};
    int doubleClicks{0};
    int rightUps{0};
    BOOL takesWheel{FALSE};
    BOOL takesDrop{FALSE};
    BOOL acceptsDrop{FALSE};
    std::vector<std::pair<CString, CString>> loaded;
    std::function<void()> onLoad;
    std::vector<CString> drops;
    int counter{0};
    // Direction first, 0 for up and 1 for down, then the whole notches.
    std::vector<std::pair<UINT, int>> scrolls;
    // The key first, then the modifier passed with it.
    std::vector<std::pair<UINT, UINT>> keys;
};

// Null declines a tag, so elements such as button still come from the framework's own classes.
inline CControlBase* CreateProbe(const wchar_t* tag, HWND hWnd, CDuiObject* parent) {
    return std::wcscmp(tag, L"probe") == 0 ? new ProbeControl(hWnd, parent) : nullptr;
}

// Records the DUI messages that reach it.
class Journal : public CDuiHandler {
public:
    struct Message {
        UINT id;
        CString name;
        UINT msg;
    };
    LRESULT OnDuiMessage(UINT id, CString name, UINT msg, WPARAM, LPARAM) override {
        messages.push_back({id, name, msg});
        return 0;
    }
    std::vector<Message> messages;
};

// What the application's dialog class does and CDlgBase alone does not: routes WM_SHOWWINDOW.
class RoutingDialog : public CDlgBase {
public:
    using CDlgBase::CDlgBase;
    BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (msg == WM_SHOWWINDOW) {
            OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam));
            *result = 0;
            return TRUE;
        }
        return CDlgBase::OnWndMsg(msg, wParam, lParam, result);
    }
};

// Tests install it with SetDialogBuilder as a local object, so they must set the builder back to
// null before it goes out of scope.
class RoutingBuilder : public IDuiDialogBuilder {
public:
    CDlgBase* CreateDlg(UINT templateId, CWnd* parent, int flag) override {
        return new RoutingDialog(templateId, parent, flag);
    }
};

inline const wchar_t* const kDefaultAttributes = L"crbk=\"203040\" resize=\"1\"";
// The cover control lies wholly inside the body's "under" control, which spans 20,130 to 100,190.
// At (50, 160) both apply and at (25, 135) only "under" does, so the drawing order can be read
// from pixels.
inline const wchar_t* const kDefaultBase = L"<probe name=\"win.caption\" id=\"906\" pos=\"0,0,260,30\"/>"
                                           L"<probe name=\"cover\" pos=\"40,140,80,180\" color=\"0000FF\"/>";
// Tab order is a, b, c; "hidden" is a Tab stop too, but is not shown and must be skipped. Controls
// without a colour paint nothing.
inline const wchar_t* const kDefaultBody = L"<probe name=\"a\" pos=\"20,40,100,70\" tabstop=\"1\" color=\"00FF00\"/>"
                                           L"<probe name=\"b\" pos=\"120,40,200,70\" tabstop=\"1\"/>"
                                           L"<probe name=\"hidden\" pos=\"210,40,250,70\" tabstop=\"1\" show=\"0\"/>"
                                           L"<probe name=\"c\" pos=\"20,90,100,120\" tabstop=\"1\"/>"
                                           L"<probe name=\"under\" pos=\"20,130,100,190\" color=\"FFFF00\"/>";

// The first handler answers the framework's skin-choice questions from what it was last told.
class SkinChoiceKeeper : public CDuiHandler {
public:
    LRESULT OnDuiMessage(UINT, CString name, UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (name != L"skin.wnd")
            return 0;
        // Message 1 asks for the kind of choice, 2 for its value, and 3 tells a new one. Kind 1 is
        // a colour and kind 2 a picture file. Pointers travel inside wParam and lParam, so these
        // casts must match the sender's types.
        switch (msg) {
        case 1:
            // Before a choice is made the answer is 0 and the caller's variable is left untouched.
            if (kind < 0)
                return 0;
            *reinterpret_cast<int*>(wParam) = kind;
            return 1;
        case 2:
            if (wParam == 1)
                *reinterpret_cast<COLORREF*>(lParam) = colour;
            else if (wParam == 2)
                *reinterpret_cast<CString*>(lParam) = file;
            return 1;
        case 3:
            kind = static_cast<int>(wParam);
            if (kind == 1)
                colour = static_cast<COLORREF>(lParam);
            else if (kind == 2)
                file = *reinterpret_cast<const CString*>(lParam);
            return 1;
        default:
            return 0;
        }
    }
    int kind{-1};
    COLORREF colour{0};
    CString file;
};

class DialogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first, so that dialogs opened by the framework have something to paint on.
        platform::gdi::InstallWindowDCs();
        StartSystem(IndexEntries());
    }
    void TearDown() override {
        StopSystem();
        // The pointer goes back to the screen's corner, and windows paint nowhere again, as later tests expect.
        headless::MouseMove(POINT{0, 0});
        headless::PumpMessages();
        platform::SetWindowDCFactory(nullptr);
    }

    // The skin index's entries for the framework a test starts with.
    virtual std::string IndexEntries() { return ""; }

    // A framework over a skin index with these entries.
    void StartSystem(const std::string& indexEntries) {
        // Written before the framework starts. A test that needs other entries stops the framework
        // and starts it again.
        folder.WriteFile("xml/resource.xml", IndexXml(indexEntries));
        system = std::make_unique<SystemScope>(L"");
        (*system)->AddControlFactory(new DuiControlFactoryRecord{nullptr, &CreateProbe, nullptr});
    }
    // A second call does nothing. Dialogs and handlers go first, and the queue is emptied while
    // the framework still exists, so messages left by them do not outlive it.
    void StopSystem() {
        if (!system)
            return;
        (*system)->DestroyDialogsAndHandlers();
        headless::PumpMessages();
        system.reset();
    }

    // The attributes follow width and height, so a test can name these again and its value wins:
    // with height="2000" the dialog is no longer 200 high.
    static CString DialogXml(const wchar_t* attributes, const wchar_t* body, const wchar_t* base = kDefaultBase) {
        CString xml;
        xml.Format(L"<?xml version=\"1.0\"?><dlg width=\"300\" height=\"200\" %s><base>%s</base><body>%s</body></dlg>",
                   attributes, base, body);
        return xml;
    }

    CDlgBase* Open(const wchar_t* attributes = kDefaultAttributes, const wchar_t* body = kDefaultBody,
                   int activate = 1) {
        CDlgBase* dialog =
            (*system)->CreateDuiDialog(DialogXml(attributes, body), nullptr, L"", FALSE, 0, TRUE, activate);
        Pump();
        return dialog;
    }

    CDlgBase* OpenWithBase(const wchar_t* attributes, const wchar_t* body, const wchar_t* base) {
        CDlgBase* dialog = (*system)->CreateDuiDialog(DialogXml(attributes, body, base), nullptr, L"", FALSE);
        Pump();
        return dialog;
    }

    static void Pump() { headless::PumpMessages(); }

    // The cast is unchecked, so the name must belong to a probe. Base controls such as "cover" are
    // looked up with GetBaseControl instead.
    static ProbeControl* Probe(CDlgBase* dialog, const wchar_t* name) {
        return static_cast<ProbeControl*>(dialog->GetControl(name));
    }

    static CPoint Screen(CDlgBase* dialog, CPoint client) {
        dialog->ClientToScreen(&client);
        return client;
    }

    // The client area's top-left corner within a capture of the window.
    static CPoint ClientOrigin(CDlgBase* dialog) {
        // A window at (100, 50) whose client area begins at (101, 51) gives (1, 1), which is added
        // to client coordinates before reading a pixel.
        CRect window;
        dialog->GetWindowRect(&window);
        return Screen(dialog, CPoint(0, 0)) - window.TopLeft();
    }

    // The journal is left to the framework, which destroys its handlers when it stops, so the
    // pointer must not be used after that.
    Journal* AttachJournal(CDlgBase* dialog) {
        auto* journal = new Journal;
        (*system)->RegisterHandler(dialog, journal, L"");
        return journal;
    }

    // A 24-bit bitmap file: the left half red, the right half blue.
    void WriteHalfAndHalfBmp(const std::string& name, int w, int h) const {
        // Bitmap rows are padded to a multiple of four bytes: 50 pixels take 150 bytes and get a
        // stride of 152.
        const int stride = (w * 3 + 3) & ~3;
        // A 14-byte file header and a 40-byte info header come before the pixels. Fields not set
        // below stay zero, which for the compression field means none.
        std::string bytes(54 + static_cast<std::size_t>(stride) * h, '\0');
        auto put32 = [&bytes](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        };
        bytes[0] = 'B';
        bytes[1] = 'M';
        put32(2, static_cast<std::uint32_t>(bytes.size()));
        put32(10, 54);
        put32(14, 40);
        put32(18, static_cast<std::uint32_t>(w));
        // A positive height means rows run from the bottom up. It makes no difference here, as the
        // rows are all alike.
        put32(22, static_cast<std::uint32_t>(h));
        bytes[26] = 1;
        bytes[28] = 24;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                std::size_t at = 54 + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 3;
                bool left = x < w / 2;
                bytes[at + 0] = static_cast<char>(left ? 0 : 0xFF); // blue
                bytes[at + 1] = 0;
                bytes[at + 2] = static_cast<char>(left ? 0xFF : 0); // red
            }
        }
        folder.WriteFile(name, bytes);
    }

    // Declared before the framework, so it is destroyed after it.
    SkinFolder folder;
    SwitchScope switches{{}};
    std::unique_ptr<SystemScope> system;
};

} // namespace dlgtest
