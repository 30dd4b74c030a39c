/*
 * Hosts plug-in libraries in a desktop window, in one of two modes chosen at start by the platform
 * type. In Today mode a library makes child windows, which are stacked by height and asked on a
 * timer whether they changed. In Smartphone mode plug-in objects are made through class factories
 * and paint into rectangles of the host window, and a registry watch triggers their repaint. Both
 * modes take their plug-ins from the registry and share loaded libraries by path. The free
 * functions write the registry entries the loader reads and the change notices the watch sees.
 */
#include "platform/shell/home_screen.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include <algorithm>
#include <map>
#include <string>

#include "platform/device/device_info.h"
#include "platform/fs/device_path.h"
#include "platform/registry/registry.h"
#include "platform/shell/process.h"
#include "platform/text/utf.h"
#include "platform/ui/gdi.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace plat::shell {

using namespace wnd;
namespace reg = plat::reg;

namespace {

// Posted by the registry watch set up in Start and answered with a repaint.
constexpr UINT kMsgDataChanged = WM_APP + 1;
constexpr UINT_PTR kRefreshTimer = 1;
constexpr COLORREF kBackground = RGB(255, 255, 255);
constexpr COLORREF kText = RGB(0, 0, 0);
constexpr COLORREF kHighlight = RGB(0, 70, 160);
constexpr COLORREF kHighlightText = RGB(255, 255, 255);

// Reads a string value of at most 1024 bytes. A value of another type is reported as not found, so
// callers have one failure to handle. The size is in bytes and may include the terminator: "abc"
// stored with its zero is 8 bytes, 4 units, and is trimmed back to 3.
long ReadString(reg::HKEY key, WStringView name, WString* out) {
    alignas(WChar) uint8_t data[1024];
    uint32_t size = sizeof data;
    uint32_t type = 0;
    long rc = reg::QueryValue(key, name, &type, data, &size);
    if (rc != reg::ERROR_SUCCESS) return rc;
    if (type != reg::REG_SZ) return reg::ERROR_FILE_NOT_FOUND;
    out->assign(reinterpret_cast<const WChar*>(data), size / sizeof(WChar));
    while (!out->empty() && out->back() == 0) out->pop_back();
    return rc;
}

// Type and size are checked after the read, so a false result does not promise that out is
// unchanged.
bool ReadDword(reg::HKEY key, WStringView name, uint32_t* out) {
    uint32_t size = 4;
    uint32_t type = 0;
    return reg::QueryValue(key, name, &type, reinterpret_cast<uint8_t*>(out), &size) == reg::ERROR_SUCCESS &&
           type == reg::REG_DWORD && size == 4;
}

// The names of the subkeys of HKLM/HKCU path, in creation order.
std::vector<WString> Subkeys(reg::HKEY root, WStringView path) {
    // The names are gathered and the key is closed before any plug-in is loaded, so library code
    // does not run in the middle of the enumeration. A key that cannot be opened gives an empty
    // list.
    std::vector<WString> names;
    reg::HKEY key = nullptr;
    if (reg::OpenKey(root, path, &key, reg::KEY_READ) != reg::ERROR_SUCCESS) return names;
    WString name;
    for (uint32_t i = 0; reg::EnumKey(key, i, &name) == reg::ERROR_SUCCESS; ++i) names.push_back(name);
    reg::CloseKey(key);
    return names;
}

// A loaded plug-in library.
struct Library {
    std::string path;
    void* handle = nullptr;
    // Entry points found by name; one the library does not export stays null, so test it before
    // the call.
    plugin::DllProcessDetachFn detach = nullptr;
    plugin::DllCanUnloadNowFn canUnloadNow = nullptr;
    plugin::DllGetClassObjectFn getClassObject = nullptr;
    plugin::TodayItemInitFn todayItemInit = nullptr;

    // Runs when the last item or plug-in using the library is gone. A library that does not export
    // the unload query is unloaded at once.
    ~Library() {
        // A library with live objects stays loaded (its code would run after the unload).
        if (canUnloadNow && canUnloadNow() != com::S_OK) return;
        // The detach function lives in the library, so it has to run before dlclose.
        if (detach) detach();
        dlclose(handle);
    }
};

}  // namespace

