/*
 * Creates a window's input context and tells the input method where to draw text being composed.
 * The style obtained at creation is kept in overTheSpot, and the later calls depend on it: without
 * that style, moving the spot does nothing and no text counts as a commit.
 */
#include "platform/x11/X11Ime.h"

#include <X11/Xutil.h>

namespace platform::x11 {

namespace {

bool Offers(XIM im, XIMStyle wanted) {
    XIMStyles* styles = nullptr;
    // XGetIMValues returns null on success and otherwise the name of the argument it failed on, so
    // a non-null result means there is no list.
    if (XGetIMValues(im, XNQueryInputStyle, &styles, nullptr) || !styles)
        return false;
    bool found = false;
    for (unsigned short i = 0; i < styles->count_styles; ++i)
        found = found || styles->supported_styles[i] == wanted;
    XFree(styles);
    return found;
}

} // namespace

InputContext CreateInputContext(XIM im, Window xid) {
    InputContext context;
    if (!im)
        return context;
    constexpr XIMStyle kOverTheSpot = XIMPreeditPosition | XIMStatusNothing;
    if (Offers(im, kOverTheSpot)) {
        XPoint spot{0, 0};
        XVaNestedList attributes = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
        context.ic = XCreateIC(im, XNInputStyle, kOverTheSpot, XNClientWindow, xid, XNFocusWindow, xid,
                               XNPreeditAttributes, attributes, nullptr);
        XFree(attributes);
        context.overTheSpot = context.ic != nullptr;
    }
    // Also reached when the over-the-spot style was offered but its context could not be created.
    if (!context.ic)
        context.ic = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, xid,
                               XNFocusWindow, xid, nullptr);
    return context;
}

void MoveInputSpot(const InputContext& context, POINT spot) {
    if (!context.ic || !context.overTheSpot)
        return;
    XPoint at{static_cast<short>(spot.x), static_cast<short>(spot.y)};
    XVaNestedList attributes = XVaCreateNestedList(0, XNSpotLocation, &at, nullptr);
    XSetICValues(context.ic, XNPreeditAttributes, attributes, nullptr);
    XFree(attributes);
}

// For example, text "é" against plain "e" is a commit, while "a" against "a" is typed text.
bool IsInputMethodCommit(const InputContext& context, const std::string& text, const std::string& plain) {
    // Without a pre-edit nothing was composed: what arrives is typed text.
    return context.ic && context.overTheSpot && !text.empty() && text != plain;
}

} // namespace platform::x11
