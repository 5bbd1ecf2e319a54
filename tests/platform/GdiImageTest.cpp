#include "platform/gdi/Gdiplus.h"
#include "platform/gdi/Icon.h"
#include "platform/gdi/Resource.h"
#include "tests/platform/GdiTestCanvas.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace Gdiplus;

namespace gdi_image_test {

namespace {

std::wstring Fixture(const char* name) {
    std::string p = std::string(QX_TEST_SOURCE_DIR) + "/fixtures/images/" + name;
    return std::wstring(p.begin(), p.end());
}

std::vector<char> ReadFixture(const char* name) {
    std::ifstream in(std::string(QX_TEST_SOURCE_DIR) + "/fixtures/images/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

ARGB PixelOf(Bitmap& b, int x, int y) {
    Color c;
    EXPECT_EQ(b.GetPixel(x, y, &c), Ok);
    return c.GetValue();
}

// A GIF with a two-colour global table and `frames` frames of the given size at the origin, each holding
// the smallest image data there is (one pixel of colour 0).
std::string MakeGif(unsigned screenWidth, unsigned screenHeight, unsigned frameWidth, unsigned frameHeight,
                    int frames) {
    std::string gif = "GIF89a";
    auto word = [&](unsigned v) {
        gif += static_cast<char>(v & 0xFF);
        gif += static_cast<char>(v >> 8);
    };
    word(screenWidth);
    word(screenHeight);
    gif += std::string("\x80\0\0", 3);
    gif += std::string("\0\0\0\xFF\xFF\xFF", 6);
    for (int i = 0; i < frames; ++i) {
        gif += ',';
        word(0);
        word(0);
        word(frameWidth);
        word(frameHeight);
        gif += std::string("\0\x02\x02\x44\x01\0", 6);
    }
    gif += ';';
    return gif;
}

Status DecodeStatus(const std::string& bytes) {
    std::unique_ptr<Image> image(Image::FromMemory(bytes.data(), bytes.size()));
    return image->GetLastStatus();
}

// GIFs whose declared sizes or frame count would cost the decoder gigabytes.
std::vector<std::pair<const char*, std::string>> OversizedGifs() {
    return {
        {"huge screen and frame", MakeGif(65535, 65535, 65535, 65535, 1)},
        {"frame far outside a small screen", MakeGif(1, 1, 60000, 60000, 1)},
        {"70 frames on a 1024x1024 screen", MakeGif(1024, 1024, 1, 1, 70)},
        {"more frames than an animation may have", MakeGif(1, 1, 1, 1, 1025)},
    };
}

void PutLe32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

std::string Patched(const char* fixture, size_t at, uint32_t value) {
    const std::vector<char> bytes = ReadFixture(fixture);
    std::string patched(bytes.begin(), bytes.end());
    PutLe32(patched, at, value);
    return patched;
}

// BMP and ICO files whose header sizes or offsets reach past their bytes; the first once asked the BMP
// decoder for 2.3 GB from 90 bytes.
std::vector<std::pair<const char*, std::string>> HeadersPastTheFile() {
    return {
        {"BMP info header of 2.3 GB", Patched("image.bmp", 14, 0x89888786)},
        {"BMP info header one byte past the end", Patched("image.bmp", 14, 90 - 14 + 1)},
        {"BMP pixels past the end", Patched("image.bmp", 10, 0x7FFFFFFF)},
        {"ICO entry of 4 GB", Patched("image.ico", 6 + 8, 0xFFFFFFFF)},
        {"ICO entry past the end", Patched("image.ico", 6 + 12, 123)},
        {"ICO directory past the end", Patched("image.ico", 4, 0x0100)},
    };
}

void PutBe32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * (3 - i)));
}

std::string FixtureText(const char* name) {
    const std::vector<char> bytes = ReadFixture(name);
    return std::string(bytes.begin(), bytes.end());
}

// Small files whose headers declare pictures far beyond any skin image or background: a 40000 x 40000 PNG
// once cost its decoder 6.3 GB and 49 s before it was refused.
std::vector<std::pair<const char*, std::string>> OversizedDeclarations() {
    std::string png = FixtureText("image.png");
    PutBe32(png, 16, 40000);
    PutBe32(png, 20, 40000);
    std::string jpeg = FixtureText("image.jpg");
    const size_t sof = jpeg.find("\xFF\xC0");
    jpeg[sof + 5] = jpeg[sof + 6] = jpeg[sof + 7] = jpeg[sof + 8] = '\xEA'; // 60138 x 60138
    std::string bmp = FixtureText("image.bmp");
    PutLe32(bmp, 18, 40000);
    PutLe32(bmp, 22, 40000);
    std::string topDown = FixtureText("image.bmp");
    PutLe32(topDown, 18, 40000);
    PutLe32(topDown, 22, static_cast<uint32_t>(-40000));
    std::string ico = FixtureText("image.ico");
    const size_t dib = static_cast<unsigned char>(ico[18]) | static_cast<unsigned char>(ico[19]) << 8;
    PutLe32(ico, dib + 4, 40000);
    PutLe32(ico, dib + 8, 80000);
    return {
        {"PNG of 40000 x 40000", png},
        {"JPEG of 60138 x 60138", jpeg},
        {"BMP of 40000 x 40000", bmp},
        {"top-down BMP of 40000 x 40000", topDown},
        {"ICO image of 40000 x 40000", ico},
        {"GIF screen of 5000 x 5000", MakeGif(5000, 5000, 1, 1, 1)},
        {"GIF of 20 frames of 1024 x 1024", MakeGif(1024, 1024, 1, 1, 20)},
    };
}

} // namespace

