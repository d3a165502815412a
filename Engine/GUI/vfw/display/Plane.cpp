/*
 * Holds one screen layer's state in atomics. Host-side setters store the position, source
 * rectangle, visibility and attached surface, and raise the dirty flag. The presentation thread
 * clears that flag with TakeDirty once per pass and reads the state back through the getters. The
 * plane keeps one reference on its attached surface and links the surface back to itself; the
 * destructor, AttachSurface and DetachSurface each clear that back-link before giving up the
 * reference.
 */
#include "display/Plane.h"

#include "render/Surface.h"

namespace vfw {

Plane* Plane::Create(int32_t index) { return NewComponent<Plane>(index); }

Plane::~Plane() {
    // The exchange leaves the field null before the surface is released, and the back-link is
    // cleared first so the surface no longer names a plane that is going away.
    ISurface* s = surface_.exchange(nullptr);
    if (s) {
        static_cast<Surface*>(s)->SetPlane(nullptr);
        s->Release();
    }
}

Result Plane::GetIndex(int32_t* out) {
    if (!out) return MCOM_E_BAD_ARGUMENT;
    *out = index_;
    return MCOM_OK;
}

Result Plane::GetPosition(int32_t* x, int32_t* y) {
    // Either pointer may be null; the call fails only when both are.
    if (!x && !y) return MCOM_E_BAD_ARGUMENT;
    if (x) *x = x_.load(std::memory_order_relaxed);
    if (y) *y = y_.load(std::memory_order_relaxed);
    return MCOM_OK;
}

Result Plane::GetSourceRect(int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    if (!x && !y && !w && !h) return MCOM_E_BAD_ARGUMENT;
    if (x) *x = sx_.load(std::memory_order_relaxed);
    if (y) *y = sy_.load(std::memory_order_relaxed);
    if (w) *w = sw_.load(std::memory_order_relaxed);
    if (h) *h = sh_.load(std::memory_order_relaxed);
    return MCOM_OK;
}

Result Plane::GetPlacement(int32_t* x, int32_t* y, int32_t* sx, int32_t* sy, int32_t* sw, int32_t* sh) {
    if (!x && !y && !sx && !sy && !sw && !sh) return MCOM_E_BAD_ARGUMENT;
    // The results are not checked: each sub-call fails only when all of its pointers are null, and
    // these guards rule that out.
    if (x || y) GetPosition(x, y);
    if (sx || sy || sw || sh) GetSourceRect(sx, sy, sw, sh);
    return MCOM_OK;
}

Result Plane::GetSurface(ISurface** out) {
    if (!out) return MCOM_E_BAD_ARGUMENT;
    ISurface* s = surface_.load(std::memory_order_acquire);
    if (!s) return MCOM_E_NOT_READY;
    void* typed = nullptr;
    const InterfaceId id = IID_SURFACE;
    // The caller gets the interface QueryInterface returns and must release it. A plane with no
    // surface answers MCOM_E_NOT_READY instead.
    const Result r = s->QueryInterface(&id, &typed);
    if (r == MCOM_OK) *out = static_cast<ISurface*>(typed);
    return r;
}

Result Plane::GetVisible(uint8_t* out) {
    if (!out) return MCOM_E_BAD_ARGUMENT;
    *out = visible_.load(std::memory_order_acquire);
    return MCOM_OK;
}

Result Plane::GetAlpha(int32_t* out) {
    if (!out) return MCOM_E_BAD_ARGUMENT;
    *out = 255;
    return MCOM_OK;
}

Result Plane::GetColorKey(int32_t* r, int32_t* g, int32_t* b) {
    // Never fails, even when all three pointers are null.
    if (r) *r = 0;
    if (g) *g = 0;
    if (b) *b = 0;
    return MCOM_OK;
}

Result Plane::SetPosition(int32_t x, int32_t y) {
    x_.store(x, std::memory_order_relaxed);
    y_.store(y, std::memory_order_relaxed);
    return MarkDirty();
}

Result Plane::SetSourceRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    sx_.store(x, std::memory_order_relaxed);
    sy_.store(y, std::memory_order_relaxed);
    sw_.store(w, std::memory_order_relaxed);
    sh_.store(h, std::memory_order_relaxed);
    return MarkDirty();
}

Result Plane::SetPlacement(int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
    x_.store(x, std::memory_order_relaxed);
    y_.store(y, std::memory_order_relaxed);
    // Only the position is stored here; SetSourceRect stores the rest and marks the plane dirty
    // once for both.
    return SetSourceRect(sx, sy, sw, sh);
}

Result Plane::AttachSurface(ISurface* surface) {
    // The new surface gets its reference before the old one loses its own. Re-attaching the
    // surface already attached therefore never drops its count to zero, and its back-link is
    // cleared and then set again. Passing null simply detaches.
    if (surface) surface->AddRef();
    ISurface* old = surface_.exchange(surface, std::memory_order_acq_rel);
    if (old) {
        static_cast<Surface*>(old)->SetPlane(nullptr);
        old->Release();
    }
    if (surface) static_cast<Surface*>(surface)->SetPlane(this);
    return MarkDirty();
}

Result Plane::DetachSurface(ISurface** out) {
    if (!out) return MCOM_E_BAD_ARGUMENT;
    ISurface* s = surface_.exchange(nullptr, std::memory_order_acq_rel);
    // The plane's reference passes to the caller and is not released here; out is null when
    // nothing was attached.
    if (s) static_cast<Surface*>(s)->SetPlane(nullptr);
    *out = s;
    return MCOM_OK;
}

Result Plane::SetVisible(int32_t flag) {
    // Any nonzero flag is stored as 1.
    visible_.store(flag != 0 ? 1 : 0, std::memory_order_release);
    return MarkDirty();
}

Result Plane::SetComposeHook(IComponent* hook) {
    hook_.store(hook, std::memory_order_release);
    return MCOM_E_NOT_SUPPORTED;
}

Result Plane::TakeComposeHook(IComponent** out) {
    if (out) *out = hook_.exchange(nullptr, std::memory_order_acq_rel);
    return MCOM_E_NOT_SUPPORTED;
}

Result Plane::MarkDirty() {
    dirty_.store(1, std::memory_order_release);
    return MCOM_OK;
}

// Returns the previous flag and clears it. dirty_ starts at 1, so the first pass after creation
// sees the plane as dirty.
int32_t Plane::TakeDirty() { return dirty_.exchange(0, std::memory_order_acq_rel); }

}  // namespace vfw
