/*
 * Hosts a COM object inside a skinned dialog: attributes name its class, library and address, and
 * the object is made when its class is set or, if that is delayed, at the next layout.
 * CreateControl makes the object, gives it a site, initialises and activates it; SetControlRect
 * then passes on size changes, and DrawControl paints an object that has no window of its own.
 * ReleaseControl takes the object down and runs before a new creation and in the destructor. The
 * loaded library has to outlive the object made from it.
 */
#include "dui/views/DuiActiveX.h"

#include "dui/core/DuiSystem.h"
#include "dui/core/DuiValues.h"
#include "dui/views/ActiveXCtrl.h"
#include "platform/gdi/Gdi.h"
#include "platform/sys/Module.h"
#include "platform/sys/Path.h"

#include <cwchar>
#include <filesystem>
#include <initializer_list>

namespace {

bool FlagValue(const CString& value) {
    return DuiParseInt(value) > 0 || value == L"true";
}

// The product is formed in 64 bits so that large pixel counts do not overflow; the quotient is cut
// toward zero and a zero divisor gives 0. 200 pixels at 96 per inch become 200 * 2540 / 96 = 5291
// HIMETRIC units.
int MulDivInt(int a, int b, int c) {
    return c == 0 ? 0 : static_cast<int>((static_cast<long long>(a) * b) / c);
}

} // namespace

SIZE ScreenPixelsPerInch() {
    SIZE dpi{96, 96};
    HDC screen = ::GetDC(nullptr);
    if (!screen)
        return dpi;
    const int x = GetDeviceCaps(screen, LOGPIXELSX);
    const int y = GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    if (x > 0)
        dpi.cx = x;
    if (y > 0)
        dpi.cy = y;
    return dpi;
}

CDuiActiveX::CDuiActiveX(HWND hWnd, CDuiObject* parentObject) : CControlBase(hWnd, parentObject) {}

CDuiActiveX::~CDuiActiveX() {
    // The object goes first, since its code may lie in the library freed next; releasing it after
    // FreeLibrary would call into unloaded code.
    ReleaseControl();
    if (module)
        FreeLibrary(static_cast<HMODULE>(module));
}

BOOL CDuiActiveX::IsClass(LPCWSTR className) const {
    return className && (std::wcscmp(className, GetClassNameStatic()) == 0 || std::wcscmp(className, L"control") == 0);
}

LPCWSTR CDuiActiveX::GetClassName() const {
    return GetClassNameStatic();
}

HRESULT CDuiActiveX::SetAttribute(const CString& attributeName, const CString& value, BOOL loading) {
    HRESULT result = CControlBase::SetAttribute(attributeName, value, loading);
    if (result >= 0)
        return result;
    const CString& n = attributeName;
    if (n == L"clsid") {
        if (value.IsEmpty())
            return E_FAIL;
        const CString text = value.Left(99);
        CLSID found{};
        // A leading brace marks a CLSID in text form; other text is looked up as a ProgID. If the
        // result is GUID_NULL, the earlier class and object stay as they were.
        if (text[0] == L'{')
            CLSIDFromString(text.GetString(), &found);
        else
            CLSIDFromProgID(text.GetString(), &found);
        if (found != GUID_NULL) {
            clsid = found;
            // Cleared so that, with creation delayed, the next SetControlRect builds the new
            // object; otherwise CreateControl sets it again at once.
            created = false;
            if (!delayCreate)
                CreateControl();
        }
        return loading;
    }
    if (n == L"modulename") {
        moduleName = value;
        ParseDuiString(moduleName);
        return loading;
    }
    if (n == L"url") {
        if (value.IsEmpty())
            return E_FAIL;
        url = value;
        // Without a site there is nothing to navigate yet; the stored url is then used at the end
        // of CreateControl.
        if (site)
            Navigate(url);
        return loading;
    }
    if (n == L"delaycreate") {
        if (value.IsEmpty())
            return E_FAIL;
        const bool was = delayCreate;
        delayCreate = value == L"true";
        if (was && !delayCreate && !created && clsid != GUID_NULL)
            CreateControl();
        return loading;
    }
    if (n == L"show-contextmenu") {
        showContextMenu = FlagValue(value);
        return loading;
    }
    if (n == L"show-scroll") {
        showScroll = FlagValue(value);
        return loading;
    }
    return E_FAIL;
}

