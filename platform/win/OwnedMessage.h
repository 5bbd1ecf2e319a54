#pragma once
// Posting a message that carries a heap object. A plain PostMessage leaves the object to leak when the
// message is dropped before any window procedure sees it: the window is destroyed first, or the thread that
// owns it ends with the message still queued. Posted through here, the queue frees the object then. A
// message that is retrieved hands the object to the receiver, exactly as a plain post does; a receiver that
// retrieves it and then never dispatches it owns it all the same.

#include "platform/win/WinUser.h"

#include <memory>
#include <utility>

namespace platform::win {

// Frees a payload that the queue dropped undelivered.
struct PayloadDeleter {
    void (*destroy)(void*){nullptr};

    void operator()(void* payload) const {
        if (destroy)
            destroy(payload);
    }
};
using MessagePayload = std::unique_ptr<void, PayloadDeleter>;

template <class T> MessagePayload MakeMessagePayload(std::unique_ptr<T> object) {
    return MessagePayload(object.release(), PayloadDeleter{[](void* p) { delete static_cast<T*>(p); }});
}

// PostMessageW for a message whose wParam or lParam is `payload`'s object. FALSE when nothing was queued (no
// such window; a null or broadcast handle counts as none, as one object cannot have many receivers): the
// payload is freed before this returns.
BOOL PostMessageOwning(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, MessagePayload payload);

// The same with the object in wParam.
template <class T> BOOL PostPayloadInWParam(HWND hwnd, UINT msg, std::unique_ptr<T> payload, LPARAM lParam = 0) {
    const auto wParam = reinterpret_cast<WPARAM>(payload.get());
    return PostMessageOwning(hwnd, msg, wParam, lParam, MakeMessagePayload(std::move(payload)));
}

// The same with the object in lParam.
template <class T> BOOL PostPayloadInLParam(HWND hwnd, UINT msg, WPARAM wParam, std::unique_ptr<T> payload) {
    const auto lParam = reinterpret_cast<LPARAM>(payload.get());
    return PostMessageOwning(hwnd, msg, wParam, lParam, MakeMessagePayload(std::move(payload)));
}

} // namespace platform::win
