/*
 * Plays a horizontal image strip or a multi-frame GIF inside a control. LoadGif copies the file,
 * ScanFrames finds the byte range of each frame, and each range is wrapped as a one-frame GIF for
 * GDI+ to decode. OnControlTimer moves index and sets how long a GIF frame stays. DrawControl
 * renders the frames side by side into the memory bitmap when updated is clear or the size
 * differs, then copies the column that index selects. "maxindex" is refused until a strip or a GIF
 * has been loaded.
 */
#include "dui/controls/DuiAnimateImage.h"

#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiSystem.h"
#include "dui/core/DuiValues.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Gdiplus.h"

#include <cstring>
#include <cwchar>

namespace {

// The memory bitmap is as wide as the control times the frame count, so a strip's "maxindex" is
// capped here: 5000 on a 2000-pixel strip becomes 1024.
constexpr int kMaxStripFrames = 1024;

// One frame as the scan finds it: where its graphic control extension (or its first block) starts and
// where its image data ends.
struct GifBlock {
    size_t begin{0};
    // Means something only while hasControl is set; ScanFrames copies its last known offset here
    // regardless.
    size_t control{0};
    bool hasControl{false};
    // Offset of the ',' of an image, or of the '!' of a plain text extension; isImage tells which.
    size_t descriptor{0};
    bool isImage{false};
    // One past the last byte, so begin and end form a half-open range that LoadGif can copy.
    size_t end{0};
};

// The end of a chain of (length, data) sub-blocks ended by a zero length; 0 when it runs past the data.
size_t SkipSubBlocks(const std::vector<BYTE>& data, size_t at) {
    // For the bytes 02 AA BB 00 the walk reads length 2, jumps over two bytes, reads the zero and
    // returns the offset after it. A success is at least 1, which leaves 0 free to mean failure.
    while (at < data.size()) {
        size_t length = data[at];
        ++at;
        if (length == 0)
            return at;
        // This may jump past the end; the loop condition catches that before anything is read
        // there.
        at += length;
    }
    return 0;
}

size_t ColorTableSize(BYTE packed) {
    // Bit 7 says whether a table is present, and the low three bits n give 2^(n+1) colours of
    // three bytes: 0x80 is 6 bytes, 0x87 is 768.
    return (packed & 0x80) ? 3u * (1u << ((packed & 7) + 1)) : 0;
}

int Word(const std::vector<BYTE>& data, size_t at) {
    // GIF numbers are little-endian: 0x40 0x01 reads as 320. There is no bounds check, so the
    // caller must know that both bytes exist.
    return data[at] | (data[at + 1] << 8);
}

// Walks the blocks after the global colour table; a malformed or unknown block ends the walk, keeping the
// frames found before it.
std::vector<GifBlock> ScanFrames(const std::vector<BYTE>& data, size_t start) {
    std::vector<GifBlock> frames;
    size_t at = start;
    // A graphic control extension belongs to the next image or plain text block, so it is
    // remembered until one arrives; comments and application blocks in between leave it pending.
    bool pendingControl = false;
    size_t controlAt = 0;
    while (at < data.size()) {
        BYTE kind = data[at];
        if (kind == ';')
            break;
        if (kind == '!') {
            if (at + 1 >= data.size())
                break;
            BYTE label = data[at + 1];
            if (label == 0xF9) {
                // The extension has a fixed length of 8 bytes. Checking it here lets LoadGif read
                // the delay and flags without another test.
                if (at + 8 > data.size())
                    break;
                pendingControl = true;
                controlAt = at;
                at += 8;
                continue;
            }
            // Bytes before the sub-blocks: application data has 3 plus 11, plain text 3 plus 12,
            // and a comment starts them right after its label. Zero marks a label that ends the
            // walk.
            size_t header = label == 0xFF ? 14 : label == 0xFE ? 2 : label == 0x01 ? 15 : 0;
            if (header == 0 || at + header > data.size())
                break;
            size_t next = SkipSubBlocks(data, at + header);
            if (next == 0)
                break;
            // Plain text counts as a frame because it uses up the pending control extension, just
            // as an image does.
            if (label == 0x01) {
                GifBlock frame;
                frame.begin = pendingControl ? controlAt : at;
                frame.control = controlAt;
                frame.hasControl = pendingControl;
                frame.descriptor = at;
                frame.end = next;
                frames.push_back(frame);
                pendingControl = false;
            }
            at = next;
            continue;
        }
        if (kind == ',') {
            if (at + 10 > data.size())
                break;
            // A local colour table, when flagged, sits between the 10-byte descriptor and the
            // image data.
            size_t next = at + 10 + ColorTableSize(data[at + 9]);
            if (next + 1 > data.size())
                break;
            // One byte, the LZW minimum code size, precedes the sub-blocks and is stepped over.
            next = SkipSubBlocks(data, next + 1);
            if (next == 0)
                break;
            GifBlock frame;
            // Starting at the control extension keeps its transparency and delay with the image
            // when the range is copied out.
            frame.begin = pendingControl ? controlAt : at;
            frame.control = controlAt;
            frame.hasControl = pendingControl;
            frame.descriptor = at;
            frame.isImage = true;
            frame.end = next;
            frames.push_back(frame);
            pendingControl = false;
            at = next;
            continue;
        }
        break;
    }
    return frames;
}

} // namespace