// The state behind HomeScreen, which is also the site handed to Smartphone plug-ins. Plug-ins keep
// a plain pointer to it, so DropPlugins must take the site back from them before this object goes.
struct HomeScreen::State : com::IHomePluginEnvironment {
    struct TodayItem {
        // Keeps the library's code mapped for as long as the item's window can receive messages.
        std::shared_ptr<Library> library;
        today::TODAYLISTITEM item;
    };
    struct HomePlugin {
        std::shared_ptr<Library> library;
        // An owned reference: DropPlugins releases it while the library member still holds the
        // code.
        com::IHomePlugin* object = nullptr;
        WString name;
        uintptr_t handle = 0;
        int height = 0;
        bool selectable = false;
        RECT rect;  // client coordinates
    };

    // Passes window messages to the state first; those that Handle declines get the default
    // handling.
    class HostWindow : public WindowObject {
    public:
        explicit HostWindow(State* owner) : owner_(owner) {}

    protected:
        LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
            LRESULT result = 0;
            if (owner_->Handle(msg, wParam, lParam, &result)) return result;
            return DefaultHandle(msg, wParam, lParam);
        }

    private:
        State* owner_;
    };

    bool smartphone = false;
    HostWindow window{this};
    // Weak references let two plug-ins from one file share a library without keeping it loaded.
    // Expired entries stay in the map until the same path is loaded again.
    std::map<std::string, std::weak_ptr<Library>> libraries;
    std::vector<TodayItem> todayItems;
    std::vector<HomePlugin> plugins;
    // Index into plugins, or -1 when none can be selected.
    int selected = -1;
    // Counts the repaints asked for by plug-ins, notices and item refreshes. Selection moves and
    // reloads invalidate the window without counting.
    int repaints = 0;
    reg::WatchId watch = 0;

    // ---- IHomePluginEnvironment (lives as long as the home screen; not counted) ----
    com::HRESULT QueryInterface(const com::GUID& iid, void** out) override {
        if (!out) return com::E_POINTER;
        if (iid == com::IID_IUnknown || iid == com::IID_IHomePluginEnvironment) {
            *out = static_cast<com::IHomePluginEnvironment*>(this);
            return com::S_OK;
        }
        *out = nullptr;
        return com::E_NOINTERFACE;
    }
    // The counts are constants because the object is owned by HomeScreen; a Release by a plug-in
    // must never delete it.
    com::ULONG AddRef() override { return 2; }
    com::ULONG Release() override { return 1; }
    com::HRESULT PluginChanged(uintptr_t, int what) override {
        if (what != com::kHomeChangeRepaint) return com::E_INVALIDARG;
        Repaint();
        return com::S_OK;
    }
    com::HRESULT GetColor(uintptr_t, const WChar* name, COLORREF* colour) override {
        if (!name || !colour) return com::E_POINTER;
        const WStringView n(name);
        if (n == u"COLOR_HOMETEXT")
            *colour = kText;
        else if (n == u"COLOR_HOMEHIGHLIGHT")
            *colour = kHighlight;
        else if (n == u"COLOR_HOMEHIGHLIGHTTEXT")
            *colour = kHighlightText;
        else
            return com::E_INVALIDARG;
        return com::S_OK;
    }

    void Repaint() {
        ++repaints;
        InvalidateRect(window, nullptr, true);
    }

    std::shared_ptr<Library> LoadLibrary(WStringView devicePath) {
        const std::string path = plat::fs::ToRealPath(devicePath);
        // Looking up a new path adds an empty entry, which locks to null and is filled in at the
        // end. If loading fails the entry stays empty and LoadedLibraries does not count it.
        if (auto found = libraries[path].lock()) return found;
        // The check has to come before dlopen, which already runs the library's initializers.
        if (!IsTrustedProgramFile(path)) return nullptr;
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return nullptr;
        auto attach = reinterpret_cast<plugin::DllProcessAttachFn>(dlsym(handle, plugin::kDllProcessAttach));
        // The attach function is optional. If it refuses, the library is closed without a detach
        // call, since no Library object owns the handle yet.
        if (attach && !attach()) {
            dlclose(handle);
            return nullptr;
        }
        auto library = std::make_shared<Library>();
        library->path = path;
        library->handle = handle;
        library->detach = reinterpret_cast<plugin::DllProcessDetachFn>(dlsym(handle, plugin::kDllProcessDetach));
        library->canUnloadNow = reinterpret_cast<plugin::DllCanUnloadNowFn>(dlsym(handle, plugin::kDllCanUnloadNow));
        library->getClassObject =
            reinterpret_cast<plugin::DllGetClassObjectFn>(dlsym(handle, plugin::kDllGetClassObject));
        library->todayItemInit = reinterpret_cast<plugin::TodayItemInitFn>(dlsym(handle, plugin::kTodayItemInit));
        libraries[path] = library;
        return library;
    }

    // ---- Today screen ----
    void LoadTodayItems() {
        // Works in two passes: first the windows are created and the entries stored, then the
        // items are asked for their heights. A subkey that cannot be used is skipped and the
        // others still load.
        for (const WString& name : Subkeys(reg::HKEY_LOCAL_MACHINE, kTodayItemsKey)) {
            reg::HKEY key = nullptr;
            if (reg::OpenKey(reg::HKEY_LOCAL_MACHINE, WString(kTodayItemsKey) + u"\\" + name, &key, reg::KEY_READ) !=
                reg::ERROR_SUCCESS)
                continue;
            uint32_t type = 0, enabled = 0;
            WString dll;
            // The key is closed before this result is acted on, so skipping an entry does not leak
            // it.
            const bool described = ReadDword(key, u"Type", &type) && type == today::kItemTypeCustom &&
                                   ReadString(key, u"DLL", &dll) == reg::ERROR_SUCCESS;
            ReadDword(key, u"Enabled", &enabled);
            reg::CloseKey(key);
            if (!described) continue;
            TodayItem entry;
            entry.library = LoadLibrary(dll);
            if (!entry.library || !entry.library->todayItemInit) continue;
            entry.item.szName = name;
            entry.item.type = int(type);
            entry.item.fEnabled = enabled ? TRUE : FALSE;
            // The library creates a child of the host window and returns it; a null window drops
            // the entry, and with it this use of the library.
            entry.item.hwndCustom = entry.library->todayItemInit(&entry.item, window);
            if (!entry.item.hwndCustom) continue;
            todayItems.push_back(std::move(entry));
        }
        // The query sends the address of the stored record so that the item can set cyp in it. It
        // waits until the vector has stopped growing, because growth would move the records.
        for (TodayItem& entry : todayItems) {
            SendMessage(entry.item.hwndCustom, today::WM_TODAYCUSTOM_QUERYREFRESHCACHE, 0, LPARAM(&entry.item));
        }
        LayOutTodayItems();
    }

    void LayOutTodayItems() {
        RECT client;
        GetClientRect(window, &client);
        // Stacks the windows from the top at full client width: heights 20 and 30 put them at 0
        // and 20, and a third would start at 50.
        int y = 0;
        for (TodayItem& entry : todayItems) {
            MoveWindow(entry.item.hwndCustom, 0, y, client.right, entry.item.cyp, true);
            y += entry.item.cyp;
        }
    }

    void RefreshTodayItems() {
        bool heightChanged = false;
        for (TodayItem& entry : todayItems) {
            const int before = entry.item.cyp;
            // A zero answer means nothing changed, so the item is neither counted nor redrawn. The
            // old height is taken before the call because the item writes cyp during it.
            if (!SendMessage(entry.item.hwndCustom, today::WM_TODAYCUSTOM_QUERYREFRESHCACHE, 0, LPARAM(&entry.item)))
                continue;
            heightChanged |= entry.item.cyp != before;
            ++repaints;
            InvalidateRect(entry.item.hwndCustom, nullptr, true);
        }
        // One changed height shifts the items below it, so the whole stack is laid out again,
        // once, after the loop.
        if (heightChanged) LayOutTodayItems();
    }

    // ---- Smartphone home screen ----
    void LoadHomePlugins() {
        // Handles count up from 1 in load order and start again at a reload. Plug-ins that fail to
        // load use up no number.
        uintptr_t nextHandle = 1;
        for (const WString& name : Subkeys(reg::HKEY_CURRENT_USER, kHomePluginsKey)) {
            WString clsidText, dll;
            com::GUID clsid{};
            reg::HKEY key = nullptr;
            if (reg::OpenKey(reg::HKEY_CURRENT_USER, WString(kHomePluginsKey) + u"\\" + name, &key, reg::KEY_READ) !=
                reg::ERROR_SUCCESS)
                continue;
            const bool named =
                ReadString(key, u"CLSID", &clsidText) == reg::ERROR_SUCCESS && com::GuidFromString(clsidText, &clsid);
            reg::CloseKey(key);
            if (!named) continue;
            // The user's entry names only the class; the path of its library is the unnamed value
            // under that class id. The id is used here as it was stored, so its spelling has to
            // lead to the class key.
            if (reg::OpenKey(reg::HKEY_CLASSES_ROOT, u"\\CLSID\\" + clsidText + u"\\InprocServer32", &key,
                             reg::KEY_READ) != reg::ERROR_SUCCESS)
                continue;
            const bool found = ReadString(key, u"", &dll) == reg::ERROR_SUCCESS;
            reg::CloseKey(key);
            if (!found) continue;
            HomePlugin plugin;
            plugin.library = LoadLibrary(dll);
            if (!plugin.library || !plugin.library->getClassObject) continue;
            com::IClassFactory* factory = nullptr;
            if (plugin.library->getClassObject(clsid, com::IID_IClassFactory, reinterpret_cast<void**>(&factory)) !=
                    com::S_OK ||
                !factory)
                continue;
            const com::HRESULT made =
                factory->CreateInstance(nullptr, com::IID_IHomePlugin, reinterpret_cast<void**>(&plugin.object));
            // The factory is done with whether or not it made an object, so it is released before
            // the result is tested. The local plugin still holds the library, whose code this call
            // runs.
            factory->Release();
            if (made != com::S_OK || !plugin.object) continue;
            plugin.name = name;
            plugin.handle = nextHandle++;
            // The site is set first, so a plug-in can already reach the environment from
            // Initialize. Height and selectability are asked for after that, and start as 0 and
            // FALSE in case a plug-in does not fill them in.
            plugin.object->SetSite(static_cast<com::IHomePluginEnvironment*>(this));
            plugin.object->Initialize(plugin.handle);
            BOOL selectable = FALSE;
            plugin.object->GetHeight(&plugin.height);
            plugin.object->GetSelectability(&selectable);
            plugin.selectable = selectable != FALSE;
            plugins.push_back(std::move(plugin));
        }
        int y = 0;
        RECT client;
        GetClientRect(window, &client);
        for (HomePlugin& plugin : plugins) {
            // Rectangles touch without overlapping: heights 40 and 25 give 0 to 40 and 40 to 65.
            plugin.rect = RECT{0, y, client.right, y + plugin.height};
            y += plugin.height;
        }
        // The first selectable plug-in starts selected; a reload therefore does not keep the
        // earlier choice.
        selected = -1;
        for (size_t i = 0; i < plugins.size() && selected < 0; ++i) {
            if (plugins[i].selectable) selected = int(i);
        }
    }

    void PaintHomePlugins(HDC dc) {
        for (size_t i = 0; i < plugins.size(); ++i) {
            com::HomeEvent event;
            event.type = com::kHomeEventPaint;
            event.hdc = dc;
            event.selected = int(i) == selected ? TRUE : FALSE;
            event.rect = plugins[i].rect;
            plugins[i].object->OnEvent(&event);
        }
    }

    void Act(int index) {
        // With nothing selected the index is -1 and the action key does nothing.
        if (index < 0 || size_t(index) >= plugins.size()) return;
        com::HomeEvent event;
        event.type = com::kHomeEventAction;
        plugins[size_t(index)].object->OnEvent(&event);
    }

    void MoveSelection(int step) {
        // Steps over plug-ins that cannot be selected and stops at the ends without wrapping. With
        // 0 and 2 selectable, down from 0 goes to 2, and another down changes nothing.
        for (int i = selected + step; i >= 0 && size_t(i) < plugins.size(); i += step) {
            if (!plugins[size_t(i)].selectable) continue;
            selected = i;
            InvalidateRect(window, nullptr, true);
            return;
        }
    }

    // ---- both ----
    void LoadPlugins() {
        if (smartphone)
            LoadHomePlugins();
        else
            LoadTodayItems();
        InvalidateRect(window, nullptr, true);
    }

    void DropPlugins() {
        // The order matters: windows and objects go first, while their code is loaded, and
        // clearing the lists then drops the libraries. Clearing first could unload code that the
        // window procedure or Release still needs.
        for (TodayItem& entry : todayItems) DestroyWindow(entry.item.hwndCustom);
        todayItems.clear();
        for (HomePlugin& plugin : plugins) {
            // Taking the site back first tells the plug-in to let go of this object before its own
            // reference is released.
            plugin.object->SetSite(nullptr);
            plugin.object->Release();
        }
        plugins.clear();
        selected = -1;
    }

    // Returns true when the message is dealt with; result stays 0 unless a case sets it. Keys and
    // clicks are declined in Today mode.
    bool Handle(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
        switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(window, &ps);
            RECT client;
            GetClientRect(window, &client);
            HBRUSH background = CreateSolidBrush(kBackground);
            FillRect(dc, &client, background);
            DeleteObject(background);
            if (smartphone) PaintHomePlugins(dc);
            EndPaint(window, &ps);
            return true;
        }
        // Claims the erase as done, because WM_PAINT fills the whole client area itself.
        case WM_ERASEBKGND: *result = 1; return true;
        // Sent by Today items. Any colour index other than the highlight gets the text colour.
        case today::TODAYM_GETCOLOR:
            *result = LRESULT(wParam == today::TODAYCOLOR_HIGHLIGHT ? kHighlight : kText);
            return true;
        // The watermark is the plain background, filled into the device context and rectangle the
        // item passes through lParam.
        case today::TODAYM_DRAWWATERMARK: {
            auto* info = reinterpret_cast<today::TODAYDRAWWATERMARKINFO*>(lParam);
            if (info && info->hdc) {
                HBRUSH background = CreateSolidBrush(kBackground);
                FillRect(info->hdc, &info->rc, background);
                DeleteObject(background);
            }
            return true;
        }
        case WM_TIMER:
            if (wParam != kRefreshTimer) return false;
            RefreshTodayItems();
            return true;
        case WM_SETTINGCHANGE:
            // Dropping before loading lets a library with no live objects be unloaded, so that the
            // reload opens the file now at that path.
            DropPlugins();
            LoadPlugins();
            return true;
        case kMsgDataChanged: Repaint(); return true;
        case WM_KEYDOWN:
            if (!smartphone) return false;
            if (wParam == VK_UP)
                MoveSelection(-1);
            else if (wParam == VK_DOWN)
                MoveSelection(1);
            else if (wParam == VK_RETURN)
                Act(selected);
            else
                return false;
            return true;
        case WM_LBUTTONDOWN: {
            if (!smartphone) return false;
            // The coordinates are signed 16-bit halves of lParam; without the int16_t cast a
            // position of -1 would read as 65535.
            const POINT p{int(int16_t(LOWORD(DWORD(lParam)))), int(int16_t(HIWORD(DWORD(lParam))))};
            for (size_t i = 0; i < plugins.size(); ++i) {
                const RECT& r = plugins[i].rect;
                // The right and bottom edges are outside, so with plug-ins at 0 to 40 and 40 to 65
                // a click at y = 40 hits only the second.
                if (!plugins[i].selectable || p.x < r.left || p.x >= r.right || p.y < r.top || p.y >= r.bottom)
                    continue;
                selected = int(i);
                InvalidateRect(window, nullptr, true);
                Act(int(i));
            }
            return true;
        }
        default: return false;
        }
    }
};

