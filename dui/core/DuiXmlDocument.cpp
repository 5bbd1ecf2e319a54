/*
 * Wraps pugixml so that callers use wide strings and small node handles while the parser holds
 * UTF-8. Each parse ends in Accept, which refuses documents nested too deep and empties the
 * document on failure. A DuiXmlNode stands for an element or for one attribute of it, and its
 * methods decide by whether the attribute pointer is set. Per-thread counters bound one skin load:
 * MayOpenSkinFile grants each file, TakeFromElementBudget charges the elements of a parsed
 * document, and the counters restart when no document with a skin file key is alive on the thread.
 */
#include "dui/core/DuiXmlDocument.h"

#include "dui/core/DuiLog.h"

#include "platform/base/CodePage.h"
#include "platform/sys/File.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

// The option bits go to pugixml unchanged, so the build must fail if the library's values differ
// from these constants.
static_assert(DuiXmlParseDefault == (pugi::parse_default & ~pugi::parse_wconv_attribute));
static_assert(DuiXmlParseWconvAttribute == pugi::parse_wconv_attribute);

namespace {

pugi::xml_node Node(pugi::xml_node_struct* node) {
    return pugi::xml_node(node);
}
pugi::xml_attribute Attribute(pugi::xml_attribute_struct* attribute) {
    return pugi::xml_attribute(attribute);
}

// Skins nest a few dozen levels; the loaders of panels, trees and menus recurse once a level, so a document
// nested deeper than this is refused as a whole rather than run the stack out.
constexpr int kMaxElementDepth = 256;

// Walks the tree with parent and sibling links and a counter, not by recursion, because it has to
// survive the very documents it is meant to refuse. Top-level elements count as depth 1, so an
// element inside another gives 2; text and comments add nothing.
int ElementDepth(pugi::xml_node root) {
    int depth = 0;
    int deepest = 0;
    pugi::xml_node node = root.first_child();
    while (node) {
        if (node.type() == pugi::node_element)
            deepest = std::max(deepest, depth + 1);
        // Once the limit is passed there is no further descent, so the answer for a refused
        // document says only that it is too deep, not how deep.
        if (node.first_child() && deepest <= kMaxElementDepth) {
            node = node.first_child();
            ++depth;
            continue;
        }
        // Climbs until some ancestor has a next sibling; arriving back at the root means the walk
        // is complete.
        while (node && !node.next_sibling() && node != root) {
            node = node.parent();
            --depth;
        }
        if (!node || node == root)
            break;
        node = node.next_sibling();
    }
    return deepest;
}

std::size_t CountElements(pugi::xml_node root) {
    struct Counter : pugi::xml_tree_walker {
        std::size_t elements{0};
        bool for_each(pugi::xml_node& node) override {
            if (node.type() == pugi::node_element)
                ++elements;
            return true;
        }
    } counter;
    root.traverse(counter);
    return counter.elements;
}

// Names passed in are short; the parser holds UTF-8.
std::string ToUtf8Name(const wchar_t* name) {
    std::string out;
    if (!name)
        return out;
    for (; *name; ++name)
        platform::AppendUtf8(out, static_cast<char32_t>(*name));
    return out;
}

CString Wide(const char* text) {
    return text ? DuiUtf8ToWide(text, std::strlen(text)) : CString();
}

// The byte length of the first `maxChars` UTF-8 characters (lead bytes counted).
std::size_t CutUtf8(const char* bytes, std::size_t size, std::size_t maxChars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls
        // before a lead byte and splits no character. For the bytes 61 C3 A9 62 and a limit of 2,
        // the answer is 3.
        if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) {
            if (chars == maxChars)
                return i;
            ++chars;
        }
    }
    return size;
}

} // namespace

