// Mouse, wheel, key, drop and timer dispatch through the control tree.

#include "dui/core/ControlBase.h"
#include "platform/win/WinUser.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace {

// A panel's scroll bars (ids 1 and 2) get the point as it came in.
CPoint PointForChild(const CControlBase* child, CPoint original, CPoint translated) {
    // The test is on the id alone, so a child numbered 1 or 2 under any control, not just under a
    // panel, is hit-tested at the untranslated point.
    return child->id == 1 || child->id == 2 ? original : translated;
}

// Serves the two button presses. They pass over a hidden, disabled or unresponsive child, so the
// press can land on a sibling that overlaps it or on this control itself.
bool Eligible(CControlBase* child, CPoint point) {
    return child->PtInControl(point) && child->IsVisible() && !child->disabled && child->response;
}

// Reads a field of the control, so the pointer must be null or lead to a live control. What it
// rules out is a control whose window has been destroyed.
bool HotWindowExists(CControlBase* hot) {
    return hot && hot->ownerWnd && ::IsWindow(hot->ownerWnd);
}

using Life = std::weak_ptr<const void>;

// The index after `child` in a list its call may have changed: when the child went or one before it did, the next
// child already stands at `i`.
std::size_t IndexAfter(const std::vector<CControlBase*>& list, std::size_t i, const CControlBase* child) {
    // The child pointer is compared and not followed, since the child may already be deleted. With
    // {A, B, C} and i = 1, B staying gives 2. B removed leaves C at 1, and A removed during B's
    // call also leaves C at 1, so both give 1.
    return i < list.size() && list[i] == child ? i + 1 : i;
}

} // namespace

