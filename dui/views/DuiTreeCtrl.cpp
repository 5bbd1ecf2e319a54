/*
 * Draws and runs a tree of rows with optional columns, kept in one flat vector where descendants
 * are placed behind a parent that already exists. Node ids stay fixed while vector positions shift
 * on insertion, so indexOfId translates between them. Changes to the model mark the layout dirty
 * or rebuild it; the layout pass decides which nodes are hidden, stacks the others in content
 * coordinates and lists them in visibleNodes. Drawing, hit tests and scrolling work from that list
 * and the stored scroll offsets. Messages to the outside carry the node id, not the position.
 */
#include "dui/views/DuiTreeCtrl.h"

#include "dui/controls/ControlDrawing.h"
#include "dui/controls/DuiScrollHorizontal.h"
#include "dui/controls/DuiScrollVertical.h"
#include "dui/core/DrawHelpers.h"
#include "dui/core/DuiLog.h"
#include "dui/core/DuiSystem.h"
#include "dui/views/RowViewShared.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Gdiplus.h"

#include <algorithm>
#include <cwchar>

namespace {

// HandleMessage compares the sender's id with these two constants to learn that a bar has moved,
// so the constructor has to give the bars the same values.
constexpr UINT kTreeVerticalBarId = 1;
constexpr UINT kTreeHorizontalBarId = 2;

} // namespace

CDuiTreeCtrl::CDuiTreeCtrl(HWND hWnd, CDuiObject* parentObject) : CDuiPanel(hWnd, parentObject) {
    dblClick = TRUE;
    // Titles start in the panel's own face, so a tree without a font-title attribute uses one face
    // for both kinds of text.
    titleFontFace = fontFace;
    vScroll = new CDuiScrollVertical(hWnd, this, kTreeVerticalBarId, CRect(0, 0, 0, 0), FALSE);
    hScroll = new CDuiScrollHorizontal(hWnd, this, kTreeHorizontalBarId, CRect(0, 0, 0, 0), FALSE);
    // The bars join the same `controls` list that later receives the cell controls; the typed
    // pointers stay for the layout and scroll code.
    controls.push_back(vScroll);
    controls.push_back(hScroll);
    // Slot 0 belongs to id 0, the parent of top-level nodes, which is no node itself. InsertNode
    // adds one slot for each new id, so an id serves directly as its position in indexOfId.
    indexOfId.push_back(-1);
    childCount.push_back(0);
}

CDuiTreeCtrl::~CDuiTreeCtrl() = default;

BOOL CDuiTreeCtrl::IsClass(LPCWSTR className) const {
    return (className && std::wcscmp(className, GetClassNameStatic()) == 0) || CDuiPanel::IsClass(className);
}

LPCWSTR CDuiTreeCtrl::GetClassName() const {
    return GetClassNameStatic();
}

// ---- Attributes ---------------------------------------------------------------------------------------------

HRESULT CDuiTreeCtrl::LoadTreeImage(const CString& value, GridImagePtr& slot, CSize& size, int cells, BOOL loading) {
    // A failed load keeps the previous image.
    return duiview::LoadStripImage(value, imgEcm, slot, size, cells) ? (loading ? 1 : 0) : E_FAIL;
}

HRESULT CDuiTreeCtrl::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    // The panel is asked first, and only a negative result lets the names below be tried. A name
    // the panel accepts therefore never reaches this class's own handling.
    HRESULT result = CDuiPanel::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;
    const CString& n = attributeName;
    if (n == L"img-sep")
        return LoadTreeImage(value, imageSep, sizeSep, 1, loading);
    // DrawControl takes cell 0 for an unchecked box and 2 for a checked one, and under the pointer
    // 1 and 4. A strip cut into another number of cells would show the wrong parts.
    if (n == L"img-check")
        return LoadTreeImage(value, imageCheck, sizeCheck, 6, loading);
    // Of the eight cells, DrawControl uses 0 for a collapsed node and 4 for an open one, each plus
    // 1 when the row is hovered.
    if (n == L"img-collapse")
        return LoadTreeImage(value, imageCollapse, sizeCollapse, 8, loading);
    // The open state starts at cell 3 here: 0 and 1 are collapsed, plain and hovered, while 3 and
    // 4 are open.
    if (n == L"img-toggle")
        return LoadTreeImage(value, imageToggle, sizeToggle, 6, loading);
    if (n == L"font-title")
        return duiview::LoadTitleFont(value, titleFontFace, titleFontSize, titleFontStyle) ? (loading ? 1 : 0) : E_FAIL;
    // The table holds pointers to members, not to one object's fields, so a single static copy
    // serves all trees and is applied through `this`.
    static const std::pair<const wchar_t*, CColor CDuiTreeCtrl::*> colours[] = {
        {L"crtext", &CDuiTreeCtrl::clrText},         {L"crhover", &CDuiTreeCtrl::clrHover},
        {L"crpush", &CDuiTreeCtrl::clrPush},         {L"crtitle", &CDuiTreeCtrl::clrTitle},
        {L"crsep", &CDuiTreeCtrl::clrSeperator},     {L"crrowhover", &CDuiTreeCtrl::clrRowHover},
        {L"crrowcurrent", &CDuiTreeCtrl::clrRowCurrent},
    };
    for (const auto& [name, member] : colours)
        if (n == name) {
            // A colour moves nothing, so unlike the integers below it leaves layoutDirty alone.
            this->*member = ParseColor(value, 0xFF000000);
            return 1;
        }
    static const std::pair<const wchar_t*, int CDuiTreeCtrl::*> integers[] = {
        {L"row-height", &CDuiTreeCtrl::rowHeight}, {L"header-height", &CDuiTreeCtrl::headerHeight},
        {L"left-pos", &CDuiTreeCtrl::leftPos},     {L"wrap", &CDuiTreeCtrl::wrap},
        {L"down-row", &CDuiTreeCtrl::downRow},     {L"bk-transparent", &CDuiTreeCtrl::bkTransparent},
        {L"grid-tip", &CDuiTreeCtrl::gridTip},
    };
    for (const auto& [name, member] : integers)
        if (n == name) {
            this->*member = DuiParseInt(value);
            // Rows of no height would make every visible-row computation divide by zero.
            if ((n == L"row-height" || n == L"header-height") && this->*member < 1)
                this->*member = 1;
            // Set for each of these integers, even those without effect on geometry. The rows are
            // measured again at the next EnsureLayout, not here, so a run of attributes costs one
            // pass.
            layoutDirty = true;
            return 1;
        }
    return E_FAIL;
}

// ---- Loading ------------------------------------------------------------------------------------------------

void CDuiTreeCtrl::LoadNodeImage(const CString& value, int& index, GridImagePtr& target, int& width, int& height) {
    duiview::LoadRowImage(*this, value, index, target, width, height);
}

BOOL CDuiTreeCtrl::Load(DuiXmlNode node) {
    if (!CDuiPanel::Load(node))
        return FALSE;
    // Columns have to exist before the nodes: FillUpTo refuses a column it cannot find, and a new
    // cell copies its left and right edges from the column's header. A missing width becomes -1,
    // which InsertColumn treats as the rest of the tree's width.
    for (DuiXmlNode column = node.child(L"column"); column; column = column.next_sibling(L"column")) {
        CString width = column.attr(L"width");
        InsertColumn(-1, duiview::Substituted(column.attr(L"title")), width.IsEmpty() ? -1 : DuiParseInt(width),
                     duiview::ResolveColor(column.attr(L"crtext")));
    }
    LoadNodes(node, 0);
    UpdateHorizontalBar();
    // InsertNode only marks the layout dirty, so this one pass covers all the nodes just read.
    CalcNodesLayout();
    return TRUE;
}