CString DuiUtf8ToWide(const char* text, std::size_t length, std::size_t maxLength) {
    std::wstring out;
    out.reserve(std::min(length, maxLength));
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < length && out.size() < maxLength) {
        std::uint32_t c = p[i];
        if (c < 0x80) {
            out += static_cast<wchar_t>(c);
            ++i;
            continue;
        }
        // Lead bytes C0, C1 and F5 upwards could only start overlong or out-of-range sequences,
        // and a stray continuation byte starts none; all of them get 0 and are treated as invalid.
        int extra = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
        // Keeps the payload bits of the lead byte; each continuation byte adds six more. E2 82 AC
        // runs 0x2, 0x82, 0x20AC.
        std::uint32_t value = extra == 3 ? (c & 0x07) : extra == 2 ? (c & 0x0F) : (c & 0x1F);
        // The last continuation byte must lie inside the text, so a sequence cut off at the end is
        // never read past it.
        bool valid = extra > 0 && i + extra < length;
        for (int k = 1; valid && k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                valid = false;
            else
                value = (value << 6) | (p[i + k] & 0x3F);
        }
        // Refuses overlong three- and four-byte forms, values above 0x10FFFF and surrogates.
        // Overlong two-byte forms are already out through the C2 minimum.
        if (valid && ((extra == 2 && value < 0x800) || (extra == 3 && (value < 0x10000 || value > 0x10FFFF)) ||
                      (value >= 0xD800 && value <= 0xDFFF)))
            valid = false;
        if (!valid) {
            out += L'\xFFFD';
            // Advances by one byte only, so a valid character right after a bad byte is still
            // decoded.
            ++i;
            continue;
        }
        // Each code point takes one wchar_t, so `maxLength` counts characters.
        out += static_cast<wchar_t>(value);
        i += extra + 1;
    }
    return CString(std::move(out));
}

// ---- DuiXmlNode -------------------------------------------------------------------------------------------

DuiXmlNode DuiXmlNode::child(const wchar_t* name) const {
    // Null and attribute handles answer a null handle, here and in the other lookups, so calls can
    // be chained without a test after each.
    if (!m_node || m_attribute)
        return {};
    return {Node(m_node).child(ToUtf8Name(name).c_str()).internal_object(), nullptr};
}

DuiXmlNode DuiXmlNode::first_child() const {
    if (!m_node || m_attribute)
        return {};
    return {Node(m_node).first_child().internal_object(), nullptr};
}

DuiXmlNode DuiXmlNode::next_sibling() const {
    // Lets a loop that began at first_attribute step on with the same call as a loop over
    // elements.
    if (m_attribute)
        return next_attribute();
    if (!m_node)
        return {};
    return {Node(m_node).next_sibling().internal_object(), nullptr};
}

DuiXmlNode DuiXmlNode::next_sibling(const wchar_t* name) const {
    if (!m_node || m_attribute)
        return {};
    return {Node(m_node).next_sibling(ToUtf8Name(name).c_str()).internal_object(), nullptr};
}

DuiXmlNode DuiXmlNode::parent() const {
    if (!m_node || m_attribute)
        return {};
    return {Node(m_node).parent().internal_object(), nullptr};
}

DuiXmlNode DuiXmlNode::attribute(const wchar_t* name) const {
    if (!m_node || m_attribute)
        return {};
    pugi::xml_attribute found = Node(m_node).attribute(ToUtf8Name(name).c_str());
    // A missing attribute must give a wholly null handle: the node with a null attribute would
    // stand for the element itself.
    return found ? DuiXmlNode(m_node, found.internal_object()) : DuiXmlNode();
}

DuiXmlNode DuiXmlNode::first_attribute() const {
    if (!m_node || m_attribute)
        return {};
    pugi::xml_attribute first = Node(m_node).first_attribute();
    return first ? DuiXmlNode(m_node, first.internal_object()) : DuiXmlNode();
}

DuiXmlNode DuiXmlNode::next_attribute() const {
    if (!m_attribute)
        return {};
    pugi::xml_attribute next = Attribute(m_attribute).next_attribute();
    return next ? DuiXmlNode(m_node, next.internal_object()) : DuiXmlNode();
}

CString DuiXmlNode::name() const {
    if (m_attribute)
        return Wide(Attribute(m_attribute).name());
    return m_node ? Wide(Node(m_node).name()) : CString();
}

CString DuiXmlNode::value() const {
    if (m_attribute)
        return Wide(Attribute(m_attribute).value());
    // For an element pugixml's value is empty; its character content comes from text().
    return m_node ? Wide(Node(m_node).value()) : CString();
}

CString DuiXmlNode::text() const {
    if (!m_node || m_attribute)
        return {};
    return Wide(Node(m_node).text().get());
}