CDuiAnimateImage::CDuiAnimateImage(HWND hWnd, CDuiObject* parentObject) : CControlBaseFont(hWnd, parentObject) {
    // Matches the initial maxIndex, so both describe a ten-cell strip until "maxindex" or a GIF
    // changes them.
    imageCount = 10;
}

CDuiAnimateImage::~CDuiAnimateImage() {
    ClearFrames();
}

BOOL CDuiAnimateImage::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CControlBaseFont::IsClass(className);
}

LPCWSTR CDuiAnimateImage::GetClassName() const {
    return GetClassNameStatic();
}

int CDuiAnimateImage::TicksForDelay(int delay) {
    // Rounds up to whole ticks of three hundredths: 10 gives 9 / 3 + 1 = 4 and 3 gives 1. Delays
    // of 1, 0 and -1 skip the subtraction and also give 1, so a frame lasts at least one tick.
    return (delay - (delay > 1 ? 1 : 0)) / 3 + 1;
}

void CDuiAnimateImage::ClearFrames() {
    // Frame has no destructor, so its image must be deleted here before the vector drops the
    // pointers.
    for (Frame& frame : frames)
        delete frame.image;
    frames.clear();
}

bool CDuiAnimateImage::LoadGif(const CString& fileName) {
    gifMode = false;
    ClearFrames();
    gifData.clear();
    BYTE* bytes = nullptr;
    DWORD size = 0;
    DuiSystem* system = DuiSystem::Instance();
    if (!system->LoadFileToBuffer(fileName, bytes, size) || !bytes)
        return false;
    // The vector takes its own copy, so the buffer can be released before parsing starts.
    gifData.assign(bytes, bytes + size);
    // Bytes read from disk are ours to free; the archive keeps its own.
    if (system->FindSkinFile(fileName) != 2)
        delete[] bytes;
    imageCount = 1;
    // Data without the GIF signature is loaded as an ordinary image, with gifMode left false.
    if (gifData.size() < 3 || std::memcmp(gifData.data(), "GIF", 3) != 0) {
        gifData.clear();
        return SetImage(fileName);
    }
    // The signature and the logical screen descriptor take 13 bytes; the fixed reads at offsets 6,
    // 8 and 10 rely on this test.
    if (gifData.size() < 13) {
        gifData.clear();
        return false;
    }
    gifMode = true;
    imageWidth = Word(gifData, 6);
    imageHeight = Word(gifData, 8);
    globalColorTableSize = static_cast<std::int32_t>(ColorTableSize(gifData[10]));
    // Length of the prefix shared by the frames. With a 256-colour global table it is 13 + 768 =
    // 781; a file shorter than that yields no frames.
    size_t start = 13 + static_cast<size_t>(globalColorTableSize);
    std::vector<GifBlock> found = start <= gifData.size() ? ScanFrames(gifData, start) : std::vector<GifBlock>{};
    if (found.empty()) {
        gifData.clear();
        gifMode = false;
        return false;
    }
    // One frame needs no animation, so the file is shown as a still image.
    if (found.size() == 1) {
        gifData.clear();
        gifMode = false;
        return SetImage(fileName);
    }
    for (const GifBlock& block : found) {
        Frame frame;
        if (block.hasControl) {
            frame.delay = Word(gifData, block.control + 4);
            // Bits 2 to 4 of the flags hold the disposal: 0x09 shifted right by two and masked
            // gives 2.
            frame.disposal = (gifData[block.control + 3] >> 2) & 7;
        }
        if (block.isImage) {
            frame.x = Word(gifData, block.descriptor + 1);
            frame.y = Word(gifData, block.descriptor + 3);
            frame.width = Word(gifData, block.descriptor + 5);
            frame.height = Word(gifData, block.descriptor + 7);
        }
        // Header, screen descriptor and global table, then the frame's own bytes, then the ';'
        // trailer make a complete GIF. A 781-byte prefix and a 500-byte frame give 1282 bytes.
        std::vector<BYTE> single(gifData.begin(), gifData.begin() + static_cast<std::ptrdiff_t>(start));
        single.insert(single.end(), gifData.begin() + static_cast<std::ptrdiff_t>(block.begin),
                      gifData.begin() + static_cast<std::ptrdiff_t>(block.end));
        single.push_back(';');
        Gdiplus::Image* loaded = nullptr;
        if (!LoadImageFromMemory(single.data(), static_cast<DWORD>(single.size()), imgEcm, loaded) || !loaded)
            continue;
        // The frame owns the image from here until ClearFrames. One that fails to decode was
        // skipped above, so positions in frames can differ from those in the file.
        frame.image = loaded;
        frames.push_back(frame);
    }
    if (frames.empty()) {
        gifData.clear();
        gifMode = false;
        return false;
    }
    // Only the frames that decoded are played, so the count never points past them.
    maxIndex = static_cast<std::int32_t>(frames.size());
    imageCount = maxIndex;
    index = 0;
    tickCount = 0;
    // Index 0 is shown first, so its delay is set here; OnControlTimer sets the later ones.
    timerCount = TicksForDelay(frames.front().delay);
    updated = FALSE;
    return true;
}