// Reads the markup depth first: a node is inserted, its cells are filled, and then the call
// repeats itself for the elements nested in it, with the new id as their parent. Nested markup
// thus reaches InsertNode in document order.
void CDuiTreeCtrl::LoadNodes(DuiXmlNode parentElement, int parentId) {
    for (DuiXmlNode element = parentElement.child(L"node"); element; element = element.next_sibling(L"node")) {
        TreeNodeInfo info;
        info.strId = element.attr(L"id");
        CString check = element.attr(L"check");
        // -1 stands for a node without a check box; the layout and the drawing both test for it.
        info.nCheck = check.IsEmpty() ? -1 : DuiParseInt(check);
        LoadNodeImage(element.attr(L"image"), info.nImageIndex, info.image, info.imageWidth, info.imageHeight);
        LoadNodeImage(element.attr(L"right-img"), info.nRightImageIndex, info.rightImage, info.rightImageWidth,
                      info.rightImageHeight);
        info.clrText = duiview::ResolveColor(element.attr(L"crtext"));
        // A resolved colour of 0 counts as no colour given. DrawControl applies the same rule to
        // cells and to the tree's own colours.
        info.hasTextColor = info.clrText != 0;
        info.clrBack = duiview::ResolveColor(element.attr(L"crback"));
        info.hasBackColor = info.clrBack != 0;
        info.collapsed = element.attr(L"collapse") == L"1";
        int id = InsertNode(parentId, std::move(info));
        // InsertNode answers 0 when it refuses a node. Its cells and nested nodes are skipped with
        // it, as there is no id to attach them to.
        if (id == 0)
            continue;
        // An item's column is simply its place among its siblings: the third item fills column 2.
        // Items past the last column are dropped, because FillUpTo returns null for them.
        int column = 0;
        for (DuiXmlNode item = element.child(L"item"); item; item = item.next_sibling(L"item"), ++column) {
            // One attribute serves two purposes. After a skin name is resolved, a text with a dot
            // is an image file, and anything else is parsed as a cell number in the shared strip:
            // a.png gives a file and index -1, while 3 gives index 3 and no file.
            CString reference = item.attr(L"image");
            if (reference.Find(L"skin:") == 0)
                reference = DuiSystem::Instance()->GetSkin(reference);
            CString imageFile = reference.Find(L'.') >= 0 ? reference : CString();
            int imageIndex = imageFile.IsEmpty() && !reference.IsEmpty() ? DuiParseInt(reference) : -1;
            CString link = duiview::Substituted(item.attr(L"link"));
            // The kinds of cell exclude each other in this order: a collapse button wins over a
            // link, and a link over plain title and content. An item with both a link and a title
            // therefore loses the title.
            if (item.attr(L"collapse") == L"1")
                SetSubItemCollapse(id, column, imageFile, DuiParseInt(item.attr(L"img-count")));
            else if (!link.IsEmpty())
                SetSubItemLink(id, column, link, duiview::Substituted(item.attr(L"linkaction")), imageIndex,
                               duiview::ResolveColor(item.attr(L"crtext")), imageFile);
            else
                SetSubItem(id, column, duiview::Substituted(item.attr(L"title")),
                           duiview::Substituted(item.attr(L"content")), item.attr(L"font-title") == L"1", imageIndex,
                           duiview::ResolveColor(item.attr(L"crtext")), imageFile);
            DuiSystem::LoadVersionCtrlNode(item, [this, id, column](DuiXmlNode child) {
                if (child.name() == L"node")
                    return;
                // Null when the item stands past the last column; its controls are then not
                // created at all.
                TreeItemInfo* cell = GetItemInfo(id, column);
                if (!cell)
                    return;
                CString tag = child.name();
                CControlBase* control = CreateControlByName(tag.GetString());
                if (!control)
                    return;
                control->Load(child);
                // Hidden until DrawControl has placed it over its row; shown earlier, it would
                // appear at a position that has nothing to do with the cell.
                control->SetVisible(FALSE);
                controls.push_back(control);
                // The control is listed twice: in the panel's `controls` like any other child, and
                // in the cell so that layout and drawing can move and hide it with its row.
                cell->controls.push_back(control);
            });
        }
        // Descending only after the node itself is stored keeps its subtree directly behind it,
        // which lets GetLastDescendantIndex finish at its quick test.
        LoadNodes(element, id);
    }
}

// ---- Model --------------------------------------------------------------------------------------------------

int CDuiTreeCtrl::InsertColumn(int index, const CString& title, int width, DWORD textColor) {
    TreeColumnInfo column;
    column.strTitle = title;
    column.nWidth = width;
    column.clrText = textColor;
    if (index < 0 || index >= static_cast<int>(columns.size()))
        columns.push_back(std::move(column));
    else
        columns.insert(columns.begin() + index, std::move(column));
    // All headers are laid out again from the left, because a column put in the middle shifts
    // those after it.
    int x = 0;
    for (TreeColumnInfo& each : columns) {
        // A width of -1 takes what is left: in a tree 300 wide, after columns of 120 in total, the
        // header becomes 180 wide.
        int w = each.nWidth == -1 ? rect.Width() - x : each.nWidth;
        each.rcHeader = CRect(x, 0, x + w, headerHeight);
        x += each.nWidth;
    }
    UpdateHorizontalBar();
    Repaint();
    return 1;
}

int CDuiTreeCtrl::FindNodeIndex(int id) const {
    // Id 0, negative ids and ids not handed out yet all give -1, so callers can pass a parent id
    // without checking it first.
    return id > 0 && id < static_cast<int>(indexOfId.size()) ? indexOfId[static_cast<size_t>(id)] : -1;
}

int CDuiTreeCtrl::ParentIndex(int index) const {
    // The index is used unchecked and must be a valid position; -1 comes back for a top-level node
    // and for a parent that does not exist yet.
    return FindNodeIndex(nodes[static_cast<size_t>(index)].nParentId);
}

int CDuiTreeCtrl::LevelOfIndex(int index) const {
    // Counts the links up to the top. A link to a parent that does not exist yet is still counted:
    // a node waiting for parent 9 has level 1.
    int level = 0;
    int parentId = nodes[static_cast<size_t>(index)].nParentId;
    // Bounded by the node count: insertion refuses cycles, and the bound keeps a walk finite regardless.
    for (int steps = 0; parentId != 0 && steps <= GetNodeCount(); ++steps) {
        ++level;
        int parent = FindNodeIndex(parentId);
        if (parent < 0)
            break;
        parentId = nodes[static_cast<size_t>(parent)].nParentId;
    }
    return level;
}

int CDuiTreeCtrl::GetNodeLevel(int id) const {
    int index = FindNodeIndex(id);
    return index < 0 ? 0 : LevelOfIndex(index);
}

bool CDuiTreeCtrl::HasChildren(int id) const {
    // The count includes children added before this id existed, and collapsed ones as well.
    // InsertNode relies on the first case to notice nodes that wait for the id it is about to hand
    // out.
    return id > 0 && id < static_cast<int>(childCount.size()) && childCount[static_cast<size_t>(id)] > 0;
}

bool CDuiTreeCtrl::InSubtree(int index, int ancestorId) const {
    // The walk starts at the parent, so a node is not part of its own subtree. It ends at id 0
    // without comparing it, so asking for ancestor 0 gives false.
    int parentId = nodes[static_cast<size_t>(index)].nParentId;
    for (int steps = 0; parentId != 0 && steps <= GetNodeCount(); ++steps) {
        if (parentId == ancestorId)
            return true;
        int parent = FindNodeIndex(parentId);
        if (parent < 0)
            return false;
        parentId = nodes[static_cast<size_t>(parent)].nParentId;
    }
    return false;
}

int CDuiTreeCtrl::GetLastDescendantIndex(int id) const {
    // -1 means that there is no descendant to insert behind. Id 0 always ends here, as HasChildren
    // rejects it.
    if (!HasChildren(id))
        return -1;
    int start = FindNodeIndex(id);
    if (start < 0) {
        // Children of a parent that does not exist (yet): the last of them, and its own descendants.
        for (int k = GetNodeCount() - 1; k >= 0; --k)
            if (nodes[static_cast<size_t>(k)].nParentId == id) {
                // The last direct child may have children of its own, so the search repeats from
                // it and falls back to the child itself.
                int deeper = GetLastDescendantIndex(nodes[static_cast<size_t>(k)].nId);
                return deeper != -1 ? deeper : k;
            }
        return -1;
    }
    // A subtree is contiguous after its root: the common case (appending in document order) ends at once.
    if (InSubtree(GetNodeCount() - 1, id))
        return GetNodeCount() - 1;
    // The slower path, for a subtree in the middle: step forward until the first node that does
    // not descend from `id`.
    int last = start;
    for (int k = start + 1; k < GetNodeCount() && InSubtree(k, id); ++k)
        last = k;
    // Children added before their parent can stand in front of it. The walk then finds nothing
    // behind the parent and reports -1, although the count is not zero.
    return last == start ? -1 : last;
}

