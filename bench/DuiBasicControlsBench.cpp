// One framework tick of a dialog of 100 fading image buttons and 20 texts with colour runs: every button
// advances its hover fade, then the dialog is drawn into a window-sized bitmap (the present's source).
// The animated images of the same figure belong to their own bench.

#include "dui/controls/DuiButton.h"
#include "dui/core/DlgBase.h"
#include "dui/core/DuiSystem.h"
#include "platform/base/CodePage.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/HeadlessBackend.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string DialogXml() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<dlg name=\"bench\" width=\"800\" height=\"600\">\n<body>\n";
    // Button 57 is in column 7 of row 5 and gets pos 560,150. The last row ends at 270 + 26 = 296,
    // clear of the texts that start at 320.
    for (int i = 0; i < 100; ++i)
        xml += "<imgbtn name=\"b" + std::to_string(i) + "\" pos=\"" + std::to_string((i % 10) * 80) + "," +
               std::to_string((i / 10) * 30) + "\" width=\"76\" height=\"26\" image=\"btn.bmp\" title=\"Button " +
               std::to_string(i) + "\"/>\n";
    // Text 13 is in column 1 of row 3 and gets pos 200,470. The last row ends at 520 + 46 = 566,
    // so all of them fit in the 600 pixels drawn on each tick.
    for (int i = 0; i < 20; ++i)
        xml += "<text name=\"t" + std::to_string(i) + "\" pos=\"" + std::to_string((i % 4) * 200) + "," +
               std::to_string(320 + (i / 4) * 50) + "\" width=\"196\" height=\"46\" title=\"&lt;#FF0000&gt;Up " +
               std::to_string(i) + "&lt;#00A000&gt; down &lt;#0000FF&gt;flat\"/>\n";
    return xml + "</body>\n</dlg>\n";
}

// A 4-cell 304 x 26 bitmap of flat grey states.
std::string ButtonBmp() {
    // Four cells of 76 pixels, the width and height of a button in the dialog. A row is 304 * 3 =
    // 912 bytes, a multiple of four, so the BMP needs no row padding.
    const int width = 304, height = 26;
    std::string pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The whole-number division picks the cell: x = 200 gives 200 / 76 = 2 and the shade
            // 0x80 + 0x40 = 0xC0. The four cells are 0x80, 0xA0, 0xC0 and 0xE0, so a change of
            // state changes the pixels.
            char shade = static_cast<char>(0x80 + (x / 76) * 0x20);
            pixels += std::string{shade, shade, shade};
        }
    // Gives the lowest byte first, as BMP fields need, in the two or four bytes asked for: le(24,
    // 2) is 24, 0.
    auto le = [](std::uint32_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return out;
    };
    // The order and width of the fields make up the format: 14 bytes of file header, then 40 of
    // info header, hence the pixel offset of 54. The pixels take 912 * 26 = 23712 bytes and the
    // file 23766.
    std::string header = "BM" + le(54 + static_cast<std::uint32_t>(pixels.size()), 4) + le(0, 4) + le(54, 4) +
                         le(40, 4) + le(width, 4) + le(height, 4) + le(1, 2) + le(24, 2) + le(0, 4) +
                         le(static_cast<std::uint32_t>(pixels.size()), 4) + le(2835, 4) + le(2835, 4) + le(0, 4) +
                         le(0, 4);
    return header + pixels;
}

void TickAndDraw(benchmark::State& state) {
    fs::path folder = fs::temp_directory_path() / ("qx-controls-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder / "xml");
    std::ofstream(folder / "btn.bmp", std::ios::binary) << ButtonBmp();
    std::ofstream(folder / "xml/resource.xml")
        << "<?xml version=\"1.0\"?>\n<root><res type=\"xml\" name=\"dlg_bench\" file=\"bench.xml\"/></root>\n";
    std::ofstream(folder / "xml/bench.xml") << DialogXml();
    // The skin's files are all written by now, and the path is set before the system that works
    // from it is made.
    DuiSystem::SetPlatformPath(platform::FromUtf8(folder.string()) + L"/");
    auto* system = new DuiSystem(nullptr, nullptr, 0, L"", 1116, 102, L"");
    CDlgBase* dialog = system->CreateDuiDialog(L"dlg_bench", nullptr, L"", FALSE);
    platform::headless::PumpMessages();

    // The casts are not checked, so the timed loop relies on every name from b0 to b99 being a
    // CDuiButton.
    std::vector<CDuiButton*> buttons;
    for (int i = 0; i < 100; ++i)
        buttons.push_back(dynamic_cast<CDuiButton*>(dialog->GetControl(CString(L"b") + std::to_wstring(i).c_str())));
    HDC screen = GetDC(nullptr);
    HDC canvas = CreateCompatibleDC(screen);
    // Made from the screen's DC, not from canvas: a new memory DC holds a monochrome bitmap, and a
    // bitmap compatible with it would be monochrome too.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 800, 600);
    HGDIOBJ old = SelectObject(canvas, bitmap);
    // One draw before the loop, so that work done only on a first draw stays out of the figure.
    dialog->DrawControl(canvas, CRect(0, 0, 800, 600));

    for (auto _ : state) {
        for (CDuiButton* button : buttons) {
            // A fade still running is left to go on; only a button whose fade has ended is turned
            // to the other state and started again. The buttons are therefore never idle when the
            // tick comes.
            if (!button->fadeRunning) {
                // Hover in and out in turn, so that every tick has a fade frame to draw.
                button->state = button->state == CDuiButton::Hover ? CDuiButton::Normal : CDuiButton::Hover;
                button->fadeRunning = 1;
            }
        }
        dialog->WakeTimer(); // the tick runs only while something fades
        dialog->OnTimer(dialog->tickTimerId);
        // Draws the full 800 x 600 on each tick, whatever part of it the fades changed.
        dialog->DrawControl(canvas, CRect(0, 0, 800, 600));
        benchmark::DoNotOptimize(canvas);
    }

    // The old bitmap is selected back first, because a bitmap should not be deleted while it is
    // selected into a DC.
    SelectObject(canvas, old);
    DeleteObject(bitmap);
    DeleteDC(canvas);
    ReleaseDC(nullptr, screen);
    // The dialog goes before the system it belongs to, and the folder is removed once nothing uses
    // the skin. The error_code keeps a failed removal from throwing.
    system->DestroyDialogsAndHandlers();
    DuiSystem::Release();
    DuiSystem::SetPlatformPath(L"");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
BENCHMARK(TickAndDraw)->Unit(benchmark::kMillisecond);

} // namespace