HomeScreen::HomeScreen() : state_(std::make_unique<State>()) {}

HomeScreen::~HomeScreen() { Stop(); }

bool HomeScreen::Start() {
    WString type;
    // Set before the window is created, because the message handler branches on it. If the query
    // fails the Today mode is used.
    state_->smartphone = plat::device::QueryPlatformType(type) && type == u"SmartPhone";
    if (!state_->window.Create(u"DesktopExplorerWindow", nullptr, DefaultFrameRect(), u"Desktop",
                               WS_VISIBLE | WS_CLIPCHILDREN))
        return false;
    if (state_->smartphone) {
        // The notice key exists before the watch: a notice is then one write and one repaint. A
        // notice that had to make the key first would be two commits, and the second could come
        // late as a repaint of its own.
        reg::HKEY key = nullptr;
        if (reg::CreateKey(reg::HKEY_LOCAL_MACHINE, kHomeNotifyKey, &key) == reg::ERROR_SUCCESS) reg::CloseKey(key);
        // The callback takes only the window handle and posts, so the repaint is done when the
        // window handles its messages and not inside the registry's callback.
        HWND hwnd = state_->window;
        state_->watch = reg::WatchKey(reg::HKEY_LOCAL_MACHINE, kHomeNotifyKey,
                                      [hwnd] { PostMessage(hwnd, kMsgDataChanged, 0, 0); });
    } else {
        SetTimer(state_->window, kRefreshTimer, kTodayRefreshMs);
    }
    state_->LoadPlugins();
    return true;
}