void CDuiTreeCtrl::RebuildIndex(int from) {
    // Positions before `from` have not moved, so only the tail needs new entries. The slots must
    // already exist, since the ids are used as subscripts unchecked.
    for (int k = from; k < GetNodeCount(); ++k)
        indexOfId[static_cast<size_t>(nodes[static_cast<size_t>(k)].nId)] = k;
}

int CDuiTreeCtrl::InsertNode(int parentId, TreeNodeInfo node) {
    // The id is only looked at here and consumed further down. A refused insertion thus leaves no
    // gap, and the next node gets the same id.
    int id = nextNodeId;
    // A parent id at or past the new id names this node or one not made yet; if that later node descended
    // from this one the parents would form a cycle, so such a link is refused when it closes.
    if (parentId == id) {
        DuiSystem::LogEvent(LOG_LEVEL_ERROR, L"CDuiTreeCtrl::InsertNode: node %d cannot be its own parent", id);
        return 0;
    }
    // Ids are handed out one by one, so a parent this far ahead can never come; its count slot would be huge.
    constexpr int kMaxParentLead = 1 << 20;
    if (parentId - id > kMaxParentLead) {
        DuiSystem::LogEvent(LOG_LEVEL_ERROR, L"CDuiTreeCtrl::InsertNode: parent %d of node %d cannot exist", parentId,
                            id);
        return 0;
    }
    // Example: node 1 was added under the future parent 2. If node 2 is now to go under 1, the
    // walk starts at 1, finds that its parent is 2, and refuses, because each would be the other's
    // ancestor.
    if (parentId != 0 && HasChildren(id)) {
        // Some node waits for `id` as its parent: refuse when that node is an ancestor of (or is) the parent.
        int walk = parentId;
        for (int steps = 0; walk != 0 && steps <= GetNodeCount(); ++steps) {
            int index = FindNodeIndex(walk);
            if (index < 0)
                break;
            if (nodes[static_cast<size_t>(index)].nParentId == id) {
                DuiSystem::LogEvent(LOG_LEVEL_ERROR,
                                    L"CDuiTreeCtrl::InsertNode: parent %d of node %d would close a cycle", parentId,
                                    id);
                return 0;
            }
            walk = nodes[static_cast<size_t>(index)].nParentId;
        }
    }
    ++nextNodeId;
    node.nId = id;
    node.nParentId = parentId;
    int last = GetLastDescendantIndex(parentId);
    int parentIndex = FindNodeIndex(parentId);
    // The new node goes behind the parent's last descendant, or right behind a childless parent,
    // or to the end. With node 1, its child 2 and top-level node 3 stored, another child of 1
    // lands at position 2, between 2 and 3.
    int at = last != -1 ? last + 1 : (parentIndex >= 0 ? parentIndex + 1 : GetNodeCount());
    if (parentId == 0)
        at = GetNodeCount();
    // The new id needs its slot before RebuildIndex writes to it.
    indexOfId.push_back(-1);
    // The table may already be long enough because an earlier node named this id as its parent. It
    // is only ever extended here, so such a count survives.
    if (static_cast<int>(childCount.size()) <= id)
        childCount.resize(static_cast<size_t>(id) + 1, 0);
    if (parentId > 0) {
        if (static_cast<int>(childCount.size()) <= parentId)
            childCount.resize(static_cast<size_t>(parentId) + 1, 0);
        ++childCount[static_cast<size_t>(parentId)];
    }
    // Later nodes move and the storage may be reallocated, so indexes and pointers obtained before
    // an insertion must not be used after it.
    nodes.insert(nodes.begin() + at, std::move(node));
    RebuildIndex(at);
    layoutDirty = true;
    Repaint();
    return id;
}

TreeNodeInfo* CDuiTreeCtrl::GetNode(int id) {
    int index = FindNodeIndex(id);
    if (index < 0)
        return nullptr;
    // Brings the rectangles up to date before the node is handed out. The pointer lasts until the
    // next insertion.
    EnsureLayout();
    return &nodes[static_cast<size_t>(index)];
}

TreeItemInfo* CDuiTreeCtrl::GetItemInfo(int nodeId, int column) {
    int index = FindNodeIndex(nodeId);
    if (index < 0 || column < 0 || column >= static_cast<int>(columns.size()))
        return nullptr;
    auto& items = nodes[static_cast<size_t>(index)].items;
    // A column may exist while this node has no cell for it yet; that also gives null. Unlike
    // GetNode this does not refresh the layout, so the cell's rectangle may be from before the
    // last change.
    return column < static_cast<int>(items.size()) ? &items[static_cast<size_t>(column)] : nullptr;
}

TreeItemInfo* CDuiTreeCtrl::FillUpTo(int nodeId, int column, bool titleFont) {
    int index = FindNodeIndex(nodeId);
    if (index < 0 || column < 0 || column >= static_cast<int>(columns.size()))
        return nullptr;
    TreeNodeInfo& node = nodes[static_cast<size_t>(index)];
    if (node.items.empty())
        layoutDirty = true; // the row's height changes with its first cell
    // Cells have no gaps: asking for column 2 on an empty node makes cells 0, 1 and 2, and the
    // first two stay blank until they are set. The title font flag goes to the cells made here,
    // while a cell that already exists keeps its own.
    while (static_cast<int>(node.items.size()) <= column) {
        const CRect& header = columns[node.items.size()].rcHeader;
        node.items.emplace_back();
        node.items.back().useTitleFont = titleFont;
        node.items.back().rcItem = CRect(header.left, node.rcRow.top, header.right, node.rcRow.bottom);
    }
    TreeItemInfo& cell = node.items[static_cast<size_t>(column)];
    const CRect& header = columns[static_cast<size_t>(column)].rcHeader;
    cell.rcItem = CRect(header.left, node.rcRow.top, header.right, node.rcRow.bottom);
    return &cell;
}

void CDuiTreeCtrl::SetItemImage(TreeItemInfo& cell, int imageIndex, const CString& imageFile) {
    cell.nImageIndex = imageIndex;
    cell.imageWidth = 0;
    cell.imageHeight = 0;
    // The loader wants an index to write to; it gets a throwaway so that the cell keeps the index
    // the caller passed.
    int unused = -1;
    if (!imageFile.IsEmpty())
        LoadNodeImage(imageFile, unused, cell.image, cell.imageWidth, cell.imageHeight);
    else if (imageIndex != -1 && image && image->GetLastStatus() == Gdiplus::Ok) {
        // Only the cell size of the shared strip is copied; the picture itself is taken from the
        // strip while drawing.
        cell.imageWidth = imageWidth;
        cell.imageHeight = imageHeight;
    }
}

BOOL CDuiTreeCtrl::SetSubItem(int nodeId, int column, const CString& title, const CString& content, BOOL titleFont,
                              int imageIndex, DWORD color, const CString& imageFile) {
    TreeItemInfo* cell = FillUpTo(nodeId, column, titleFont != FALSE);
    if (!cell)
        return FALSE;
    cell->strTitle = title;
    cell->strContent = content;
    cell->clrText = color;
    SetItemImage(*cell, imageIndex, imageFile);
    return TRUE;
}

BOOL CDuiTreeCtrl::SetSubItemLink(int nodeId, int column, const CString& link, const CString& linkAction,
                                  int imageIndex, DWORD color, const CString& imageFile) {
    TreeItemInfo* cell = FillUpTo(nodeId, column, false);
    if (!cell)
        return FALSE;
    // A non-empty link makes DrawControl show it in place of the title and keep the cell on one
    // line. HandleMessage later looks up the action text.
    cell->strLink = link;
    cell->strLinkAction = linkAction;
    cell->clrText = color;
    SetItemImage(*cell, imageIndex, imageFile);
    return TRUE;
}