CString DuiXmlNode::ToText() const {
    if (!m_node || m_attribute)
        return {};
    // pugixml may deliver the output in pieces. They are joined before the conversion, so no UTF-8
    // character is split between two of them.
    struct Writer : pugi::xml_writer {
        std::string bytes;
        void write(const void* data, size_t size) override { bytes.append(static_cast<const char*>(data), size); }
    } writer;
    Node(m_node).print(writer, "\t", pugi::format_default, pugi::encoding_utf8);
    return DuiUtf8ToWide(writer.bytes.data(), writer.bytes.size());
}

// ---- DuiXmlDocument ---------------------------------------------------------------------------------------

namespace {
// Documents alive on this thread. A document must be destroyed on the thread that made it, or its
// pointer stays behind in that thread's list.
thread_local std::vector<const DuiXmlDocument*> liveDocuments;
// Skin files opened since the outermost file of the load now running, and whether its refusal was logged.
thread_local std::size_t filesThisLoad = 0;
thread_local bool loadRefusalLogged = false;
thread_local std::size_t elementsThisLoad = 0;
// Once set, further files are refused until a new outermost load begins.
thread_local bool elementBudgetSpent = false;

template <class... Args> void LogSkinError(const wchar_t* format, const Args&... args) {
    CDuiLog* log = CDuiLog::GetInstance();
    if (log->Accepts(LOG_LEVEL_ERROR))
        log->WriteLog(LOG_LEVEL_ERROR, format, args...);
}
} // namespace

DuiXmlDocument::DuiXmlDocument() : m_document(std::make_unique<pugi::xml_document>()) {
    liveDocuments.push_back(this);
}

DuiXmlDocument::~DuiXmlDocument() {
    std::erase(liveDocuments, this);
}

bool DuiXmlDocument::MayOpenSkinFile(const CString& key) {
    std::size_t open = 0;
    for (const DuiXmlDocument* document : liveDocuments) {
        // Documents without a key are not skin files; they neither count as nesting nor block a
        // file.
        if (document->m_skinFileKey.IsEmpty())
            continue;
        // The same file, compared without regard to case, is still open further out, so loading it
        // again would include it without end.
        if (document->m_skinFileKey.CompareNoCase(key) == 0) {
            LogSkinError(L"skin file %s is already being loaded, not loaded again", key.GetString());
            return false;
        }
        ++open;
    }
    if (open >= MaxSkinFileNesting) {
        LogSkinError(L"skin file %s nested too deep, not loaded", key.GetString());
        return false;
    }
    // No keyed document is open, so this file starts a new load. The reset must come before the
    // checks below, or one exhausted load would block all later ones on this thread.
    if (open == 0) {
        filesThisLoad = 0;
        loadRefusalLogged = false;
        elementsThisLoad = 0;
        elementBudgetSpent = false;
    }
    if (elementBudgetSpent)
        return false; // said once, when the budget ran out
    if (filesThisLoad >= MaxSkinFilesPerLoad) {
        if (!loadRefusalLogged)
            LogSkinError(L"skin file %s not loaded: one load opens at most %d files", key.GetString(),
                     static_cast<int>(MaxSkinFilesPerLoad));
        loadRefusalLogged = true;
        return false;
    }
    // Counted when permission is given, so a file that then fails to open or parse still uses up
    // one place.
    ++filesThisLoad;
    return true;
}

bool DuiXmlDocument::TakeFromElementBudget(const CString& key) {
    if (elementBudgetSpent)
        return false;
    const std::size_t elements = CountElements(*m_document);
    // Written as a subtraction because the running total never exceeds the limit and so cannot
    // wrap. If the limit were 100 with 30 used, 70 more elements would fit and 71 would not.
    if (elements <= MaxSkinElementsPerLoad - elementsThisLoad) {
        elementsThisLoad += elements;
        return true;
    }
    elementBudgetSpent = true;
    LogSkinError(L"skin file %s not loaded: one load builds at most %d elements", key.GetString(),
                 static_cast<int>(MaxSkinElementsPerLoad));
    // The parsed tree is dropped, so a caller that goes on regardless finds an empty document. Its
    // elements are not added to the total.
    m_document->reset();
    return false;
}