TEST(GdiImage, DeclaredSizesAreBoundedBeforeDecoding) {
    for (const auto& [name, bytes] : OversizedDeclarations()) {
        EXPECT_LT(bytes.size(), 16u * 1024) << name;
        EXPECT_EQ(DecodeStatus(bytes), OutOfMemory) << name;
    }
    // A background the size of a 4K screen still decodes.
    EXPECT_EQ(DecodeStatus(MakeGif(3840, 2160, 1, 1, 1)), Ok);
    // A 1x1 BMP whose colour table counts 2^32 - 1 entries: the table cannot be in the file.
    std::string bmp("BM", 2);
    bmp += std::string(8, '\0') + std::string("\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x08\0", 20);
    bmp += std::string(16, '\0') + std::string("\xff\xff\xff\xff", 4) + std::string(12, '\0');
    EXPECT_EQ(DecodeStatus(bmp), InvalidParameter);
}

TEST(GdiImage, GifSizesAndFramesAreBoundedBeforeDecoding) {
    for (const auto& [name, gif] : OversizedGifs()) {
        EXPECT_LT(gif.size(), 16u * 1024) << name;
        EXPECT_EQ(DecodeStatus(gif), OutOfMemory) << name;
    }
    const std::string fine = MakeGif(4, 4, 1, 1, 3);
    std::unique_ptr<Image> image(Image::FromMemory(fine.data(), fine.size()));
    ASSERT_EQ(image->GetLastStatus(), Ok);
    EXPECT_EQ(image->GetWidth(), 4u);
    FrameDimensionId dim = FrameDimensionTime;
    EXPECT_EQ(image->GetFrameCount(&dim), 3u);
    // Cut inside the image data, or a block that is no GIF block: malformed, not half a picture.
    EXPECT_EQ(DecodeStatus(fine.substr(0, fine.size() - 4)), InvalidParameter);
    EXPECT_EQ(DecodeStatus(MakeGif(4, 4, 1, 1, 1).insert(19, "\x01")), InvalidParameter);
}

// A frame placed past the right edge of its screen: the decoder once wrote outside its canvas for it. The
// canvas grows to hold the frame.
TEST(GdiImage, AFrameBeyondTheScreenGrowsTheCanvas) {
    std::string gif = MakeGif(4, 3, 4, 3, 1);
    gif[20] = 43; // the frame's left edge
    std::unique_ptr<Image> image(Image::FromMemory(gif.data(), gif.size()));
    ASSERT_EQ(image->GetLastStatus(), Ok);
    EXPECT_EQ(image->GetWidth(), 47u);
    EXPECT_EQ(image->GetHeight(), 3u);
}

#if !defined(__SANITIZE_ADDRESS__)
namespace {

// Holds the address space to what the process has plus 256 MB, decodes each input and exits 0 when each
// was refused with the expected status.
[[noreturn]] void DecodeWithBoundedMemory(const std::vector<std::pair<const char*, std::string>>& inputs,
                                          Status expected) {
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (256u << 20);
    const rlimit bound{limit, limit};
    if (pages == 0 || setrlimit(RLIMIT_AS, &bound) != 0)
        std::_Exit(2);
    for (const auto& entry : inputs)
        if (DecodeStatus(entry.second) != expected)
            std::_Exit(1);
    std::_Exit(0);
}

} // namespace