HRESULT CDuiAnimateImage::SetAttribute(const CString& attributeName, const CString& text, BOOL loading) {
    // The base class gets the first try, and a non-negative result means that it handled the
    // attribute.
    HRESULT result = CControlBaseFont::SetAttribute(attributeName, text, loading);
    if (result >= 0)
        return result;
    const CString& n = attributeName;
    if (n == L"img-gif") {
        if (text.IsEmpty())
            return E_FAIL;
        CString name = text;
        if (name.Find(L"skin:") == 0) {
            name = DuiSystem::Instance()->GetSkin(name);
            if (name.IsEmpty())
                return E_FAIL;
        }
        if (name.Find(L'.') < 0)
            return loading;
        return LoadGif(name) ? loading : E_FAIL;
    }
    if (n == L"index") {
        // Stored without a range check; DrawControl falls back to the first frame when it is out
        // of range.
        index = DuiParseInt(text);
        return 1;
    }
    if (n == L"timer-count") {
        // In a GIF this holds only until the next frame change, which loads that frame's own
        // delay.
        timerCount = DuiParseInt(text);
        return 1;
    }
    if (n == L"gif-extrude") {
        gifExtrude = DuiParseInt(text) > 0 || text == L"true";
        updated = FALSE;
        return 1;
    }
    if (n == L"maxindex") {
        if (text.IsEmpty() || (!image && !gifMode))
            return E_FAIL;
        maxIndex = DuiParseInt(text);
        if (gifMode && maxIndex > static_cast<std::int32_t>(frames.size()))
            maxIndex = static_cast<std::int32_t>(frames.size());
        // A strip frame is at least a pixel wide, and the drawing's memory strip holds every frame.
        if (!gifMode && image)
            maxIndex = std::min({maxIndex, kMaxStripFrames, std::max(1, static_cast<int>(image->GetWidth()))});
        imageCount = maxIndex;
        // A 300-pixel strip with 10 frames has cells 30 pixels wide. The test for a positive count
        // also keeps the division from seeing zero.
        if (!gifMode && image && maxIndex > 0) {
            imageWidth = static_cast<std::int32_t>(image->GetWidth()) / maxIndex;
            imageHeight = static_cast<std::int32_t>(image->GetHeight());
        }
        updated = FALSE;
        return loading;
    }
    if (n == L"run") {
        if (text.IsEmpty())
            return E_FAIL;
        if (disabled)
            return loading;
        std::int32_t wasRunning = running;
        // "1" starts the animation and other non-empty text stops it; index is kept, so a restart
        // continues from the same frame.
        running = text == L"1" ? 1 : 0;
        if (visible && running != wasRunning)
            UpdateControl(TRUE);
        if (running)
            RequestTimer();
        return loading;
    }
    return E_FAIL;
}

