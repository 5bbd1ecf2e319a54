#pragma once
// A single-line JSON object built member by member in the order the server expects; every value is a
// JSON string, escaped so that no value can add members. Alongside the body it keeps the text a trace may
// show, in which every secret value (password digest, one-time code, key answer, token, account) is
// replaced by asterisks.

#include "app/StringUtil.h"
#include "platform/base/String.h"

class CRequestBody {
public:
    CRequestBody& Add(const wchar_t* name, const CString& value) { return Append(name, value, value); }
    CRequestBody& AddSecret(const wchar_t* name, const CString& value) { return Append(name, value, L"***"); }

    CString Text() const { return m_text + L"}"; }
    CString TraceText() const { return m_trace + L"}"; }

private:
    CRequestBody& Append(const wchar_t* name, const CString& value, const CString& traced) {
        AppendMember(m_text, name, value);
        AppendMember(m_trace, name, traced);
        return *this;
    }
    static void AppendMember(CString& out, const wchar_t* name, const CString& value) {
        if (out.GetLength() > 1)
            out += L',';
        AppendJsonString(out, name);
        out += L':';
        AppendJsonString(out, value);
    }

    CString m_text{L"{"};
    CString m_trace{L"{"};
};