void HomeScreen::Stop() {
    // The watch is closed first so that no new notice is posted to a window about to go. The
    // plug-ins follow while the host window still exists. A second call, such as the destructor's,
    // finds nothing left to do.
    if (state_->watch) reg::CloseWatch(state_->watch);
    state_->watch = 0;
    state_->DropPlugins();
    if (IsWindow(state_->window)) DestroyWindow(state_->window);
}

// Sent, not posted, so the plug-ins have been reloaded when this returns.
void HomeScreen::Reload() { SendMessage(state_->window, WM_SETTINGCHANGE, 0, 0); }

void HomeScreen::RefreshItems() { state_->RefreshTodayItems(); }

std::vector<HomeScreen::Placement> HomeScreen::Plugins() const {
    std::vector<Placement> out;
    for (const auto& entry : state_->todayItems) {
        RECT r;
        GetWindowRect(entry.item.hwndCustom, &r);
        out.push_back({entry.item.szName, r});
    }
    for (const auto& plugin : state_->plugins) {
        RECT r = plugin.rect;
        // Plug-in rectangles are kept in client coordinates; mapping them to the screen matches
        // what GetWindowRect gives for Today items.
        MapWindowPoints(state_->window, nullptr, &r);
        out.push_back({plugin.name, r});
    }
    return out;
}

