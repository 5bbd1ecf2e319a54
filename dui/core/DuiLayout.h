/*
 * Declares a control that keeps its divisions by value in one vector and the state of a splitter
 * drag in plain members, where the separate mouse handlers can share it. The panels are objects of
 * their own, reached through a pointer in each division.
 */
#pragma once
// The split layout ("layout"): divisions side by side or stacked, separated by splitter bars the user can
// drag, each division a panel.

#include "dui/core/ControlBaseFont.h"

#include <vector>

class CDuiPanel;

class CDuiLayout : public CControlBaseFont {
public:
    // Starts without a panel and with pixelSize at -1, which no real length can have, so a new
    // division can be told from a measured one. Copying it copies the panel pointer, not the
    // panel.
    struct Division {
        DuiPosItem sizeSpec;
        int minSize{0};
        DuiPosItem maxSpec;
        int pixelSize{-1};
        CDuiPanel* panel{nullptr};
        CRect splitterRect;
        CRect thumbRect;
        DuiPosItem resetSpec;
    };

    CDuiLayout(HWND hWnd, CDuiObject* parentObject);
    ~CDuiLayout() override;

    BOOL IsClass(LPCWSTR className) const override;
    LPCWSTR GetClassName() const override;
    HRESULT SetAttribute(const CString& attributeName, const CString& value, BOOL loading) override;
    BOOL Load(DuiXmlNode node) override;
    void DrawControl(HDC dc, CRect updateRect) override;
    void SetControlRect(int left, int top, int right, int bottom) override;
    void UpdatePosition() override;
    void SetControlVisible(BOOL isVisible) override;
    BOOL OnControlMouseMove(UINT flags, CPoint point) override;
    BOOL OnControlLButtonDown(UINT flags, CPoint point) override;
    BOOL OnControlLButtonUp(UINT flags, CPoint point) override;
    void SaveState(rapidjson::Value& state, rapidjson::Document::AllocatorType& allocator) override;
    void LoadState(const rapidjson::Value& state) override;

    int SetDivisionSize(int index, int pixels);
    void MoveSplitter(int index, int x, int y);
    void ResetLayout();
    HRESULT OnAttributeImageSplit(const CString& value, BOOL loading);
    HRESULT OnAttributeImageThumb(const CString& value, BOOL loading);

    static LPCWSTR GetClassNameStatic() { return L"layout"; }

    int layoutType{0};
    // Holds the records themselves, so adding one may move the others and invalidate references
    // and pointers into the vector.
    std::vector<Division> divisions;
    bool initialised{false};
    int mouseState{0};
    bool overSplitter{false};
    // -1 is no index into divisions, so it can't be mistaken for division 0.
    int dragIndex{-1};
    int splitWidth{0};
    bool immediate{true};
    Gdiplus::Image* splitterImage{nullptr};
    CSize splitterImageSize;
    Gdiplus::Image* thumbImage{nullptr};
    CSize thumbImageSize;

private:
    // The layout's length along its direction.
    int Length() const;
    void SetSplitCursor(bool splitting);
};