// The hot child gets the move first as long as the point is on it or the left button is held, and
// the rest of this method is then skipped. Otherwise the control forgets its hot child, handles
// the move itself and offers it to the children to find a new one. TRUE is also the answer when
// this control was removed on the way, so a caller must not read it as a sign that the control
// still exists.
BOOL CControlBase::OnMouseMove(UINT flags, CPoint point) {
    if (!visible || !response)
        return FALSE;
    CPoint translated = point;
    TranslatePoint(translated);

    if (HotWindowExists(hotControl)) {
        CPoint childPoint = PointForChild(hotControl, point, translated);
        // While the button is held the hot child keeps receiving moves from outside its area, so a
        // drag that began in it is not lost when the pointer runs past its edge.
        if ((hotControl->PtInControl(childPoint) && hotControl->AcceptsMouse(flags, childPoint)) || leftDown)
            return hotControl->OnMouseMove(flags, childPoint);
    }
    // The old pointer is later tested for null and not followed, because that child may be gone by
    // then. It makes the last line answer TRUE when the pointer has just left a child.
    CControlBase* oldHot = hotControl;
    hotControl = nullptr;

    // Comparing with the id stored at the last showing keeps further moves inside the control from
    // showing the same tip again.
    if (!tip.IsEmpty() && PtInControl(translated) && AcceptsMouse(flags, translated) && GetTooltipControlId() != id) {
        CRect tipRect = rect;
        // The tip needs the place as scrolled: a control with top 300 in a view scrolled down by
        // 100 gets a tip rectangle with top 200.
        tipRect.OffsetRect(-scrollOffsetX, -scrollOffsetY);
        ShowTooltip(this, tip, tipRect, FALSE, tipWidth);
        SetTooltipControlId(id);
    }

    // The move's own messages (a slider's drag, an edit's selection) may reach a handler that removes this control.
    const Life alive = GetLifeHandle();
    OnControlSetCursor(flags, point);
    BOOL result = OnControlMouseMove(flags, point);
    if (alive.expired())
        return TRUE;

    if (drag && leftDown && parent && parent->GetRect().PtInRect(point)) {
        // From a last point of (100, 50) to (104, 47) the step is (4, -3), and a rectangle (10,
        // 10, 60, 30) becomes (14, 7, 64, 27), so the size stays. Storing the new point makes the
        // next step relative to this one.
        CPoint step(point.x - lastMouseX, point.y - lastMouseY);
        CRect moved = rect;
        moved.OffsetRect(step);
        SetRect(moved.left, moved.top, moved.right, moved.bottom);
        lastMouseX = point.x;
        lastMouseY = point.y;
        if (evtControlDrag) {
            // Both parameters are addresses of locals, so a handler must copy what it wants to
            // keep. It may also remove or hide the control, hence the two checks that follow
            // before the repaint.
            SendMessage(MSG_CONTROL_DRAG, reinterpret_cast<WPARAM>(&step), reinterpret_cast<LPARAM>(&point));
            if (alive.expired())
                return TRUE;
        }
        if (visible)
            parent->InvalidateRect(rect.left, rect.top, rect.right, rect.bottom, TRUE, this);
    }

    // mouseOutside turns a stream of moves into one leave: inside, inside, outside, outside sends
    // move, move, leave, and then nothing until the pointer comes back in.
    if (evtMouseMove) {
        if (PtInControl(translated)) {
            mouseOutside = FALSE;
            SendMessage(MSG_MOUSE_MOVE, flags, reinterpret_cast<LPARAM>(&translated));
        } else if (!mouseOutside) {
            mouseOutside = TRUE;
            SendMessage(MSG_MOUSE_LEAVE, flags, reinterpret_cast<LPARAM>(&translated));
        }
        if (alive.expired())
            return TRUE;
    }

    // With the button held no new hot child is looked for, so a drag on this control does not wake
    // the children it passes over.
    if (leftDown)
        return result;

    // The loop does not stop at the first taker: a child the pointer has left must see this move
    // too, or it could not send its MSG_MOUSE_LEAVE. When several children take the move, the last
    // in the list becomes hot, which is the end from which a press searches.
    for (std::size_t i = 0; i < controls.size();) {
        CControlBase* child = controls[i];
        const Life childAlive = child->GetLifeHandle();
        CPoint childPoint = PointForChild(child, point, translated);
        const BOOL taken = child->OnMouseMove(flags, childPoint);
        if (alive.expired())
            return TRUE;
        if (taken) {
            result = TRUE;
            if (!childAlive.expired() && child->PtInControl(childPoint))
                hotControl = child;
        }
        i = IndexAfter(controls, i, child);
    }
    return hotControl || oldHot ? TRUE : result;
}

// The press travels down the tree to a control with no hot child, and that one takes the focus and
// reports it. The search runs from the end of the list, so of two overlapping children the later
// one wins. leftDown is set on each level whose rectangle holds the point, which keeps the
// following moves on the same path.
BOOL CControlBase::OnLButtonDown(UINT flags, CPoint point) {
    if (!visible || !response)
        return FALSE;
    CPoint translated = point;
    TranslatePoint(translated);
    leftDown = rect.PtInRect(translated);
    if (leftDown) {
        lastMouseX = translated.x;
        lastMouseY = translated.y;
    }
    for (auto child = controls.rbegin(); child != controls.rend(); ++child) {
        if (Eligible(*child, PointForChild(*child, point, translated))) {
            hotControl = *child;
            break;
        }
    }
    if (!hotControl) {
        // The focus change and the press report both reach handlers.
        const Life alive = GetLifeHandle();
        // The focus moves before the press is reported, so a handler of the press already finds
        // the change made. Without a host this step is skipped and the press is still reported.
        if (IDuiHostWnd* host = GetDialogHost(FALSE))
            host->SetFocusControl(this);
        if (!alive.expired() && evtLButtonDown && rect.PtInRect(translated))
            SendMessage(MSG_MOUSE_LDOWN, flags, reinterpret_cast<LPARAM>(&translated));
        return alive.expired() ? TRUE : OnControlLButtonDown(flags, point);
    }
    // Nothing of this control is used after the child's call, so no life handle is needed on this
    // path.
    return hotControl->OnLButtonDown(flags, PointForChild(hotControl, point, translated));
}