size_t HomeScreen::LoadedLibraries() const {
    size_t count = 0;
    // An expired entry is a path whose library has no users left.
    for (const auto& [path, library] : state_->libraries) count += library.expired() ? 0 : 1;
    return count;
}

int HomeScreen::RepaintCount() const { return state_->repaints; }
bool HomeScreen::IsSmartphone() const { return state_->smartphone; }
HWND HomeScreen::Window() const { return state_->window; }

// ---- registration and notification ----

long RegisterHomePlugin(WStringView name, const com::GUID& clsid, WStringView libraryDevicePath) {
    const WString clsidText = com::GuidToString(clsid);
    reg::HKEY key = nullptr;
    // The class entry is written before the plug-in entry that refers to it, so a failure in
    // between leaves no plug-in entry naming a class without a library.
    long rc = reg::CreateKey(reg::HKEY_CLASSES_ROOT, u"\\CLSID\\" + clsidText + u"\\InprocServer32", &key);
    if (rc != reg::ERROR_SUCCESS) return rc;
    WString path(libraryDevicePath);
    // The size is in bytes and includes the terminating zero: a path of 10 characters is stored as
    // 22 bytes.
    rc = reg::SetValue(key, u"", reg::REG_SZ, reinterpret_cast<const uint8_t*>(path.c_str()),
                       uint32_t((path.size() + 1) * sizeof(WChar)));
    reg::CloseKey(key);
    if (rc != reg::ERROR_SUCCESS) return rc;
    rc = reg::CreateKey(reg::HKEY_CURRENT_USER, WString(kHomePluginsKey) + u"\\" + WString(name), &key);
    if (rc != reg::ERROR_SUCCESS) return rc;
    rc = reg::SetValue(key, u"CLSID", reg::REG_SZ, reinterpret_cast<const uint8_t*>(clsidText.c_str()),
                       uint32_t((clsidText.size() + 1) * sizeof(WChar)));
    reg::CloseKey(key);
    return rc;
}