CRect CDuiActiveX::ObjectRect(bool windowless) const {
    CRect r = rect;
    // A windowed object counts from the corner of its own window: (10,20,110,70) becomes
    // (0,0,100,50). A windowless one keeps the owner's coordinates.
    if (!windowless)
        r.OffsetRect(-r.left, -r.top);
    return r;
}

void CDuiActiveX::DrawControl(HDC dc, CRect updateRect) {
    CRect overlap;
    if (!overlap.IntersectRect(&updateRect, &rect) || !site || !site->IsWindowless() || !site->GetViewObject())
        return;
    site->GetViewObject()->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &rect, &rect, nullptr, 0);
}

void CDuiActiveX::SetControlRect(int left, int top, int right, int bottom) {
    rect = CRect(left, top, right, bottom);
    // created records the attempt and not its success, so a class that cannot be made is not tried
    // again at every resize.
    if (!created)
        CreateControl();
    if (!object || !site)
        return;
    const SIZE dpi = ScreenPixelsPerInch();
    SIZE extent{MulDivInt(rect.Width(), 2540, dpi.cx), MulDivInt(rect.Height(), 2540, dpi.cy)};
    object->SetExtent(DVASPECT_CONTENT, &extent);
    if (IOleInPlaceObject* inPlace = site->GetInPlaceObject()) {
        const CRect r = ObjectRect(site->IsWindowless());
        inPlace->SetObjectRects(&r, &r);
    }
    if (!site->IsWindowless() && site->GetHostWindow() && site->GetHostWindow()->GetHWND())
        ::MoveWindow(site->GetHostWindow()->GetHWND(), rect.left, rect.top, rect.Width(), rect.Height(), TRUE);
}

CActiveXCtrl* CDuiActiveX::CreateSite() {
    return new CActiveXCtrl;
}

// The library named by "modulename", only from the program's library folder.
IOleObject* CDuiActiveX::CreateFromModule() {
    const std::wstring name(moduleName.View());
    if (name.find_first_of(L"/\\") != std::wstring::npos || name == L"." || name == L"..") {
        DuiSystem::LogEvent(4, L"modulename %s refused: not a file of the library folder", moduleName.GetString());
        return nullptr;
    }
    const std::filesystem::path file = std::filesystem::path(platform::GetProgramFolder()) / L"SYS" / L"DLL" / name;
    HMODULE lib = LoadLibraryW(file.wstring().c_str());
    if (!lib)
        return nullptr;
    using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
    auto get = reinterpret_cast<GetClassObject>(GetProcAddress(lib, "DllGetClassObject"));
    IClassFactory* factory = nullptr;
    IOleObject* made = nullptr;
    if (get && SUCCEEDED(get(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))) && factory) {
        factory->CreateInstance(nullptr, IID_IOleObject, reinterpret_cast<void**>(&made));
        factory->Release();
    }
    // Without an object the new library is let go and the earlier one stays in module; the null
    // result makes CreateControl fall back to CoCreateInstance.
    if (!made) {
        FreeLibrary(lib);
        return nullptr;
    }
    // The earlier library can go now because CreateControl has already released the object made
    // from it. If it is the same file, LoadLibraryW has counted it twice and this drops one count.
    if (module)
        FreeLibrary(static_cast<HMODULE>(module));
    module = lib;
    return made;
}