// The release follows hotControl without a hit test, so the child that got the press also gets the
// release when the pointer has moved off it. MSG_MOUSE_LUP too is sent without looking at the
// rectangle, unlike the press.
BOOL CControlBase::OnLButtonUp(UINT flags, CPoint point) {
    if (!visible || !response)
        return FALSE;
    CPoint translated = point;
    TranslatePoint(translated);
    leftDown = FALSE;
    if (!hotControl) {
        const Life alive = GetLifeHandle();
        if (evtLButtonUp)
            SendMessage(MSG_MOUSE_LUP, flags, reinterpret_cast<LPARAM>(&translated));
        return alive.expired() ? TRUE : OnControlLButtonUp(flags, point);
    }
    return hotControl->OnLButtonUp(flags, PointForChild(hotControl, point, translated));
}

BOOL CControlBase::OnLButtonDblClk(UINT flags, CPoint point) {
    if (!visible || !response)
        return FALSE;
    CPoint translated = point;
    TranslatePoint(translated);
    leftDown = FALSE;
    if (!hotControl) {
        // A control that does not ask for double clicks treats the second click as one more press,
        // so fast clicking loses none.
        if (!dblClick)
            return OnControlLButtonDown(flags, point);
        const Life alive = GetLifeHandle();
        if (evtLButtonDblClk && rect.PtInRect(translated))
            SendMessage(MSG_MOUSE_LDBLCLK, flags, reinterpret_cast<LPARAM>(&translated));
        return alive.expired() ? TRUE : OnControlLButtonDblClk(flags, point);
    }
    CControlBase* hot = hotControl;
    const Life hotAlive = hot->GetLifeHandle();
    CPoint childPoint = PointForChild(hot, point, translated);
    // dblClick is read from the child after its handler has run, so a child removed there must end
    // the call first.
    if (hot->OnLButtonDblClk(flags, childPoint) || hotAlive.expired())
        return TRUE;
    return !hot->dblClick ? hot->OnLButtonDown(flags, childPoint) : FALSE;
}

// Picks its target as the left press does, but clears leftDown, so a right press starts no drag,
// and it does not move the focus.
BOOL CControlBase::OnRButtonDown(UINT flags, CPoint point) {
    if (!visible || !response)
        return FALSE;
    CPoint translated = point;
    TranslatePoint(translated);
    leftDown = FALSE;
    for (auto child = controls.rbegin(); child != controls.rend(); ++child) {
        if (Eligible(*child, PointForChild(*child, point, translated))) {
            hotControl = *child;
            break;
        }
    }
    if (!hotControl) {
        const Life alive = GetLifeHandle();
        if (evtRButtonDown && rect.PtInRect(translated))
            SendMessage(MSG_MOUSE_RDOWN, flags, reinterpret_cast<LPARAM>(&translated));
        return alive.expired() ? TRUE : OnControlRButtonDown(flags, point);
    }
    return hotControl->OnRButtonDown(flags, PointForChild(hotControl, point, translated));
}

BOOL CControlBase::OnRButtonUp(UINT flags, CPoint point) {
    if (!visible || !response)
        return FALSE;
    CPoint translated = point;
    TranslatePoint(translated);
    leftDown = FALSE;
    if (!hotControl) {
        const Life alive = GetLifeHandle();
        if (evtRButtonUp)
            SendMessage(MSG_MOUSE_RUP, flags, reinterpret_cast<LPARAM>(&translated));
        return alive.expired() ? TRUE : OnControlRButtonUp(flags, point);
    }
    return hotControl->OnRButtonUp(flags, PointForChild(hotControl, point, translated));
}