// Refused before anything is allocated, so a process short of memory refuses them just the same.
TEST(GdiImageDeathTest, OversizedGifsAllocateNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(DecodeWithBoundedMemory(OversizedGifs(), OutOfMemory), ::testing::ExitedWithCode(0), "");
}

TEST(GdiImageDeathTest, OversizedDeclarationsAllocateNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(DecodeWithBoundedMemory(OversizedDeclarations(), OutOfMemory), ::testing::ExitedWithCode(0), "");
}

// A glib allocation that fails ends the process, so these must be refused before the decoder sees them.
TEST(GdiImageDeathTest, HeadersReachingPastTheFileAllocateNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(DecodeWithBoundedMemory(HeadersPastTheFile(), InvalidParameter), ::testing::ExitedWithCode(0), "");
}
#endif

TEST(GdiImage, EachFormatDecodesFromItsFixture) {
    // The fixtures hold a 4x3 picture: red top-left, green top-right, blue bottom-left, white elsewhere
    // (the PNG and the icon also have a half-transparent red pixel at (1, 1)). The JPEG is 16x12.
    struct Case {
        const char* file;
        int scale;
        bool exact;
    } cases[] = {{"image.png", 1, true}, {"image.bmp", 1, true}, {"image.ico", 1, true}, {"image.jpg", 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Bitmap b(Fixture(c.file).c_str());
        ASSERT_EQ(b.GetLastStatus(), Ok);
        EXPECT_EQ(b.GetWidth(), 4u * c.scale);
        EXPECT_EQ(b.GetHeight(), 3u * c.scale);
        auto near = [&](int x, int y, ARGB want) {
            Color got(PixelOf(b, x * c.scale + c.scale / 2, y * c.scale + c.scale / 2));
            Color w(want);
            int tol = c.exact ? 0 : 40;
            EXPECT_NEAR(got.GetR(), w.GetR(), tol) << x << "," << y;
            EXPECT_NEAR(got.GetG(), w.GetG(), tol) << x << "," << y;
            EXPECT_NEAR(got.GetB(), w.GetB(), tol) << x << "," << y;
        };
        near(0, 0, 0xFFFF0000);
        near(3, 0, 0xFF00FF00);
        near(0, 2, 0xFF0000FF);
        near(3, 2, 0xFFFFFFFF);
    }
    Bitmap png(Fixture("image.png").c_str());
    EXPECT_NEAR(Color(PixelOf(png, 1, 1)).GetA(), 128, 1);
}

TEST(GdiImage, GifKeepsEveryFrameAndItsDelay) {
    std::unique_ptr<Image> gif(Image::FromFile(Fixture("anim.gif").c_str()));
    ASSERT_EQ(gif->GetLastStatus(), Ok);
    ASSERT_EQ(gif->GetFrameDimensionsCount(), 1u);
    FrameDimensionId dim;
    ASSERT_EQ(gif->GetFrameDimensionsList(&dim, 1), Ok);
    ASSERT_EQ(gif->GetFrameCount(&dim), 3u);

    UINT size = gif->GetPropertyItemSize(PropertyTagFrameDelay);
    ASSERT_GT(size, 0u);
    std::vector<char> buf(size);
    auto* item = reinterpret_cast<PropertyItem*>(buf.data());
    ASSERT_EQ(gif->GetPropertyItem(PropertyTagFrameDelay, size, item), Ok);
    ASSERT_EQ(item->length, 3 * sizeof(LONG));
    const LONG* delays = static_cast<const LONG*>(item->value);
    EXPECT_EQ(delays[0], 10);
    EXPECT_EQ(delays[1], 20);
    EXPECT_EQ(delays[2], 0);

    // Frame i is filled with palette colour i: red, green, blue.
    const ARGB colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    for (UINT i = 0; i < 3; ++i) {
        ASSERT_EQ(gif->SelectActiveFrame(&dim, i), Ok);
        Bitmap frame(4, 3);
        Graphics g(&frame);
        g.DrawImage(gif.get(), 0, 0);
        EXPECT_EQ(PixelOf(frame, 2, 1), colours[i]) << i;
    }
    EXPECT_EQ(gif->SelectActiveFrame(&dim, 3), InvalidParameter);
}

TEST(GdiImage, BadInputFailsWithAStatus) {
    std::unique_ptr<Image> missing(Image::FromFile(L"/nonexistent/image.png"));
    EXPECT_EQ(missing->GetLastStatus(), FileNotFound);
    EXPECT_EQ(missing->GetWidth(), 0u);

    const char junk[] = "not an image at all";
    std::unique_ptr<Image> bad(Image::FromMemory(junk, sizeof junk));
    EXPECT_NE(bad->GetLastStatus(), Ok);

    // A PNG cut short decodes to nothing rather than to garbage.
    std::vector<char> png = ReadFixture("image.png");
    std::unique_ptr<Image> cut(Image::FromMemory(png.data(), png.size() / 2));
    EXPECT_NE(cut->GetLastStatus(), Ok);
    // Drawing a failed image is refused, not a crash.
    Bitmap target(4, 4);
    Graphics g(&target);
    EXPECT_EQ(g.DrawImage(cut.get(), 0, 0), InvalidParameter);
}

std::string Be32Bytes(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string PngChunk(const char* type, const std::string& data) {
    const std::string typed = type + data;
    return Be32Bytes(static_cast<uint32_t>(data.size())) + typed + Be32Bytes(Crc32(typed));
}

// A 4x3 grey PNG with the filtered scanlines given, in one stored zlib block; `ended` says whether the zlib
// stream is finished (final block, checksum), `withEnd` whether the IEND chunk follows.
std::string MakePngOf(const std::string& raw, bool interlaced, bool ended = true, bool withEnd = true) {
    std::string zlib = "\x78\x01";
    zlib += static_cast<char>(ended ? 1 : 0);
    const auto length = static_cast<uint16_t>(raw.size());
    zlib += {static_cast<char>(length & 0xFF), static_cast<char>(length >> 8), static_cast<char>(~length & 0xFF),
             static_cast<char>((~length >> 8) & 0xFF)};
    zlib += raw;
    if (ended) {
        uint32_t a = 1, b = 0;
        for (unsigned char byte : raw) {
            a = (a + byte) % 65521;
            b = (b + a) % 65521;
        }
        zlib += Be32Bytes(b << 16 | a);
    }
    std::string png = "\x89PNG\r\n\x1a\n";
    png += PngChunk("IHDR", Be32Bytes(4) + Be32Bytes(3) + std::string("\x08\0\0\0", 4) + (interlaced ? '\1' : '\0'));
    png += PngChunk("IDAT", zlib);
    if (withEnd)
        png += PngChunk("IEND", "");
    return png;
}

// The same, not interlaced, with `rows` of its three rows.
std::string MakePng(int rows, bool ended = true, bool withEnd = true) {
    std::string raw;
    for (int y = 0; y < rows; ++y)
        raw += std::string("\0", 1) + std::string(4, static_cast<char>(0x40 * y));
    return MakePngOf(raw, false, ended, withEnd);
}

// Files that stop before their pixel data does are refused whole, as a cut JPEG is, not decoded with the
// missing rows filled in.
TEST(GdiImage, PicturesCutShortAreRefusedNotFilledIn) {
    const std::vector<char> bmpFixture = ReadFixture("image.bmp");
    const std::string bmp(bmpFixture.begin(), bmpFixture.end());
    const std::string gif = MakeGif(4, 4, 1, 1, 2);
    struct Case {
        const char* what;
        std::string bytes;
        Status status;
    } cases[] = {
        {"a whole PNG", MakePng(3), Ok},
        {"a PNG whose data stops after its first row", MakePng(1), InvalidParameter},
        {"a PNG whose data stream is not finished", MakePng(3, false), InvalidParameter},
        {"a PNG without its end chunk", MakePng(3, true, false), InvalidParameter},
        // Interlaced, the seven passes of 4x3 hold 2 + 2 + 3 + 6 + 5 bytes of scanlines (two passes are empty).
        {"a whole interlaced PNG", MakePngOf(std::string(18, '\0'), true), Ok},
        {"an interlaced PNG whose last pass is short", MakePngOf(std::string(17, '\0'), true), InvalidParameter},
        {"a whole BMP", bmp, Ok},
        {"a BMP without its last row", bmp.substr(0, bmp.size() - 16), InvalidParameter},
        {"a BMP cut by a byte", bmp.substr(0, bmp.size() - 1), InvalidParameter},
        {"a whole GIF", gif, Ok},
        {"a GIF cut between two blocks", gif.substr(0, gif.size() - 1), InvalidParameter},
        {"a GIF cut inside its last frame", gif.substr(0, gif.size() - 3), InvalidParameter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Image> image(Image::FromMemory(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(image->GetLastStatus(), c.status);
        if (c.status == Ok) {
            EXPECT_GT(image->GetHeight(), 2u);
        }
    }
}

TEST(GdiImage, HeadersReachingPastTheFileAreRefused) {
    for (const auto& [name, bytes] : HeadersPastTheFile())
        EXPECT_EQ(DecodeStatus(bytes), InvalidParameter) << name;
}

TEST(GdiImage, ResourcesAreFoundByTypeAndId) {
    const BYTE* data = nullptr;
    DWORD size = 0;
    ASSERT_TRUE(platform::FindResourceData(L"PNG", MAKEINTRESOURCEW(101), &data, &size));
    std::vector<char> file = ReadFixture("image.png");
    ASSERT_EQ(size, file.size());
    EXPECT_EQ(0, std::memcmp(data, file.data(), size));
    EXPECT_TRUE(platform::FindResourceData(L"png", L"#101", nullptr, nullptr));
    EXPECT_FALSE(platform::FindResourceData(L"PNG", MAKEINTRESOURCEW(102), &data, &size));
    EXPECT_FALSE(platform::FindResourceData(L"BMP", MAKEINTRESOURCEW(101), &data, &size));

    // The resource functions, as the image loaders use them.
    HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(101), L"PNG");
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(SizeofResource(nullptr, res), file.size());
    const void* bytes = LockResource(LoadResource(nullptr, res));
    std::unique_ptr<Image> image(Image::FromMemory(bytes, SizeofResource(nullptr, res)));
    EXPECT_EQ(image->GetLastStatus(), Ok);
    EXPECT_EQ(image->GetWidth(), 4u);
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(999), L"PNG"), nullptr);
}

TEST(GdiImage, IconsLoadDrawAndConvert) {
    HICON icon = LoadIconW(reinterpret_cast<HINSTANCE>(1), MAKEINTRESOURCEW(1));
    ASSERT_NE(icon, nullptr);
    GdiTestCanvas canvas(8, 8);
    canvas.Fill(0xFFFFFFFF);
    EXPECT_TRUE(DrawIconEx(canvas.dc(), 2, 2, icon, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(canvas.at(2, 2), 0xFFFF0000u);
    EXPECT_EQ(canvas.at(5, 2), 0xFF00FF00u);
    EXPECT_EQ(canvas.at(1, 1), 0xFFFFFFFFu);

    Bitmap fromIcon(icon);
    EXPECT_EQ(fromIcon.GetWidth(), 4u);
    HICON back = nullptr;
    EXPECT_EQ(fromIcon.GetHICON(&back), Ok);
    EXPECT_TRUE(DestroyIcon(back));
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_FALSE(DestroyIcon(icon));

    HANDLE fromFile = LoadImageW(nullptr, Fixture("image.ico").c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE);
    ASSERT_NE(fromFile, nullptr);
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    POINT hot;
    EXPECT_TRUE(platform::gdi::GetIconPixels(static_cast<HICON>(fromFile), px, w, h, hot));
    EXPECT_EQ(w, 16);
    DestroyIcon(static_cast<HICON>(fromFile));
    EXPECT_NE(LoadIconW(nullptr, IDI_APPLICATION), nullptr);
}

TEST(GdiImage, GetHBITMAPFlattensOntoTheBackground) {
    Bitmap png(Fixture("image.png").c_str());
    HBITMAP hb = nullptr;
    ASSERT_EQ(png.GetHBITMAP(Color(0xFF000000), &hb), Ok);
    DIBSECTION ds{};
    ASSERT_EQ(GetObjectW(hb, sizeof ds, &ds), static_cast<int>(sizeof ds));
    auto* bits = static_cast<uint32_t*>(ds.dsBm.bmBits);
    EXPECT_EQ(bits[0], 0xFFFF0000u);
    // Half-transparent red over opaque black.
    EXPECT_EQ(bits[4 + 1] >> 24, 0xFFu);
    EXPECT_NEAR(static_cast<int>((bits[4 + 1] >> 16) & 0xFF), 128, 1);

    // And back: a GDI bitmap becomes an opaque GDI+ bitmap.
    Bitmap again(hb, nullptr);
    EXPECT_EQ(Color(PixelOf(again, 1, 1)).GetA(), 255);
    DeleteObject(hb);
}

} // namespace gdi_image_test
