/*
 * Serves the tile to a COM-style host. The factory makes a tile, the host gives it a site and a
 * handle, and events then drive it: an action activates or starts the client, a paint draws the
 * cached values, and a refresh asks the host for a repaint under that handle. Objects start with
 * one reference, which belongs to their creator. The module's lock count is shared by counted
 * tiles and LockServer.
 */
#include "status_tile/home_status_tile.h"

#include <new>

#include "status_tile/client_launch.h"

namespace com = plat::com;

TileModule& Module() {
    // Built on the first call, so it is ready whatever the order of static initialization.
    static TileModule module;
    return module;
}

void ActivateOrStartClient() {
    // The registry start is the fallback for a result of 0. Its own result is dropped, so a tap
    // that starts nothing reports no error.
    if (ActivateOrStartProgram() == 0) StartProgramFromRegistry();
}

// ---- CHomeStatusTileBase ----

CHomeStatusTileBase::~CHomeStatusTileBase() {
    if (host_) host_->Release();
}

com::HRESULT CHomeStatusTileBase::QueryInterface(const com::GUID& iid, void** out) {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    // Both bases derive from IUnknown, so the cast has to pick one. Answering IUnknown through
    // IHomePlugin every time gives the object the single identity pointer that COM requires.
    if (iid == com::IID_IUnknown || iid == com::IID_IObjectWithSite || iid == com::IID_IHomePlugin) {
        *out = static_cast<com::IHomePlugin*>(this);
    } else if (iid == com::IID_IPersist || iid == com::IID_IPersistStream) {
        *out = static_cast<com::IPersistStream*>(this);
    } else {
        return com::E_NOINTERFACE;
    }
    AddRef();
    return com::S_OK;
}

com::ULONG CHomeStatusTileBase::AddRef() { return ++refs_; }

com::ULONG CHomeStatusTileBase::Release() {
    // The count is kept in a local because refs_ no longer exists after the delete.
    const com::ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

com::HRESULT CHomeStatusTileBase::SetSite(com::IUnknown* site) {
    if (host_) host_->Release();
    // Cleared at once, so a null site leaves no pointer to the released host. The reference that
    // QueryInterface adds below is dropped by the next SetSite or the destructor.
    host_ = nullptr;
    if (!site) return com::S_OK;
    return site->QueryInterface(com::IID_IHomePluginEnvironment, reinterpret_cast<void**>(&host_));
}

com::HRESULT CHomeStatusTileBase::GetSite(const com::GUID& iid, void** out) {
    if (!host_) return com::E_FAIL;
    return host_->QueryInterface(iid, out);
}

com::HRESULT CHomeStatusTileBase::Initialize(uintptr_t handle) {
    handle_ = handle;
    return com::S_OK;
}

com::HRESULT CHomeStatusTileBase::GetClassID(com::GUID* clsid) {
    if (!clsid) return com::E_POINTER;
    *clsid = CLSID_StatusTile;
    return com::S_OK;
}

com::HRESULT CHomeStatusTileBase::IsDirty() { return com::S_OK; }

// The persisted state is the plug-in handle: 4 bytes.
com::HRESULT CHomeStatusTileBase::Load(com::IStream* stream) {
    if (!stream) return com::E_POINTER;
    uint32_t handle = 0;
    // The read goes into a 4-byte local because handle_ may be wider; a failed read leaves handle_
    // as it was.
    const com::HRESULT hr = stream->Read(&handle, sizeof handle, nullptr);
    if (com::Failed(hr)) return com::E_FAIL;
    handle_ = handle;
    return hr;
}

com::HRESULT CHomeStatusTileBase::Save(com::IStream* stream, wnd::BOOL) {
    if (!stream) return com::E_POINTER;
    const uint32_t handle = uint32_t(handle_);
    const com::HRESULT hr = stream->Write(&handle, sizeof handle, nullptr);
    return com::Failed(hr) ? com::E_FAIL : hr;
}

com::HRESULT CHomeStatusTileBase::GetSizeMax(uint64_t* size) {
    if (size) *size = 0;
    return com::S_OK;
}

// ---- CHomeStatusTile ----

CHomeStatusTile::CHomeStatusTile(bool counted) : counted_(counted), resources_(CreateTileResources()) {
    if (counted_) ++Module().lockCount;
}

CHomeStatusTile::~CHomeStatusTile() {
    DeleteTileResources(resources_);
    if (counted_) --Module().lockCount;
}

// The :: selects the free function that also sizes the Today item; the plain name would find this
// method.
com::HRESULT CHomeStatusTile::GetHeight(int* height) {
    if (!height) return com::E_POINTER;
    *height = ::GetHeight();
    return com::S_OK;
}

com::HRESULT CHomeStatusTile::GetSelectability(wnd::BOOL* selectable) {
    if (!selectable) return com::E_POINTER;
    *selectable = wnd::TRUE;
    return com::S_OK;
}

com::HRESULT CHomeStatusTile::OnEvent(com::HomeEvent* event) {
    if (!event) return com::S_OK;
    switch (event->type) {
    case com::kHomeEventAction: ActivateOrStartClient(); break;
    case com::kHomeEventPaint: PaintStatus(&values_, resources_, *event, kPaintHome, host_, handle_); break;
    case com::kHomeEventRefresh:
        // Nothing is drawn here: the host is told of the change and sends a paint event when it
        // repaints.
        if (host_) host_->PluginChanged(handle_, com::kHomeChangeRepaint);
        break;
    default: break;
    }
    return com::S_OK;
}

// ---- PluginFactory ----

com::HRESULT PluginFactory::QueryInterface(const com::GUID& iid, void** out) {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    if (!(iid == com::IID_IUnknown || iid == com::IID_IClassFactory)) return com::E_NOINTERFACE;
    *out = static_cast<com::IClassFactory*>(this);
    AddRef();
    return com::S_OK;
}

com::ULONG PluginFactory::AddRef() { return ++refs_; }

com::ULONG PluginFactory::Release() {
    const com::ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

com::HRESULT PluginFactory::CreateInstance(com::IUnknown* outer, const com::GUID& iid, void** out) {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    if (outer) return com::CLASS_E_NOAGGREGATION;
    auto* tile = new (std::nothrow) CHomeStatusTile(true);
    if (!tile) return com::E_OUTOFMEMORY;
    // If the interface is refused, the Release below drops the only reference; the tile's
    // destructor then takes back its lock count as well.
    const com::HRESULT hr = tile->QueryInterface(iid, out);
    tile->Release();
    return com::Failed(hr) ? com::E_NOINTERFACE : hr;
}

// Calls must be paired, since an extra FALSE would cancel the count held by a living tile.
com::HRESULT PluginFactory::LockServer(wnd::BOOL lock) {
    if (lock)
        ++Module().lockCount;
    else
        --Module().lockCount;
    return com::S_OK;
}