// Unlike the left double click there is no fallback to a press here: what the hot child answers is
// final.
BOOL CControlBase::OnRButtonDblClk(UINT flags, CPoint point) {
    if (!visible || !response)
        return FALSE;
    CPoint translated = point;
    TranslatePoint(translated);
    leftDown = FALSE;
    if (!hotControl) {
        const Life alive = GetLifeHandle();
        if (evtRButtonDblClk && rect.PtInRect(translated))
            SendMessage(MSG_MOUSE_RDBLCLK, flags, reinterpret_cast<LPARAM>(&translated));
        return alive.expired() ? TRUE : OnControlRButtonDblClk(flags, point);
    }
    return hotControl->OnRButtonDblClk(flags, PointForChild(hotControl, point, translated));
}

// A hot child that is under the point and accepts the mouse has the final say, even when it
// answers FALSE. Without one, this control comes first and then its children in list order until
// one takes the wheel. The point is used as it came, without TranslatePoint.
BOOL CControlBase::OnScroll(BOOL vertical, UINT down, CPoint point, int notches) {
    if (!visible || !response)
        return FALSE;
    if (hotControl && hotControl->PtInControl(point) && hotControl->AcceptsMouse(down, point))
        return hotControl->OnScroll(vertical, down, point, notches);
    if (!rect.PtInRect(point))
        return FALSE;
    const Life alive = GetLifeHandle();
    if (OnControlScroll(vertical, down, point, notches) || alive.expired())
        return TRUE;
    for (std::size_t i = 0; i < controls.size();) {
        CControlBase* child = controls[i];
        if (child->PtInControl(point) && child->OnScroll(vertical, down, point, notches))
            return TRUE;
        if (alive.expired())
            return TRUE;
        i = IndexAfter(controls, i, child);
    }
    return FALSE;
}

// Follows the same order as OnScroll, without a notch count, so a change to the routing of one
// belongs in the other too.
BOOL CControlBase::OnScrollEx(BOOL vertical, UINT down, CPoint point) {
    if (!visible || !response)
        return FALSE;
    if (hotControl && hotControl->PtInControl(point) && hotControl->AcceptsMouse(down, point))
        return hotControl->OnScrollEx(vertical, down, point);
    if (!rect.PtInRect(point))
        return FALSE;
    const Life alive = GetLifeHandle();
    if (OnControlScrollEx(vertical, down, point) || alive.expired())
        return TRUE;
    for (std::size_t i = 0; i < controls.size();) {
        CControlBase* child = controls[i];
        if (child->PtInControl(point) && child->OnScrollEx(vertical, down, point))
            return TRUE;
        if (alive.expired())
            return TRUE;
        i = IndexAfter(controls, i, child);
    }
    return FALSE;
}

// The key is offered to the hot child, then to this control, then to the children until one takes
// it. A key taken by the hot child sends no MSG_KEY_DOWN from here, while one taken later still
// does. With evtKeyDown set the answer is TRUE even if nobody took the key.
BOOL CControlBase::OnKeyDown(UINT key, UINT repeat, UINT modifier) {
    if (!visible || !response)
        return FALSE;
    // A handler the key reaches may remove this control: nothing of it is touched after that.
    const Life alive = GetLifeHandle();
    if (hotControl && hotControl->OnKeyDown(key, repeat, modifier))
        return TRUE;
    if (alive.expired())
        return TRUE;
    bool taken = OnControlKeyDown(key, repeat, modifier);
    if (alive.expired())
        return TRUE;
    // By index: a child's handler may remove children.
    for (size_t i = 0; !taken && i < controls.size(); ++i) {
        taken = controls[i]->OnKeyDown(key, repeat, modifier);
        if (alive.expired())
            return TRUE;
    }
    if (evtKeyDown) {
        SendMessage(MSG_KEY_DOWN, key, static_cast<LPARAM>(modifier));
        return TRUE;
    }
    return taken;
}

