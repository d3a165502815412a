// The painters of the three drawable formats and the factory the surfaces call.
#include <climits>

#include "render/FormatPainter.h"
#include "render/PainterBase.inl"
#include "render/PainterFactory.h"
#include "render/raster/Fill.h"
#include "render/raster/Images.h"
#include "render/raster/RoutineSets.h"
#include "render/raster/SmoothLines.h"

namespace vfw {

template <class F>
FormatPainter<F>* FormatPainter<F>::Create(Surface* surface) {
    // Placement-new into memory from VfwAlloc under the Display category. The colours are set
    // before Init so that a painter which fails Init holds consistent fields when it is destroyed.
    void* memory = VfwAlloc(Base::kCategory, sizeof(FormatPainter));
    if (!memory) return nullptr;
    auto* p = new (memory) FormatPainter();
    p->ctx_.color = kInitialColor<F>;
    p->background_ = kInitialColor<F>;
    if (!p->Init(surface)) {
        // Destroy is called with 1 because Init failed after the object was constructed, so the
        // memory must still be handed back.
        p->Destroy(1);
        return nullptr;
    }
    // caps_ is still 0 here, so the painter starts with the plain routine set.
    p->BindRoutines();
    return p;
}

// The order of the steps decides which set wins. With CAP_LINE_SMOOTH alone, lines and line strips
// are smooth and everything else is plain. With CAP_BLEND and CAP_LINE_SMOOTH together, the smooth
// step is skipped and the blended routines take the lines.
template <class F>
void FormatPainter<F>::BindRoutines() {
    // The plain set, then what the capabilities replace: smooth lines (without CAP_BLEND), then the
    // blended set, which wins over smooth lines and edge-exact polygons. Edge-exact polygons are the
    // plain routines (see RoutineSets.h).
    const PlainRoutines& plain = PlainRoutinesFor<F>();
    RoutineTable& t = this->routines_;
    t.line_strip = plain.line_strip;
    t.even_odd = plain.even_odd;
    t.image = (this->caps_ & CAP_BLEND) ? &BlendedImageRoutinesFor<F>() : &PlainImageRoutinesFor<F>();
    t.image_transformed = &raster::DrawTransformed<F>;  // the same routine whatever the capabilities
    // Quad strips are drawn with the triangle-strip routine, in both the plain and the blended
    // set.
    t.quad_strip = plain.strip;
    t.quads = plain.quads;
    t.triangles = plain.triangles;
    t.fan = plain.fan;
    t.strip = plain.strip;
    t.points = plain.points;
    t.lines = plain.lines;
    const uint32_t caps = this->caps_;
    if ((caps & CAP_LINE_SMOOTH) && !(caps & CAP_BLEND)) {
        const SmoothRoutines& smooth = SmoothRoutinesFor<F>();
        t.line_strip = smooth.line_strip;
        t.lines = smooth.lines;
    }
    if (caps & CAP_BLEND) {
        const BlendedRoutines& blended = BlendedRoutinesFor<F>();
        t.line_strip = blended.line_strip;
        t.lines = blended.lines;
        t.even_odd = blended.even_odd;
        t.quad_strip = blended.strip;
        t.quads = blended.quads;
        t.triangles = blended.triangles;
        t.fan = blended.fan;
        t.strip = blended.strip;
    }
}

template <class F>
int32_t FormatPainter<F>::SetPalette(IPalette* palette) {
    auto* p = static_cast<Palette*>(palette);
    // The new palette gets its reference before the old one is released, so passing the current
    // palette again never drops it to zero in between.
    if (p) p->AddRef();
    Palette* old = this->palette_;
    this->palette_ = p;
    this->ctx_.palette_table = p ? p->TableFor(F::kCode) : nullptr;
    // The count is 0 when the palette has no table for this format, so PaletteColor then rejects
    // every index.
    palette_count_ = (p && this->ctx_.palette_table) ? p->Count() : 0;
    if (old) old->Release();
    this->StateChanged();
    return 0;
}

template <class F>
bool FormatPainter<F>::PaletteColor(int32_t index, uint32_t* out) const {
    const auto* table = static_cast<const Pixel*>(this->ctx_.palette_table);
    // With 16 entries, indices 0 to 15 are accepted; -1 or 16 return false and the caller keeps
    // its old colour.
    if (!table || index < 0 || index >= palette_count_) return false;
    *out = table[index];
    return true;
}

template <class F>
int32_t FormatPainter<F>::SetColor(int32_t r, int32_t g, int32_t b, int32_t a) {
    this->ctx_.color = PackColor<F>(r, g, b, a);
    // Keeps only the low byte of `a`, so 256 becomes alpha 0.
    this->ctx_.alpha = static_cast<uint8_t>(a);
    this->StateChanged();
    return 0;
}

template <class F>
int32_t FormatPainter<F>::SetColorIndex(int32_t index) {
    uint32_t c = 0;
    if (PaletteColor(index, &c)) this->ctx_.color = c;
    // The serial advances even when the index was rejected and the colour did not change.
    this->StateChanged();
    return 0;
}

template <class F>
int32_t FormatPainter<F>::SetBackgroundColor(int32_t r, int32_t g, int32_t b, int32_t a) {
    this->background_ = PackColor<F>(r, g, b, a);
    return 0;
}

template <class F>
int32_t FormatPainter<F>::SetBackgroundIndex(int32_t index) {
    uint32_t c = 0;
    if (PaletteColor(index, &c)) this->background_ = c;
    return 0;
}

template <class F>
int32_t FormatPainter<F>::Clear(uint32_t mask) {
    // Every painter clears its whole current buffer, whatever the clip rectangle.
    const SurfaceBuffer* b = this->ctx_.buffer;
    // Does nothing when bit 0 is clear, no buffer is current, or the buffer has no pixels or area.
    if (!(mask & 1u) || !b || !b->pixels || b->width <= 0 || b->height <= 0) return 0;
    const Pixel value = static_cast<Pixel>(this->background_);
    // When rows are packed and the pixel count fits int32, one fill covers the whole buffer.
    // Example: RGB565 at 320x240 with stride 640 is one fill of 76800 pixels, while stride 648
    // falls through to 240 row fills.
    if (b->stride == b->width * static_cast<int32_t>(sizeof(Pixel)) &&
        static_cast<int64_t>(b->width) * b->height <= INT32_MAX) {
        raster::FillPixels(reinterpret_cast<Pixel*>(b->pixels), b->width * b->height, value);  // rows are contiguous
        return 0;
    }
    uint8_t* row = b->pixels;
    for (int32_t y = 0; y < b->height; ++y, row += b->stride) {
        raster::FillPixels(reinterpret_cast<Pixel*>(row), b->width, value);
    }
    return 0;
}

template <class F>
int32_t FormatPainter<F>::SetOrigin(int32_t x, int32_t y) {
    this->ctx_.origin_x = x;
    this->ctx_.origin_y = y;
    this->StateChanged();
    return 0;
}

// The template bodies are defined here and in PainterBase.inl, so these explicit instantiations
// produce the code that other files link against.
template class PainterBase<Painter1555>;
template class PainterBase<Painter565>;
template class PainterBase<Painter8888>;
template class FormatPainter<Format1555>;
template class FormatPainter<Format565>;
template class FormatPainter<Format8888>;

// Returns null for a null surface, for any format without a painter, and when Create fails. The
// cast to IPainter* first fixes which base the IComponent* points into.
IComponent* CreatePainterFor(Surface* surface) {
    if (!surface) return nullptr;
    switch (surface->Format()) {
        case PIXEL_ARGB1555: return static_cast<IPainter*>(Painter1555::Create(surface));
        case PIXEL_RGB565: return static_cast<IPainter*>(Painter565::Create(surface));
        case PIXEL_ARGB8888: return static_cast<IPainter*>(Painter8888::Create(surface));
        default: return nullptr;
    }
}

}  // namespace vfw
