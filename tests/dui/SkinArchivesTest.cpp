// Both skin archives as the build zips them: every dialog, menu and popup they index loads, names only what
// the archive holds, gives every button something to do, and draws text a person can read.

#include "dui/core/DuiSystem.h"
#include "dui/core/DuiXmlDocument.h"
#include "platform/base/Crt.h"
#include "platform/gdi/Gdiplus.h"

#include "tests/dui/DuiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

struct SkinCase {
    const wchar_t* archive;
    const char* sourceFolder;
};
const SkinCase kSkins[] = {{L".\\SYS\\SET\\QX.ui", "skins/qx"}, {L".\\SYS\\SET\\Patch.ui", "skins/patch"}};

CString ProgramFolder() {
    fs::path skin(QX_PATCH_SKIN);
    return platform::FromUtf8(skin.parent_path().parent_path().parent_path().string()) + L"/";
}

std::string Narrow(const CString& text) {
    return platform::ToUtf8(text).GetString();
}

// The index of a skin as its source lists it: names of the dialogs/menus/popups and of the images.
struct SkinIndex {
    std::vector<CString> xml;
    std::set<CString> images;
};

SkinIndex ReadIndex(const char* sourceFolder) {
    SkinIndex index;
    DuiXmlDocument document;
    const fs::path path = fs::path(QX_SOURCE_DIR) / sourceFolder / "xml" / "Resource.xml";
    EXPECT_TRUE(document.LoadFile(platform::FromUtf8(path.string()).GetString())) << path;
    for (DuiXmlNode res = document.Child(L"root").child(L"res"); res; res = res.next_sibling(L"res")) {
        if (res.attr(L"type") == L"xml")
            index.xml.push_back(res.attr(L"name"));
        else if (res.attr(L"type") == L"img")
            index.images.insert(res.attr(L"name"));
    }
    return index;
}

// Every text of the program's sources that compares a control's name: a button named there has a handler.
const std::string& ProgramSources() {
    static const std::string text = [] {
        std::string all;
        for (const char* folder : {"screens", "dui", "modules", "program"})
            for (const auto& entry : fs::recursive_directory_iterator(fs::path(QX_SOURCE_DIR) / folder))
                if (entry.path().extension() == ".cpp" || entry.path().extension() == ".h") {
                    std::ifstream in(entry.path());
                    all.append(std::istreambuf_iterator<char>(in), {});
                }
        return all;
    }();
    return text;
}

template <class Visit>
void Walk(DuiXmlNode node, Visit&& visit) {
    for (DuiXmlNode child = node.first_child(); child; child = child.next_sibling()) {
        if (child.name().IsEmpty())
            continue;
        visit(child);
        Walk(child, visit);
    }
}


// ---- Contrast -------------------------------------------------------------------------------------------------

struct Rgb {
    double r, g, b;
};

std::optional<Rgb> ParseRgb(const CString& text) {
    if (text.GetLength() != 6)
        return std::nullopt;
    const unsigned long v = std::wcstoul(text.GetString(), nullptr, 16);
    return Rgb{double((v >> 16) & 0xFF), double((v >> 8) & 0xFF), double(v & 0xFF)};
}

