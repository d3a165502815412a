#include "render/raster/Images.h"

#include <algorithm>
#include <type_traits>

#include "render/raster/CoverageRows.h"
#include "render/raster/MaskRows.h"
#include "render/raster/WriteArea.h"

namespace vfw {
namespace raster {
namespace {

// ---- pixel writers ----
// Each writer is one source form under one rule. Prepare works out what the rule needs from the
// drawing state once per image (false: the image draws nothing); Row writes n pixels from source
// column sx of a row. The rows contain no test of a capability or a format.

// 16-, 24- and 32-bit sources, plain: the written-value rule of the painter format. 16- and 24-bit
// sources take this path in the blended set too (they are never mixed).
template <class F, class Src>
struct PlainDirect {
    using Pixel = typename F::Pixel;
    ImageRule<Pixel> rule{};

    bool Prepare(const RasterContext& ctx, const ImageJob&) {
        rule = F::WrittenImage(Src::kForm, ctx.alpha_mode != 0, ctx.color);
        return true;
    }
    void Row(Pixel* d, const uint8_t* row, int32_t sx, int32_t n) const {
        const Pixel keep = rule.keep, set = rule.set;
        for (int32_t i = 0; i < n; ++i) {
            const typename Src::Value v = Src::Read(row, sx + i);
            const Pixel p = static_cast<Pixel>((Src::template To<F>(v) & keep) | set);
            d[i] = Src::Keyed(v) ? d[i] : p;  // kept pixels are rewritten: a straight loop vectorises
        }
    }
};

// The painter colours of the indices of a Bits-bit source: palette table[index table[i]], 0 for an
// index whose palette index lies outside the palette. 0 is the colour key, so such pixels are not
// drawn; a drawn value is never 0.
template <class F, int32_t Bits>
struct IndexColors {
    using Pixel = typename F::Pixel;
    static constexpr int32_t kCount = 1 << Bits;
    Pixel color[kCount];

    bool Load(const ImageJob& job, const RasterContext& ctx) {
        const auto* palette = static_cast<const Pixel*>(ctx.palette_table);
        if (!palette || !job.index_table || job.palette_count <= 0) return false;
        for (int32_t i = 0; i < kCount; ++i) {
            const uint32_t pi = job.index_table[i];
            color[i] = pi < static_cast<uint32_t>(job.palette_count) ? palette[pi] : Pixel{0};
        }
        // One-bit bitmaps: clear bits are left alone when the table sends them to index 0.
        if (Bits == 1 && job.index_table[0] == 0) color[0] = 0;
        return true;
    }
};

// Indexed sources (types 6, 7, 8), plain: the palette colour, completed by the rule.
template <class F, int32_t Bits>
struct PlainIndexed {
    using Pixel = typename F::Pixel;
    using Src = ImageSourceBits<Bits>;
    IndexColors<F, Bits> lut;

    bool Prepare(const RasterContext& ctx, const ImageJob& job) {
        if (!lut.Load(job, ctx)) return false;
        const ImageRule<Pixel> rule = F::WrittenImage(ImageForm::kIndexed, ctx.alpha_mode != 0, ctx.color);
        for (Pixel& c : lut.color) c = c == 0 ? Pixel{0} : static_cast<Pixel>((c & rule.keep) | rule.set);
        return true;
    }
    void Row(Pixel* d, const uint8_t* row, int32_t sx, int32_t n) const {
        for (int32_t i = 0; i < n; ++i) {
            const Pixel c = lut.color[Src::Read(row, sx + i)];
            d[i] = c == 0 ? d[i] : c;
        }
    }
};

// Indexed sources, blended: mix(palette colour, pixel, painter alpha). Without alpha mode the
// destination keeps its alpha; with it the alpha is set when the painter alpha is not 0.
template <class F, int32_t Bits>
struct BlendIndexed {
    using Pixel = typename F::Pixel;
    using Src = ImageSourceBits<Bits>;
    IndexColors<F, Bits> lut;
    uint32_t w = 0;
    Pixel keep_dst = 0, set = 0;

