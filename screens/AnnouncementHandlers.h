#pragma once
// The handlers of the two announcement dialogs of the trade-login window: the important announcement shown
// before login, and an announcement's detail on request. They fill the dialogs from the server-information
// record. UI thread.

#include "dui/core/DuiHandler.h"

class CDuiHandlerAnnouncementInportant : public CDuiHandler {
public:
    void OnInit() override;
    LRESULT OnDuiMessage(UINT id, CString name, UINT msg, WPARAM wParam, LPARAM lParam) override;
    LPCWSTR GetHandlerClassName() const override { return L"CDuiHandlerAnnouncementInportant"; }
};

class CDuiHandlerAnnouncementDetail : public CDuiHandler {
public:
    void OnInit() override;
    LRESULT OnDuiMessage(UINT id, CString name, UINT msg, WPARAM wParam, LPARAM lParam) override;
    LPCWSTR GetHandlerClassName() const override { return L"CDuiHandlerAnnouncementDetail"; }
};

// Only web addresses are handed to the shell.
bool IsWebUrl(const CString& url);
