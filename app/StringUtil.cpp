/*
 * Splits, masks, decodes and writes text for other code. The log masks change a copy, never the
 * caller's text: MaskSecretsForLog first asks MayHoldSecrets, then lets MaskValueAt overwrite the
 * value after each member name it finds. AnyMapToJson relies on AppendJsonString for its keys and
 * text values. The functions keep no state between calls.
 */
#include "app/StringUtil.h"

#include "platform/base/CodePage.h"

#include <algorithm>
#include <cstring>
#include <string_view>

std::vector<std::string> SplitString(const std::string& text, char separator) {
    // The pieces a line reader would take: none after a final separator, none at all for an empty text.
    std::vector<std::string> pieces;
    std::size_t position = 0;
    // For "a|" the position after the separator is 2, the size of the text, so the loop ends
    // without adding an empty piece.
    while (position < text.size()) {
        const std::size_t found = text.find(separator, position);
        if (found == std::string::npos) {
            pieces.emplace_back(text, position);
            break;
        }
        pieces.emplace_back(text, position, found - position);
        position = found + 1;
    }
    return pieces;
}

std::vector<CString> SplitString(const CString& text, const CString& separator, int maxPieces) {
    std::vector<CString> pieces;
    // An empty separator counts as absent, so the text comes back whole.
    int found = separator.IsEmpty() ? -1 : text.Find(separator);
    if (found < 0) {
        pieces.push_back(text);
        return pieces;
    }
    int position = 0;
    // Stops one piece short of the limit because the rest is added after the loop: "a,b,c" with a
    // limit of 2 gives "a" and "b,c". A limit of zero or less means no limit.
    while (found >= 0 && (maxPieces <= 0 || static_cast<int>(pieces.size()) < maxPieces - 1)) {
        pieces.push_back(text.Mid(position, found - position));
        position = found + separator.GetLength();
        found = text.Find(separator, position);
    }
    // A text that ends in the separator gets an empty last piece here, unlike in the overload
    // above.
    pieces.push_back(text.Mid(position));
    return pieces;
}

namespace {

bool IsAsciiLetter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

} // namespace

CString MaskAddressForLog(const CString& address) {
    CString masked = address;
    bool hasLetter = false;
    // One ASCII letter anywhere selects the host-name rule.
    for (int i = 0; i < address.GetLength(); ++i)
        hasLetter = hasLetter || IsAsciiLetter(address[i]);
    if (hasLetter) {
        int firstDot = address.Find(L'.');
        if (firstDot < 0)
            return masked;
        int lastColon = address.ReverseFind(L':');
        int end = lastColon < 0 ? address.GetLength() : lastColon;
        // Stops at the last colon to keep the port: "ab.cd.ef:80" becomes "ab.**.**:80".
        for (int i = firstDot; i < end; ++i) {
            if (address[i] != L'.')
                masked.SetAt(i, L'*');
        }
        return masked;
    }
    int dots = 0;
    // Masking ends at the second dot, so later parts and the port keep their digits; a text
    // without dots loses all of them.
    for (int i = 0; i < address.GetLength() && dots < 2; ++i) {
        if (address[i] == L'.')
            ++dots;
        else if (address[i] >= L'0' && address[i] <= L'9')
            masked.SetAt(i, L'*');
    }
    return masked;
}