BOOL CDuiTreeCtrl::SetSubItemCollapse(int nodeId, int column, const CString& imageFile, int imageCount) {
    TreeItemInfo* cell = FillUpTo(nodeId, column, false);
    if (!cell)
        return FALSE;
    cell->imageCount = imageCount;
    cell->collapseButton = true;
    if (!imageFile.IsEmpty()) {
        Gdiplus::Image* loaded = nullptr;
        if (DuiSystem::Instance()->LoadImageFile(imageFile, imgEcm, loaded) && loaded) {
            // The strip's width is divided by this count, so zero must be replaced first: with 6,
            // a strip 96 wide gives cells of 16. DrawControl starts the open state at half the
            // count, here cell 3.
            if (cell->imageCount == 0)
                cell->imageCount = 6;
            // The smart pointer takes over the raw image; the size lines below may still read it,
            // because the cell keeps it alive.
            cell->image.reset(loaded);
            cell->imageWidth = static_cast<int>(loaded->GetWidth()) / cell->imageCount;
            cell->imageHeight = static_cast<int>(loaded->GetHeight());
        }
    }
    return TRUE;
}

int CDuiTreeCtrl::GetTotalColumnWidth() const {
    int x = 0;
    for (const TreeColumnInfo& column : columns) {
        int w = column.nWidth;
        // A -1 column fills what is left and gets 100 when the columns before it already pass the
        // tree's width. In a tree 400 wide, 150 and -1 total 400, while 450 and -1 total 550.
        if (w == -1) {
            w = rect.Width() - x;
            if (w < 0)
                w = 100;
        }
        x += w;
    }
    return x;
}

void CDuiTreeCtrl::SetNodeCollapsed(int id, bool collapsed) {
    int index = FindNodeIndex(id);
    if (index < 0)
        return;
    // Only this node's flag changes. It may itself stay hidden under a collapsed ancestor;
    // EnsureNodeVisible is the call that opens those too.
    nodes[static_cast<size_t>(index)].collapsed = collapsed;
    CalcNodesLayout();
}

// ---- Layout -------------------------------------------------------------------------------------------------

void CDuiTreeCtrl::UpdateHorizontalBar() {
    duiview::PlaceHorizontalBar(*hScroll, rect, scrollWidth, GetTotalColumnWidth());
}

// Marks the whole subtree and hides its controls without touching any `collapsed` flag. The next
// CalcNodesLayout works out `hidden` from those flags again.
void CDuiTreeCtrl::HideChildNodes(int id) {
    int index = FindNodeIndex(id);
    if (index < 0)
        return;
    for (int k = index + 1; k < GetNodeCount() && InSubtree(k, id); ++k) {
        TreeNodeInfo& node = nodes[static_cast<size_t>(k)];
        node.hidden = true;
        for (TreeItemInfo& cell : node.items)
            for (CControlBase* control : cell.controls)
                control->SetVisible(FALSE);
    }
}

// Lets many changes share one layout: they set the flag, and the first reader of the rectangles
// pays for the pass.
void CDuiTreeCtrl::EnsureLayout() {
    if (layoutDirty)
        CalcNodesLayout();
}

void CDuiTreeCtrl::CalcNodesLayout() {
    // Cleared at the start, so that if the Repaint at the end leads to a draw, its EnsureLayout
    // finds nothing to do and does not enter this pass again.
    layoutDirty = false;
    // Parents come before their children, so one pass decides hidden from the parent's state.
    visibleNodes.clear();
    int y = 0;
    int toggle = imageToggle ? sizeToggle.cx : 0;
    std::vector<int> levels(nodes.size(), 0);
    for (int k = 0; k < GetNodeCount(); ++k) {
        TreeNodeInfo& node = nodes[static_cast<size_t>(k)];
        int parent = ParentIndex(k);
        // A parent further back in the vector has not been decided yet in this pass. Such a node,
        // like one without a parent, is taken as shown, and its level is walked instead of read
        // from the table.
        if (parent >= 0 && parent < k) {
            const TreeNodeInfo& up = nodes[static_cast<size_t>(parent)];
            node.hidden = up.collapsed || up.hidden;
            levels[static_cast<size_t>(k)] = levels[static_cast<size_t>(parent)] + 1;
        } else {
            node.hidden = false;
            levels[static_cast<size_t>(k)] = node.nParentId != 0 ? LevelOfIndex(k) : 0;
        }
        // A hidden node keeps the rectangles of an earlier layout, which is why the hit tests
        // check `hidden` before they use them.
        if (node.hidden) {
            for (TreeItemInfo& cell : node.items)
                for (CControlBase* control : cell.controls)
                    control->SetVisible(FALSE);
            continue;
        }
        int level = levels[static_cast<size_t>(k)];
        bool children = HasChildren(node.nId);
        // A row with cells takes header-height and one without takes row-height. Since rows can
        // thus differ, positions are searched for and not computed by division.
        int h = node.items.empty() ? rowHeight : headerHeight;
        node.rcRow = CRect(0, y, rect.Width() - scrollWidth, y + h);
        // Each level moves the row by one toggle width, and a node with children leaves room for
        // its own toggle: at width 16 and level 2 that is 32 + 16 = 48.
        int indent = toggle ? level * toggle + (children ? toggle : 0) : 0;
        if (node.nCheck != -1 && imageCheck) {
            // A box taller than half the row, or centred alignment, is centred plus one pixel;
            // otherwise it sits 3 below the top. A box of 16 in a row of 24 gets 5, in a row of 50
            // it gets 3. DrawControl's `offset` uses the same formula, and both must change
            // together or clicks miss the drawn box.
            int offset = sizeCheck.cy * 2 > h || vAlign == 1 ? (h - sizeCheck.cy) / 2 + 1 : 3;
            node.rcCheck = CRect(indent, y + offset, indent + sizeCheck.cx, y + offset + sizeCheck.cy);
        }
        // Only the vertical edges follow the layout; left and right were set from the column
        // header when the cell was filled.
        for (TreeItemInfo& cell : node.items) {
            cell.rcItem.top = y;
            cell.rcItem.bottom = y + h;
        }
        // The first cell gives up space on its left to the toggle and keeps its right edge, so the
        // columns after it stay aligned.
        if (toggle && children && !node.items.empty())
            node.items[0].rcItem.left = (level + 1) * toggle;
        // Entries are appended with rising indexes and rising bottoms. The binary searches in
        // DrawControl, NodeAtPoint and EnsureNodeVisible depend on both orders.
        visibleNodes.push_back(k);
        y += h;
    }
    visibleCount = static_cast<int>(visibleNodes.size());
    contentHeight = y;
    vScroll->SetRect(rect.right - scrollWidth, rect.top, rect.right, rect.bottom);
    // The bar appears only when the rows are taller than the tree, but its width is taken off the
    // rows in either case.
    vScroll->SetVisible(rect.Height() < y);
    vScroll->SetScrollMaxRange(y);
    Repaint();
}

void CDuiTreeCtrl::SetControlRect(int left, int top, int right, int bottom) {
    // Has to come first: the bar placement and the row rectangles below are all computed from
    // `rect`.
    rect = CRect(left, top, right, bottom);
    vScroll->SetRect(right - scrollWidth, top, right, bottom);
    UpdateHorizontalBar();
    CalcNodesLayout();
    updated = FALSE;
}

void CDuiTreeCtrl::Repaint() {
    // Without this, DrawControl could find the sizes unchanged and copy the old bitmap again.
    updated = FALSE;
    UpdateControl(TRUE, FALSE);
}

int CDuiTreeCtrl::RowsViewHeight() const {
    // The horizontal bar costs height only while the columns are wider than the tree: a height of
    // 300 with a bar of 12 leaves 288.
    return rect.Height() - (GetTotalColumnWidth() > rect.Width() ? scrollWidth : 0);
}

