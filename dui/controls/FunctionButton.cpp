/*
 * A text button that carries a page template and hands it to its parent dialog as a drag when
 * pressed. SetAttribute fills the template, the div key and the type, and checks in the badge file
 * whether that key was pressed before. OnLButtonDown puts title and div into the template, records
 * the press and starts the drag. DrawControl paints the four cells side by side into the memory
 * strip only when PrepareStrip answers true, and calls BlitState either way.
 */
#include "dui/controls/FunctionButton.h"

#include "dui/controls/ControlDrawing.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiSystem.h"
#include "dui/core/DuiValues.h"
#include "platform/base/CodePage.h"
#include "platform/gdi/Gdi.h"
#include "platform/sys/Path.h"
#include "platform/sys/Profile.h"

#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr wchar_t BadgeSection[] = L"Toolbar";
constexpr wchar_t BadgeFileName[] = L"User_Instructions.Ini";
constexpr DWORD BadgeValueLength = 2048;
constexpr DWORD NewDotArgb = 0xFFFF0000;
constexpr int NewDotSize = 8;

// Reads the file whole and in binary, so the bytes reach the UTF-8 conversion unaltered. False,
// with `bytes` untouched, when it cannot be opened; an empty file counts as read.
bool ReadCursorFileBytes(const CString& path, std::string& bytes) {
    std::ifstream in(platform::ResolveFileSystemPath(path.GetString()), std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

} // namespace

CFunctionButton::CFunctionButton(HWND hWnd, CDuiObject* parentObject) : CTextButton(hWnd, parentObject) {}

BOOL CFunctionButton::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CTextButton::IsClass(className);
}

LPCWSTR CFunctionButton::GetClassName() const {
    return GetClassNameStatic();
}

CString CFunctionButton::BadgeFilePath() {
    CString path;
    path.Format(L"%s\\USER\\UPDATE\\%s", platform::GetProgramFolder().c_str(), BadgeFileName);
    return path;
}

HRESULT CFunctionButton::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    HRESULT result = CTextButton::SetAttribute(attributeName, value, loading);
    // A name the base class accepts does not reach the tests below; only a negative result does.
    if (result >= 0)
        return result;
    const CString& n = attributeName;
    if (n == L"crline") {
        lineColor = ParseColor(value, 0xFFFFFFFF);
        return 1;
    }
    if (n == L"xml") {
        LoadPageTemplate(value);
        return loading ? 1 : 0;
    }
    if (n == L"div") {
        div = value;
        if (!div.IsEmpty()) {
            wchar_t stored[BadgeValueLength] = {};
            // A key without an entry reads as the empty default and leaves isNew as it is. An
            // "isnew" attribute set after this one overrides a stored "1".
            GetPrivateProfileStringW(BadgeSection, div.GetString(), L"", stored, BadgeValueLength,
                                     BadgeFilePath().GetString());
            if (std::wcscmp(stored, L"1") == 0)
                isNew = 0;
        }
        return loading ? 1 : 0;
    }
    if (n == L"type") {
        type = value;
        ParseDuiString(type);
        return 1;
    }
    if (n == L"isnew") {
        isNew = DuiParseFlag(value) ? 1 : 0;
        return 1;
    }
    return E_FAIL;
}

void CFunctionButton::LoadPageTemplate(const CString& value) {
    // After "win:" the rest of the value is itself the template: "win:abc" stores "abc". Any other
    // value names a file.
    if (value.Find(L"win:") == 0) {
        pageTemplate = value.Mid(4);
        return;
    }
    DuiSystem* system = DuiSystem::Instance();
    CString file = system->GetXmlFile(value);
    if (file.IsEmpty())
        return;
    std::string bytes;
    // With a skin archive the page comes from it alone; the folders below are not tried.
    if (system->HasSkinArchive()) {
        DWORD size = 0;
        const BYTE* member = system->LoadZipFile(file, size);
        if (!member)
            return;
        bytes.assign(reinterpret_cast<const char*>(member), size);
    } else {
        bool read = false;
        // The platform folder comes first, then the XML folder, then the path as given, and the
        // first file that opens wins. If none does, the former template is kept.
        for (const CString& candidate : {DuiSystem::GetPlatformPath() + file, DuiSystem::GetXmlFolder() + file, file})
            if ((read = ReadCursorFileBytes(candidate, bytes)))
                break;
        if (!read)
            return;
    }
    pageTemplate = platform::ToWide(bytes, CP_UTF8);
}

void CFunctionButton::SetControlRect(int left, int top, int right, int bottom) {
    rect.SetRect(left, top, right, bottom);
}

BOOL CFunctionButton::OnLButtonDown(UINT flags, CPoint point) {
    pageTemplate.Replace(L"${TITLE}", title);
    pageTemplate.Replace(L"${DIV}", div);
    // Written at the press itself, so the mark is kept even if the page is not dropped anywhere.
    // SetAttribute finds this "1" when a button with the same div is next loaded.
    WritePrivateProfileStringW(BadgeSection, div.GetString(), L"1", BadgeFilePath().GetString());
    isNew = 0;
    // Without an owning dialog there is nothing to drop the page on; the press is still a press.
    if (CDlgBase* dialog = GetParentDialog(TRUE)) {
        dialog->dragState.pressPoint = point;
        dialog->StartDragControl(this, pageTemplate, div, type);
    }
    return CTextButton::OnLButtonDown(flags, point);
}

void CFunctionButton::DrawControl(HDC dc, CRect) {
    int w = rect.Width();
    int h = rect.Height();
    if (w <= 0 || h <= 0)
        return;
    if (PrepareStrip(dc, w, h)) {
        Gdiplus::Graphics graphics(memDC);
        Gdiplus::SolidBrush line{Gdiplus::Color(lineColor.GetValue())};
        // At w = 100 and h = 30 the bars start at x = 0, 100, 200 and 300, each 3 wide and 24 high
        // from y = 2. The text starts 5 into its cell, clear of the bar.
        for (int cell = 0; cell < 4; ++cell)
            graphics.FillRectangle(&line, duictl::RectF(cell * w, 2, 3, h - 6));
        Gdiplus::Font font = duictl::ControlFont(*this, fontStyle);
        graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
        Gdiplus::StringFormat format = duictl::AlignedFormat(
            *this, Gdiplus::StringFormatFlagsNoWrap | Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
        for (int cell = 0; cell < 4; ++cell) {
            Gdiplus::SolidBrush brush{Gdiplus::Color(CellColor(cell))};
            graphics.DrawString(title.GetString(), title.GetLength(), &font, duictl::RectF(cell * w + 5, 0, w, h),
                                &format, &brush);
        }
        if (isNew) {
            graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
            int textWidth = GetTextBoundsI(font, &format, title).cx;
            Gdiplus::SolidBrush dot{Gdiplus::Color(NewDotArgb)};
            graphics.FillEllipse(&dot, duictl::RectF(textWidth + 2, 0, NewDotSize, NewDotSize));
        }
    }
    BlitState(dc);
}