namespace {

// "uid" is the member's phone number in the text-message sign-in.
constexpr const wchar_t* kSecretMembers[] = {L"\"upw\"",   L"\"otp\"",          L"\"ak\"",
                                             L"\"token\"", L"\"tavrin_token\"", L"\"uid\""};

bool IsJsonSpace(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// Replaces the value that starts at `start` (after the colon and blanks) and returns the index after the
// replacement.
std::size_t MaskValueAt(std::wstring& text, std::size_t start) {
    std::size_t end = start;
    if (end < text.size() && text[end] == L'"') {
        ++end;
        // A backslash takes the next character with it, so an escaped quote does not end the
        // value. A backslash at the very end can carry the index past the text, which the limit
        // below corrects.
        while (end < text.size() && text[end] != L'"')
            end += text[end] == L'\\' ? 2 : 1;
        end = std::min(end + 1, text.size());
        text.replace(start, end - start, L"\"***\"");
        // Two quotes and three asterisks make five characters, so the caller's search resumes just
        // behind the replacement.
        return start + 5;
    }
    // An unquoted value, such as a number, runs to the next comma, closing bracket or blank. Its
    // replacement has no quotes either, so the masked text is for reading, not for parsing.
    while (end < text.size() && text[end] != L',' && text[end] != L'}' && text[end] != L']' && !IsJsonSpace(text[end]))
        ++end;
    text.replace(start, end - start, L"***");
    return start + 3;
}

} // namespace

// Each name in kSecretMembers contains one of these fragments; a name added there needs a matching
// fragment here, or its values would be logged unmasked. The quote after "ak" and "uid" keeps
// words such as "take" and "guide" from matching.
bool MayHoldSecrets(const CString& text) {
    return text.Find(L'"') >= 0 &&
           (text.Find(L"upw") >= 0 || text.Find(L"otp") >= 0 || text.Find(L"ak\"") >= 0 || text.Find(L"token") >= 0 ||
            text.Find(L"uid\"") >= 0);
}

CString MaskSecretsForLog(const CString& text) {
    if (!MayHoldSecrets(text))
        return text;
    std::wstring out = text.Str();
    for (const wchar_t* member : kSecretMembers) {
        const std::size_t nameLength = std::wcslen(member);
        std::size_t pos = 0;
        // The names are searched with their quotes, so "token" does not match inside
        // "tavrin_token", which has its own entry.
        while ((pos = out.find(member, pos)) != std::wstring::npos) {
            std::size_t i = pos + nameLength;
            while (i < out.size() && IsJsonSpace(out[i]))
                ++i;
            // Without a colon the match is a value, as in "type":"otp", and is left as it is.
            if (i >= out.size() || out[i] != L':') {
                pos += nameLength;
                continue;
            }
            ++i;
            while (i < out.size() && IsJsonSpace(out[i]))
                ++i;
            pos = MaskValueAt(out, i);
        }
    }
    return CString(std::move(out));
}

bool Utf8ToWide(const char* utf8, CString& out) {
    // A null pointer is read as an empty text.
    return Utf8ToWide(std::string_view(utf8 ? utf8 : ""), out);
}

bool Utf8ToWide(std::string_view text, CString& out) {
    // Table and reply fields are mostly ASCII, which needs no decoding.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // ASCII bytes have the same values as wide characters, so widening each one is enough.
        out = CString(std::wstring(text.begin(), text.end()));
        return true;
    }
    out = platform::FromUtf8(text);
    // Both paths return true, so malformed bytes do not make the call fail.
    return true;
}

void AppendJsonString(CString& out, const CString& text) {
    out += L'"';
    for (int i = 0; i < text.GetLength(); ++i) {
        const wchar_t c = text[i];
        switch (c) {
        case L'"':
            out += L"\\\"";
            break;
        case L'\\':
            out += L"\\\\";
            break;
        case L'\b':
            out += L"\\b";
            break;
        case L'\f':
            out += L"\\f";
            break;
        case L'\n':
            out += L"\\n";
            break;
        case L'\r':
            out += L"\\r";
            break;
        case L'\t':
            out += L"\\t";
            break;
        default:
            if (c < 0x20)
                out.AppendFormat(L"\\u%04x", static_cast<int>(c));
            else
                out += c;
        }
    }
    out += L'"';
}

CString AnyMapToJson(std::map<CString, boost::any> values) {
    CString json = L"{";
    bool first = true;
    // Each any_cast matches the exact stored type and gives null otherwise, which is why constant
    // and mutable wide pointers are tested separately.
    for (const auto& [key, value] : values) {
        CString member;
        if (const CString* text = boost::any_cast<CString>(&value)) {
            AppendJsonString(member, *text);
        } else if (const wchar_t* const* wide = boost::any_cast<const wchar_t*>(&value)) {
            AppendJsonString(member, CString(*wide));
        } else if (wchar_t* const* mutableWide = boost::any_cast<wchar_t*>(&value)) {
            AppendJsonString(member, CString(*mutableWide));
        } else if (const int* number = boost::any_cast<int>(&value)) {
            member.Format(L"%d", *number);
        } else if (const auto* list = boost::any_cast<std::vector<CString>>(&value)) {
            member = L"[";
            for (std::size_t i = 0; i < list->size(); ++i) {
                if (i > 0)
                    member += L',';
                AppendJsonString(member, (*list)[i]);
            }
            member += L"]";
        } else {
            // Leaves before the comma is written, so a skipped entry puts no stray comma in the
            // object.
            continue;
        }
        if (!first)
            json += L',';
        first = false;
        AppendJsonString(json, key);
        json += L':';
        json += member;
    }
    json += L"}";
    return json;
}
