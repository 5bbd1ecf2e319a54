/*
 * Hosts a Windows Media Player object on top of the general ActiveX control. OnObjectCreated keeps
 * the player interface and OnActivated connects an error listener to the object's events. Navigate
 * and SetControlWndVisible return early until both `object` and `player` are set, so creation has
 * to come before either has an effect.
 */
#include "dui/views/DuiMediaPlayer.h"

#include "dui/core/DuiLog.h"
#include "dui/core/DuiSystem.h"
#include "platform/com/OleControl.h"

#include <cwchar>
#include <string>

namespace {

// Writes the player's errors to the framework log; it needs nothing of the control, which unadvises it when it
// lets the player go.
class MediaErrorLog final : public EventSink {
public:
    MediaErrorLog() : EventSink(DIID__WMPOCXEvents) {}
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        if (id != DISPID_WMPCOREEVENT_ERROR)
            return S_OK;
        // The text stays empty unless the first argument slot really holds a non-null string,
        // since an event may arrive with no arguments or with another type.
        const wchar_t* text = L"";
        if (params && params->cArgs > 0 && params->rgvarg[0].vt == VT_BSTR && params->rgvarg[0].bstrVal)
            text = params->rgvarg[0].bstrVal;
        DuiSystem::LogEvent(LOG_LEVEL_ERROR, L"mediaplayer: %s", text);
        return S_OK;
    }
};

} // namespace

CDuiMediaPlayer::CDuiMediaPlayer(HWND hWnd, CDuiObject* parentObject) : CDuiActiveX(hWnd, parentObject) {}

BOOL CDuiMediaPlayer::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CDuiActiveX::IsClass(className);
}

LPCWSTR CDuiMediaPlayer::GetClassName() const {
    return GetClassNameStatic();
}

void CDuiMediaPlayer::SetDefaultClass() {
    clsid = CLSID_WindowsMediaPlayer;
}

void CDuiMediaPlayer::OnObjectCreated(IUnknown* created) {
    // Dropping the earlier interface first means a null `created` leaves `player` empty, which the
    // methods below test for.
    player.Reset();
    if (created)
        created->QueryInterface(IID_IWMPPlayer4, reinterpret_cast<void**>(player.Put()));
}

void CDuiMediaPlayer::OnActivated() {
    if (!object)
        return;
    ComPtr<IConnectionPointContainer> container;
    if (FAILED(object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(container.Put()))))
        return;
    if (FAILED(container->FindConnectionPoint(DIID__WMPOCXEvents, &connectionPoint)) || !connectionPoint)
        return;
    auto* sink = new MediaErrorLog;
    connectionPoint->Advise(sink, &cookie);
    // Gives up the creating reference; the connection point holds its own from Advise, so the sink
    // lives until it is unadvised.
    sink->Release();
}

void CDuiMediaPlayer::SetControlWndVisible(BOOL isVisible) {
    if (!nativeWnd || !player || !object)
        return;
    if (isVisible) {
        ::ShowWindow(nativeWnd, SW_SHOW);
        std::wstring mode = L"full";
        player->put_uiMode(mode.data());
    } else {
        std::wstring mode = L"Invisible"; // the window stays
        player->put_uiMode(mode.data());
    }
}

CString CDuiMediaPlayer::ResolveUrl(const CString& value) {
    CString resolved = value;
    if (resolved.Left(5) == L"skin:") {
        DuiSystem* system = DuiSystem::Instance();
        resolved = system ? system->GetSkin(resolved) : CString();
        if (resolved.IsEmpty())
            return resolved;
    }
    // A relative name such as a.wmv gets the folder prefix; C:\a.wmv has a colon and passes
    // unchanged.
    if (resolved.Find(L'.') >= 0 && resolved.Find(L':') < 0)
        resolved = DuiSystem::GetPlatformPath() + resolved;
    return resolved;
}

int CDuiMediaPlayer::Navigate(const CString& target) {
    if (!player || !object)
        return 1;
    // Closing comes before the empty test, so an empty target stops playback and leaves `url` as
    // it was.
    player->close();
    if (target.IsEmpty())
        return 1;
    url = target;
    const CString resolved = ResolveUrl(target);
    if (resolved.IsEmpty())
        DuiSystem::LogEvent(LOG_LEVEL_ERROR, L"mediaplayer: %s names no image resource", target.GetString());
    std::wstring text(resolved.View());
    player->put_URL(text.data());
    return 1;
}
