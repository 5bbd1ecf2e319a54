#pragma once
// The Media Player class ("WMPlayer.OCX"): an embedded object that plays a file or URL on GStreamer, its picture
// in a native window inside the host window its site gives it, above its own control strip (play/pause, the
// position bar and the time). It lives on the thread that made it, the UI thread; GStreamer's threads hand
// their bus messages over through its window's message queue, and its pipeline is gone before its window.
// Errors (no such file, no decoder, no audio device) go to the advised sinks of its events as the error event
// with their description. QX_MEDIA_AUDIO_SINK, when set, names the audio output as a GStreamer element
// description (for example "fakesink sync=true") in place of the default device.

#include "platform/com/Ole.h"

enum WMPPlayState : long {
    wmppsUndefined = 0,
    wmppsStopped = 1,
    wmppsPaused = 2,
    wmppsPlaying = 3,
    wmppsMediaEnded = 8,
    wmppsTransitioning = 9,
};

struct IWMPPlayer4 : IDispatch {
    // Closes the current media.
    virtual HRESULT close() = 0;
    virtual HRESULT get_URL(BSTR* url) = 0;
    // Closes the current media, loads this one and starts playing it; an empty URL only closes.
    virtual HRESULT put_URL(BSTR url) = 0;
    virtual HRESULT get_uiMode(BSTR* mode) = 0;
    // "full": the picture above the control strip; "invisible": neither, while the sound goes on.
    virtual HRESULT put_uiMode(BSTR mode) = 0;
    // What the control strip shows: the play state and the position in seconds.
    virtual HRESULT get_playState(WMPPlayState* state) = 0;
    virtual HRESULT get_currentPosition(double* seconds) = 0;
};

inline constexpr CLSID CLSID_WindowsMediaPlayer{
    0x6BF52A52, 0x394A, 0x11D3, {0xB1, 0x53, 0x00, 0xC0, 0x4F, 0x79, 0xFA, 0xA6}};
inline constexpr IID IID_IWMPPlayer4{0x6C497D62, 0x8919, 0x413C, {0x82, 0xDB, 0xE9, 0x35, 0xFB, 0x3E, 0xC5, 0x84}};
// The player's events; the error event carries one argument, the description of what failed (a BSTR).
inline constexpr IID DIID__WMPOCXEvents{0x6BF52A51, 0x394A, 0x11D3, {0xB1, 0x53, 0x00, 0xC0, 0x4F, 0x79, 0xFA, 0xA6}};
#define DISPID_WMPCOREEVENT_ERROR 5501

// Registers the class with the program's class registry (CoInitialize does).
void RegisterMediaPlayerClass();