std::size_t DuiXmlDocument::ElementsThisLoad() {
    return elementsThisLoad;
}

bool DuiXmlDocument::LoadFile(const wchar_t* path, unsigned int options, int encoding) {
    // Emptied before any check, so a failed load leaves no content from an earlier one.
    m_document->reset();
    if (!path || !*path)
        return false;
    FILE* file = _wfopen(path, L"rb");
    if (!file)
        return false;
    std::vector<char> bytes;
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    // fread answers 0 both at the end and on an error; only this test keeps a partly read file
    // from being parsed as complete.
    bool readError = std::ferror(file) != 0;
    std::fclose(file);
    if (readError)
        return false;
    // load_buffer copies the bytes, so the local vector may go afterwards. Clearing the wconv bit,
    // as in the other loads, overrides a caller that sets it: that option would turn tabs and line
    // breaks in attribute values into spaces.
    pugi::xml_parse_result result =
        m_document->load_buffer(bytes.data(), bytes.size(), options & ~pugi::parse_wconv_attribute,
                                encoding == DuiXmlEncodingUtf8 ? pugi::encoding_utf8 : pugi::encoding_auto);
    return Accept(static_cast<bool>(result));
}

bool DuiXmlDocument::LoadText(const wchar_t* text, unsigned int options) {
    m_document->reset();
    if (!text)
        return false;
    // Reads at most DuiXmlMaxLength characters, so longer text is cut there before parsing. The
    // parser wants the size in bytes, hence the multiplication.
    std::size_t length = wcsnlen(text, DuiXmlMaxLength);
    pugi::xml_parse_result result = m_document->load_buffer(
        text, length * sizeof(wchar_t), options & ~pugi::parse_wconv_attribute, pugi::encoding_wchar);
    return Accept(static_cast<bool>(result));
}

bool DuiXmlDocument::LoadUtf8(const char* bytes, std::size_t size, unsigned int options) {
    m_document->reset();
    if (!bytes)
        return false;
    // A byte-order mark is read as the start of the text, then dropped by the parser.
    return LoadUtf8Buffer(bytes, CutUtf8(bytes, size, DuiXmlMaxLength), options);
}

// Applies no length limit of its own; LoadUtf8 cuts the text before calling it.
bool DuiXmlDocument::LoadUtf8Buffer(const char* bytes, std::size_t size, unsigned int options) {
    pugi::xml_parse_result result =
        m_document->load_buffer(bytes, size, options & ~pugi::parse_wconv_attribute, pugi::encoding_utf8);
    return Accept(static_cast<bool>(result));
}

bool DuiXmlDocument::Accept(bool parsed) {
    if (parsed && ElementDepth(*m_document) > kMaxElementDepth) {
        CDuiLog* log = CDuiLog::GetInstance();
        if (log->Accepts(LOG_LEVEL_ERROR))
            log->WriteLog(LOG_LEVEL_ERROR, L"XML document refused: elements nested deeper than %d levels",
                          kMaxElementDepth);
        parsed = false;
    }
    // pugixml can keep the part of the tree it read before an error, so that part is cleared as
    // well.
    if (!parsed)
        m_document->reset();
    return parsed;
}

DuiXmlNode DuiXmlDocument::Child(const wchar_t* name) const {
    return {m_document->child(ToUtf8Name(name).c_str()).internal_object(), nullptr};
}

DuiXmlNode DuiXmlDocument::Root() const {
    // This is the document node itself, not the top element; its children are the top-level nodes.
    return {m_document->internal_object(), nullptr};
}

// Works character by character in one pass, so the ampersand of an entity just written is not
// escaped again. Both quote characters are covered, so the result fits element text and attribute
// values in either kind of quotes.
CString DuiXmlEscape(const CString& text) {
    CString out;
    for (int i = 0; i < text.GetLength(); ++i) {
        const wchar_t c = text[i];
        switch (c) {
        case L'&':
            out += L"&amp;";
            break;
        case L'<':
            out += L"&lt;";
            break;
        case L'>':
            out += L"&gt;";
            break;
        case L'"':
            out += L"&quot;";
            break;
        case L'\'':
            out += L"&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}
