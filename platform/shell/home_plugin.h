#pragma once
// The contract between the home screen and its plug-in libraries: a small COM-style object model
// (class ids, interface queries, reference counts, class factories) and the entry points a plug-in
// library exports with C linkage.
//
// Two hosts use it. The Smartphone home screen creates plug-in objects by class id through the
// library's DllGetClassObject and talks to them through IHomePlugin. The Pocket PC Today screen
// calls the library's TodayItemInit, which makes a child window of the Today window; the Today
// screen then talks to that window with the TODAYM_* and WM_TODAYCUSTOM_* messages.
#include <cstdint>

#include "platform/base/types.h"
#include "platform/ui/types.h"

namespace plat::com {

using HRESULT = int32_t;
using ULONG = uint32_t;

struct GUID {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
inline bool operator==(const GUID& a, const GUID& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i) {
        if (a.data4[i] != b.data4[i]) return false;
    }
    return true;
}
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper case) and back; false for any other text.
WString GuidToString(const GUID& guid);
[[nodiscard]] bool GuidFromString(WStringView text, GUID* guid);

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002);
inline constexpr HRESULT E_POINTER = HRESULT(0x80004003);
inline constexpr HRESULT E_FAIL = HRESULT(0x80004005);
inline constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = HRESULT(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = HRESULT(0x80040111);
inline bool Failed(HRESULT hr) { return hr < 0; }

inline constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IPersistStream = {0x00000109, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IObjectWithSite = {
    0xFC4801A3, 0x2BA9, 0x11CF, {0xA2, 0x29, 0x00, 0xAA, 0x00, 0x3D, 0x73, 0x52}};
inline constexpr GUID IID_IHomePlugin = {0x7F0C58E9, 0x4F30, 0x47BB, {0x96, 0x93, 0xD7, 0x78, 0xE9, 0x99, 0xC4, 0x33}};
inline constexpr GUID IID_IHomePluginEnvironment = {
    0xE01A8A84, 0xDDEF, 0x438E, {0x90, 0x04, 0x3F, 0xB2, 0xA9, 0x08, 0xE4, 0x65}};

struct IUnknown {
    [[nodiscard]] virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
    [[nodiscard]] virtual HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** out) = 0;
    [[nodiscard]] virtual HRESULT LockServer(wnd::BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

struct IObjectWithSite : IUnknown {
    [[nodiscard]] virtual HRESULT SetSite(IUnknown* site) = 0;
    [[nodiscard]] virtual HRESULT GetSite(const GUID& iid, void** out) = 0;

protected:
    ~IObjectWithSite() = default;
};

// Events the home screen sends to a plug-in.
inline constexpr int kHomeEventAction = 1;   // the action key on the selected plug-in
inline constexpr int kHomeEventPaint = 2;    // paint into hdc, within rect
inline constexpr int kHomeEventRefresh = 5;  // the plug-in's data changed
struct HomeEvent {
    int type = 0;
    wnd::HDC hdc = nullptr;
    wnd::BOOL selected = wnd::FALSE;
    wnd::RECT rect;
};

struct IHomePlugin : IObjectWithSite {
    [[nodiscard]] virtual HRESULT Initialize(uintptr_t handle) = 0;
    [[nodiscard]] virtual HRESULT GetHeight(int* height) = 0;
    [[nodiscard]] virtual HRESULT GetSelectability(wnd::BOOL* selectable) = 0;
    [[nodiscard]] virtual HRESULT OnEvent(HomeEvent* event) = 0;

protected:
    ~IHomePlugin() = default;
};

// What the home screen offers its plug-ins through their site.
inline constexpr int kHomeChangeRepaint = 2;
struct IHomePluginEnvironment : IUnknown {
    // The plug-in's content changed: kHomeChangeRepaint asks for a repaint.
    [[nodiscard]] virtual HRESULT PluginChanged(uintptr_t handle, int what) = 0;
    // A colour of the home screen's scheme by name ("COLOR_HOMETEXT", "COLOR_HOMEHIGHLIGHT",
    // "COLOR_HOMEHIGHLIGHTTEXT"); E_INVALIDARG for an unknown name.
    [[nodiscard]] virtual HRESULT GetColor(uintptr_t handle, const WChar* name, wnd::COLORREF* colour) = 0;

protected:
    ~IHomePluginEnvironment() = default;
};

struct IStream : IUnknown {
    [[nodiscard]] virtual HRESULT Read(void* data, ULONG size, ULONG* read) = 0;
    [[nodiscard]] virtual HRESULT Write(const void* data, ULONG size, ULONG* written) = 0;

protected:
    ~IStream() = default;
};

struct IPersist : IUnknown {
    [[nodiscard]] virtual HRESULT GetClassID(GUID* clsid) = 0;

protected:
    ~IPersist() = default;
};

struct IPersistStream : IPersist {
    virtual HRESULT IsDirty() = 0;
    [[nodiscard]] virtual HRESULT Load(IStream* stream) = 0;
    [[nodiscard]] virtual HRESULT Save(IStream* stream, wnd::BOOL clearDirty) = 0;
    [[nodiscard]] virtual HRESULT GetSizeMax(uint64_t* size) = 0;

protected:
    ~IPersistStream() = default;
};

}  // namespace plat::com

namespace plat::today {

// The Today screen's record of one item.
struct TODAYLISTITEM {
    WString szName;
    int type = 0;  // 4: a custom item from a library
    wnd::BOOL fEnabled = wnd::FALSE;
    int cyp = 0;  // the item's height; the item sets it when the refresh query first comes
    wnd::HWND hwndCustom = nullptr;
};

inline constexpr int kItemTypeCustom = 4;
inline constexpr wnd::UINT TODAYM_GETCOLOR = 0x464;
inline constexpr wnd::UINT TODAYM_DRAWWATERMARK = 0x465;
inline constexpr wnd::UINT WM_TODAYCUSTOM_CLEARCACHE = 0x4F2;
inline constexpr wnd::UINT WM_TODAYCUSTOM_QUERYREFRESHCACHE = 0x4F3;  // lParam: the TODAYLISTITEM
inline constexpr wnd::WPARAM TODAYCOLOR_TEXT = 0x10000004;
inline constexpr wnd::WPARAM TODAYCOLOR_HIGHLIGHT = 0x10000022;

struct TODAYDRAWWATERMARKINFO {
    wnd::HDC hdc = nullptr;
    wnd::RECT rc;
    wnd::HWND hwnd = nullptr;
};

}  // namespace plat::today

namespace plat::plugin {

// The entry points of a plug-in library (C linkage, looked up by name).
// DllProcessAttach/DllProcessDetach stand for the library's load and unload notifications; the host
// calls them right after loading and right before unloading.
using DllProcessAttachFn = wnd::BOOL (*)();
using DllProcessDetachFn = void (*)();
using DllGetClassObjectFn = com::HRESULT (*)(const com::GUID& clsid, const com::GUID& iid, void** out);
using DllCanUnloadNowFn = com::HRESULT (*)();
using DllInstallServerFn = com::HRESULT (*)(wnd::BOOL enable);
using DllUnregisterServerFn = com::HRESULT (*)();
using TodayItemInitFn = wnd::HWND (*)(today::TODAYLISTITEM* item, wnd::HWND parent);

inline constexpr char kDllProcessAttach[] = "DllProcessAttach";
inline constexpr char kDllProcessDetach[] = "DllProcessDetach";
inline constexpr char kDllGetClassObject[] = "DllGetClassObject";
inline constexpr char kDllCanUnloadNow[] = "DllCanUnloadNow";
inline constexpr char kDllInstallServer[] = "DllInstallServer";
inline constexpr char kDllUnregisterServer[] = "DllUnregisterServer";
inline constexpr char kTodayItemInit[] = "TodayItemInit";

}  // namespace plat::plugin