int CDuiTreeCtrl::ComputeVirtualTop() {
    int drawWidth = std::max(rect.Width() - scrollWidth, GetTotalColumnWidth());
    int viewWidth = rect.Width() - scrollWidth;
    // Both offsets are refreshed together and stored, and the hit tests use the stored values, so
    // this has to run whenever a bar moves. A tree 300 wide with a bar of 10 and columns of 400
    // passes 400 - 290 = 110 as the width out of view.
    virtualLeft = duiview::ScrollOffset(*hScroll, drawWidth - viewWidth);
    virtualTop = duiview::VerticalScrollOffset(*vScroll, contentHeight - RowsViewHeight());
    return virtualTop;
}

// ---- Drawing ------------------------------------------------------------------------------------------------

void CDuiTreeCtrl::DrawControl(HDC dc, CRect) {
    EnsureLayout();
    if (rect.Width() <= 0 || rect.Height() <= 0)
        return;
    int viewWidth = rect.Width() - scrollWidth;
    int drawWidth = std::max(viewWidth, GetTotalColumnWidth());
    // Read again on each draw, because the size or the content may have changed since the last bar
    // message.
    ComputeVirtualTop();
    // The band: visible rows from the first whose bottom passes V to the first whose bottom passes V + height.
    auto bottomAfter = [this](int limit) {
        auto found = std::upper_bound(visibleNodes.begin(), visibleNodes.end(), limit, [this](int value, int index) {
            return value < nodes[static_cast<size_t>(index)].rcRow.bottom;
        });
        return found == visibleNodes.end() ? static_cast<int>(visibleNodes.size()) - 1
                                           : static_cast<int>(found - visibleNodes.begin());
    };
    // With rows 50 high, a view 120 high and an offset of 70, the first bottom past 70 is row 1
    // and the first past 190 is row 3. The band then starts at 50, is 150 high, and is shown from
    // 20 pixels down. A limit past the last row falls back to that row.
    int first = visibleNodes.empty() ? -1 : bottomAfter(virtualTop);
    int last = visibleNodes.empty() ? -1 : bottomAfter(virtualTop + rect.Height());
    int bandTop = first >= 0 ? nodes[static_cast<size_t>(visibleNodes[static_cast<size_t>(first)])].rcRow.top : 0;
    int bandHeight =
        first >= 0 ? nodes[static_cast<size_t>(visibleNodes[static_cast<size_t>(last)])].rcRow.bottom - bandTop : 1;
    int bandOffset = std::max(0, virtualTop - bandTop);
    firstDrawnRow = first >= 0 ? visibleNodes[static_cast<size_t>(first)] : 0;
    // The band holds a row more or less as the view scrolls: its bitmap is as tall as the view and two rows, so
    // that scrolling makes none.
    const int contentHeight = visibleNodes.empty() ? 1
                                                   : nodes[static_cast<size_t>(visibleNodes.back())].rcRow.bottom -
                                                         nodes[static_cast<size_t>(visibleNodes.front())].rcRow.top;
    // `contentHeight` here is the local above, not the member of that name. For a view of 120 and
    // rows of 50 the bitmap is 220 high, or less when all rows together are shorter, but not below
    // the band.
    const int roomHeight = std::max(bandHeight, std::min(rect.Height() + 2 * rowHeight, contentHeight));
    // The size tests do not notice a scroll that leaves the band equally high; only `updated`
    // does. Code that moves the offsets must therefore call Repaint, or the old rows are copied.
    if (!updated || memWidth != drawWidth || memHeight != roomHeight || drawnBand != bandHeight) {
        PrepareMemDC(dc, drawWidth, roomHeight);
        drawnBand = bandHeight;
        HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
        // The bitmap is as wide as all columns, but only the stretch the final copy will show is
        // cleared.
        CRect fill(virtualLeft, 0, virtualLeft + viewWidth, bandHeight);
        FillRect(memDC, &fill, white);
        DeleteObject(white);
        DrawVerticalTransition(memDC, dc,
                               CRect(virtualLeft, bandOffset, virtualLeft + viewWidth,
                                     std::min(bandHeight, bandOffset + rect.Height())),
                               CPoint(rect.left, rect.top), bkTransparent, bkTransparent);
        Gdiplus::Graphics graphics(memDC);
        graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintClearTypeGridFit);
        Gdiplus::Font titleFont(titleFontFace.GetString(), static_cast<Gdiplus::REAL>(titleFontSize), titleFontStyle,
                                Gdiplus::UnitPixel);
        Gdiplus::Font font(fontFace.GetString(), static_cast<Gdiplus::REAL>(fontSize), fontStyle, Gdiplus::UnitPixel);
        Gdiplus::StringFormat format;
        format.SetAlignment(duiview::FromFontAlign(hAlign));
        format.SetLineAlignment(duiview::FromFontAlign(vAlign));
        format.SetTrimming(Gdiplus::StringTrimmingEllipsisWord);
        if (!wrap)
            format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap | Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
        bool stripOk = image && image->GetLastStatus() == Gdiplus::Ok;
        int toggle = imageToggle ? sizeToggle.cx : 0;
        // An empty tree has `first` at -1, so the loop does not run and only the background is
        // shown.
        for (int v = first; v >= 0 && v <= last; ++v) {
            int index = visibleNodes[static_cast<size_t>(v)];
            TreeNodeInfo& node = nodes[static_cast<size_t>(index)];
            // Rows are drawn relative to the band: with a band starting at 50, the row at 100 goes
            // to 50 in the bitmap.
            int y = node.rcRow.top - bandTop;
            int h = node.rcRow.Height();
            auto offset = [&](int e) { return 2 * e > h || vAlign == 1 ? (h - e) / 2 + 1 : 3; };
            bool hover = index == hoverRow;
            int x = 0;
            if (toggle) {
                x = LevelOfIndex(index) * toggle;
                if (HasChildren(node.nId) || node.nParentId == 0) {
                    duiview::DrawStripCell(graphics, imageToggle.get(), (hover ? 1 : 0) + (node.collapsed ? 0 : 3),
                                           toggle, x, y + (h - sizeToggle.cy) / 2, sizeToggle.cy);
                    x += toggle;
                }
            }
            // Hover comes before the current row, and that before the node's own colour. A tree
            // colour of 0 counts as unset and lets the next one through.
            DWORD back = 0;
            if (hover && clrRowHover.GetValue() != 0)
                back = clrRowHover.GetValue();
            else if (index == currentRow && clrRowCurrent.GetValue() != 0)
                back = clrRowCurrent.GetValue();
            else if (node.hasBackColor)
                back = node.clrBack;
            if (back != 0) {
                Gdiplus::SolidBrush brush{Gdiplus::Color(back)};
                graphics.FillRectangle(&brush, x, y, drawWidth - x, h);
            }
            if (node.nCheck != -1 && imageCheck) {
                int cell = hover ? (node.nCheck == 1 ? 4 : 1) : (node.nCheck == 1 ? 2 : 0);
                duiview::DrawStripCell(graphics, imageCheck.get(), cell, sizeCheck.cx, x, y + offset(sizeCheck.cy),
                                       sizeCheck.cy);
                x += sizeCheck.cx + 3;
            }
            if (node.image) {
                graphics.DrawImage(node.image.get(), x, y + offset(node.imageHeight), node.imageWidth,
                                   node.imageHeight);
                x += node.imageWidth + 3;
            } else if (node.nImageIndex != -1 && stripOk) {
                duiview::DrawStripCell(graphics, image, node.nImageIndex, imageWidth, x, y + offset(imageHeight),
                                       imageHeight);
                x += imageWidth + 3;
            }
            if (node.rightImage)
                graphics.DrawImage(node.rightImage.get(), drawWidth - node.rightImageWidth - 1,
                                   y + offset(node.rightImageHeight), node.rightImageWidth, node.rightImageHeight);
            else if (node.nRightImageIndex != -1 && stripOk)
                duiview::DrawStripCell(graphics, image, node.nRightImageIndex, imageWidth, drawWidth - imageWidth - 1,
                                       y + offset(imageHeight), imageHeight);
            // A non-zero left-pos gives the first cell a fixed start and overrides whatever
            // indent, check box and image have used up.
            int cx = leftPos != 0 ? leftPos : x;
            for (size_t j = 0; j < node.items.size(); ++j) {
                TreeItemInfo& cell = node.items[j];
                // A link takes the whole cell, so content beside it is not drawn. For two lines in
                // a row of 50, the title gets 23 pixels from 1 down and the content 21 pixels from
                // 28 down.
                bool twoLine = !cell.strContent.IsEmpty() && cell.strLink.IsEmpty();
                int width = cell.rcItem.Width() - (j == 0 ? cx : 0);
                if (cx + width > drawWidth)
                    width -= scrollWidth;
                CRect text(cx, y + 1, cx + width, y + 1 + (twoLine ? h / 2 : h) - 2);
                int advance = 0;
                // An image with more than one cell is a button strip and is left to the collapse
                // drawing further down.
                if (cell.image && cell.imageCount <= 1) {
                    graphics.DrawImage(cell.image.get(), cx, y + offset(cell.imageHeight), cell.imageWidth,
                                       cell.imageHeight);
                    advance = cell.imageWidth + 3;
                } else if (cell.nImageIndex != -1 && stripOk) {
                    duiview::DrawStripCell(graphics, image, cell.nImageIndex, imageWidth, cx, y + offset(imageHeight),
                                           imageHeight);
                    advance = imageWidth + 3;
                }
                text.left += advance;
                if (cell.collapseButton) {
                    int s = hover ? 1 : 0;
                    if (cell.image && cell.imageCount > 1)
                        duiview::DrawStripCell(graphics, cell.image.get(),
                                               s + (node.collapsed ? 0 : cell.imageCount / 2), cell.imageWidth,
                                               cx + advance, y + (h - cell.imageHeight) / 2, cell.imageHeight);
                    else if (imageCollapse)
                        duiview::DrawStripCell(graphics, imageCollapse.get(), s + (node.collapsed ? 0 : 4),
                                               sizeCollapse.cx, cx + advance, y + (h - sizeCollapse.cy) / 2,
                                               sizeCollapse.cy);
                }
                // First match wins: hover, then current row, then the cell's colour, the node's,
                // and last the tree's. A link replaces the result below and turns to the hover
                // colour only when the pointer is on its own cell.
                DWORD color = clrText.GetValue();
                if (hover && clrHover.GetValue() != 0)
                    color = clrHover.GetValue();
                else if (index == currentRow && clrPush.GetValue() != 0)
                    color = clrPush.GetValue();
                else if (cell.clrText != 0)
                    color = cell.clrText;
                else if (node.clrText != 0)
                    color = node.clrText;
                // Measured while drawing and read by the mouse handler to decide on a tip, so the
                // flags describe the last drawing of the row.
                cell.titleCut = !cell.strTitle.IsEmpty() && GetTextBounds(font, cell.strTitle).cx > text.Width();
                cell.contentCut = !cell.strContent.IsEmpty() && GetTextBounds(font, cell.strContent).cx > text.Width();
                CString shown = cell.strTitle;
                if (!cell.strLink.IsEmpty()) {
                    shown = cell.strLink;
                    color = hover && node.nHoverItem == static_cast<int>(j)
                                ? clrHover.GetValue()
                                : (cell.clrText != 0 ? cell.clrText : clrText.GetValue());
                }
                Gdiplus::SolidBrush brush{Gdiplus::Color(color)};
                Gdiplus::SolidBrush titleBrush{Gdiplus::Color(clrTitle.GetValue())};
                graphics.DrawString(shown.GetString(), shown.GetLength(), cell.useTitleFont ? &titleFont : &font,
                                    duictl::RectF(text.left, text.top, text.Width(), text.Height()), &format,
                                    cell.useTitleFont ? &titleBrush : &brush);
                if (twoLine)
                    graphics.DrawString(cell.strContent.GetString(), cell.strContent.GetLength(), &font,
                                        duictl::RectF(text.left, y + 1 + h / 2 + 2, text.Width(), h / 2 - 4), &format,
                                        &brush);
                for (CControlBase* control : cell.controls) {
                    CRect area(cx, y + 1, text.right, y + h - 1);
                    // Turns bitmap coordinates into the window's: the tree's corner is added and
                    // the scrolled-off part taken away. The controls are separate children, so
                    // they have to be moved along at each redraw.
                    area.OffsetRect(rect.left - virtualLeft, rect.top - bandOffset);
                    if (!control->GetPosText().IsEmpty())
                        control->SetPositionWithParent(area.left, area.top, area.right, area.bottom);
                    // A control that crosses the top or bottom edge of the tree is hidden as a
                    // whole.
                    control->SetVisible(control->rect.top >= rect.top && control->rect.bottom <= rect.bottom);
                }
                // After the first cell the position jumps to that column's right edge, so indent
                // and images in front of it do not push the later columns.
                cx = j == 0 ? cell.rcItem.right : cx + cell.rcItem.Width();
            }
            if (imageSep)
                graphics.DrawImage(imageSep.get(), 0, y + h, drawWidth - 2, sizeSep.cy);
        }
        // Cell controls of rows outside the band would stay at their old places over other rows. Only rows an
        // earlier drawing placed can show any (controls start hidden, and the layout hides those of hidden
        // nodes): hiding theirs keeps a drawing proportional to the band.
        std::vector<int> placed;
        for (int v = first; v >= 0 && v <= last; ++v) {
            const TreeNodeInfo& node = nodes[static_cast<size_t>(visibleNodes[static_cast<size_t>(v)])];
            if (std::any_of(node.items.begin(), node.items.end(),
                            [](const TreeItemInfo& cell) { return !cell.controls.empty(); }))
                placed.push_back(node.nId);
        }
        // Ids are remembered instead of indexes because a node inserted between two drawings
        // shifts the indexes. An id that no longer resolves is passed over.
        for (int placedId : placedRowIds) {
            int index = FindNodeIndex(placedId);
            if (index < 0 || std::find(placed.begin(), placed.end(), placedId) != placed.end())
                continue;
            for (TreeItemInfo& cell : nodes[static_cast<size_t>(index)].items)
                for (CControlBase* control : cell.controls)
                    control->SetVisible(FALSE);
        }
        placedRowIds.swap(placed);
        updated = TRUE;
    }
    // Copies no more than the band has left below the offset, and stops above the horizontal bar
    // when there is one. A band of 150 shown from 20 leaves 130, so a view of 120 is filled.
    int height = std::min(rect.Height() - (GetTotalColumnWidth() > rect.Width() ? scrollWidth : 0),
                          bandHeight - bandOffset);
    BitBlt(dc, rect.left, rect.top, viewWidth, height, memDC, virtualLeft, bandOffset, SRCCOPY);
}

