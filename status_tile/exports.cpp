// The library's entry points: load and unload, the class object, the unload query, the Today item's
// registration and its window. These are the only symbols the library exports.
#include <dlfcn.h>

#include <new>
#include <string>

#include "platform/device/device_info.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "status_tile/home_status_tile.h"

// extern "C" keeps the names unmangled so that a loader can find them with dlsym; the attribute
// exports them even when the library is built with hidden visibility.
#define TILE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace wnd;
namespace com = plat::com;
namespace reg = plat::reg;
namespace today = plat::today;

namespace {

constexpr WStringView kTodayItemKey = u"\\Software\\Microsoft\\Today\\Items\\Velmo";
// RegisterClass, CreateWindow and UnregisterClass must all use this same name.
constexpr WStringView kTodayClassName = u"Velmo";

// The Today item's own tile; it lives while the library is loaded.
CHomeStatusTile* todayTile = nullptr;
// Loads of the library in this process: a second loader of the same copy shares the first one's
// state, so only the first load and the last unload do their work.
int attachCount = 0;

// Draws from the values cached in todayTile. They are read again only at the refresh query, so a
// paint shows what the last query or TodayItemInit stored.
LRESULT TodayItemProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE:
    case today::WM_TODAYCUSTOM_CLEARCACHE: return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        // The parent decides the text colour, and it has to be in the device context before
        // PaintStatus draws there.
        SetTextColor(dc, COLORREF(SendMessage(GetParent(hwnd), today::TODAYM_GETCOLOR, today::TODAYCOLOR_TEXT, 0)));
        com::HomeEvent event;
        event.type = com::kHomeEventPaint;
        event.hdc = dc;
        GetClientRect(hwnd, &event.rect);
        if (todayTile) PaintStatus(&todayTile->values(), todayTile->resources(), event, kPaintToday, nullptr, 0);
        EndPaint(hwnd, &ps);
        return 0;
    }
    // The parent paints its watermark into this window's device context, so the item's text stands
    // on the Today screen's own background.
    case WM_ERASEBKGND: {
        today::TODAYDRAWWATERMARKINFO info;
        info.hdc = reinterpret_cast<HDC>(wParam);
        GetClientRect(hwnd, &info.rc);
        info.hwnd = hwnd;
        SendMessage(GetParent(hwnd), today::TODAYM_DRAWWATERMARK, 0, LPARAM(&info));
        return 0;
    }
    case WM_LBUTTONDOWN: ActivateOrStartClient(); return 0;
    case today::WM_TODAYCUSTOM_QUERYREFRESHCACHE: {
        auto* item = reinterpret_cast<today::TODAYLISTITEM*>(lParam);
        if (!item || !todayTile) return FALSE;
        // A height of 0 means the item has not been sized yet. This query only reports the height;
        // a later one, with cyp set, goes on to compare the values.
        if (item->cyp == 0) {
            item->cyp = GetHeight();
            return TRUE;
        }
        TileValues now;
        ReadPluginState(&now.state, &now.missedCalls, &now.missedChats);
        // Equal values answer FALSE and spare a repaint. New ones are stored before TRUE is
        // returned, because WM_PAINT draws from the stored copy.
        if (now == todayTile->values()) return FALSE;
        todayTile->values() = now;
        return TRUE;
    }
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

// The library's own file, as the loader knows it.
std::string ModulePath() {
    Dl_info info{};
    // dladdr looks up the module that contains the given address; a function of this library
    // therefore yields the library's path and not the program's.
    if (!dladdr(reinterpret_cast<void*>(&TodayItemProc), &info) || !info.dli_fname) return {};
    return info.dli_fname;
}

// The stored size includes the terminator: "Velmo" has 5 characters and is written as 12 bytes.
long SetString(reg::HKEY key, WStringView name, WStringView text) {
    const WString value(text);
    return reg::SetValue(key, name, reg::REG_SZ, reinterpret_cast<const uint8_t*>(value.c_str()),
                         uint32_t((value.size() + 1) * sizeof(WChar)));
}

long SetDword(reg::HKEY key, WStringView name, uint32_t value) {
    return reg::SetValue(key, name, reg::REG_DWORD, reinterpret_cast<const uint8_t*>(&value), sizeof value);
}

}  // namespace

