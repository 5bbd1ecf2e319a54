// Both skin archives as the build zips them: every dialog, menu and popup they index loads, names only what
// the archive holds, gives every button something to do, and draws text a person can read; the keyboard leaves
// and closes every dialog that holds a multi-line edit.

#include "dui/controls/DuiEdit.h"
#include "dui/controls/TavrinEdit4Dui.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiSystem.h"
#include "dui/core/DuiXmlDocument.h"
#include "platform/base/Crt.h"
#include "platform/gdi/Gdiplus.h"

#include "tests/dui/DuiTestSupport.h"
#include "tests/screens/KeyScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

namespace skin_archives_test {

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
    // An image the loader keeps in another form is read back from a copy drawn into a bitmap.
    std::unique_ptr<Gdiplus::Bitmap> drawn;
    if (!bitmap) {
        drawn = std::make_unique<Gdiplus::Bitmap>(static_cast<INT>(loaded->GetWidth()),
                                                  static_cast<INT>(loaded->GetHeight()), Gdiplus::PixelFormat32bppARGB);
        Gdiplus::Graphics graphics(drawn.get());
        graphics.DrawImage(loaded, 0, 0, static_cast<INT>(loaded->GetWidth()), static_cast<INT>(loaded->GetHeight()));
        bitmap = drawn.get();
    }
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

// What a window without a colour of its own is drawn on: the user's skin choice, so every colour and every
// picture (its mean colour) the skin picker offers. A skin without a picker: the framework's black.
std::vector<Rgb> SkinChoices(DuiSystem& system) {
    std::vector<Rgb> choices;
    DuiXmlDocument picker;
    if (!system.LoadXmlFile(picker, L"dlg_skin"))
        return {Rgb{0, 0, 0}};
    Walk(picker.Root(), [&](DuiXmlNode element) {
        if (element.name() != L"item")
            return;
        if (auto colour = ParseRgb(element.attr(L"color")))
            choices.push_back(*colour);
        if (CString image = element.attr(L"image"); !image.IsEmpty()) {
            if (image.Find(L"skin:") == 0)
                image = image.Mid(5);
            const std::vector<Rgb> mean = StateColours(system, image, 1, Rgb{0, 0, 0});
            EXPECT_EQ(mean.size(), 1u) << Narrow(image) << " " << Narrow(system.GetSkin(image));
            choices.insert(choices.end(), mean.begin(), mean.end());
        }
    });
    return choices;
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

// Colours the framework draws with where a menu or grid gives none.
constexpr const wchar_t* kMenuText = L"383838";
constexpr const wchar_t* kMenuBack = L"FFFFFF";
constexpr const wchar_t* kMenuHover = L"479CEB";
constexpr const wchar_t* kMenuHoverText = L"FFFFFF";

Rgb ColourOr(DuiXmlNode element, const wchar_t* attribute, const wchar_t* fallback) {
    return ParseRgb(element.attr(attribute)).value_or(*ParseRgb(fallback));
}

// What a grid's rows are drawn over: the grid copies what lies under it, so its own "crbk" is never drawn. Its
// pane's filling rect, drawn before it, is that ground; without one the rows show the user's skin choice, which
// no colour of the skin can be checked against.
std::optional<Rgb> GroundUnder(DuiXmlNode grid) {
    std::optional<Rgb> ground;
    for (DuiXmlNode sibling = grid.parent().first_child(); sibling && !(sibling == grid);
         sibling = sibling.next_sibling())
        if (sibling.name() == L"rect" && sibling.attr(L"pos") == L"0,0,-0,-0")
            ground = ParseRgb(sibling.attr(L"color"));
    return ground;
}

// Menu items in their normal and highlighted rows, and every text of a grid on the row it is drawn on: the
// header, the rows, the hover and current rows, and each cell's own colour.
void CheckMenuAndGrids(const CString& name, DuiXmlNode top) {
    constexpr double kLeast = 4.5;
    auto expect = [&](const Rgb& text, const Rgb& ground, const CString& what) {
        EXPECT_GE(Contrast(text, ground), kLeast) << Narrow(name) << ": " << Narrow(what);
    };
    if (top.name() == L"menu") {
        const Rgb back = ColourOr(top, L"crback", kMenuBack);
        expect(ColourOr(top, L"crtext", kMenuText), back, L"menu text");
        expect(*ParseRgb(kMenuHoverText), ColourOr(top, L"crrowhover", kMenuHover), L"menu highlighted text");
    }
    Walk(top, [&](DuiXmlNode grid) {
        if (grid.name() != L"gridctrl")
            return;
        const std::optional<Rgb> ground = GroundUnder(grid);
        ASSERT_TRUE(ground.has_value()) << Narrow(name) << ": a grid drawn over the skin choice, no rect of its own";
        const Rgb back = *ground;
        const Rgb text = ColourOr(grid, L"crtext", L"000000");
        const Rgb header = ParseRgb(grid.attr(L"crheader-bk")).value_or(back);
        expect(ColourOr(grid, L"crheader", L"000000"), header, L"grid header");
        expect(text, back, L"grid text");
        expect(ColourOr(grid, L"crtitle", L"000000"), back, L"grid title");
        // A hover or current row without a text colour of its own keeps each cell's colour (the rise and fall).
        struct RowKind {
            const wchar_t* ground;
            const wchar_t* text;
            const wchar_t* what;
        };
        std::vector<std::pair<Rgb, std::optional<Rgb>>> rows{{back, std::nullopt}};
        for (const RowKind& kind : {RowKind{L"crrowhover", L"crhover", L"grid hover row"},
                                    RowKind{L"crrowcurrent", L"crpush", L"grid current row"}}) {
            const std::optional<Rgb> row = ParseRgb(grid.attr(kind.ground));
            if (!row)
                continue;
            const std::optional<Rgb> own = ParseRgb(grid.attr(kind.text));
            expect(own.value_or(text), *row, kind.what);
            rows.emplace_back(*row, own);
        }
        Walk(grid, [&](DuiXmlNode item) {
            const std::optional<Rgb> own = ParseRgb(item.attr(L"crtext"));
            if (item.name() != L"item" || !own)
                return;
            for (const auto& [row, rowText] : rows)
                if (!rowText)
                    expect(*own, row, L"grid cell " + item.attr(L"title"));
        });
    });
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

// The element budget of one load is set from the shipped skins: each of their files and dialogs loads whole,
// the largest with twenty times its elements to spare.
TEST_F(SkinArchivesTest, EveryShippedLoadFitsItsElementBudgetManyTimesOver) {
    std::size_t largest = 0;
    std::string largestName;
    for (const SkinCase& skin : kSkins) {
        SCOPED_TRACE(Narrow(skin.archive));
        SystemScope system(skin.archive, 1028);
        ASSERT_TRUE(system->HasSkinArchive());
        for (const CString& name : ReadIndex(skin.sourceFolder).xml) {
            SCOPED_TRACE(Narrow(name));
            DuiXmlDocument document;
            ASSERT_TRUE(system->LoadXmlFile(document, name));
            std::size_t elements = DuiXmlDocument::ElementsThisLoad();
            if (document.Child(L"dlg")) {
                CDlgBase* dialog = system->CreateDuiDialog(name, nullptr, L"", FALSE);
                ASSERT_NE(dialog, nullptr);
                elements = std::max(elements, DuiXmlDocument::ElementsThisLoad());
            }
            if (elements > largest) {
                largest = elements;
                largestName = Narrow(name);
            }
        }
        system->DestroyDialogsAndHandlers();
    }
    std::printf("largest shipped load: %s, %zu elements\n", largestName.c_str(), largest);
    EXPECT_GT(largest, 0u);
    EXPECT_LE(largest * 20, DuiXmlDocument::MaxSkinElementsPerLoad);
}

// A multi-line edit keeps Enter for its new lines and none of the keys that walk and close a dialog: Tab and
// Shift+Tab leave it without typing a tab, and Escape, Alt+F4 and the window manager's close end the dialog from
// inside it. Each key goes in through the window layer, in the dialog's own modal loop.
TEST_F(SkinArchivesTest, EveryDialogWithAMultiLineEditIsLeftAndClosedByTheKeyboardFromInsideIt) {
    enum class Close { Escape, AltF4, WindowManager };
    using keyscript::KeyScript;
    int tried = 0;
    for (const SkinCase& skin : kSkins) {
        SCOPED_TRACE(Narrow(skin.archive));
        SystemScope system(skin.archive, 1028);
        for (const CString& name : ReadIndex(skin.sourceFolder).xml) {
            std::vector<CString> multiLine;
            {
                // Let go before the dialog loads the same file: a file being loaded is not loaded again.
                DuiXmlDocument document;
                ASSERT_TRUE(system->LoadXmlFile(document, name)) << Narrow(name);
                if (document.Child(L"dlg"))
                    Walk(document.Root(), [&](DuiXmlNode element) {
                        if (element.name() == L"edit" && _wtoi(element.attr(L"multiline").GetString()) != 0)
                            multiLine.push_back(element.attr(L"name"));
                    });
            }
            for (const CString& editName : multiLine)
                for (Close close : {Close::Escape, Close::AltF4, Close::WindowManager}) {
                    SCOPED_TRACE(testing::Message()
                                 << Narrow(name) << " " << Narrow(editName) << " close " << static_cast<int>(close));
                    ++tried;
                    CDlgBase* dialog = system->CreateDuiDialog(name, nullptr, L"", TRUE);
                    ASSERT_NE(dialog, nullptr);
                    // The controls come with the window.
                    CDuiEdit* edit = nullptr;
                    const auto typing = [&] {
                        return edit && edit->GetEditWnd() && ::GetFocus() == edit->GetEditWnd()->GetSafeHwnd();
                    };
                    const auto backIn = [&] {
                        EXPECT_EQ(edit->title, L"a\r\nb") << "Enter types a new line, Tab and Shift+Tab nothing";
                        dialog->SetFocusControl(edit);
                    };
                    KeyScript script([&] { return dialog; });
                    script
                        .Then([&] { return dialog->GetSafeHwnd() && ::IsWindowVisible(dialog->GetSafeHwnd()); },
                              [&] {
                                  edit = dynamic_cast<CDuiEdit*>(dialog->GetControl(editName));
                                  dialog->SetFocusControl(edit);
                              })
                        .Then(typing,
                              [] {
                                  KeyScript::Type(L"a");
                                  KeyScript::Press(VK_RETURN);
                                  KeyScript::Type(L"b");
                                  KeyScript::Press(VK_TAB);
                              })
                        .Then([&] { return !typing(); }, backIn)
                        .Then(typing,
                              [] {
                                  platform::headless::KeyDown(VK_SHIFT);
                                  KeyScript::Press(VK_TAB);
                                  platform::headless::KeyUp(VK_SHIFT);
                              })
                        .Then([&] { return !typing(); }, backIn)
                        .Then(typing, [&] {
                            if (close == Close::Escape) {
                                KeyScript::Press(VK_ESCAPE);
                            } else if (close == Close::AltF4) {
                                platform::headless::KeyDown(VK_MENU);
                                KeyScript::Press(VK_F4);
                                platform::headless::KeyUp(VK_MENU);
                            } else {
                                // What the X11 backend posts for the window manager's WM_DELETE_WINDOW.
                                ::PostMessageW(dialog->GetSafeHwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
                            }
                        });
                    script.Start();
                    const INT_PTR result = dialog->DoModal();
                    script.Stop();
                    EXPECT_NE(edit, nullptr);
                    EXPECT_TRUE(script.Done());
                    EXPECT_EQ(result, IDCANCEL);
                    system->RemoveDuiDialog(dialog);
                }
        }
    }
    EXPECT_GT(tried, 0) << "the crash feedback dialog's description is one";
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
            // A window without a colour of its own follows the user's skin choice: its texts must read on each.
            std::vector<Rgb> backgrounds;
            if (auto own = ParseRgb(top.attr(L"crbk")))
                backgrounds.push_back(*own);
            else if (top.name() == L"dlg")
                backgrounds = SkinChoices(*system.get());
            else
                backgrounds.push_back(Rgb{0, 0, 0});
            auto check = [&](DuiXmlNode element, Rgb behind) {
                const CString type = element.name();
                // The search box's own buttons show a picture and never a text.
                if (element.parent().name() == L"search_box" && element.attr(L"title").IsEmpty())
                    return;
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
            for (const Rgb& background : backgrounds) {
                check(top, background);
                WalkOnBackground(top, background, check);
            }
            CheckMenuAndGrids(name, top);
        }
    }
}

}  // namespace

} // namespace skin_archives_test