// ---- Hit tests ----------------------------------------------------------------------------------------------

bool CDuiTreeCtrl::HitTestRow(CPoint point, int index) {
    EnsureLayout();
    if (index < 0 || index >= GetNodeCount() || nodes[static_cast<size_t>(index)].hidden)
        return false;
    CRect row = nodes[static_cast<size_t>(index)].rcRow;
    // Shifted by the vertical offset only: a row spans the width of the view, so sideways
    // scrolling must not move it away from the pointer.
    row.OffsetRect(rect.left, rect.top - virtualTop);
    return row.PtInRect(point) != FALSE;
}

bool CDuiTreeCtrl::HitTestCheckBox(CPoint point, int index) {
    EnsureLayout();
    if (index < 0 || index >= GetNodeCount() || nodes[static_cast<size_t>(index)].hidden)
        return false;
    CRect box = nodes[static_cast<size_t>(index)].rcCheck;
    // The box scrolls with the columns, so unlike the whole row it is shifted by both offsets.
    box.OffsetRect(rect.left - virtualLeft, rect.top - virtualTop);
    return box.PtInRect(point) != FALSE;
}

bool CDuiTreeCtrl::HitTestToggle(CPoint point, int index) {
    EnsureLayout();
    if (index < 0 || index >= GetNodeCount() || nodes[static_cast<size_t>(index)].hidden)
        return false;
    const TreeNodeInfo& node = nodes[static_cast<size_t>(index)];
    if (imageToggle && HasChildren(node.nId)) {
        int x = LevelOfIndex(index) * sizeToggle.cx;
        CRect toggle(x, node.rcRow.top, x + sizeToggle.cx, node.rcRow.bottom);
        toggle.OffsetRect(rect.left - virtualLeft, rect.top - virtualTop);
        if (toggle.PtInRect(point))
            return true;
    }
    // Any cell counts as the toggle, so a row with cells folds wherever one of them is hit. The
    // button-down handlers leave such points alone for that reason, and OnControlLButtonUp does
    // the folding.
    return HitTestColumn(point, index) != -1;
}