    bool Prepare(const RasterContext& ctx, const ImageJob& job) {
        if (!lut.Load(job, ctx)) return false;
        w = ctx.alpha;
        keep_dst = ctx.alpha_mode ? Pixel{0} : F::kAlphaBits;
        set = ctx.alpha_mode && ctx.alpha != 0 ? F::kAlphaBits : Pixel{0};
        return true;
    }
    void Row(Pixel* d, const uint8_t* row, int32_t sx, int32_t n) const {
        for (int32_t i = 0; i < n; ++i) {
            const Pixel c = lut.color[Src::Read(row, sx + i)];
            if (c != 0) d[i] = static_cast<Pixel>(F::MixColor(c, d[i], w) | (d[i] & keep_dst) | set);
        }
    }
};

// One-bit mask (type 9), plain: set bits in the painter colour, completed as plain lines are.
// Glyphs of text are such masks, written whole images at a time (a glyph row is two bytes, and the
// walk costs more than they do).
template <class F>
struct PlainMask {
    using Pixel = typename F::Pixel;
    Pixel color = 0;

    bool Prepare(const RasterContext& ctx, const ImageJob&) {
        color = F::CompleteOpaque(ctx.color, ctx.alpha_mode != 0);
        return true;
    }
    void Rows(Pixel* d, ptrdiff_t stride, const uint8_t* src, int64_t row_bytes, int32_t sx, int32_t n,
              int32_t rows) const {
        MaskRows(d, stride, src, static_cast<ptrdiff_t>(row_bytes), sx, n, rows, color);
    }
};

// One-bit mask, blended: set bits become mix(colour, pixel, painter alpha) with the alpha set, as
// blended lines write.
template <class F>
struct BlendMask {
    using Pixel = typename F::Pixel;
    using Src = ImageSourceBits<1>;
    Pixel color = 0;
    uint32_t w = 0;

    bool Prepare(const RasterContext& ctx, const ImageJob&) {
        color = static_cast<Pixel>(ctx.color);
        w = ctx.alpha;
        return true;
    }
    void Row(Pixel* d, const uint8_t* row, int32_t sx, int32_t n) const {
        for (int32_t i = 0; i < n; ++i)
            if (Src::Read(row, sx + i)) d[i] = static_cast<Pixel>(F::MixColor(color, d[i], w) | F::kAlphaBits);
    }
};

// The three weight cases of coverage masks and blended 32-bit images, for a colour s (colour bits
// only) of weight w: full weight (or alpha mode, which forces it through `force`) writes s unmixed
// with the alpha set; any other weight mixes and keeps the destination's alpha; `skip` (weight 0,
// keyed pixels) leaves the pixel. Worked out for every pixel and selected without branches: masks
// and sprite edges mix all three cases within a few pixels, where branches mispredict, and the
// straight loop vectorises.
template <class F>
inline typename F::Pixel Weighed(typename F::Pixel s, typename F::Pixel d, uint16_t w, bool skip) {
    using Pixel = typename F::Pixel;
    const auto full = static_cast<Pixel>(s | F::kAlphaBits);
    const auto mixed = static_cast<Pixel>(F::MixColorLanes(s, d, w) | (d & F::kAlphaBits));
    const Pixel r = w == 255u ? full : mixed;
    return skip ? d : r;
}

// Coverage masks (types 10, 11, 12; blended set only). Black, or coverage 0, writes nothing.
template <class F, int32_t Bits>
struct Coverage {
    using Pixel = typename F::Pixel;
    using Src = ImageSourceBits<Bits>;
    Pixel color = 0;
    uint16_t force = 0;  // 255 in alpha mode: every covered pixel is written unmixed

    bool Prepare(const RasterContext& ctx, const ImageJob&) {
        color = static_cast<Pixel>(ctx.color & F::kColorBits);
        force = ctx.alpha_mode ? 255u : 0u;
        return color != 0;
    }
    void Row(Pixel* d, const uint8_t* row, int32_t sx, int32_t n) const {
        for (int32_t i = 0; i < n; ++i) {
            const auto c = static_cast<uint16_t>(Src::Read(row, sx + i) * Src::kCoverageScale);
            d[i] = Weighed<F>(color, d[i], static_cast<uint16_t>(c | force), c == 0);
        }
    }
};

// 8-bit coverage onto ARGB8888, the glyphs of text: whole images at a time in the lane form.
template <>
struct Coverage<Format8888, 8> {
    using Pixel = uint32_t;
    uint32_t color = 0;
    bool alpha_mode = false;

    bool Prepare(const RasterContext& ctx, const ImageJob&) {
        color = ctx.color & Format8888::kColorBits;
        alpha_mode = ctx.alpha_mode != 0;
        return color != 0;
    }
    void Rows(Pixel* d, ptrdiff_t stride, const uint8_t* src, int64_t row_bytes, int32_t sx, int32_t n,
              int32_t rows) const {
        CoverageRows8888(d, stride, src + sx, static_cast<ptrdiff_t>(row_bytes), n, rows, color, alpha_mode);
    }
};

// 32-bit sources, blended: the weight is the source's alpha byte; keyed pixels are skipped.
template <class F>
struct Blend32 {
    using Pixel = typename F::Pixel;
    using Src = ImageSource32;
    bool alpha_mode = false;

