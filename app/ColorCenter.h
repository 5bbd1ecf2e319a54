#pragma once
// The colours of the two themes of the colour table, looked up by key name or by the decimal text of a row
// id, and the current theme. Created once by the registry; used on the UI thread.

#include "platform/base/String.h"
#include "platform/base/WinTypes.h"

#include <cstdint>
#include <map>

namespace dbquery {
class CColorQuery;
}

class CColorCenter {
public:
    // Theme 1, with the maps built from the registry's colour table (read from disk at this moment).
    CColorCenter();
    // The same from a given table.
    explicit CColorCenter(const dbquery::CColorQuery& table);

    // The fallback text of a lookup text, "000000" when there is none.
    CString GetColorText(const CString& lookup) const;

    // The centre the colour handles resolve from: the registry's.
    static CColorCenter* Current();

    std::int32_t theme{1};
    std::map<int, std::map<CString, COLORREF>> colorRefs;
    std::map<int, std::map<CString, DWORD>> argbColors;
    std::map<CString, CString> colorTexts;
    HWND mainWnd{nullptr};

private:
    void Build(const dbquery::CColorQuery& table);
};