// Same order as OnKeyDown, but sending MSG_KEY_UP does not count as taking the key: the answer
// stays what the handlers gave.
BOOL CControlBase::OnKeyUp(UINT key, UINT repeat, UINT modifier) {
    if (!visible || !response)
        return FALSE;
    // A handler the key reaches may remove this control: nothing of it is touched after that.
    const Life alive = GetLifeHandle();
    if (hotControl && hotControl->OnKeyUp(key, repeat, modifier))
        return TRUE;
    if (alive.expired())
        return TRUE;
    bool taken = OnControlKeyUp(key, repeat, modifier);
    if (alive.expired())
        return TRUE;
    // By index: a child's handler may remove children.
    for (size_t i = 0; !taken && i < controls.size(); ++i) {
        taken = controls[i]->OnKeyUp(key, repeat, modifier);
        if (alive.expired())
            return TRUE;
    }
    if (evtKeyUp)
        SendMessage(MSG_KEY_UP, key, static_cast<LPARAM>(modifier));
    return taken;
}

// The hot child is the sole child tried, and its answer is final when the point is on it. The
// message carries the addresses of the arguments, which are valid during the call only.
BOOL CControlBase::OnDropFile(CPoint point, const CString& fileName) {
    if (!visible || !response)
        return FALSE;
    if (hotControl && hotControl->PtInControl(point))
        return hotControl->OnDropFile(point, fileName);
    if (rect.PtInRect(point) && dropFile) {
        SendMessage(MSG_DROP_FILE, reinterpret_cast<WPARAM>(&point), reinterpret_cast<LPARAM>(&fileName));
        return TRUE;
    }
    return FALSE;
}

BOOL CControlBase::NeedsTimer() const {
    return FALSE;
}

// Stops at the first control in the subtree that needs the tick. Visibility is not asked, so a
// hidden control can keep the timer running as well.
BOOL CControlBase::WantsTimer() const {
    if (NeedsTimer())
        return TRUE;
    for (const CControlBase* child : controls)
        if (child->WantsTimer())
            return TRUE;
    return FALSE;
}

void CControlBase::RequestTimer() {
    if (IDuiHostWnd* host = GetNearestHost())
        host->WakeTimer();
}

// The tick goes on to the next child after one has answered TRUE, so that all animations advance
// together.
BOOL CControlBase::OnTimer() {
    // An animation's last step may send its message to a handler.
    const Life alive = GetLifeHandle();
    BOOL result = OnControlTimer();
    for (std::size_t i = 0; !alive.expired() && i < controls.size();) {
        CControlBase* child = controls[i];
        if (child->OnTimer())
            result = TRUE;
        if (alive.expired())
            break;
        i = IndexAfter(controls, i, child);
    }
    return result;
}

// Keeps its own hot pointer, apart from the hotControl of ordinary moves. The old hot child gets
// the move first even when the pointer has left it, and the scan for a new one follows in that
// case.
BOOL CControlBase::OnNativeWndMouse(UINT flags, CPoint point) {
    if (!visible || !response)
        return FALSE;
    const Life alive = GetLifeHandle();
    CControlBase* before = nativeHotControl;
    if (HotWindowExists(nativeHotControl)) {
        CControlBase* hot = nativeHotControl;
        const Life hotAlive = hot->GetLifeHandle();
        hot->OnNativeWndMouse(flags, point);
        if (alive.expired())
            return TRUE;
        if (!hotAlive.expired() && hot->PtInControl(point))
            return TRUE;
    }
    nativeHotControl = nullptr;
    for (std::size_t i = 0; i < controls.size();) {
        CControlBase* child = controls[i];
        if (child->PtInControl(point)) {
            const Life childAlive = child->GetLifeHandle();
            child->OnNativeWndMouse(flags, point);
            if (alive.expired())
                return TRUE;
            if (!childAlive.expired())
                nativeHotControl = child;
        }
        i = IndexAfter(controls, i, child);
    }
    // The old pointer is just tested for null here. A control that has children answers TRUE even
    // when none of them is under the point.
    return nativeHotControl || before || !controls.empty();
}
