#pragma once
// The only way skin XML is read. Handles are small values that stay safe on missing nodes: every operation
// on an empty handle answers an empty handle, false or "". Text crosses as wide strings; the parser keeps
// UTF-8 inside and the wrapper converts at its boundary.

#include "platform/base/String.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace pugi {
struct xml_node_struct;
struct xml_attribute_struct;
class xml_document;
} // namespace pugi

// Parse options: the parser's default set, minus the conversion of white space inside attribute values
// (the wrapper always removes that bit).
inline constexpr unsigned int DuiXmlParseDefault = 0x0004u | 0x0010u | 0x0020u;
inline constexpr unsigned int DuiXmlParseWconvAttribute = 0x0040u;
// File encodings: automatic detection (byte-order mark, else UTF-8), or UTF-8 as stated.
inline constexpr int DuiXmlEncodingAuto = 0;
inline constexpr int DuiXmlEncodingUtf8 = 1;

// Every string the XML layer measures, reads or copies is cut at this many characters.
inline constexpr std::size_t DuiXmlMaxLength = 1048576;

class DuiXmlNode {
public:
    DuiXmlNode() = default;

    explicit operator bool() const { return m_node != nullptr || m_attribute != nullptr; }
    bool IsAttribute() const { return m_attribute != nullptr; }

    // Elements.
    DuiXmlNode child(const wchar_t* name) const;
    DuiXmlNode first_child() const;
    DuiXmlNode next_sibling() const; // for an attribute handle: the next attribute
    DuiXmlNode next_sibling(const wchar_t* name) const;
    DuiXmlNode parent() const;

    // Attributes.
    DuiXmlNode attribute(const wchar_t* name) const;
    DuiXmlNode first_attribute() const;
    DuiXmlNode next_attribute() const;

    // Element or attribute name; attribute value, or the node's own value (text of a text node, "" for an
    // element).
    CString name() const;
    CString value() const;
    // The text held by an element (its first text or CDATA child).
    CString text() const;
    // The value of the named attribute, "" when absent.
    CString attr(const wchar_t* name) const { return attribute(name).value(); }

    // The element and its subtree as XML text, indented with tabs.
    CString ToText() const;

    bool operator==(const DuiXmlNode& other) const {
        return m_node == other.m_node && m_attribute == other.m_attribute;
    }

private:
    friend class DuiXmlDocument;
    DuiXmlNode(pugi::xml_node_struct* node, pugi::xml_attribute_struct* attribute)
        : m_node(node), m_attribute(attribute) {}

    pugi::xml_node_struct* m_node{nullptr};
    pugi::xml_attribute_struct* m_attribute{nullptr};
};

using DuiXmlNodeCallback = std::function<void(DuiXmlNode)>;

class DuiXmlDocument {
public:
    DuiXmlDocument();
    ~DuiXmlDocument();
    DuiXmlDocument(const DuiXmlDocument&) = delete;
    DuiXmlDocument& operator=(const DuiXmlDocument&) = delete;

    // True when parsed. A failure leaves the document empty.
    bool LoadFile(const wchar_t* path, unsigned int options = DuiXmlParseDefault, int encoding = DuiXmlEncodingAuto);
    bool LoadText(const wchar_t* text, unsigned int options = DuiXmlParseDefault);
    // UTF-8 bytes (an archive member), read as text of at most DuiXmlMaxLength characters.
    bool LoadUtf8(const char* bytes, std::size_t size, unsigned int options = DuiXmlParseDefault);

    // The first top-level element of that name.
    DuiXmlNode Child(const wchar_t* name) const;
    // The document itself (its top-level nodes are its children).
    DuiXmlNode Root() const;

    // Skin files load other skin files (panel and tab contents, menu imports, popups) while their own
    // document is alive, so the live documents of a thread are the chain of files being loaded. A document
    // read from a skin file carries that file's key; a file already on the chain, or a chain this long, is
    // refused: a file that includes itself would otherwise recurse until the stack runs out.
    static constexpr std::size_t MaxSkinFileNesting = 10;
    // Files that name other files several times multiply their loads along the chain; one load from the
    // outermost file on opens at most this many files, and the rest are refused (logged once).
    static constexpr std::size_t MaxSkinFilesPerLoad = 1000;
    // Few files can still build without end (a fan of includes onto leaves of a thousand controls each), so
    // a load also bounds the elements its files hold. The shipped skins hold about 500 elements in all
    // (QX.ui; Patch.ui about 70), their largest load 43 (a split layout): twenty times the larger archive
    // leaves skins room to grow, and keeps a hostile load to some ten thousand controls.
    static constexpr std::size_t MaxSkinElementsPerLoad = 10000;
    static bool MayOpenSkinFile(const CString& key);
    // Counts a skin file just read against its load's element budget. Over the budget the document is
    // emptied, the refusal logged once a load, and no further file of the load is opened.
    bool TakeFromElementBudget(const CString& key);
    // Elements the files of this thread's current (or last) load held.
    static std::size_t ElementsThisLoad();
    void SetSkinFileKey(const CString& key) { m_skinFileKey = key; }

private:
    bool LoadUtf8Buffer(const char* bytes, std::size_t size, unsigned int options);
    // Keeps a parsed document only when it is not nested too deep; a refused one is emptied.
    bool Accept(bool parsed);

    std::unique_ptr<pugi::xml_document> m_document;
    CString m_skinFileKey;
};

// UTF-8 to wide text, cut at `maxLength` characters; invalid bytes become U+FFFD.
CString DuiUtf8ToWide(const char* text, std::size_t length, std::size_t maxLength = DuiXmlMaxLength);

// Text for an XML attribute or element built in code: the five characters XML reserves become references,
// so no value can change the document's structure.
CString DuiXmlEscape(const CString& text);
