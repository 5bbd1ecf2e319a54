#pragma once
// The base of everything a skin XML node configures: controls, the object part of dialogs and popups,
// menus. An XML node is applied attribute by attribute through one virtual setter; "pos" always last.
// The order of the virtual operations is shared with the companion modules.
//
// Objects that can go away in the middle of their own call. A handler may remove the control that sent
// its message, close the dialog that holds it or end a dialog's modal loop; a nested loop (a modal
// question, a file chooser, a drag) may run any of those; so may another thread's SendMessage that this
// thread serves while it waits. So every call of a control, a popup or a dialog that can run a handler, a
// nested loop or another thread's send:
// - changes its state and redraws before the message that may free the object, so that nothing is left
//   to do afterwards where it can be;
// - holds the life handle (GetLifeHandle) of `this`, and of every other object it uses afterwards (a
//   child it called, a drag source, a chooser's owner), and returns at once when a handle expired;
// - walks child lists by index against the live list, never by an iterator held across the call.
// A pointer kept past the call (a hot control, an open popup, a drag source) is kept with its handle.

#include "dui/core/DuiXmlDocument.h"
#include "platform/base/String.h"
#include "platform/base/WinTypes.h"

#include <cstdint>
#include <map>
#include <memory>

class CDuiHandler;
class CControlBase;

struct DuiObjectAttributeInfo {
    CString text;
    std::int32_t values[4]{};
};

// A token whose handles expire when its object goes away. A copied object gets a token of its own.
class DuiLifeToken {
public:
    DuiLifeToken() = default;
    DuiLifeToken(const DuiLifeToken&) {}
    DuiLifeToken& operator=(const DuiLifeToken&) { return *this; }
    std::weak_ptr<const void> Watch() const { return m_token; }

private:
    std::shared_ptr<const int> m_token{std::make_shared<const int>(0)};
};

class CDuiObject {
public:
    CDuiObject();
    virtual ~CDuiObject();

    virtual BOOL IsClass(LPCWSTR className) const;
    virtual LPCWSTR GetClassName() const;
    virtual LPCWSTR GetBaseClassName() const;
    // A DUI message from a child control (id, code, wParam, lParam).
    virtual LRESULT OnMessage(UINT id, UINT msg, WPARAM wParam, LPARAM lParam);
    // A child asks for a repaint of its rectangle.
    virtual LRESULT InvalidateRect(int left, int top, int right, int bottom, BOOL erase, CControlBase* control);
    // Negative: the name is not handled at this level.
    virtual HRESULT SetAttribute(const CString& name, const CString& value, BOOL loading);
    virtual BOOL ResetAttributes();
    virtual BOOL Load(DuiXmlNode node);
    virtual BOOL OnAttributeLoaded();
    virtual void SetRect(int left, int top, int right, int bottom);
    virtual CRect GetRect() const;
    virtual void SetLayoutRect(int left, int top, int right, int bottom);
    virtual CRect GetLayoutRect() const;

    BOOL SetDuiHandler(CDuiHandler* newHandler);
    CDuiHandler* GetDuiHandler() const { return handler; }
    int GetID() const { return id; }
    void SetID(int newId) { id = newId; }
    const CString& GetName() const { return name; }
    void SetName(const CString& newName) { name = newName; }
    // The object matches an id/name pair by a non-zero id, or by a non-empty name.
    bool IsThisObject(int otherId, const CString& otherName) const;

    std::int32_t id;
    CString name;
    CRect rect;
    std::map<CString, DuiObjectAttributeInfo> attributeInfo;
    CDuiHandler* handler{nullptr};
    CRect layoutRect;

    // The next id the object counter hands out.
    static std::int32_t PeekObjectCounter();
    // A handle that expires when this object is destroyed; work queued for the object checks it first.
    std::weak_ptr<const void> GetLifeHandle() const { return m_life.Watch(); }

protected:
    void SeedAttributeInfo();

private:
    DuiLifeToken m_life;
};