TILE_EXPORT BOOL DllProcessAttach() {
    if (attachCount++ > 0) return TRUE;
    WString type;
    // A failed query counts as Pocket PC, as does every type other than "SmartPhone". This must be
    // settled before the window class is registered and before the install functions test it.
    Module().platform =
        plat::device::QueryPlatformType(type) && type == u"SmartPhone" ? kPlatformSmartphone : kPlatformPocketPC;
    if (Module().platform == kPlatformPocketPC) {
        WNDCLASS wc;
        wc.style = 0x0001 | 0x0002;  // CS_VREDRAW | CS_HREDRAW
        wc.lpfnWndProc = TodayItemProc;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
        wc.lpszClassName = WString(kTodayClassName);
        RegisterClass(wc);
    }
    todayTile = new CHomeStatusTile(false);
    return TRUE;
}

TILE_EXPORT void DllProcessDetach() {
    // The test for 0 keeps an unload without a matching load from making the count negative.
    if (attachCount == 0 || --attachCount > 0) return;
    if (todayTile) todayTile->Release();
    todayTile = nullptr;
    // The class points at TodayItemProc, so it must be gone before the library's code is unmapped.
    if (Module().platform == kPlatformPocketPC) UnregisterClass(kTodayClassName);
}

TILE_EXPORT com::HRESULT DllGetClassObject(const com::GUID& clsid, const com::GUID& iid, void** out) {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    if (!(clsid == CLSID_StatusTile)) return com::CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) PluginFactory;
    if (!factory) return com::E_OUTOFMEMORY;
    // The new factory holds one reference and QueryInterface adds the caller's. Releasing the
    // first leaves the caller as sole owner or, if the interface was refused, deletes the factory.
    const com::HRESULT hr = factory->QueryInterface(iid, out);
    factory->Release();
    return com::Failed(hr) ? com::E_NOINTERFACE : hr;
}

TILE_EXPORT com::HRESULT DllCanUnloadNow() { return Module().lockCount == 0 ? com::S_OK : com::S_FALSE; }

TILE_EXPORT com::HRESULT DllInstallServer(BOOL enable) {
    if (Module().platform == kPlatformSmartphone) return 1;
    reg::HKEY key = nullptr;
    if (reg::CreateKey(reg::HKEY_LOCAL_MACHINE, kTodayItemKey, &key) != reg::ERROR_SUCCESS) return com::E_FAIL;
    bool dllWritten = false;
    const std::string path = ModulePath();
    // A copy under FilesToBeDeleted leaves the "DLL" value unwritten. The other values are still
    // written, but the call ends in E_FAIL.
    if (!path.empty() && path.find("FilesToBeDeleted") == std::string::npos) {
        // Only the file name is kept: "/x/Windows/a.so" is registered as "\Windows\a.so". Without
        // a slash, npos + 1 wraps to 0 and the whole path counts as the name.
        const std::string file = path.substr(path.rfind('/') + 1);
        dllWritten = SetString(key, u"DLL", u"\\Windows\\" + plat::Utf8ToUtf16(file)) == reg::ERROR_SUCCESS;
    }
    SetString(key, u"Name", u"Velmo");
    SetDword(key, u"Flags", 0);
    SetDword(key, u"Options", 0);
    SetDword(key, u"Type", today::kItemTypeCustom);
    SetDword(key, u"Enabled", enable ? 1 : 0);
    SetDword(key, u"Selectability", 1);
    reg::FlushKey(key);
    reg::CloseKey(key);
    return dllWritten ? com::S_OK : com::E_FAIL;
}

TILE_EXPORT com::HRESULT DllUnregisterServer() {
    if (Module().platform == kPlatformSmartphone) return 1;
    return reg::DeleteKey(reg::HKEY_LOCAL_MACHINE, kTodayItemKey) == reg::ERROR_SUCCESS ? com::S_OK : com::E_FAIL;
}

TILE_EXPORT HWND TodayItemInit(today::TODAYLISTITEM* item, HWND parent) {
    if (!item || !item->fEnabled) return nullptr;
    // The item shows the published state from its first painting, not only after a refresh.
    if (todayTile) {
        TileValues& values = todayTile->values();
        ReadPluginState(&values.state, &values.missedCalls, &values.missedChats);
    }
    // The window starts with height 0; the window procedure reports the wanted height through cyp
    // when the refresh query comes.
    HWND hwnd = CreateWindow(kTodayClassName, u"Velmo", WS_CHILD, 0, 0, 240, 0, parent, nullptr, nullptr, nullptr);
    if (hwnd) ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}
