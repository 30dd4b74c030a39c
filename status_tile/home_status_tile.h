#pragma once
// The tile object of the home screen and its class factory (COM-style, home_plugin.h), and the
// module state of the plug-in library.
#include <atomic>

#include "platform/shell/home_plugin.h"
#include "status_tile/tile_data.h"

// {257F244B-277F-4698-838C-F45672396DBB}
inline constexpr plat::com::GUID CLSID_StatusTile = {
    0x257F244B, 0x277F, 0x4698, {0x83, 0x8C, 0xF4, 0x56, 0x72, 0x39, 0x6D, 0xBB}};

inline constexpr int kPlatformPocketPC = 1;
inline constexpr int kPlatformSmartphone = 2;

// The library's state: its platform and the lock count that keeps it loaded (+1 for every tile
// object made through the factory and every LockServer(TRUE)).
struct TileModule {
    int platform = kPlatformPocketPC;
    std::atomic<long> lockCount{0};
};
TileModule& Module();

class CHomeStatusTileBase : public plat::com::IHomePlugin, public plat::com::IPersistStream {
public:
    // IUnknown (both bases)
    plat::com::HRESULT QueryInterface(const plat::com::GUID& iid, void** out) override;
    plat::com::ULONG AddRef() override;
    plat::com::ULONG Release() override;
    // IObjectWithSite
    plat::com::HRESULT SetSite(plat::com::IUnknown* site) override;
    plat::com::HRESULT GetSite(const plat::com::GUID& iid, void** out) override;
    // IHomePlugin
    plat::com::HRESULT Initialize(uintptr_t handle) override;
    // IPersistStream
    plat::com::HRESULT GetClassID(plat::com::GUID* clsid) override;
    plat::com::HRESULT IsDirty() override;
    plat::com::HRESULT Load(plat::com::IStream* stream) override;
    plat::com::HRESULT Save(plat::com::IStream* stream, wnd::BOOL clearDirty) override;
    plat::com::HRESULT GetSizeMax(uint64_t* size) override;

protected:
    CHomeStatusTileBase() = default;
    virtual ~CHomeStatusTileBase();

    plat::com::IHomePluginEnvironment* host_ = nullptr;
    std::atomic<plat::com::ULONG> refs_{1};
    uintptr_t handle_ = 0;
};

class CHomeStatusTile final : public CHomeStatusTileBase {
public:
    // counted: made through the factory (holds the module's lock count while it lives). The Today
    // item's own instance is not counted, so the library can be unloaded while it exists.
    explicit CHomeStatusTile(bool counted);
    ~CHomeStatusTile() override;

    plat::com::HRESULT GetHeight(int* height) override;
    plat::com::HRESULT GetSelectability(wnd::BOOL* selectable) override;
    plat::com::HRESULT OnEvent(plat::com::HomeEvent* event) override;

    TileResources* resources() { return resources_; }
    TileValues& values() { return values_; }

private:
    bool counted_;
    TileResources* resources_;
    TileValues values_;
};

class PluginFactory final : public plat::com::IClassFactory {
public:
    plat::com::HRESULT QueryInterface(const plat::com::GUID& iid, void** out) override;
    plat::com::ULONG AddRef() override;
    plat::com::ULONG Release() override;
    plat::com::HRESULT CreateInstance(plat::com::IUnknown* outer, const plat::com::GUID& iid, void** out) override;
    plat::com::HRESULT LockServer(wnd::BOOL lock) override;

private:
    std::atomic<plat::com::ULONG> refs_{1};
};

// The tap or action: bring the client forward, or start it from "Path".
void ActivateOrStartClient();