bool CDuiActiveX::CreateControl() {
    ReleaseControl();
    created = true;
    // Runs before clsid is used, so a derived host can fill in its own class here.
    SetDefaultClass();
    IUnknown* made = nullptr;
    if (!moduleName.IsEmpty())
        made = CreateFromModule();
    if (!made) {
        const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IOleControl, reinterpret_cast<void**>(&made));
        if (FAILED(hr) || !made) {
            wchar_t text[64];
            StringFromGUID2(clsid, text, 64);
            DuiSystem::LogEvent(4, L"CoCreateInstance %s failed", text);
            return false;
        }
    }
    OnObjectCreated(made);
    made->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object));
    made->Release();
    if (!object)
        return false;

    site = CreateSite();
    site->SetOwner(this);
    DWORD status = 0;
    object->GetMiscStatus(DVASPECT_CONTENT, &status);
    ComPtr<IOleClientSite> client;
    site->QueryInterface(IID_IOleClientSite, reinterpret_cast<void**>(client.Put()));
    // Objects with this flag want the container's ambient properties before they set up their
    // state, so they get the client site ahead of InitNew; the others get it afterwards.
    if (status & OLEMISC_SETCLIENTSITEFIRST)
        object->SetClientSite(client.Get());
    ComPtr<IPersistStreamInit> persist;
    if (SUCCEEDED(object->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(persist.Put()))) &&
        FAILED(persist->InitNew()))
        return false;
    if (!(status & OLEMISC_SETCLIENTSITEFIRST))
        object->SetClientSite(client.Get());
    // The richest drawing interface the object offers: an object may draw better through it than through the
    // plain one, and each derives from IViewObject, so drawing stays the same call.
    IViewObject* view = nullptr;
    for (const IID* iid : {&IID_IViewObjectEx, &IID_IViewObject2, &IID_IViewObject}) {
        if (SUCCEEDED(object->QueryInterface(*iid, reinterpret_cast<void**>(&view))) && view)
            break;
        view = nullptr;
    }
    site->SetViewObject(view);
    object->SetHostNames(L"UIActiveX", nullptr);
    // An object invisible at run time is not activated, so having a drawing interface is its
    // measure of success; for the rest the result of the activation verb decides.
    bool ok = view != nullptr;
    if (!(status & OLEMISC_INVISIBLEATRUNTIME)) {
        const RECT r = rect;
        ok = SUCCEEDED(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, client.Get(), 0, ownerWnd, &r));
    }
    ComPtr<IObjectWithSite> withSite;
    if (SUCCEEDED(object->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(withSite.Put()))))
        withSite->SetSite(static_cast<IOleClientSite*>(site));
    OnActivated();
    if (!url.IsEmpty())
        Navigate(url);
    return ok;
}

void CDuiActiveX::ReleaseControl() {
    // Events are disconnected first, so that closing the object sends none to the sink.
    if (connectionPoint) {
        connectionPoint->Unadvise(cookie);
        connectionPoint->Release();
        connectionPoint = nullptr;
        cookie = 0;
    }
    if (object) {
        ComPtr<IObjectWithSite> withSite;
        if (SUCCEEDED(object->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(withSite.Put()))))
            withSite->SetSite(nullptr);
        object->Close(OLECLOSE_NOSAVE);
        object->SetClientSite(nullptr);
        object->Release();
        object = nullptr;
    }
    if (site) {
        // The object may still hold references to the site, so the site can outlive this host;
        // clearing the owner keeps it from reaching back.
        site->SetOwner(nullptr);
        site->Release();
        site = nullptr;
    }
    nativeWnd = nullptr;
}

void* AllocIfFlashPlayerInstalled(std::size_t size) {
    // The Flash player is not provided on this desktop: its class is never registered.
    static const bool installed = [] {
        CLSID flash{};
        CLSIDFromString(L"{D27CDB6E-AE6D-11CF-96B8-444553540000}", &flash);
        IUnknown* probe = nullptr;
        const bool made = SUCCEEDED(CoCreateInstance(flash, nullptr, CLSCTX_ALL, IID_IUnknown,
                                                     reinterpret_cast<void**>(&probe)));
        if (probe)
            probe->Release();
        return made;
    }();
    return installed ? ::operator new(size) : nullptr;
}