int CDuiTreeCtrl::HitTestColumn(CPoint point, int index) {
    EnsureLayout();
    if (index < 0 || index >= GetNodeCount() || nodes[static_cast<size_t>(index)].hidden)
        return -1;
    const TreeNodeInfo& node = nodes[static_cast<size_t>(index)];
    for (size_t j = 0; j < node.items.size(); ++j) {
        CRect cell = node.items[j].rcItem;
        cell.OffsetRect(rect.left - virtualLeft + leftPos, rect.top - virtualTop);
        if (cell.PtInRect(point))
            return static_cast<int>(j);
    }
    return -1;
}

int CDuiTreeCtrl::NodeAtPoint(CPoint point) {
    EnsureLayout();
    // From window to content coordinates: a point at 95 in a tree that starts at 20 and is
    // scrolled by 50 lies at 125.
    int y = point.y - rect.top + virtualTop;
    auto found = std::upper_bound(visibleNodes.begin(), visibleNodes.end(), y, [this](int value, int index) {
        return value < nodes[static_cast<size_t>(index)].rcRow.bottom;
    });
    if (found == visibleNodes.end())
        return -1;
    // The search looked at the height only; HitTestRow also turns away points beside the row, such
    // as those over the scroll bar's strip.
    return HitTestRow(point, *found) ? *found : -1;
}

// ---- Mouse and keys -----------------------------------------------------------------------------------------

BOOL CDuiTreeCtrl::OnControlMouseMove(UINT, CPoint point) {
    if (nodes.empty())
        return FALSE;
    EnsureLayout();
    int oldHover = hoverRow;
    bool cellChanged = false;
    // A cell index of -1 yields no cell and so removes the tip, as does a cell whose texts both
    // fit.
    auto tipFor = [this](int index, int cellIndex) {
        if (!gridTip)
            return;
        TreeNodeInfo& node = nodes[static_cast<size_t>(index)];
        TreeItemInfo* cell = GetItemInfo(node.nId, cellIndex);
        if (cell && cell->titleCut)
            ShowCellTip(node.nId, cellIndex, cell->strTitle);
        else if (cell && cell->contentCut)
            ShowCellTip(node.nId, cellIndex, cell->strContent);
        else
            HideCellTip();
    };
    if (!rect.PtInRect(point)) {
        hoverRow = -1;
    } else if (hoverRow >= 0 && hoverRow < GetNodeCount() && HitTestRow(point, hoverRow)) {
        int cell = HitTestColumn(point, hoverRow);
        TreeNodeInfo& node = nodes[static_cast<size_t>(hoverRow)];
        if (node.nHoverItem != cell) {
            node.nHoverItem = cell;
            Repaint();
        }
        // The tip is checked on each move within the row, since the pointer may have gone from a
        // cut cell to one that fits.
        tipFor(hoverRow, cell);
        return FALSE;
    } else {
        hoverRow = -1;
        // Over the current row hoverRow stays -1. The button handlers build on this: a valid
        // hoverRow means a row that can be chosen, otherwise they try the current row.
        if (currentRow >= 0 && currentRow < GetNodeCount() && HitTestRow(point, currentRow)) {
            int cell = HitTestColumn(point, currentRow);
            TreeNodeInfo& node = nodes[static_cast<size_t>(currentRow)];
            cellChanged = node.nHoverItem != cell;
            node.nHoverItem = cell;
            tipFor(currentRow, cell);
        } else {
            // Only a pointer on neither known row costs a search. The tip for the new row waits
            // for the next move, which takes the hover branch above.
            int index = NodeAtPoint(point);
            if (index >= 0) {
                hoverRow = index;
                int cell = HitTestColumn(point, index);
                cellChanged = nodes[static_cast<size_t>(index)].nHoverItem != cell;
                nodes[static_cast<size_t>(index)].nHoverItem = cell;
            }
        }
    }
    if (oldHover != hoverRow || cellChanged) {
        Repaint();
        return TRUE;
    }
    return FALSE;
}

BOOL CDuiTreeCtrl::OnControlLButtonDown(UINT, CPoint point) {
    if (nodes.empty())
        return FALSE;
    SetWindowFocus();
    if (IDuiHostWnd* host = GetDialogHost(TRUE))
        host->SetFocusControl(this);
    if (hoverRow >= 0 && hoverRow < GetNodeCount()) {
        // Check box and toggle act when the button is released, so pressing on them must not
        // choose the row.
        if (!HitTestRow(point, hoverRow) || HitTestCheckBox(point, hoverRow) || HitTestToggle(point, hoverRow))
            return FALSE;
        TreeNodeInfo& node = nodes[static_cast<size_t>(hoverRow)];
        node.nHoverItem = -1;
        if (hoverRow != currentRow && node.items.empty()) {
            // Copied out because hoverRow is reset and the node should not be read again once the
            // message is sent.
            int id = node.nId;
            if (downRow) {
                currentRow = hoverRow;
                // The row is now the current one, and the mouse handler expects that row not to be
                // the hovered one as well.
                hoverRow = -1;
            }
            // Redrawn first: the handler may remove this tree.
            Repaint();
            SendMessage(1, static_cast<WPARAM>(id), -1);
            return TRUE;
        }
        return FALSE;
    }
    if (currentRow >= 0 && currentRow < GetNodeCount() && HitTestRow(point, currentRow) &&
        !HitTestCheckBox(point, currentRow)) {
        TreeNodeInfo& node = nodes[static_cast<size_t>(currentRow)];
        // A click on the row that is already current reports the cell under the pointer.
        // HandleMessage runs a link's action only for a cell index other than -1, so the first
        // click on a row selects it and a later one can follow the link.
        node.nHoverItem = HitTestColumn(point, currentRow);
        SendMessage(1, static_cast<WPARAM>(node.nId), node.nHoverItem);
        return TRUE;
    }
    return FALSE;
}

// Goes the way of OnControlLButtonDown but sends 11 instead of 1 and leaves the host's focus
// control as it is. It also accepts a row with cells, provided the point lies beside them, because
// HitTestToggle has turned away points on a cell.
BOOL CDuiTreeCtrl::OnControlRButtonDown(UINT, CPoint point) {
    if (nodes.empty())
        return FALSE;
    SetWindowFocus();
    if (hoverRow >= 0 && hoverRow < GetNodeCount()) {
        if (!HitTestRow(point, hoverRow) || HitTestCheckBox(point, hoverRow) || HitTestToggle(point, hoverRow))
            return FALSE;
        TreeNodeInfo& node = nodes[static_cast<size_t>(hoverRow)];
        node.nHoverItem = -1;
        if (hoverRow != currentRow) {
            int id = node.nId;
            if (downRow) {
                currentRow = hoverRow;
                hoverRow = -1;
            }
            // Redrawn first: the handler may remove this tree.
            Repaint();
            SendMessage(11, static_cast<WPARAM>(id), -1);
            return TRUE;
        }
        return FALSE;
    }
    if (currentRow >= 0 && currentRow < GetNodeCount() && HitTestRow(point, currentRow) &&
        !HitTestCheckBox(point, currentRow)) {
        TreeNodeInfo& node = nodes[static_cast<size_t>(currentRow)];
        node.nHoverItem = HitTestColumn(point, currentRow);
        SendMessage(11, static_cast<WPARAM>(node.nId), node.nHoverItem);
        return TRUE;
    }
    return FALSE;
}

