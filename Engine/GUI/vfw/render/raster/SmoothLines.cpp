#include "render/raster/SmoothLines.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "render/raster/LineClip.h"
#include "render/raster/SegmentDrawers.h"
#include "render/raster/WriteArea.h"

namespace vfw {
namespace raster {
namespace {

// The channels of a pixel spread over a 64-bit word, 16 bits apart (blue from bit 0, green from 16,
// red from 32), so that one multiply per weight mixes all three: a channel times a weight of at most
// 256 stays below 2^16 and never reaches its neighbour. The narrowing of 5- and 6-bit channels falls
// out of mixing them unwidened: floor(floor(8 * X / 256) / 8) = floor(X / 256).
template <class F>
struct Spread;

template <>
struct Spread<Format565> {
    static constexpr uint64_t kMask = 0x1full | (0x3full << 16) | (0x1full << 33);
    static uint64_t Of(uint32_t p) {
        return (p & 0x1fu) | (static_cast<uint64_t>(p & 0x7e0u) << 11) | (static_cast<uint64_t>(p & 0xf800u) << 22);
    }
    static uint32_t Pack(uint64_t s) {
        return static_cast<uint32_t>((s & 0x1fu) | ((s >> 11) & 0x7e0u) | ((s >> 22) & 0xf800u));
    }
    static uint16_t Complete(uint32_t color) { return static_cast<uint16_t>(color); }
};

template <>
struct Spread<Format1555> {
    static constexpr uint64_t kMask = 0x1full | (0x1full << 16) | (0x1full << 32);
    static uint64_t Of(uint32_t p) {
        return (p & 0x1fu) | (static_cast<uint64_t>(p & 0x3e0u) << 11) | (static_cast<uint64_t>(p & 0x7c00u) << 22);
    }
    static uint32_t Pack(uint64_t s) {
        return static_cast<uint32_t>((s & 0x1fu) | ((s >> 11) & 0x3e0u) | ((s >> 22) & 0x7c00u));
    }
    // Alpha bit set; black would be the transparent key of image transfers, so it becomes the darkest
    // grey (alpha bit clear) instead.
    static uint16_t Complete(uint32_t color) {
        return static_cast<uint16_t>(color == 0 ? 0x0421u : (color | 0x8000u));
    }
};

template <>
struct Spread<Format8888> {
    static constexpr uint64_t kMask = 0xffull | (0xffull << 16) | (0xffull << 32);
    static uint64_t Of(uint32_t p) {
        return (p & 0xffu) | (static_cast<uint64_t>(p & 0xff00u) << 8) | (static_cast<uint64_t>(p & 0xff0000u) << 16);
    }
    static uint32_t Pack(uint64_t s) {
        return static_cast<uint32_t>((s & 0xffu) | ((s >> 8) & 0xff00u) | ((s >> 16) & 0xff0000u));
    }
    static uint32_t Complete(uint32_t color) { return color | 0xff000000u; }
};

template <class F>
struct SmoothStyle {
    using Pixel = typename F::Pixel;
    WriteArea<Pixel> area;
    uint64_t color_spread = 0;  // colour bits of the painter colour, spread
    Pixel full = 0;             // the colour as written at full weight
    int32_t width = 1;
    uint16_t pattern = 0xffff;
};

// Where one segment writes. `bg` is the weight of the old pixel in 256ths (0: the colour exactly);
// callers never pass 256, which would leave the colour bits as they are but still change the alpha.
template <class F, bool kChecked>
struct Target {
    using Pixel = typename F::Pixel;
    using S = Spread<F>;
    Pixel* base;
    const SmoothStyle<F>& style;

    bool In(int32_t x, int32_t y) const {
        if constexpr (kChecked) {
            const WriteArea<Pixel>& a = style.area;
            return x >= a.x0 && x <= a.x1 && y >= a.y0 && y <= a.y1;
        } else {
            return true;
        }
    }
    void Full(ptrdiff_t off, int32_t x, int32_t y) const {
        if (In(x, y)) base[off] = style.full;
    }
    void Mix(ptrdiff_t off, int32_t x, int32_t y, uint32_t bg) const {
        if (!In(x, y)) return;
        const uint64_t mixed = (style.color_spread * (256u - bg) + S::Of(base[off]) * bg) >> 8;
        base[off] = static_cast<Pixel>(S::Complete(S::Pack(mixed & S::kMask)));
    }
};

// One step across the line: the walked pixel at (off, x, y), `fo` (fx, fy) one pixel forward, a the
// weight of the distance in 256ths (0 .. 128).
struct Across {
    ptrdiff_t off;
    int32_t x, y;
    ptrdiff_t fo;
    int32_t fx, fy;

