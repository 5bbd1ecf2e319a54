#pragma once
// The media player host ("mediaplayer"): always the Media Player class, which plays on GStreamer into the host
// window. The player's errors go to the framework log. UI thread only.

#include "dui/views/DuiActiveX.h"
#include "platform/com/MediaPlayer.h"

class CDuiMediaPlayer : public CDuiActiveX {
public:
    CDuiMediaPlayer(HWND hWnd, CDuiObject* parentObject);
    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    void SetControlWndVisible(BOOL isVisible) override;
    void SetDefaultClass() override;
    void OnObjectCreated(IUnknown* created) override;
    void OnActivated() override;
    int Navigate(const CString& target) override;

    // What the player is given for a "url": a "skin:" name's image file; a file name (with "." and no ":")
    // under the framework's platform folder; anything else as it is. Empty for a name that is no image.
    static CString ResolveUrl(const CString& value);

    static LPCWSTR GetClassNameStatic() { return L"mediaplayer"; }

    // The created object as the player; only while `object` holds it.
    ComPtr<IWMPPlayer4> player;
};