BOOL CDuiTreeCtrl::OnControlLButtonUp(UINT, CPoint point) {
    // The hovered row comes first and the current row second, matching the mouse handler, which
    // keeps hoverRow at -1 over the current row.
    int index = hoverRow >= 0 && hoverRow < GetNodeCount()
                    ? hoverRow
                    : (currentRow >= 0 && currentRow < GetNodeCount() ? currentRow : -1);
    if (index < 0 || !HitTestRow(point, index))
        return FALSE;
    TreeNodeInfo& node = nodes[static_cast<size_t>(index)];
    if (HitTestCheckBox(point, index)) {
        // Any state other than 1 becomes 1. The message sent after the repaint carries the new
        // state, not the old one.
        node.nCheck = node.nCheck == 1 ? 0 : 1;
        Repaint();
        SendMessage(4, static_cast<WPARAM>(node.nId), node.nCheck);
        return TRUE;
    }
    // The toggle and the node's cells flip it; the rest of the row does not.
    if (HitTestToggle(point, index)) {
        // A node with cells but no children flips too, which changes the button it shows. The
        // layout pass then hides or reveals the descendants and repaints.
        node.collapsed = !node.collapsed;
        CalcNodesLayout();
        return TRUE;
    }
    return FALSE;
}

BOOL CDuiTreeCtrl::OnControlLButtonDblClk(UINT, CPoint point) {
    if (!rect.PtInRect(point))
        return FALSE;
    // Searches from the point itself and does not depend on an earlier mouse move having set
    // hoverRow.
    int index = NodeAtPoint(point);
    if (index < 0 || HitTestCheckBox(point, index) || HitTestToggle(point, index))
        return FALSE;
    SendMessage(3, static_cast<WPARAM>(nodes[static_cast<size_t>(index)].nId), HitTestColumn(point, index));
    return TRUE;
}

BOOL CDuiTreeCtrl::OnControlKeyDown(UINT key, UINT repeat, UINT modifier) {
    // The keys are taken only with the focus, with down-row set and without a modifier; otherwise
    // the panel gets them. At either end the key still counts as handled, though nothing moves.
    if (IsFocusControl() && downRow && modifier == 0 && (key == VK_UP || key == VK_DOWN)) {
        // Up and Down walk the nodes in index order, hidden ones included; the node reached is opened and shown.
        if (duiview::StepCurrentRow(currentRow, key, GetNodeCount())) {
            EnsureNodeVisible(nodes[static_cast<size_t>(currentRow)].nId);
            Repaint();
        }
        return TRUE;
    }
    return CDuiPanel::OnControlKeyDown(key, repeat, modifier);
}

int CDuiTreeCtrl::EnsureNodeVisible(int id) {
    int index = FindNodeIndex(id);
    if (index < 0)
        return 0;
    // The node itself is opened as well as its ancestors, so its direct children come into the
    // layout too.
    if (HasChildren(id))
        nodes[static_cast<size_t>(index)].collapsed = false;
    for (int parentId = nodes[static_cast<size_t>(index)].nParentId, steps = 0; parentId != 0 && steps <= GetNodeCount();
         ++steps) {
        int parent = FindNodeIndex(parentId);
        if (parent < 0)
            break;
        nodes[static_cast<size_t>(parent)].collapsed = false;
        parentId = nodes[static_cast<size_t>(parent)].nParentId;
    }
    // Needed before the rectangle is read: a node that was hidden still has its place from an
    // earlier layout, and opening ancestors moves the rows below them.
    CalcNodesLayout();
    // From below, the node comes in one row up from the bottom of the rows that fit the view.
    const CRect& row = nodes[static_cast<size_t>(index)].rcRow;
    auto shown = std::lower_bound(visibleNodes.begin(), visibleNodes.end(), index);
    if (shown == visibleNodes.end() || *shown != index) {
        Repaint();
        return 1;
    }
    const int viewHeight = RowsViewHeight();
    // A first estimate, used when the rows run out before the view is full. Otherwise the loop
    // counts how many rows from this one on really fit, as rows with cells may have another
    // height.
    int fit = rowHeight > 0 ? viewHeight / rowHeight : 1;
    int counted = 0;
    for (auto next = shown; next != visibleNodes.end(); ++next, ++counted)
        if (nodes[static_cast<size_t>(*next)].rcRow.bottom > row.top + viewHeight) {
            fit = counted;
            break;
        }
    // With a view of 300 and rows of 50, six rows fit. For the row at place 10 the view then
    // starts at 10 - 6 + 2 = 6 and shows 6 to 11, with the wanted row second to last. The clamp
    // keeps the start on an existing row near either end.
    int from = static_cast<int>(shown - visibleNodes.begin()) - fit + 2;
    int below = nodes[static_cast<size_t>(visibleNodes[static_cast<size_t>(std::clamp(from, 0, visibleCount - 1))])]
                    .rcRow.top;
    if (duiview::ScrollBandIntoView(*vScroll, contentHeight - viewHeight, viewHeight, row.top, row.bottom, below))
        ComputeVirtualTop();
    Repaint();
    return 1;
}

BOOL CDuiTreeCtrl::OnControlScroll(BOOL, UINT down, CPoint, int notches) {
    EnsureLayout();
    // When everything fits, the event is reported as not handled; once there is something to
    // scroll it counts as handled, even if the bar is already at its end.
    if (rect.Height() >= contentHeight)
        return FALSE;
    if (vScroll->ScrollRow(down ? notches : -notches)) {
        ComputeVirtualTop();
        Repaint();
    }
    return TRUE;
}

BOOL CDuiTreeCtrl::OnControlScrollEx(BOOL vertical, UINT down, CPoint point) {
    return OnControlScroll(vertical, down, point, 1);
}

LRESULT CDuiTreeCtrl::HandleMessage(UINT controlId, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The bar has moved, so the stored offsets are out of date until they are computed again, and
    // the repaint has to come after that.
    if ((controlId == kTreeVerticalBarId || controlId == kTreeHorizontalBarId) && msg == 5) {
        ComputeVirtualTop();
        Repaint();
    } else if (controlId == static_cast<UINT>(id) && msg == 1 && lParam != -1) {
        int index = FindNodeIndex(static_cast<int>(wParam));
        // The index arrives in a message parameter, so it is checked against the cells this node
        // has before it is used as a subscript.
        if (index >= 0 && lParam >= 0 && lParam < static_cast<LPARAM>(nodes[static_cast<size_t>(index)].items.size())) {
            const TreeItemInfo& cell = nodes[static_cast<size_t>(index)].items[static_cast<size_t>(lParam)];
            if (!cell.strLinkAction.IsEmpty())
                AddDuiActionTask(id, 2, wParam, lParam, name, cell.strLinkAction, GetParent());
        }
    }
    // The message goes on to the panel in either case; the handling above adds to it and does not
    // replace it.
    return CDuiPanel::HandleMessage(controlId, msg, wParam, lParam);
}

void CDuiTreeCtrl::ShowCellTip(int nodeId, int cellIndex, const CString& text) {
    int index = FindNodeIndex(nodeId);
    // The mouse handler calls this on each move, so a tip for the same cell is not set again. The
    // scroll offset is part of the comparison because after a scroll the same cell lies elsewhere
    // and the tip has to follow.
    if (index < 0 || (nodeId == tipNodeId && cellIndex == tipCell && virtualTop == tipVirtualTop))
        return;
    tipNodeId = nodeId;
    tipCell = cellIndex;
    tipVirtualTop = virtualTop;
    TreeItemInfo* cell = GetItemInfo(nodeId, cellIndex);
    if (cell && (cell->titleCut || cell->contentCut)) {
        CRect area = cell->rcItem;
        area.OffsetRect(rect.left - virtualLeft, rect.top - virtualTop);
        ShowTooltip(this, text, area, FALSE, rect.Width());
    } else {
        ClearTooltip();
    }
}

void CDuiTreeCtrl::HideCellTip() {
    // Id 0 is no node and marks that no tip is recorded, which spares a clearing call on each
    // mouse move over cells that fit.
    if (tipNodeId != 0)
        ClearTooltip();
    tipNodeId = 0;
    tipCell = -1;
    tipVirtualTop = 0;
}
