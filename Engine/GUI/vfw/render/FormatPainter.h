// The painters of the three drawable formats: one template over the format traits.
#pragma once

#include "render/PainterBase.h"
#include "render/PixelFormat.h"

namespace vfw {

template <class F>
class FormatPainter final : public PainterBase<FormatPainter<F>> {
    using Base = PainterBase<FormatPainter<F>>;

public:
    using Pixel = typename F::Pixel;

    // A painter for the surface (which must have format F::kCode), or null when memory is short.
    static FormatPainter* Create(Surface* surface);
    ~FormatPainter() = default;

    int32_t SetPalette(IPalette* palette) override;
    int32_t SetColor(int32_t r, int32_t g, int32_t b, int32_t a) override;
    int32_t SetColorIndex(int32_t index) override;
    int32_t SetBackgroundColor(int32_t r, int32_t g, int32_t b, int32_t a) override;
    int32_t SetBackgroundIndex(int32_t index) override;
    int32_t Clear(uint32_t mask) override;
    int32_t SetOrigin(int32_t x, int32_t y) override;

    // Rebinds the routine table from the whole capability set.
    void BindRoutines();

private:
    FormatPainter() = default;
    bool PaletteColor(int32_t index, uint32_t* out) const;
    int32_t palette_count_ = 0;
};

// Packs separate channels into the painter colour of format F.
template <class F>
constexpr uint32_t PackColor(int32_t r, int32_t g, int32_t b, int32_t a) {
    return F::PackColor(static_cast<uint32_t>(r), static_cast<uint32_t>(g), static_cast<uint32_t>(b),
                        static_cast<uint32_t>(a));
}

// The colour a new painter draws and clears with.
template <class F>
constexpr uint32_t kInitialColor = F::kInitialColor;

using Painter1555 = FormatPainter<Format1555>;
using Painter565 = FormatPainter<Format565>;
using Painter8888 = FormatPainter<Format8888>;

}  // namespace vfw
