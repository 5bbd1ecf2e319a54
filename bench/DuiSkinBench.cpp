// The skin framework's two start-up costs: opening a skin archive of the main skin's size and building its
// index, and creating a dialog of 200 controls from XML.

#include "dui/core/ControlFactory.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiSystem.h"
#include "platform/base/CodePage.h"
#include "platform/win/HeadlessBackend.h"

#include <benchmark/benchmark.h>
#include <minizip/zip.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Adds one compressed member and returns true only if opening, writing and closing all succeed;
// the chain stops at the first step that fails. A member must be closed before the next one is
// opened, which is why all three steps are kept together here.
bool AddMember(zipFile zip, const std::string& name, const std::string& bytes) {
    zip_fileinfo info{};
    return zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                               Z_DEFAULT_COMPRESSION) == ZIP_OK &&
           zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK &&
           zipCloseFileInZip(zip) == ZIP_OK;
}

// The index only goes into the dialog's name; the number of controls sets the size of the work.
// Titles and tips use [APP_NAME] and the font uses font.default, both of which the skin's index
// defines, so creating a dialog also has names to look up.
std::string DialogXml(int index, int controls) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<dlg name=\"dlg_" + std::to_string(index) +
                      "\" title=\"[APP_NAME]\" width=\"800\" height=\"600\">\n<body>\n";
    for (int i = 0; i < controls; ++i) {
        // Control 27 is in column 7 of row 2 and gets pos 560,56.
        int x = (i % 10) * 80;
        int y = (i / 10) * 28;
        // The four kinds take turns, so 200 controls are 50 of each; with 50 controls there are 13
        // texts, 13 buttons, 12 images and 12 edits.
        const char* tag = i % 4 == 0 ? "text" : i % 4 == 1 ? "button" : i % 4 == 2 ? "img" : "edit";
        xml += "<" + std::string(tag) + " name=\"c" + std::to_string(i) + "\" pos=\"" + std::to_string(x) + "," +
               std::to_string(y) + "\" width=\"76\" height=\"24\" title=\"項目 " + std::to_string(i) +
               "\" font=\"font.default\" tip=\"[APP_NAME]\" duimsg=\"mousemove|keydown\" />\n";
    }
    return xml + "</body>\n</dlg>\n";
}

// A skin of the main skin's size: 100 dialog files and 300 images, each named in the index.
struct MainSizedSkin {
    fs::path folder;
    MainSizedSkin() {
        folder = fs::temp_directory_path() / ("qx-skin-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder / "SYS/SET");
        // Creates the archive at the place the benchmarks name as .\SYS\SET\QX.ui below the
        // platform path, so the two must be changed together.
        zipFile zip = zipOpen((folder / "SYS/SET/QX.ui").string().c_str(), APPEND_STATUS_CREATE);
        std::string index = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n"
                            "<res type=\"str\" name=\"APP_NAME\" value=\"QX\"/>\n"
                            "<res type=\"font\" name=\"font.default\" font=\"general\" size=\"14\"/>\n";
        std::string image(3000, '\0');
        // Filler that only gives the member its size, with a pattern repeating every 251 bytes: 0,
        // 138, 25 and so on. It is not a real picture, which is enough for building an index by
        // name.
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<char>(i * 7919 % 251);
        for (int i = 0; i < 100; ++i) {
            std::string name = "xml/Dlg_" + std::to_string(i) + ".xml";
            AddMember(zip, name, DialogXml(i, 50));
            index += "<res type=\"xml\" name=\"dlg_" + std::to_string(i) + "\" file=\"" + name + "\"/>\n";
        }
        for (int i = 0; i < 300; ++i) {
            std::string name = "Skins/Image_" + std::to_string(i) + ".png";
            AddMember(zip, name, image);
            index += "<res type=\"img\" name=\"IDB_" + std::to_string(i) + "\" file=\"" + name + "\"/>\n";
        }
        // Written after the loops because the index has a line for each member and is complete
        // only now.
        AddMember(zip, "xml/Resource.xml", index + "</root>\n");
        // This dialog has no line in the index; the second benchmark asks for it by its path
        // inside the archive.
        AddMember(zip, "xml/Dlg_Big.xml", DialogXml(1000, 200));
        // Closing writes the archive's central directory, without which the file cannot be opened
        // as a zip.
        zipClose(zip, nullptr);
    }
    ~MainSizedSkin() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

void OpenSkinAndBuildIndex(benchmark::State& state) {
    MainSizedSkin skin;
    DuiSystem::SetPlatformPath(platform::FromUtf8(skin.folder.string()) + L"/");
    auto* system = new DuiSystem(nullptr, nullptr, 1028, L".\\SYS\\SET\\QX.ui", 1116, 102, L"");
    // The same system loads its resources again in each iteration, so its construction is not part
    // of the figure.
    for (auto _ : state) {
        bool loaded = system->LoadResource();
        benchmark::DoNotOptimize(loaded);
    }
    // Looks up the last dialog and the last image put into the index; if the reading had stopped
    // early, at least the image would be missing.
    if (system->GetXmlFile(L"dlg_99").IsEmpty() || system->GetSkin(L"IDB_299").IsEmpty())
        state.SkipWithError("index incomplete");
    DuiSystem::Release();
    DuiSystem::SetPlatformPath(L"");
}
BENCHMARK(OpenSkinAndBuildIndex)->Unit(benchmark::kMillisecond);

void CreateDialogOf200Controls(benchmark::State& state) {
    MainSizedSkin skin;
    DuiSystem::SetPlatformPath(platform::FromUtf8(skin.folder.string()) + L"/");
    auto* system = new DuiSystem(nullptr, nullptr, 1028, L".\\SYS\\SET\\QX.ui", 1116, 102, L"");
    std::size_t controls = 0;
    for (auto _ : state) {
        CDlgBase* dialog = system->CreateDuiDialog(L"xml\\Dlg_Big.xml", nullptr, L"", FALSE);
        // The count is taken before the dialog is removed and keeps the value of the last
        // iteration, which the check after the loop uses.
        controls = dialog ? dialog->controls.size() : 0;
        // The removal is timed along with the creation, as the clock is not paused here.
        system->RemoveDuiDialog(dialog);
    }
    // Handles whatever messages the dialogs left behind while the system still exists.
    platform::headless::PumpMessages();
    if (controls != 200)
        state.SkipWithError("dialog incomplete");
    DuiSystem::Release();
    DuiSystem::SetPlatformPath(L"");
}
BENCHMARK(CreateDialogOf200Controls)->Unit(benchmark::kMillisecond);

} // namespace
