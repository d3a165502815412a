#include "render/raster/Lines.h"

#include <new>
#include <type_traits>

#include "render/raster/BlendedRoutines.h"
#include "render/raster/BlendedSegmentDrawers.h"
#include "render/raster/LineClip.h"
#include "render/raster/SegmentDrawers.h"
#include "render/raster/WriteArea.h"

namespace vfw::raster {
namespace {

// What differs between the plain and the blended line routines: the colour the drawers get, the
// drawers themselves and how one is called. The clipping, the strip walk and the set-up cache are
// shared.
template <class F>
struct PlainLines {
    using Pixel = typename F::Pixel;
    using Drawer = SegmentDrawer<Pixel>;
    static constexpr int32_t kCacheTag = F::kCode;
    static Pixel Color(const RasterContext& ctx) { return F::CompleteOpaque(ctx.color, ctx.alpha_mode != 0); }
    static Drawer Choose(int32_t w, bool stippled, bool inside) {
        return ChooseSegmentDrawer<Pixel>(w, stippled, inside);
    }
    template <class Job>
    static void Draw(const Job& job, int32_t xa, int32_t ya, int32_t xb, int32_t yb, uint16_t& mask,
                     const Point64&, bool) {
        job.draw(job.style, xa, ya, xb, yb, mask);
    }
};

// Blended lines mix the colour bits; the drawers set the alpha bits themselves.
template <class F>
struct BlendedLines {
    using Pixel = typename F::Pixel;
    using Drawer = BlendedSegmentDrawer<Pixel>;
    static constexpr int32_t kCacheTag = F::kCode | 0x0b00;  // not a plain job of the same format
    static Pixel Color(const RasterContext& ctx) { return static_cast<Pixel>(ctx.color); }
    static Drawer Choose(int32_t w, bool stippled, bool inside) {
        return ChooseBlendedSegmentDrawer<F>(w, stippled, inside);
    }
    template <class Job>
    static void Draw(const Job& job, int32_t xa, int32_t ya, int32_t xb, int32_t yb, uint16_t& mask,
                     const Point64& start, bool joint) {
        job.draw(job.style, xa, ya, xb, yb, mask, JointRef{start.x, start.y, joint});
    }
};

template <class Kind>
struct LineJob {
    LineStyle<typename Kind::Pixel> style;
    ShrunkRect shrunk;
    typename Kind::Drawer draw;
};

bool StipplingOn(const RasterContext& ctx) { return ctx.stipple_enabled != 0 && ctx.stipple_pattern != 0xffff; }

// Everything a line primitive decides once: false when nothing can be drawn (width 0 or less, no
// buffer, a shrunk rectangle that is empty because the width exceeds the clip rectangle).
template <class Kind>
bool PrepareLines(const RasterContext& ctx, bool stippled, LineJob<Kind>& job) {
    using Pixel = typename Kind::Pixel;
    const int32_t w = ctx.line_width;
    if (w <= 0) return false;
    if (!OpenWriteArea(ctx, job.style.area)) return false;
    const int64_t half = (w & 1) + (w >> 1);
    job.shrunk = {ctx.clip_x0 + half, ctx.clip_y0 + half, ctx.clip_x1 - half, ctx.clip_y1 - half, 0, 0};
    if (job.shrunk.left > job.shrunk.right || job.shrunk.top > job.shrunk.bottom) return false;
    job.shrunk.span_x = static_cast<uint64_t>(job.shrunk.right - job.shrunk.left);
    job.shrunk.span_y = static_cast<uint64_t>(job.shrunk.bottom - job.shrunk.top);
    job.style.color = Kind::Color(ctx);
    job.style.width = w;
    job.style.pattern = ctx.stipple_pattern;
    job.style.alpha = ctx.alpha;
    const WriteArea<Pixel>& a = job.style.area;
    const bool inside = job.shrunk.left >= a.x0 && job.shrunk.right <= a.x1 && job.shrunk.top >= a.y0 &&
                        job.shrunk.bottom <= a.y1;
    job.draw = Kind::Choose(w < 9 ? w : 9, stippled, inside);
    return true;
}

// Works out the set-up of the context's state into its cache.
template <class Kind>
__attribute__((noinline)) void RebuildLineJob(RasterContext& ctx, bool stippled) {
    using Job = LineJob<Kind>;
    static_assert(sizeof(Job) <= sizeof(ctx.line_setup.job) && alignof(Job) <= 8);
    static_assert(std::is_trivially_copyable_v<Job> && std::is_trivially_destructible_v<Job>);
    LineSetupCache& cache = ctx.line_setup;
    Job* job = new (cache.job) Job;
    cache.drawable = PrepareLines<Kind>(ctx, stippled, *job);
    cache.serial = ctx.state_serial;
    cache.format = Kind::kCacheTag;
}

// The set-up of the context's current state: the one kept in the context while the painter reports
// the state unchanged, else made afresh (and kept for a numbered state). Null when the state draws
// no line.
template <class Kind>
inline const LineJob<Kind>* CachedLineJob(RasterContext& ctx, bool stippled) {
    const LineSetupCache& cache = ctx.line_setup;
    if (ctx.state_serial == 0 || cache.serial != ctx.state_serial || cache.format != Kind::kCacheTag)
        RebuildLineJob<Kind>(ctx, stippled);
    return cache.drawable ? std::launder(reinterpret_cast<const LineJob<Kind>*>(cache.job)) : nullptr;
}

// `a` is the segment's start; `joint`: the previous segment of the piece was drawn and ended there.
// False when nothing of the segment is left to draw.
template <class Kind>
[[gnu::always_inline]] inline bool DrawClipped(const LineJob<Kind>& job, Point64 a, Point64 b, uint16_t& mask,
                                               bool joint = false) {
    const Point64 start = a;
    const ShrunkRect& r = job.shrunk;
    // One unsigned compare per coordinate: below the low bound wraps to a large value.
    // The four tests are combined without branches, so they give 0 or 1 rather than bool.
    const auto in = [](int64_t v, int64_t low, uint64_t span) {
        return static_cast<unsigned>(static_cast<uint64_t>(v - low) <= span);
    };
    const bool inside = (in(a.x, r.left, r.span_x) & in(b.x, r.left, r.span_x) & in(a.y, r.top, r.span_y) &
                         in(b.y, r.top, r.span_y)) != 0;
    if (!inside) {  // most segments need no clipping: skip the call
        if (!ClipSegment(r, a, b)) return false;
        if (a.x == b.x && a.y == b.y) return false;  // nothing left but one point (callers pass distinct ends)
    }
    Kind::Draw(job, static_cast<int32_t>(a.x), static_cast<int32_t>(a.y), static_cast<int32_t>(b.x),
               static_cast<int32_t>(b.y), mask, start, joint);
    return true;
}

bool SamePoint(const Point64& a, const Point64& b) { return a.x == b.x && a.y == b.y; }

}  // namespace

// A strip of three or more vertices, piece by piece (a repeated point starts a new piece).
template <class Kind>
__attribute__((noinline)) void StripPieces(const RasterContext& ctx, const LineJob<Kind>& job, int32_t count,
                                           const int16_t* vertices, uint16_t& mask) {
    Point64 current = MoveByOrigin(ctx, vertices);
    bool joint = false;  // the previous segment of this piece was drawn and ended at `current`
    int32_t i = 1;  // next vertex; i <= count - 1 means at least two vertices remain
    while (i < count) {
        const Point64 end = MoveByOrigin(ctx, vertices + 2 * static_cast<ptrdiff_t>(i));
        if (SamePoint(end, current)) {
            // A repeated point breaks the strip: the vertex after the pair starts a new piece. A
            // pair at the very end has no such vertex and simply ends the strip.
            if (i + 1 >= count) break;
            current = MoveByOrigin(ctx, vertices + 2 * static_cast<ptrdiff_t>(i + 1));
            joint = false;
            i += 2;
            continue;
        }
        // A segment clipped away mixed no end point: the next one then keeps its start.
        joint = DrawClipped(job, current, end, mask, joint);
        current = end;
        ++i;
    }
}

template <class Kind>
[[gnu::always_inline]] inline void StripWith(RasterContext& ctx, int32_t count, const int16_t* vertices) {
    const bool stippled = StipplingOn(ctx);
    if (stippled) ctx.stipple_mask = 0;  // each strip starts its pattern afresh
    if (count < 2 || !vertices) return;
    const auto* prepared = CachedLineJob<Kind>(ctx, stippled);
    if (!prepared) return;
    if (count == 2) {
        // One segment, the commonest strip: no loop to set up, and the drawer ends the call.
        const Point64 a = MoveByOrigin(ctx, vertices), b = MoveByOrigin(ctx, vertices + 2);
        if (!SamePoint(a, b)) DrawClipped(*prepared, a, b, ctx.stipple_mask);
        return;
    }
    StripPieces(ctx, *prepared, count, vertices, ctx.stipple_mask);
}

template <class Kind>
[[gnu::always_inline]] inline void PairsWith(RasterContext& ctx, int32_t count, const int16_t* vertices) {
    const bool stippled = StipplingOn(ctx);
    if (stippled) ctx.stipple_mask = 0;  // once per call: the pattern runs on across the pairs
    if (count < 2 || !vertices) return;
    const auto* prepared = CachedLineJob<Kind>(ctx, stippled);
    if (!prepared) return;
    const auto& job = *prepared;
    uint16_t mask = ctx.stipple_mask;
    const int32_t pairs = count / 2;
    for (int32_t k = 0; k < pairs; ++k) {
        const int16_t* v = vertices + 4 * static_cast<ptrdiff_t>(k);
        const Point64 a = MoveByOrigin(ctx, v), b = MoveByOrigin(ctx, v + 2);
        if (!SamePoint(a, b)) DrawClipped(job, a, b, mask);
    }
    ctx.stipple_mask = mask;
}

template <class F>
void LineStrip(RasterContext& ctx, int32_t count, const int16_t* vertices) {
    StripWith<PlainLines<F>>(ctx, count, vertices);
}

template <class F>
void SeparateLines(RasterContext& ctx, int32_t count, const int16_t* vertices) {
    PairsWith<PlainLines<F>>(ctx, count, vertices);
}

template <class F>
void BlendedLineStrip(RasterContext& ctx, int32_t count, const int16_t* vertices) {
    StripWith<BlendedLines<F>>(ctx, count, vertices);
}

// Every pair is the first segment of its own piece.
template <class F>
void BlendedSeparateLines(RasterContext& ctx, int32_t count, const int16_t* vertices) {
    PairsWith<BlendedLines<F>>(ctx, count, vertices);
}

template void LineStrip<Format1555>(RasterContext&, int32_t, const int16_t*);
template void LineStrip<Format565>(RasterContext&, int32_t, const int16_t*);
template void LineStrip<Format8888>(RasterContext&, int32_t, const int16_t*);
template void SeparateLines<Format1555>(RasterContext&, int32_t, const int16_t*);
template void SeparateLines<Format565>(RasterContext&, int32_t, const int16_t*);
template void SeparateLines<Format8888>(RasterContext&, int32_t, const int16_t*);
template void BlendedLineStrip<Format1555>(RasterContext&, int32_t, const int16_t*);
template void BlendedLineStrip<Format565>(RasterContext&, int32_t, const int16_t*);
template void BlendedLineStrip<Format8888>(RasterContext&, int32_t, const int16_t*);
template void BlendedSeparateLines<Format1555>(RasterContext&, int32_t, const int16_t*);
template void BlendedSeparateLines<Format565>(RasterContext&, int32_t, const int16_t*);
template void BlendedSeparateLines<Format8888>(RasterContext&, int32_t, const int16_t*);

}  // namespace vfw::raster