BOOL CDuiAnimateImage::NeedsTimer() const {
    return running && visible;
}

BOOL CDuiAnimateImage::OnControlTimer() {
    if (!running || !visible)
        return FALSE;
    // With timerCount 5 the first four ticks only count, and the fifth moves to the next frame.
    if (++tickCount < timerCount)
        return FALSE;
    ++index;
    if (index >= maxIndex)
        index = 0;
    tickCount = 0;
    UpdateControl(TRUE);
    // index can still be negative here, as "index" accepts such values, so it is checked before it
    // is used as a subscript.
    if (gifMode && index >= 0 && index < static_cast<std::int32_t>(frames.size()))
        timerCount = TicksForDelay(frames[static_cast<size_t>(index)].delay);
    return TRUE;
}

void CDuiAnimateImage::DrawControl(HDC dc, CRect) {
    int w = rect.Width();
    int h = rect.Height();
    // No frames to show: an empty range draws nothing.
    if (w <= 0 || h <= 0 || maxIndex <= 0)
        return;
    // A 50-pixel control with 10 frames needs a bitmap 500 pixels wide; a new size or frame count
    // no longer matches and forces a rebuild.
    if (!updated || memWidth != w * maxIndex || memHeight != h) {
        PrepareMemDC(dc, w * maxIndex, h);
        CPoint offset =
            GetAlignedPosition(w, h, imageWidth, imageHeight, GetHorzAlignFlag(hAlign), GetVertAlignFlag(vAlign));
        Gdiplus::Graphics graphics(memDC);
        // Ratio of the control to the GIF's logical screen, used when gifExtrude is set: 200
        // pixels over 100 gives 2.
        float sx = gifMode && imageWidth > 0 ? static_cast<float>(w) / imageWidth : 1.0f;
        float sy = gifMode && imageHeight > 0 ? static_cast<float>(h) / imageHeight : 1.0f;
        for (int i = 0; i < maxIndex; ++i) {
            // Each cell starts as a copy of what lies under the control, so transparent pixels
            // show that background.
            BitBlt(memDC, i * w, 0, w, h, dc, rect.left, rect.top, SRCCOPY);
            if (!gifMode) {
                if (image && imageWidth > 0)
                    graphics.DrawImage(image, Gdiplus::Rect(i * w + offset.x, offset.y, imageWidth, imageHeight),
                                       i * imageWidth, 0, imageWidth, imageHeight, Gdiplus::UnitPixel);
                continue;
            }
            if (i >= static_cast<int>(frames.size()))
                continue;
            const Frame& frame = frames[static_cast<size_t>(i)];
            if (!gifExtrude) {
                // The one-frame GIF keeps the full logical screen, so the source rectangle starts
                // at the frame's offset within it and the target at the same offset in the cell.
                graphics.DrawImage(
                    frame.image,
                    Gdiplus::Rect(i * w + offset.x + frame.x, offset.y + frame.y, frame.width, frame.height), frame.x,
                    frame.y, frame.width, frame.height, Gdiplus::UnitPixel);
            } else {
                graphics.DrawImage(frame.image,
                                   Gdiplus::Rect(static_cast<int>(i * w + offset.x + frame.x * sx),
                                                 static_cast<int>(offset.y + frame.y * sy),
                                                 static_cast<int>(frame.width * sx),
                                                 static_cast<int>(frame.height * sy)),
                                   frame.x, frame.y, frame.width, frame.height, Gdiplus::UnitPixel);
            }
        }
    }
    // An index outside the frames shows the first one.
    int shown = index >= 0 && index < maxIndex ? index : 0;
    // With w = 50 and index 3 the copy starts at x = 150. The cell already includes the
    // background, so a plain copy is enough.
    BitBlt(dc, rect.left, rect.top, w, h, memDC, w * shown, 0, SRCCOPY);
}