    bool Prepare(const RasterContext& ctx, const ImageJob&) {
        alpha_mode = ctx.alpha_mode != 0;
        return true;
    }
    // Alpha mode is settled once per row, outside the pixel loops.
    void Row(Pixel* d, const uint8_t* row, int32_t sx, int32_t n) const {
        if (alpha_mode) RowIn<true>(d, row, sx, n);
        else RowIn<false>(d, row, sx, n);
    }

private:
    // In chunks of two straight loops that vectorise each on its own (one loop with both does not):
    // convert and weigh the source words (weight 0: keyed; alpha mode forces every other weight to
    // 255), then write.
    template <bool kAlphaMode>
    static void RowIn(Pixel* d, const uint8_t* row, int32_t sx, int32_t n) {
        constexpr int32_t kChunk = 64;
        Pixel s[kChunk];
        uint16_t w[kChunk];
        for (int32_t at = 0; at < n; at += kChunk) {
            const int32_t m = n - at < kChunk ? n - at : kChunk;
            const uint8_t* src = row + (static_cast<ptrdiff_t>(sx) + at) * 4;
            for (int32_t i = 0; i < m; ++i) {
                const uint32_t v = Src::Read(src, i);
                const auto ar = static_cast<uint16_t>(v >> 16), gb = static_cast<uint16_t>(v);
                s[i] = static_cast<Pixel>(Src::ToHalves<F>(ar, gb) & F::kColorBits);
                // Outside alpha mode the weight is the alpha byte, 0 already for alpha 0.
                const bool keyed = kAlphaMode ? Src::KeyedHalves(ar, gb) : Src::BlackHalves(ar, gb);
                const auto keep = static_cast<uint16_t>(keyed ? 0u : 0xffffu);
                w[i] = static_cast<uint16_t>((kAlphaMode ? 255u : ar >> 8) & keep);
            }
            Pixel* __restrict out = d + at;  // not s or w: they live on this stack
            for (int32_t i = 0; i < m; ++i) out[i] = Weighed<F>(s[i], out[i], w[i], w[i] == 0);
        }
    }
};

// ---- the walk ----

template <class Writer, bool kClipped>
void Transfer(const RasterContext& ctx, const ImageJob& job) {
    using Pixel = typename Writer::Pixel;
    WriteArea<Pixel> area;
    if (!OpenWriteArea(ctx, area) || !job.data || job.w <= 0 || job.h <= 0) return;
    // The visible part: source columns [sx0, sx1) and rows [sy0, sy1). The unclipped copy was chosen
    // for an image inside the clip rectangle, which the write area may still cut (a smaller buffer
    // selected since), so it checks that once and walks the clipped way when it must.
    int64_t sx0 = 0, sy0 = 0, sx1 = job.w, sy1 = job.h;
    const bool inside = job.x >= area.x0 && job.y >= area.y0 && job.x + job.w - 1 <= area.x1 &&
                        job.y + job.h - 1 <= area.y1;
    if (kClipped || !inside) {
        sx0 = std::max<int64_t>(0, area.x0 - job.x);
        sy0 = std::max<int64_t>(0, area.y0 - job.y);
        sx1 = std::min<int64_t>(job.w, int64_t{area.x1} + 1 - job.x);
        sy1 = std::min<int64_t>(job.h, int64_t{area.y1} + 1 - job.y);
        if (sx1 <= sx0 || sy1 <= sy0) return;
    }
    Writer writer;
    if (!writer.Prepare(ctx, job)) return;
    const auto n = static_cast<int32_t>(sx1 - sx0);
    const auto first = static_cast<int32_t>(sx0);
    const uint8_t* src = job.data + sy0 * job.row_bytes;
    Pixel* d = area.Row(static_cast<int32_t>(job.y + sy0)) + (job.x + sx0);
    if constexpr (requires { &Writer::Rows; }) {  // writers that take the whole image at once
        writer.Rows(d, area.stride, src, job.row_bytes, first, n, static_cast<int32_t>(sy1 - sy0));
    } else {
        for (int64_t rows = sy1 - sy0; rows > 0; --rows) {
            writer.Row(d, src, first, n);
            src += job.row_bytes;
            if (rows > 1) d += area.stride;  // never a pointer past the last row
        }
    }
}

template <class Writer>
constexpr ImageRoutinePair Pair() {
    return {&Transfer<Writer, false>, &Transfer<Writer, true>};
}

}  // namespace
}  // namespace raster

template <class F>
const ImageRoutines& PlainImageRoutinesFor() {
    using namespace raster;
    static constexpr ImageRoutines kSet = {{
        {},                                      // 0
        {},                                      // 1
        Pair<PlainDirect<F, ImageSource16>>(),   // 2: ARGB1555
        Pair<PlainDirect<F, ImageSource16>>(),   // 3: ARGB1555
        Pair<PlainDirect<F, ImageSource24>>(),   // 4: R, G, B
        Pair<PlainDirect<F, ImageSource32>>(),   // 5: 0xAARRGGBB
        Pair<PlainIndexed<F, 8>>(),              // 6
        Pair<PlainIndexed<F, 4>>(),              // 7
        Pair<PlainIndexed<F, 1>>(),              // 8
        Pair<PlainMask<F>>(),                    // 9
        {},                                      // 10 to 12: coverage masks need blending
        {},
        {},
    }};
    return kSet;
}

template <class F>
const ImageRoutines& BlendedImageRoutinesFor() {
    using namespace raster;
    static constexpr ImageRoutines kSet = {{
        {},
        {},
        Pair<PlainDirect<F, ImageSource16>>(),  // 16- and 24-bit sources are not mixed
        Pair<PlainDirect<F, ImageSource16>>(),
        Pair<PlainDirect<F, ImageSource24>>(),
        Pair<Blend32<F>>(),
        Pair<BlendIndexed<F, 8>>(),
        Pair<BlendIndexed<F, 4>>(),
        Pair<BlendIndexed<F, 1>>(),
        Pair<BlendMask<F>>(),
        Pair<Coverage<F, 8>>(),
        Pair<Coverage<F, 4>>(),
        Pair<Coverage<F, 2>>(),
    }};
    return kSet;
}

template const ImageRoutines& PlainImageRoutinesFor<Format1555>();
template const ImageRoutines& PlainImageRoutinesFor<Format565>();
template const ImageRoutines& PlainImageRoutinesFor<Format8888>();
template const ImageRoutines& BlendedImageRoutinesFor<Format1555>();
template const ImageRoutines& BlendedImageRoutinesFor<Format565>();
template const ImageRoutines& BlendedImageRoutinesFor<Format8888>();

namespace {
constexpr struct Identity {
    uint32_t v[256];
    constexpr Identity() : v() {
        for (uint32_t i = 0; i < 256; ++i) v[i] = i;
    }
} kIdentity;

// Bits per pixel of each image type's source; 0 for types that have none.
constexpr int32_t kTypeBits[kImageTypeCount] = {0, 0, 16, 16, 24, 32, 8, 4, 1, 1, 8, 4, 2};
constexpr bool IsIndexedType(int32_t type) { return type >= 6 && type <= 8; }
}  // namespace

const uint32_t* IdentityIndexTable() { return kIdentity.v; }

void PlaceImage(const RasterContext& ctx, const ImageRoutines* set, int32_t w, int32_t h, int32_t type,
                const void* data, const uint32_t* index_table, int32_t palette_count) {
    if (!set || !data || w <= 0 || h <= 0 || type < 0 || type >= kImageTypeCount) return;
    if (IsIndexedType(type) && !index_table) return;
    const ImageRoutinePair& pair = set->by_type[type];
    if (!pair.unclipped) return;
    const int64_t row_bytes = ImageRowBytes(kTypeBits[type], w);
    if (row_bytes > kMaxImageBytes || row_bytes * h > kMaxImageBytes) return;  // both < 2^62: no overflow
    ImageJob job;
    job.data = static_cast<const uint8_t*>(data);
    job.row_bytes = row_bytes;
    job.w = w;
    job.h = h;
    job.x = int64_t{ctx.raster_x} + ctx.origin_x;
    job.y = int64_t{ctx.raster_y} + ctx.origin_y;
    job.index_table = index_table;
    job.palette_count = palette_count;
    const bool inside = job.x >= ctx.clip_x0 && job.y >= ctx.clip_y0 && job.x + w - 1 <= ctx.clip_x1 &&
                        job.y + h - 1 <= ctx.clip_y1;
    (inside ? pair.unclipped : pair.clipped)(ctx, job);
}

}  // namespace vfw