    template <class T>
    void Full(const T& t, int32_t k) const {
        t.Full(off + k * fo, x + k * fx, y + k * fy);
    }
    template <class T>
    void Mix(const T& t, int32_t k, uint32_t bg) const {
        t.Mix(off + k * fo, x + k * fx, y + k * fy, bg);
    }
};

struct Thin {
    template <class T>
    static void Step(const T& t, const Across& s, uint32_t a, int32_t) {
        s.Mix(t, 0, a);
        if (a != 0) s.Mix(t, 1, 256u - a);
    }
};

struct Width2 {
    template <class T>
    static void Step(const T& t, const Across& s, uint32_t a, int32_t) {
        if (a != 128) s.Mix(t, -1, 128u + a);
        s.Full(t, 0);
        s.Mix(t, 1, 128u - a);
    }
};

struct Width3 {
    template <class T>
    static void Step(const T& t, const Across& s, uint32_t a, int32_t) {
        s.Mix(t, -1, a);
        s.Full(t, 0);
        s.Full(t, 1);
        if (a != 0) s.Mix(t, 2, 256u - a);
    }
};

// Width 4 and more, with the true width.
struct Wide {
    template <class T>
    static void Step(const T& t, const Across& s, uint32_t a, int32_t w) {
        const int32_t m = w >> 1;
        if (w & 1) {
            s.Mix(t, -m, a);
            for (int32_t k = 1 - m; k <= m; ++k) s.Full(t, k);
            if (a != 0) s.Mix(t, m + 1, 256u - a);
        } else {
            if (a != 128) s.Mix(t, -m, 128u + a);
            for (int32_t k = 1 - m; k < m; ++k) s.Full(t, k);
            s.Mix(t, m, 128u - a);
        }
    }
};

template <class F>
using SmoothDrawer = void (*)(const SmoothStyle<F>& style, int32_t xa, int32_t ya, int32_t xb, int32_t yb,
                              uint16_t& mask);

// The walk of the plain drawers, x increasing, with H = half - err: the offset of the ideal line from
// the walked pixel in units of 1 / major, positive in the direction of the walk's minor step.
template <class F, class Shape, bool kStippled, bool kChecked>
void DrawSmooth(const SmoothStyle<F>& style, int32_t xa, int32_t ya, int32_t xb, int32_t yb, uint16_t& mask) {
    if (xb < xa) {
        std::swap(xa, xb);
        std::swap(ya, yb);
    }
    const WriteArea<typename F::Pixel>& area = style.area;
    const Target<F, kChecked> t{area.origin, style};
    const int32_t dx = xb - xa, dy = yb - ya;
    const int32_t ady = dy < 0 ? -dy : dy;
    const int32_t ystep = dy < 0 ? -1 : 1;
    const ptrdiff_t row = dy < 0 ? -area.stride : area.stride;
    const bool steep = dx < ady;
    const int32_t major = steep ? ady : dx, minor = steep ? dx : ady;
    if (major <= 0) return;
    // Major step and minor step, as offsets and coordinates.
    const ptrdiff_t mo = steep ? row : 1, no = steep ? 1 : row;
    const int32_t mx = steep ? 0 : 1, my = steep ? ystep : 0;
    const int32_t nx = steep ? 1 : 0, ny = steep ? 0 : ystep;
    const int32_t recip = 65536 / major;  // the segment's one division
    const int32_t half = major >> 1;
    int32_t err = half;
    ptrdiff_t off = area.Offset(xa, ya);
    int32_t x = xa, y = ya;
    for (int32_t i = 0; i <= major; ++i) {
        if (!kStippled || StippleStep(mask, style.pattern)) {
            const int32_t h = half - err;
            const int32_t sign = h >> 31;  // all ones: the ideal line lies backward
            const int32_t ah = (h ^ sign) - sign;
            // On a tie (the line exactly between two pixels) both sides get 128, whichever the walk
            // took: that keeps mirrored lines mirrored.
            const uint32_t a = 2 * ah == major ? 128u : static_cast<uint32_t>(ah * recip) >> 8;
            const Across s{off, x, y, (no ^ sign) - sign, (nx ^ sign) - sign, (ny ^ sign) - sign};
            Shape::Step(t, s, a, style.width);
        }
        err -= minor;
        off += mo;
        x += mx;
        y += my;
        const int32_t across = err >> 31;  // all ones when err < 0: one step on the minor axis
        off += no & static_cast<ptrdiff_t>(across);
        x += nx & across;
        y += ny & across;
        err += major & across;
    }
}

template <class F, bool kStippled, bool kChecked>
SmoothDrawer<F> DrawerFor(int32_t w) {
    if (w == 1) return &DrawSmooth<F, Thin, kStippled, kChecked>;
    if (w == 2) return &DrawSmooth<F, Width2, kStippled, kChecked>;
    if (w == 3) return &DrawSmooth<F, Width3, kStippled, kChecked>;
    return &DrawSmooth<F, Wide, kStippled, kChecked>;
}

template <class F>
struct SmoothJob {
    SmoothStyle<F> style;
    ShrunkRect shrunk;
    SmoothDrawer<F> draw;
};

bool StipplingOn(const RasterContext& ctx) { return ctx.stipple_enabled != 0 && ctx.stipple_pattern != 0xffff; }

// Everything a call decides once; false when nothing can be drawn.
template <class F>
bool Prepare(const RasterContext& ctx, bool stippled, SmoothJob<F>& job) {
    const int32_t w = ctx.line_width;
    if (w <= 0) return false;
    if (!OpenWriteArea(ctx, job.style.area)) return false;
    // One more pixel than plain lines: the mixed edge pixels lie one beyond the band's full ones.
    const int64_t margin = static_cast<int64_t>((w & 1) + (w >> 1)) + 1;
    job.shrunk = {ctx.clip_x0 + margin, ctx.clip_y0 + margin, ctx.clip_x1 - margin, ctx.clip_y1 - margin, 0, 0};
    if (job.shrunk.left > job.shrunk.right || job.shrunk.top > job.shrunk.bottom) return false;
    job.shrunk.span_x = static_cast<uint64_t>(job.shrunk.right - job.shrunk.left);
    job.shrunk.span_y = static_cast<uint64_t>(job.shrunk.bottom - job.shrunk.top);
    const uint32_t color = ctx.color & F::kColorBits;
    job.style.color_spread = Spread<F>::Of(color);
    job.style.full = static_cast<typename F::Pixel>(Spread<F>::Complete(color));
    job.style.width = w;
    job.style.pattern = ctx.stipple_pattern;
    // Every pixel a drawer writes lies inside the clip rectangle (the shrunk rectangle keeps the
    // band's edge pixels at least one pixel inside it). When the clip rectangle lies inside the
    // buffer, the write area is the clip rectangle and no pixel needs a test.
    const WriteArea<typename F::Pixel>& a = job.style.area;
    const bool inside = ctx.clip_x0 >= a.x0 && ctx.clip_x1 <= a.x1 && ctx.clip_y0 >= a.y0 && ctx.clip_y1 <= a.y1;
    if (stippled) job.draw = inside ? DrawerFor<F, true, false>(w) : DrawerFor<F, true, true>(w);
    else job.draw = inside ? DrawerFor<F, false, false>(w) : DrawerFor<F, false, true>(w);
    return true;
}

template <class F>
void DrawClipped(const SmoothJob<F>& job, Point64 a, Point64 b, uint16_t& mask) {
    if (!ClipSegment(job.shrunk, a, b)) return;
    if (a.x == b.x && a.y == b.y) return;  // nothing left but one point
    job.draw(job.style, static_cast<int32_t>(a.x), static_cast<int32_t>(a.y), static_cast<int32_t>(b.x),
             static_cast<int32_t>(b.y), mask);
}

bool SamePoint(const Point64& a, const Point64& b) { return a.x == b.x && a.y == b.y; }

template <class F>
void SmoothLineStrip(RasterContext& ctx, int32_t count, const int16_t* vertices) {
    const bool stippled = StipplingOn(ctx);
    if (stippled) ctx.stipple_mask = 0;  // each strip starts its pattern afresh
    if (count < 2 || !vertices) return;
    SmoothJob<F> job;
    if (!Prepare(ctx, stippled, job)) return;
    Point64 current = MoveByOrigin(ctx, vertices);
    int32_t i = 1;  // next vertex; i <= count - 1 means at least two vertices remain
    while (i < count) {
        const Point64 end = MoveByOrigin(ctx, vertices + 2 * static_cast<ptrdiff_t>(i));
        if (SamePoint(end, current)) {
            // A repeated point breaks the strip: the vertex after the pair starts a new piece.
            if (i + 1 >= count) break;
            current = MoveByOrigin(ctx, vertices + 2 * static_cast<ptrdiff_t>(i + 1));
            i += 2;
            continue;
        }
        DrawClipped(job, current, end, ctx.stipple_mask);
        current = end;
        ++i;
    }
}

template <class F>
void SmoothSeparateLines(RasterContext& ctx, int32_t count, const int16_t* vertices) {
    const bool stippled = StipplingOn(ctx);
    if (stippled) ctx.stipple_mask = 0;  // once per call: the pattern runs on across the pairs
    if (count < 2 || !vertices) return;
    SmoothJob<F> job;
    if (!Prepare(ctx, stippled, job)) return;
    uint16_t mask = ctx.stipple_mask;
    const int32_t pairs = count / 2;
    for (int32_t k = 0; k < pairs; ++k) {
        const int16_t* v = vertices + 4 * static_cast<ptrdiff_t>(k);
        const Point64 a = MoveByOrigin(ctx, v), b = MoveByOrigin(ctx, v + 2);
        if (!SamePoint(a, b)) DrawClipped(job, a, b, mask);
    }
    ctx.stipple_mask = mask;
}

}  // namespace
}  // namespace raster

template <class F>
const SmoothRoutines& SmoothRoutinesFor() {
    static constexpr SmoothRoutines kSet = {&raster::SmoothLineStrip<F>, &raster::SmoothSeparateLines<F>};
    return kSet;
}

template const SmoothRoutines& SmoothRoutinesFor<Format1555>();
template const SmoothRoutines& SmoothRoutinesFor<Format565>();
template const SmoothRoutines& SmoothRoutinesFor<Format8888>();

}  // namespace vfw
