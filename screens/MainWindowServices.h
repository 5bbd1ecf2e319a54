#pragma once
// What the main window asks of the application object, which lives above the screens: the application
// object installs these at each stage and empties them when it ends, tests install their own. An unset
// service does nothing. UI thread unless a line says otherwise.

#include "platform/base/String.h"
#include "platform/base/WinTypes.h"

#include <functional>
#include <memory>
#include <string>

class CWnd;
class CDlgBase;

struct MainWindowServices {
    // The program starts again after it ends (1284).
    std::function<void()> requestRestart;
    // The order-product refresh on a task thread; a user-requested one reports its result to the user.
    std::function<void(bool userRequested)> updateOrderProducts;
    // The product-tree download after a TCP tree-list request (timer thread).
    std::function<bool()> downloadTreeFiles;
    // The application object's timer queue (null when none) and the server-clock timer kept in it.
    std::function<HANDLE()> timerQueue;
    std::function<HANDLE*()> clockTimerSlot;
    // The member centre (1285): true when it ended asking for a restart.
    std::function<bool()> runMemberCenter;
    // The application's main window (m_pMainWnd).
    std::function<CWnd*()> appMainWnd;
    // Its handle, for task and timer threads (any thread): they must not touch the window object, which the
    // UI thread may free meanwhile. `mainDialogOnly`: null unless the main window is the main dialog.
    std::function<HWND(bool mainDialogOnly)> appMainHwnd;
    // The login window's tasks: the jump-point refresh that continues the login, and an announcement's
    // request (each posts its answer to the window).
    std::function<void(HWND window)> refreshJumpPoints;
    std::function<void(HWND window, const CString& id)> requestAnnouncement;
    // The display label of the connection environment (empty for production).
    std::function<CString()> connectionLabel;
};

// The services as installed now, for any thread. The caller keeps the snapshot while it calls a service: task
// and timer threads call them while the UI thread replaces them, and a replacement then frees nothing under a
// call.
std::shared_ptr<const MainWindowServices> CurrentMainWindowServices();
// Puts `services` in place of the installed ones.
void SetMainWindowServices(MainWindowServices services);

// The application's main window, or null. UI thread.
CWnd* AppMainWnd();
// The handle of the application's main window (of the main dialog only, when asked), or null. Any thread.
HWND AppMainHwnd(bool mainDialogOnly = false);