double Luminance(const Rgb& c) {
    auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

double Contrast(const Rgb& a, const Rgb& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The mean colour of each of a strip image's states, laid over the colour behind it.
std::vector<Rgb> StateColours(DuiSystem& system, const CString& image, int states, const Rgb& behind) {
    Gdiplus::Image* loaded = nullptr;
    std::vector<Rgb> colours;
    if (!system.LoadImageFile(system.GetSkin(image), FALSE, loaded) || !loaded)
        return colours;
    std::unique_ptr<Gdiplus::Image> owned(loaded);
    auto* bitmap = dynamic_cast<Gdiplus::Bitmap*>(loaded);
    if (!bitmap)
        return colours;
    const int width = static_cast<int>(bitmap->GetWidth()) / states, height = static_cast<int>(bitmap->GetHeight());
    for (int state = 0; state < states; ++state) {
        Rgb sum{0, 0, 0};
        for (int y = 0; y < height; ++y)
            for (int x = state * width; x < (state + 1) * width; ++x) {
                Gdiplus::Color pixel;
                bitmap->GetPixel(x, y, &pixel);
                const double a = pixel.GetA() / 255.0;
                sum.r += pixel.GetR() * a + behind.r * (1 - a);
                sum.g += pixel.GetG() * a + behind.g * (1 - a);
                sum.b += pixel.GetB() * a + behind.b * (1 - a);
            }
        const double n = double(width) * height;
        colours.push_back({sum.r / n, sum.g / n, sum.b / n});
    }
    return colours;
}

// Walks a dialog, menu or popup with the colour each element is drawn on: the dialog's or a panel's "crbk",
// or a rectangle that covers its parent, for the siblings after it.
template <class Visit>
void WalkOnBackground(DuiXmlNode node, Rgb background, Visit&& visit) {
    for (DuiXmlNode child = node.first_child(); child; child = child.next_sibling()) {
        if (child.name().IsEmpty())
            continue;
        Rgb own = background;
        if (auto colour = ParseRgb(child.attr(L"crbk")))
            own = *colour;
        visit(child, background);
        WalkOnBackground(child, own, visit);
        if (child.name() == L"rect" && child.attr(L"pos") == L"0,0,-0,-0")
            if (auto colour = ParseRgb(child.attr(L"color")))
                background = *colour;
    }
}

class SkinArchivesTest : public ::testing::Test {
protected:
    void SetUp() override { DuiSystem::SetPlatformPath(ProgramFolder()); }
    void TearDown() override { DuiSystem::SetPlatformPath(L""); }
};

TEST_F(SkinArchivesTest, EveryIndexedFileLoadsAndNamesOnlyWhatTheArchiveHolds) {
    // Names the framework itself gives these ids and names: they need no action of their own.
    const std::set<CString> frameworkButtons = {L"button.close", L"button.min",    L"button.max", L"button.ok",
                                                L"button.cancel", L"button.yes", L"button.no",  L"button.skin"};
    for (const SkinCase& skin : kSkins) {
        SCOPED_TRACE(Narrow(skin.archive));
        SystemScope system(skin.archive, 1028);
        ASSERT_TRUE(system->HasSkinArchive());
        const SkinIndex index = ReadIndex(skin.sourceFolder);
        const std::set<CString> xmlNames(index.xml.begin(), index.xml.end());
        for (const CString& image : index.images) {
            Gdiplus::Image* loaded = nullptr;
            EXPECT_TRUE(system->LoadImageFile(system->GetSkin(image), FALSE, loaded)) << Narrow(image);
            delete loaded;
        }
        for (const CString& name : index.xml) {
            SCOPED_TRACE(Narrow(name));
            DuiXmlDocument document;
            ASSERT_TRUE(system->LoadXmlFile(document, name));
            Walk(document.Root(), [&](DuiXmlNode element) {
                const CString what = element.name() + L" " + element.attr(L"name");
                for (DuiXmlNode a = element.first_attribute(); a; a = a.next_attribute()) {
                    CString value = a.value();
                    if (a.name() == L"skin" || value.Find(L"skin:") == 0) {
                        if (value.Find(L"skin:") == 0)
                            value = value.Mid(5);
                        EXPECT_TRUE(index.images.count(value)) << Narrow(what) << " names image " << Narrow(value);
                    }
                }
                const CString action = element.attr(L"action");
                for (const wchar_t* prefix : {L"menu:", L"dlg:", L"win:", L"popup:"})
                    if (action.Find(prefix) == 0) {
                        const CString target = action.Mid(static_cast<int>(std::wcslen(prefix)));
                        EXPECT_TRUE(xmlNames.count(target)) << Narrow(what) << " opens " << Narrow(action);
                    }
                const CString type = element.name();
                if (type != L"button" && type != L"imgbtn" && type != L"textbtn" && type != L"menuitem")
                    return;
                const CString name = element.attr(L"name");
                const int id = _wtoi(element.attr(L"id").GetString());
                // A handler that takes a family of names ("toolbar.split." + digits) compares their prefix.
                const int dot = name.ReverseFind(L'.');
                const std::string prefix = dot > 0 ? Narrow(name.Left(dot + 1)) : std::string();
                const bool named = !name.IsEmpty() && ProgramSources().find("\"" + Narrow(name) + "\"") != std::string::npos;
                const bool family = !prefix.empty() && ProgramSources().find("\"" + prefix + "\"") != std::string::npos;
                const bool handled = !action.IsEmpty() || frameworkButtons.count(name) || (id >= 900 && id <= 913) ||
                                     named || family;
                EXPECT_TRUE(handled) << Narrow(what) << " has no action, handler entry or message";
            });
        }
    }
}

TEST_F(SkinArchivesTest, EveryTextReadsAgainstWhatItIsDrawnOnInEveryState) {
    // The framework's own text colours where the skin gives none.
    struct Default {
        const wchar_t* element;
        const wchar_t* attribute;
        const wchar_t* colour;
    };
    const Default defaults[] = {{L"text", L"crtext", L"000000"},    {L"button", L"crtext", L"000000"},
                                {L"textbtn", L"crtext", L"2786E6"}, {L"textbtn", L"crhover", L"5DA9F2"},
                                {L"textbtn", L"crpush", L"1570EB"}, {L"textbtn", L"crdisable", L"808080"},
                                {L"edit", L"crtext", L"000000"},    {L"combobox", L"crtext", L"000000"}};
    constexpr double kLeast = 4.5;
    for (const SkinCase& skin : kSkins) {
        SCOPED_TRACE(Narrow(skin.archive));
        SystemScope system(skin.archive, 1028);
        for (const CString& name : ReadIndex(skin.sourceFolder).xml) {
            DuiXmlDocument document;
            ASSERT_TRUE(system->LoadXmlFile(document, name)) << Narrow(name);
            DuiXmlNode top = document.Root().first_child();
            while (top && top.name().IsEmpty())
                top = top.next_sibling();
            // A window without a colour of its own is drawn on the framework's black.
            Rgb background = ParseRgb(top.attr(L"crbk")).value_or(Rgb{0, 0, 0});
            auto check = [&](DuiXmlNode element, Rgb behind) {
                const CString type = element.name();
                if (auto own = ParseRgb(element.attr(L"crback")))
                    behind = *own;
                std::vector<Rgb> grounds{behind};
                if (type == L"button" && !element.attr(L"skin").IsEmpty())
                    grounds = StateColours(*system.get(), element.attr(L"skin"), 4, behind);
                for (const Default& d : defaults) {
                    if (type != d.element)
                        continue;
                    CString given = element.attr(d.attribute);
                    const Rgb text = *ParseRgb(given.IsEmpty() ? CString(d.colour) : given);
                    for (std::size_t state = 0; state < grounds.size(); ++state)
                        EXPECT_GE(Contrast(text, grounds[state]), kLeast)
                            << Narrow(name) << ": " << Narrow(type) << " " << Narrow(element.attr(L"name")) << " "
                            << Narrow(d.attribute) << " state " << state;
                }
            };
            check(top, background);
            WalkOnBackground(top, background, check);
        }
    }
}

}  // namespace
