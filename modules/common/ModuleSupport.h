#pragma once
// What both companion modules share: a log of every call the program makes of them, and a small view
// window with a title and a few lines of text. Header-only: each module is its own shared library and the
// program's platform functions are resolved from the program that loads it.

#include "platform/base/String.h"
#include "platform/base/CodePage.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/Wnd.h"
#include "platform/win/WinUser.h"

#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace qxmodule {

// A module's trace, "Log/<module>.log" under the current folder (the program folder while it runs): the file
// is opened at the first line and kept, and closes when the module unloads (each module holds its own
// object). Calls may come from any thread.
// What the program sends every second (the clock's tick message, the one-second timer's id): a trace line for
// each would write to the disk every second for as long as the program runs.
inline constexpr unsigned kEverySecondMessage = 1300;
inline constexpr unsigned kEverySecondTimer = 1148;

class TraceLog {
public:
    explicit TraceLog(const char* module) : m_path(std::string("Log/") + module + ".log") {}

    void Write(const std::string& line) {
        std::lock_guard lock(m_mutex);
        if (!m_out.is_open()) {
            std::error_code error;
            std::filesystem::create_directories("Log", error);
            m_out.open(m_path, std::ios::app);
        }
        // A line at a time, so what is in the file is whole if the program stops.
        m_out << line << '\n';
        m_out.flush();
    }

private:
    std::mutex m_mutex;
    std::string m_path;
    std::ofstream m_out;
};

inline std::string Narrow(const wchar_t* text) {
    return text ? std::string(platform::ToUtf8(CString(text)).View()) : std::string();
}

// Quote colours as Taiwanese screens show them: a rise red, a fall green (both readable on the dark views).
constexpr COLORREF kRiseColour = RGB(255, 92, 92);
constexpr COLORREF kFallColour = RGB(40, 200, 90);

// The colour of a line's figures: red when one of its cells rises ("▲", "+1"), green when one falls ("▼", "-1").
inline COLORREF TrendColour(const std::vector<CString>& cells, COLORREF plain) {
    for (size_t i = 1; i < cells.size(); ++i) {
        if (cells[i].IsEmpty())
            continue;
        const wchar_t first = cells[i][0];
        const bool signedFigure = cells[i].GetLength() > 1 && cells[i][1] >= L'0' && cells[i][1] <= L'9';
        if (first == L'▲' || (first == L'+' && signedFigure))
            return kRiseColour;
        if (first == L'▼' || (first == L'-' && signedFigure))
            return kFallColour;
    }
    return plain;
}

// A line's tab-separated cells.
inline std::vector<CString> SplitCells(const CString& line) {
    std::vector<CString> cells;
    int start = 0;
    for (int tab = line.Find(L'\t'); tab >= 0; tab = line.Find(L'\t', start)) {
        cells.push_back(line.Mid(start, tab - start));
        start = tab + 1;
    }
    cells.push_back(line.Mid(start));
    return cells;
}

// A module's view: a plain child window that paints its title and lines in the skin's face. A line's cells
// are separated by tabs: the first is a label, the others are figures right-aligned in columns, coloured by
// their trend. The hosting control owns the object and deletes it after destroying the window.
class ModuleView : public CWnd {
public:
    ModuleView(CString title, std::vector<CString> lines, COLORREF background)
        : m_title(std::move(title)), m_lines(std::move(lines)), m_background(background) {}

    // What a click on the view does (nothing by default); Enter and Space do the same, whether the view holds the
    // keyboard or its dialog hands it the key.
    std::function<void()> onClick;

    // While the view holds the keyboard it draws a dotted focus frame this far inside its edges.
    static constexpr int kFocusInset = 2;

    bool CreateIn(CWnd* parent) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.lpszClassName = L"QXModuleView";
        ::RegisterClassW(&wc); // fails harmlessly once the class exists
        const HWND parentWnd = parent ? parent->GetSafeHwnd() : nullptr;
        return CreateEx(0, L"QXModuleView", m_title, WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 320, 200, parentWnd, 0) != FALSE;
    }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_LBUTTONUP && onClick) {
            onClick();
            return 0;
        }
        // By the character alone: a view that holds the keyboard also gets the key the character comes from.
        if (msg == WM_CHAR && (wParam == L'\r' || wParam == L' ') && onClick) {
            onClick();
            return 1;
        }
        // The focus mark comes and goes with the keyboard.
        if (msg == WM_SETFOCUS || msg == WM_KILLFOCUS)
            ::InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
        if (msg == WM_PAINT) {
            PAINTSTRUCT paint{};
            HDC dc = BeginPaint(GetSafeHwnd(), &paint);
            Paint(dc);
            EndPaint(GetSafeHwnd(), &paint);
            return 0;
        }
        return CWnd::WindowProc(msg, wParam, lParam);
    }

private:
    // The skin's face and sizes (its "font.title" and "font.default").
    static HFONT MakeFont(int pixels, LONG weight) {
        return CreateFontW(-pixels, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0,
                           L"微軟正黑體");
    }

    void Paint(HDC dc) {
        RECT client{};
        ::GetClientRect(GetSafeHwnd(), &client);
        HBRUSH brush = CreateSolidBrush(m_background);
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        SetBkMode(dc, TRANSPARENT);
        HFONT titleFont = MakeFont(15, FW_BOLD);
        HFONT textFont = MakeFont(14, FW_NORMAL);
        HGDIOBJ old = SelectObject(dc, titleFont);
        SetTextColor(dc, RGB(230, 230, 230));
        RECT line{client.left + 12, client.top + 8, client.right - 12, client.top + 32};
        DrawTextW(dc, m_title, -1, &line, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER);
        SelectObject(dc, textFont);
        constexpr COLORREF kPlain = RGB(200, 208, 216);
        constexpr int kLabelWidth = 90, kFigureWidth = 90;
        for (const CString& text : m_lines) {
            line.top += 26;
            line.bottom += 26;
            const std::vector<CString> cells = SplitCells(text);
            const COLORREF figures = TrendColour(cells, kPlain);
            RECT cell = line;
            for (size_t i = 0; i < cells.size(); ++i) {
                UINT align = DT_LEFT;
                if (i == 0) {
                    SetTextColor(dc, kPlain);
                    cell.right = cells.size() > 1 ? cell.left + kLabelWidth : line.right;
                } else {
                    SetTextColor(dc, figures);
                    cell.right = cell.left + kFigureWidth;
                    align = DT_RIGHT;
                }
                DrawTextW(dc, cells[i], -1, &cell, align | DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER);
                cell.left = cell.right;
            }
        }
        SelectObject(dc, old);
        DeleteObject(titleFont);
        DeleteObject(textFont);
        if (::GetFocus() == GetSafeHwnd()) {
            RECT mark{client.left + kFocusInset, client.top + kFocusInset, client.right - kFocusInset,
                      client.bottom - kFocusInset};
            DrawFocusRect(dc, &mark);
        }
    }

    CString m_title;
    std::vector<CString> m_lines;
    COLORREF m_background;
};

} // namespace qxmodule