long RemoveHomePlugin(WStringView name, const com::GUID& clsid) {
    // Both keys are deleted even if the first deletion fails; the first error is the one returned.
    const long placed = reg::DeleteKey(reg::HKEY_CURRENT_USER, WString(kHomePluginsKey) + u"\\" + WString(name));
    const long named = reg::DeleteKey(reg::HKEY_CLASSES_ROOT, u"\\CLSID\\" + com::GuidToString(clsid));
    return placed != reg::ERROR_SUCCESS ? placed : named;
}

bool InstallPluginLibrary(const std::string& libraryPath, const com::GUID* homeClass) {
    // A path without a slash is taken whole, since npos + 1 wraps to 0.
    const std::string name = libraryPath.substr(libraryPath.rfind('/') + 1);
    const WString devicePath = u"\\Windows\\" + plat::Utf8ToUtf16(name);
    const std::string target = plat::fs::ToRealPath(devicePath);
    // The copy is made beside the target so that the rename stays in one directory and replaces
    // the name in one step.
    const std::string fresh = target + ".new";
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(target).parent_path(), error);
    // A new file takes the name, so a copy that is loaded somewhere keeps its own file.
    if (!std::filesystem::copy_file(libraryPath, fresh, std::filesystem::copy_options::overwrite_existing, error) ||
        chmod(fresh.c_str(), 0755) != 0 || rename(fresh.c_str(), target.c_str()) != 0)
        return false;
    // Without a class id nothing is registered as a home plug-in. The new file is already in place
    // here, and a failure does not remove it.
    if (homeClass && RegisterHomePlugin(plat::Utf8ToUtf16(name), *homeClass, devicePath) != reg::ERROR_SUCCESS)
        return false;
    void* handle = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    auto attach = reinterpret_cast<plugin::DllProcessAttachFn>(dlsym(handle, plugin::kDllProcessAttach));
    auto detach = reinterpret_cast<plugin::DllProcessDetachFn>(dlsym(handle, plugin::kDllProcessDetach));
    auto install = reinterpret_cast<plugin::DllInstallServerFn>(dlsym(handle, plugin::kDllInstallServer));
    // The library's own install step runs between attach and detach, as it would in a host, and
    // the library is closed again afterwards.
    if (attach) attach();
    if (install) install(TRUE);
    if (detach) detach();
    dlclose(handle);
    return true;
}

void NotifyHomePluginDataChanged(const com::GUID& identifier) {
    reg::HKEY key = nullptr;
    if (reg::CreateKey(reg::HKEY_LOCAL_MACHINE, kHomeNotifyKey, &key) != reg::ERROR_SUCCESS) return;
    const WString name = com::GuidToString(identifier);
    uint32_t count = 0;
    // A missing value leaves the count at 0, so the first notice writes 1. The number changes with
    // every notice, so the write is a real change; wrapping past the maximum does no harm.
    ReadDword(key, name, &count);
    ++count;
    // The count only tells the host that something changed; a lost write costs one repaint.
    (void)reg::SetValue(key, name, reg::REG_DWORD, reinterpret_cast<const uint8_t*>(&count), 4);
    reg::CloseKey(key);
}

}  // namespace plat::shell
