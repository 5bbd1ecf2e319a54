/*
 * Offers calls that build on one another. The LoadBitmap functions decode through the matching
 * LoadImage ones, which meet in LoadImageFromMemoryBlock; DrawStringCentered places its text with
 * MeasureStringCentered, and DrawImageFrame is DrawImageFrameEx with four equal borders. Loaders
 * report failure as FALSE or null.
 */
#pragma once
// Drawing functions every skinned window and control uses: fading transitions, nine-grid drawing of skin
// images, rounded rectangles, centred strings, circles, text measurement, and the loaders that turn skin
// files, resources and memory into images, bitmaps and icons. They hold no state.

#include "platform/base/String.h"
#include "platform/gdi/GdiObject.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/win/WinUser.h"

// Percentages are transparency, 0 opaque and 100 invisible. Returns the alpha of the last column,
// or 255 when the width is not positive. Only the top left of sourceRect is used.
int DrawHorizontalTransition(HDC destination, HDC source, const CRect& destinationRect, const CRect& sourceRect,
                             int fromPercent, int toPercent);
int DrawVerticalTransition(HDC destination, HDC source, const CRect& destinationRect, const CPoint& sourcePoint,
                           int fromPercent, int toPercent);
void FadeCorner(HDC destination, HDC source, int xOffset, int yOffset, int right, int bottom, int size);

void DrawImageFrame(Gdiplus::Graphics& graphics, Gdiplus::Image* image, const CRect& destination, int sourceX,
                    int sourceY, int sourceWidth, int sourceHeight, int corner);
void DrawImageFrameEx(Gdiplus::Graphics& graphics, Gdiplus::Image* image, const CRect& destination, int sourceX,
                      int sourceY, int sourceWidth, int sourceHeight, int leftWidth, int topHeight, int rightWidth,
                      int bottomHeight);

// The caller owns the bitmap and must delete it.
HBITMAP CreateDIBSection32(const CRect& rect);
// The caller deletes the image; null for empty or undecodable input.
Gdiplus::Image* LoadImageFromMemoryBlock(const void* bytes, size_t length, BOOL useEmbeddedColorManagement);
BOOL LoadImageFromFile(const CString& path, BOOL useEmbeddedColorManagement, Gdiplus::Image*& image);
BOOL LoadImageFromResource(UINT resourceId, const CString& resourceType, BOOL useEmbeddedColorManagement,
                           Gdiplus::Image*& image);
BOOL LoadImageFromMemory(const BYTE* bytes, DWORD length, BOOL useEmbeddedColorManagement, Gdiplus::Image*& image);
// Replaces what bitmap held, but only on success; the decoded image is freed inside.
BOOL LoadBitmapFromFile(const CString& path, CBitmap& bitmap, CSize& size);
BOOL LoadBitmapFromResource(UINT resourceId, const CString& resourceType, CBitmap& bitmap, CSize& size);
BOOL LoadBitmapFromMemory(const BYTE* bytes, DWORD length, CBitmap& bitmap, CSize& size);
BOOL GetFileIcon(const CString& path, HICON& icon);
// Gives a shared system icon that must not be destroyed, unlike those from GetFileIcon and
// LoadIconFromMemory.
BOOL LoadIconResource(UINT iconId, HICON& icon);
BOOL LoadIconFromMemory(const BYTE* bytes, DWORD length, HICON& icon);
BOOL GetBitmapAverageColor(HDC dc, HBITMAP bitmap, const CSize& size, COLORREF& color);

// The offset of an inner box inside an outer one: horizontal flags 1 centre, 2 right; vertical 4 middle,
// 8 bottom.
CPoint GetAlignedPosition(int outerWidth, int outerHeight, int innerWidth, int innerHeight, int horizontalFlag,
                          int verticalFlag);
// The three measures add different margins, so a layout made with one does not fit text measured
// with another.
CSize GetTextBounds(const Gdiplus::Font& font, const CString& text);
CSize GetTextBoundsI(const Gdiplus::Font& font, const Gdiplus::StringFormat* format, const CString& text);
CSize GetTextBoundsInWidth(const Gdiplus::Font& font, const Gdiplus::StringFormat* format, int wrapWidth,
                           const CString& text);
// A null brush leaves out the fill, a null pen the outline.
void DrawRoundRect(Gdiplus::Graphics& graphics, const Gdiplus::RectF& rect, float radius, const Gdiplus::Brush* brush,
                   const Gdiplus::Pen* pen);
void DrawStringCentered(Gdiplus::Graphics& graphics, const CString& text, const Gdiplus::PointF& centre,
                        const Gdiplus::Font& font, const Gdiplus::Brush* brush);
Gdiplus::RectF MeasureStringCentered(Gdiplus::Graphics& graphics, const CString& text, const Gdiplus::PointF& centre,
                                     const Gdiplus::Font& font);
void FillCircle(Gdiplus::Graphics& graphics, const Gdiplus::PointF& centre, float radius, const Gdiplus::Brush* brush);
