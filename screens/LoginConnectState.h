#pragma once
// What the reconnection of the Fenwa connection shows on the trade-login window, which implements it.

#include "platform/base/String.h"

// The login window the reconnection reports to (the application object's registered login window).
class ILoginConnectState {
public:
    virtual ~ILoginConnectState() = default;
    // Shows or hides "Login.text.connErr" with the text and sets the disabled state of "Login.btn.Login";
    // does nothing while the window's connection-error lock is set.
    virtual void ShowConnectState(bool show, const CString& text, bool disabled) = 0;
    virtual void SetConnectionErrorLock(bool locked) = 0;
    // The text of "Login.text.count", and hiding it with its text emptied.
    virtual CString CountHintText() = 0;
    virtual void ClearCountHint() = 0;
};
