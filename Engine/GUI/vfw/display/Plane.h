// A plane of the screen device: one composable layer with a position, a source rectangle of its
// attached surface and a visible flag. Alpha is always 255 and the colour key always black.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Component.h"
#include "render/PlaneInterface.h"

namespace vfw {

// Plane fields are written by the host through the setters and read by the presentation thread in
// its next pass without a lock; they are atomics so that this hand-over is well defined.
class Plane final : public ComponentImpl<Plane, IPlane> {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Display;

    static Plane* Create(int32_t index);
    explicit Plane(int32_t index) : index_(index) {}
    ~Plane();

    Result GetIndex(int32_t* out) override;
    Result GetIndex5(int32_t* out) override { return GetIndex(out); }
    Result GetPosition(int32_t* x, int32_t* y) override;
    Result GetSourceRect(int32_t* x, int32_t* y, int32_t* w, int32_t* h) override;
    Result GetPlacement(int32_t* x, int32_t* y, int32_t* sx, int32_t* sy, int32_t* sw, int32_t* sh) override;
    Result GetSurface(ISurface** out) override;
    Result GetVisible(uint8_t* out) override;
    Result GetAlpha(int32_t* out) override;
    Result GetColorKey(int32_t* r, int32_t* g, int32_t* b) override;
    Result SetPosition(int32_t x, int32_t y) override;
    Result SetSourceRect(int32_t x, int32_t y, int32_t w, int32_t h) override;
    Result SetPlacement(int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t sw, int32_t sh) override;
    Result AttachSurface(ISurface* surface) override;
    Result DetachSurface(ISurface** out) override;
    Result SetVisible(int32_t flag) override;
    Result Reserved19() override { return MCOM_OK; }
    Result Reserved20() override { return MCOM_OK; }
    Result SetComposeHook(IComponent* hook) override;
    Result TakeComposeHook(IComponent** out) override;
    Result MarkDirty() override;
    int32_t TakeDirty() override;
    Result SetActive(int32_t, int32_t) override { return MCOM_OK; }

    bool Visible() const { return visible_.load(std::memory_order_acquire) != 0; }
    IComponent* ComposeHook() const { return hook_.load(std::memory_order_acquire); }

private:
    int32_t index_;
    std::atomic<uint8_t> dirty_{1};
    std::atomic<int32_t> x_{0}, y_{0}, sx_{0}, sy_{0}, sw_{0}, sh_{0};
    std::atomic<ISurface*> surface_{nullptr};  // referenced
    std::atomic<uint8_t> visible_{0};
    std::atomic<IComponent*> hook_{nullptr};    // not referenced
};

}  // namespace vfw
