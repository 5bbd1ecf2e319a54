/*
 * Resolves colour handles against the current theme of the colour centre; both handle classes
 * share Resolve and differ only in the map and the text conversion they pass.
 */
#include "app/ColorObject.h"
#include "app/Color.h"
#include "app/ColorCenter.h"
#include "app/ColorRef.h"
#include "app/ColorText.h"

CString CColorObject::LookupText() const {
    if (!key.IsEmpty())
        return key;
    if (id != 0)
        return IntToString(id);
    return {};
}

namespace {

// Looks the handle's text up in the current theme's map, else through the centre's fallback text.
template <class Map, class Convert>
void Resolve(CColorObject& handle, bool force, Map CColorCenter::*maps, Convert convert) {
    if (handle.IsFixed())
        return;
    CColorCenter* centre = CColorCenter::Current();
    // The constructors force the first lookup; later reads cost only this comparison until the
    // theme changes.
    if (!force && handle.resolvedTheme == centre->theme)
        return;
    const CString lookup = handle.LookupText();
    const auto& byTheme = centre->*maps;
    auto theme = byTheme.find(centre->theme);
    bool found = false;
    if (theme != byTheme.end()) {
        auto entry = theme->second.find(lookup);
        if (entry != theme->second.end()) {
            handle.value = entry->second;
            found = true;
        }
    }
    if (!found)
        handle.value = convert(centre->GetColorText(lookup));
    // Recorded for a fallback value too, so a name without an entry is not looked up again under
    // the same theme.
    handle.resolvedTheme = centre->theme;
}

} // namespace

void CColorRef::Refresh(bool force) {
    Resolve(*this, force, &CColorCenter::colorRefs, HexToColorRef);
}

void CColor::Refresh(bool force) {
    Resolve(*this, force, &CColorCenter::argbColors, HexToArgb);
}

CColorRef CColor::ToColorRef() const {
    // A named handle passes on its key or id, not its value, so the result still follows theme
    // changes.
    if (!key.IsEmpty())
        return CColorRef(key);
    if (id != 0)
        return CColorRef(static_cast<int>(id));
    // Swaps red and blue and drops alpha: 0xFF112233 becomes 0x00332211.
    const DWORD argb = value;
    return CColorRef(static_cast<COLORREF>(((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16)));
}
