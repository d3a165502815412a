// The interface of a plane of the screen device, as surfaces reach the plane they are shown on. The
// display folder implements it (display/Plane.h).
#pragma once

#include <cstdint>

#include "platform/Component.h"

namespace vfw {

class ISurface;

// The trailing numbers are slot numbers that continue after IComponent's methods, just as
// ISurface's slots begin at 4.
class IPlane : public IComponent {
public:
    static constexpr InterfaceId kIid = IID_PLANE;

    virtual Result GetIndex(int32_t* out) = 0;                                        // 4
    virtual Result GetIndex5(int32_t* out) = 0;                                       // 5
    virtual Result GetPosition(int32_t* x, int32_t* y) = 0;                           // 6
    // Surface::GetSourceRect and GetPlaneInfo pass their out pointers through unchanged, so any of
    // the four may be null; the surface refuses only when all four are null.
    virtual Result GetSourceRect(int32_t* x, int32_t* y, int32_t* w, int32_t* h) = 0; // 7
    virtual Result GetPlacement(int32_t* x, int32_t* y, int32_t* sx, int32_t* sy, int32_t* sw,
                                int32_t* sh) = 0;                                     // 8
    virtual Result GetSurface(ISurface** out) = 0;                                    // 9
    virtual Result GetVisible(uint8_t* out) = 0;                                      // 10
    virtual Result GetAlpha(int32_t* out) = 0;                                        // 11
    virtual Result GetColorKey(int32_t* r, int32_t* g, int32_t* b) = 0;               // 12
    virtual Result SetPosition(int32_t x, int32_t y) = 0;                             // 13
    // Surface::SetSourceRect and SelectBufferAndPlace ignore this result and report MCOM_OK.
    virtual Result SetSourceRect(int32_t x, int32_t y, int32_t w, int32_t h) = 0;     // 14
    virtual Result SetPlacement(int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t sw,
                                int32_t sh) = 0;                                      // 15
    // Surface keeps a plain, unreferenced pointer to its plane, which the plane sets and clears
    // through Surface::SetPlane on attach and detach.
    virtual Result AttachSurface(ISurface* surface) = 0;                              // 16
    virtual Result DetachSurface(ISurface** out) = 0;                                 // 17
    virtual Result SetVisible(int32_t flag) = 0;                                      // 18
    virtual Result Reserved19() = 0;                                                  // 19
    virtual Result Reserved20() = 0;                                                  // 20
    virtual Result SetComposeHook(IComponent* hook) = 0;                              // 21
    virtual Result TakeComposeHook(IComponent** out) = 0;                             // 22
    // Surface::SelectBufferAndFlip calls this only after storing the new current index, so a
    // reader of the dirty mark sees the new buffer.
    virtual Result MarkDirty() = 0;                                                   // 23
    virtual int32_t TakeDirty() = 0;                                                  // 24
    virtual Result SetActive(int32_t active, int32_t flag) = 0;                       // 25

protected:
    // Protected, so no caller can delete through IPlane; its lifetime goes through IComponent's
    // Release.
    ~IPlane() = default;
};

}  // namespace vfw
