#include "display/Transfer.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/CpuVariants.h"
#include "render/PixelFormat.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VFW_AVX2_ROWS 1
#else
#define VFW_AVX2_ROWS 0
#endif

// The row loops are straight loops over contiguous pixels that the compiler vectorises, also built
// for AVX2: a frame composition moves several megabytes, and twice as wide vectors halve the work
// of the keyed and blended loops.
namespace vfw {
namespace {

// The clipped request: width x height pixels, row by row from the first source pixel to the first
// destination pixel. Offsets are 64-bit because the twelve values come from the host unchecked. The
// row loops take it by value: a local copy cannot alias the pixels they store, so the compiler knows
// the trip count and vectorises.
struct Rows {
    int64_t src_first;
    int64_t dst_first;
    int64_t src_pitch;
    int64_t dst_pitch;
    int32_t width;
    int32_t height;
};

// The source rectangle is cut to the source first; its top-left corner then lands on (dst_x, dst_y),
// and whatever falls outside the destination is cut from both sides. False when nothing is left.
bool ClipRequest(const TransferRequest& r, int32_t dst_width, int32_t dst_height, Rows* out) {
    if (r.pixels == nullptr || dst_width <= 0 || dst_height <= 0 || r.src_width <= 0 || r.src_height <= 0)
        return false;
    int64_t sx0 = std::max<int64_t>(r.sx, 0);
    int64_t sy0 = std::max<int64_t>(r.sy, 0);
    const int64_t sx1 = std::min<int64_t>(int64_t{r.sx} + r.sw, r.src_width);
    const int64_t sy1 = std::min<int64_t>(int64_t{r.sy} + r.sh, r.src_height);
    if (sx1 <= sx0 || sy1 <= sy0) return false;

    int64_t dx0 = r.dst_x;
    int64_t dy0 = r.dst_y;
    const int64_t dx1 = std::min<int64_t>(dx0 + (sx1 - sx0), dst_width);
    const int64_t dy1 = std::min<int64_t>(dy0 + (sy1 - sy0), dst_height);
    if (dx0 < 0) {
        sx0 -= dx0;
        dx0 = 0;
    }
    if (dy0 < 0) {
        sy0 -= dy0;
        dy0 = 0;
    }
    if (dx1 <= dx0 || dy1 <= dy0) return false;

    out->src_pitch = r.src_width;
    out->dst_pitch = dst_width;
    out->src_first = sy0 * out->src_pitch + sx0;
    out->dst_first = dy0 * out->dst_pitch + dx0;
    out->width = static_cast<int32_t>(dx1 - dx0);
    out->height = static_cast<int32_t>(dy1 - dy0);
    return true;
}

// Alpha limited to 0..256; 0 draws nothing.
int32_t LimitAlpha(int32_t alpha) { return std::clamp<int32_t>(alpha, 0, 256); }

std::atomic<TransferRows> g_rows{TransferRows::kBest};

#if VFW_AVX2_ROWS
bool UseAvx2Rows() {
    static const bool has_avx2 = __builtin_cpu_supports("avx2") != 0;
    return has_avx2 && g_rows.load(std::memory_order_relaxed) == TransferRows::kBest;
}
#endif

// ---- pixel rules. Plain integer arithmetic, so that the loops around them stay vectorisable; a
// pixel that is not drawn is computed anyway and thrown away by a select.

// Into the RGB565 frame, an ARGB8888 pixel is taken as two 16-bit halves, hi = alpha << 8 | red
// and lo = green << 8 | blue: every step of the rule then fits 16-bit lanes, twice as many per
// vector as 32-bit ones.
struct Key565 {
    uint16_t hi;  // red of the masked key
    uint16_t lo;  // green << 8 | blue of the masked key
};

inline bool KeyColour(uint16_t hi, uint16_t lo, Key565 key) { return ((hi & 0xFFu) == key.hi) & (lo == key.lo); }

// One formula for the three cases of the rule. Source and frame channels are weighted a and 255 - a,
// except at the ends: a skipped pixel (alpha 0 or the key colour) weights the frame 256, and
// (dst * 256) >> 8 is the widened frame channel, which packs back into the same frame pixel; an
// opaque one weights the source 256, and (src * 256) >> 8 = src packs as the opaque rule does. Every
// sum stays below 2^16 (at most 255 * 256), so 16-bit arithmetic is exact, and no select is needed.
inline uint16_t Pixel8888On565(uint16_t hi, uint16_t lo, uint16_t d, Key565 key) {
    const auto a = static_cast<uint16_t>((hi >> 8) & (KeyColour(hi, lo, key) ? 0u : 0xFFu));
    const auto ws = static_cast<uint16_t>(a + (a == 255));
    const auto wd = static_cast<uint16_t>(255 - a + (a == 0));
    // The frame pixel widened as the rule says: R = (d >> 11) << 3, G = (d >> 3) & 0xFC, B = (d & 0x1F) << 3.
    const auto r = static_cast<uint16_t>((hi & 0xFFu) * ws + ((d >> 11) << 3) * wd);
    const auto g = static_cast<uint16_t>((lo >> 8) * ws + ((d >> 3) & 0xFCu) * wd);
    const auto b = static_cast<uint16_t>((lo & 0xFFu) * ws + ((d & 0x1Fu) << 3) * wd);
    // (R & 0xF8) << 8 | (G & 0xFC) << 3 | B >> 3 with R = r >> 8, G = g >> 8, B = b >> 8.
    return static_cast<uint16_t>((r & 0xF800u) | ((g >> 5) & 0x07E0u) | (b >> 11));
}

// Into the 32-bit buffer the pixel stays whole and the blend works on two channels per word: red
// and blue in bytes 2 and 0, green in byte 1. Each channel's sum is below 2^16, so no field carries
// into the next.
inline uint32_t Blend8888Over8888(uint32_t s, uint32_t d) {
    const uint32_t a = s >> 24;
    const uint32_t na = 255 - a;
    const uint32_t rb = (s & 0x00FF00FFu) * a + (d & 0x00FF00FFu) * na;
    const uint32_t g = (s & 0x0000FF00u) * a + (d & 0x0000FF00u) * na;
    return 0xFF000000u | ((rb >> 8) & 0x00FF00FFu) | ((g >> 8) & 0x0000FF00u);
}

inline uint32_t Pixel8888On8888(uint32_t s, uint32_t d, uint32_t masked_key) {
    const uint32_t drawn = (s >> 24) == 255 ? Format8888::Shown32(s) : Blend8888Over8888(s, d);
    return Format8888::Skipped(s, masked_key) ? d : drawn;
}

// ARGB8888 rows are handled in blocks of 16 pixels: planes are mostly long runs of transparent or
// opaque pixels, with partly transparent ones at the edges of shapes. The AND and the OR of a
// block's pixels tell whether all its alphas are 0 or all 255, at the cost of two vector operations
// per 8 pixels.
constexpr int32_t kBlock = 16;

struct BlockAlpha {
    bool all_zero;
    bool all_opaque;
};

inline BlockAlpha SummariseBlock(const uint32_t* s) {
    uint32_t all = ~0u;
    uint32_t any = 0;
    for (int32_t k = 0; k < kBlock; ++k) {
        all &= s[k];
        any |= s[k];
    }
    return {(any >> 24) == 0, (all >> 24) == 255};
}

// The row loops read the layers' pixels, which a worker may be drawing at the same moment (as a
// display controller scans out a buffer being drawn). They stay functions of their own, never
// inlined into the request handling, so that the thread checker's exemption (tests/tsan.supp)
// can name these pixel reads and nothing else.
#define VFW_PIXEL_ROWS __attribute__((noinline))
// Functions built in several versions are always called through their resolver, so they are never
// inlined (and clang takes no noinline beside target_clones); the thread checker's builds have one
// version only.
#if defined(VFW_NO_CPU_VARIANTS)
#define VFW_PIXEL_ROWS_VARIANTS VFW_PIXEL_ROWS
#else
#define VFW_PIXEL_ROWS_VARIANTS VFW_CPU_VARIANTS
#endif

// ---- the loops, one per kind of source, written over the source's traits S and the destination D

// The two destinations: what a source pixel becomes there, and the key form it is compared with.
struct Frame565 {
    using Pixel = uint16_t;
    template <class S>
    static constexpr Pixel Shown(typename S::Pixel s) { return S::To565(s); }
    template <class S>
    static constexpr typename S::Pixel Key(uint32_t key) { return S::FrameKey(key); }
    template <class S>
    static constexpr bool Drawn(typename S::Pixel s, typename S::Pixel key) { return S::DrawnInFrame(s, key); }
};

struct Capture32 {
    using Pixel = uint32_t;
    template <class S>
    static constexpr Pixel Shown(typename S::Pixel s) { return S::Shown32(s); }
    template <class S>
    static constexpr typename S::Pixel Key(uint32_t key) { return S::CaptureKey(key); }
    template <class S>
    static constexpr bool Drawn(typename S::Pixel s, typename S::Pixel key) { return S::DrawnInCapture(s, key); }
};

// The loops below are inlined into the named row routines, so each routine (and each of its
// processor variants) is one straight function.
#define VFW_ROW_LOOP [[gnu::always_inline]] inline

// The source's pixels at the first clipped pixel.
template <class S>
VFW_ROW_LOOP const typename S::Pixel* FirstPixel(const void* pixels, const Rows& g) {
    return static_cast<const typename S::Pixel*>(pixels) + g.src_first;
}

// A source stored as the destination stores it: the rows are copied.
template <class P>
VFW_ROW_LOOP void CopyRows(P* dst, const P* src, const Rows& g) {
    if (g.src_pitch == g.width && g.dst_pitch == g.width) {
        // Full-width rows on both sides: the block is contiguous, so one copy does all rows.
        std::memcpy(dst, src, static_cast<size_t>(g.width) * static_cast<size_t>(g.height) * sizeof(P));
        return;
    }
    const size_t bytes = static_cast<size_t>(g.width) * sizeof(P);
    for (int32_t y = 0; y < g.height; ++y, src += g.src_pitch, dst += g.dst_pitch) std::memcpy(dst, src, bytes);
}

// A source without alpha or key: every pixel is converted.
template <class S, class D>
VFW_ROW_LOOP void ConvertRows(typename D::Pixel* dst, const typename S::Pixel* src, const Rows& g) {
    for (int32_t y = 0; y < g.height; ++y, src += g.src_pitch, dst += g.dst_pitch) {
        for (int32_t i = 0; i < g.width; ++i) dst[i] = D::template Shown<S>(src[i]);
    }
}

// A source with a one-bit alpha and a colour key: a pixel is converted or leaves the destination.
template <class S, class D>
VFW_ROW_LOOP void KeyedRows(typename D::Pixel* dst, const typename S::Pixel* src, const Rows& g, uint32_t key) {
    const typename S::Pixel k = D::template Key<S>(key);
    for (int32_t y = 0; y < g.height; ++y, src += g.src_pitch, dst += g.dst_pitch) {
        for (int32_t i = 0; i < g.width; ++i) {
            const typename S::Pixel s = src[i];
            const typename D::Pixel shown = D::template Shown<S>(s);
            dst[i] = D::template Drawn<S>(s, k) ? shown : dst[i];
        }
    }
}

// ---- the row routines. Each takes the destination's first clipped pixel, the source's pixels and
// the plane's key as 0x00RRGGBB.

template <class DstPixel>
using RowRoutine = void (*)(DstPixel* dst, const void* pixels, Rows g, uint32_t key);

// ---- RGB565 frame

VFW_PIXEL_ROWS void Rows565To565(uint16_t* dst, const void* pixels, Rows g, uint32_t) {
    CopyRows(dst, FirstPixel<Format565>(pixels, g), g);
}

VFW_PIXEL_ROWS_VARIANTS void Rows1555To565(uint16_t* dst, const void* pixels, Rows g, uint32_t key) {
    KeyedRows<Format1555, Frame565>(dst, FirstPixel<Format1555>(pixels, g), g, key);
}

VFW_PIXEL_ROWS_VARIANTS void PortableRows8888To565(uint16_t* dst, const void* pixels, Rows g, uint32_t key) {
    const uint32_t* src = FirstPixel<Format8888>(pixels, g);
    const uint32_t masked_key = Format8888::FrameKey(key);
    const Key565 k{static_cast<uint16_t>(masked_key >> 16), static_cast<uint16_t>(masked_key)};
    for (int32_t y = 0; y < g.height; ++y, src += g.src_pitch, dst += g.dst_pitch) {
        int32_t i = 0;
        for (; i + kBlock <= g.width; i += kBlock) {
            const uint32_t* s = src + i;
            uint16_t* d = dst + i;
            // Transparent blocks are neither computed nor stored. Opaque blocks take the formula like
            // the rest: a separate conversion with its key test costs as much as the formula itself.
            if (SummariseBlock(s).all_zero) continue;
            for (int32_t j = 0; j < kBlock; ++j)
                d[j] = Pixel8888On565(static_cast<uint16_t>(s[j] >> 16), static_cast<uint16_t>(s[j]), d[j], k);
        }
        for (; i < g.width; ++i)
            dst[i] = Pixel8888On565(static_cast<uint16_t>(src[i] >> 16), static_cast<uint16_t>(src[i]), dst[i], k);
    }
}

#if VFW_AVX2_ROWS
// The same formula written out for AVX2, 16 pixels per step. What the compiler makes of the portable
// loop spends a third more instructions: it reorders the pixels after packing the halves, reduces
// the block summary lane by lane and blends the key into every product. Written out, a block of
// opaque pixels also pays for its own path: the conversion and the key select are a third of the
// formula (the bench's ARGB8888 plane composes about 5% faster with it).
//
// The two 128-bit loads put pixels 0-3 and 8-11 into one register and 4-7 and 12-15 into the other,
// so that the in-lane packs leave the 16 halves in pixel order.
VFW_PIXEL_ROWS __attribute__((target("avx2"))) void Avx2Rows8888To565(uint16_t* dst, const void* pixels, Rows g,
                                                                       uint32_t plane_key) {
    const uint32_t* src = FirstPixel<Format8888>(pixels, g);
    const uint32_t masked_key = Format8888::FrameKey(plane_key);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ff = _mm256_set1_epi16(0xFF);
    const __m256i low_halves = _mm256_set1_epi32(0xFFFF);
    const __m256i alpha_bits = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
    const __m256i key_red = _mm256_set1_epi16(static_cast<int16_t>(masked_key >> 16));
    const __m256i key_green_blue = _mm256_set1_epi16(static_cast<int16_t>(masked_key & 0xFFFFu));
    const __m256i red_bits = _mm256_set1_epi16(static_cast<int16_t>(0xF800));
    const __m256i green_bits = _mm256_set1_epi16(0x07E0);
    const __m256i top6 = _mm256_set1_epi16(0xFC);
    const __m256i top5 = _mm256_set1_epi16(0xF8);
    const Key565 key{static_cast<uint16_t>(masked_key >> 16), static_cast<uint16_t>(masked_key)};
    for (int32_t y = 0; y < g.height; ++y, src += g.src_pitch, dst += g.dst_pitch) {
        int32_t i = 0;
        for (; i + kBlock <= g.width; i += kBlock) {
            const auto* s = reinterpret_cast<const __m128i*>(src + i);
            const __m256i first = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(s)),
                                                          _mm_loadu_si128(s + 2), 1);
            const __m256i second = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(s + 1)),
                                                           _mm_loadu_si128(s + 3), 1);
            if (_mm256_testz_si256(_mm256_or_si256(first, second), alpha_bits)) continue;

            const __m256i lo = _mm256_packus_epi32(_mm256_and_si256(first, low_halves),
                                                   _mm256_and_si256(second, low_halves));
            const __m256i hi = _mm256_packus_epi32(_mm256_srli_epi32(first, 16), _mm256_srli_epi32(second, 16));
            auto* dp = reinterpret_cast<__m256i*>(dst + i);
            const __m256i d = _mm256_loadu_si256(dp);

            const __m256i red = _mm256_and_si256(hi, ff);
            const __m256i green = _mm256_srli_epi16(lo, 8);
            const __m256i blue = _mm256_and_si256(lo, ff);
            const __m256i keyed =
                _mm256_and_si256(_mm256_cmpeq_epi16(red, key_red), _mm256_cmpeq_epi16(lo, key_green_blue));
            if (_mm256_testc_si256(_mm256_and_si256(first, second), alpha_bits)) {
                const __m256i conv = _mm256_or_si256(
                    _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(hi, 8), red_bits),
                                    _mm256_and_si256(_mm256_srli_epi16(lo, 5), green_bits)),
                    _mm256_srli_epi16(blue, 3));
                _mm256_storeu_si256(dp, _mm256_blendv_epi8(conv, d, keyed));
                continue;
            }
            const __m256i a = _mm256_andnot_si256(keyed, _mm256_srli_epi16(hi, 8));
            const __m256i ws = _mm256_sub_epi16(a, _mm256_cmpeq_epi16(a, ff));
            const __m256i wd = _mm256_sub_epi16(_mm256_sub_epi16(ff, a), _mm256_cmpeq_epi16(a, zero));

            const __m256i d_red = _mm256_slli_epi16(_mm256_srli_epi16(d, 11), 3);
            const __m256i d_green = _mm256_and_si256(_mm256_srli_epi16(d, 3), top6);
            const __m256i d_blue = _mm256_and_si256(_mm256_slli_epi16(d, 3), top5);
            const __m256i r = _mm256_add_epi16(_mm256_mullo_epi16(red, ws), _mm256_mullo_epi16(d_red, wd));
            const __m256i gr = _mm256_add_epi16(_mm256_mullo_epi16(green, ws), _mm256_mullo_epi16(d_green, wd));
            const __m256i b = _mm256_add_epi16(_mm256_mullo_epi16(blue, ws), _mm256_mullo_epi16(d_blue, wd));
            const __m256i out = _mm256_or_si256(
                _mm256_or_si256(_mm256_and_si256(r, red_bits), _mm256_and_si256(_mm256_srli_epi16(gr, 5), green_bits)),
                _mm256_srli_epi16(b, 11));
            _mm256_storeu_si256(dp, out);
        }
        for (; i < g.width; ++i)
            dst[i] = Pixel8888On565(static_cast<uint16_t>(src[i] >> 16), static_cast<uint16_t>(src[i]), dst[i], key);
    }
}
#endif

// ---- 32-bit capture buffer

VFW_PIXEL_ROWS_VARIANTS void Rows565To8888(uint32_t* dst, const void* pixels, Rows g, uint32_t) {
    ConvertRows<Format565, Capture32>(dst, FirstPixel<Format565>(pixels, g), g);
}

VFW_PIXEL_ROWS_VARIANTS void Rows1555To8888(uint32_t* dst, const void* pixels, Rows g, uint32_t key) {
    KeyedRows<Format1555, Capture32>(dst, FirstPixel<Format1555>(pixels, g), g, key);
}

VFW_PIXEL_ROWS_VARIANTS void Rows8888To8888(uint32_t* dst, const void* pixels, Rows g, uint32_t key) {
    const uint32_t* src = FirstPixel<Format8888>(pixels, g);
    const uint32_t masked_key = Format8888::CaptureKey(key);
    for (int32_t y = 0; y < g.height; ++y, src += g.src_pitch, dst += g.dst_pitch) {
        int32_t i = 0;
        for (; i + kBlock <= g.width; i += kBlock) {
            const uint32_t* s = src + i;
            uint32_t* d = dst + i;
            const BlockAlpha block = SummariseBlock(s);
            if (block.all_zero) continue;
            if (block.all_opaque) {
                for (int32_t k = 0; k < kBlock; ++k)
                    d[k] = Format8888::Skipped(s[k], masked_key) ? d[k] : Format8888::Shown32(s[k]);
                continue;
            }
            for (int32_t k = 0; k < kBlock; ++k) d[k] = Pixel8888On8888(s[k], d[k], masked_key);
        }
        for (; i < g.width; ++i) dst[i] = Pixel8888On8888(src[i], dst[i], masked_key);
    }
}

// ---- the tables: per destination, the routine of each source format. A format without a row
// draws nothing. Where a hand-written build exists beside the portable loop, the row carries both
// and the transfer takes it when the processor runs it and the portable loops are not asked for.

template <class DstPixel>
struct RowEntry {
    int32_t format;
    RowRoutine<DstPixel> portable;
    RowRoutine<DstPixel> avx2;  // or null
};

#if VFW_AVX2_ROWS
#define VFW_AVX2_ROUTINE(f) &f
#else
#define VFW_AVX2_ROUTINE(f) nullptr
#endif

const RowEntry<uint16_t> kRowsTo565[] = {
    {Format565::kCode, &Rows565To565, nullptr},
    {Format1555::kCode, &Rows1555To565, nullptr},
    {Format8888::kCode, &PortableRows8888To565, VFW_AVX2_ROUTINE(Avx2Rows8888To565)},
};

const RowEntry<uint32_t> kRowsTo8888[] = {
    {Format565::kCode, &Rows565To8888, nullptr},
    {Format1555::kCode, &Rows1555To8888, nullptr},
    {Format8888::kCode, &Rows8888To8888, nullptr},
};

template <class DstPixel, size_t N>
RowRoutine<DstPixel> RoutineFor(const RowEntry<DstPixel> (&table)[N], int32_t format) {
    for (const RowEntry<DstPixel>& row : table) {
        if (row.format != format) continue;
#if VFW_AVX2_ROWS
        if (row.avx2 && UseAvx2Rows()) return row.avx2;
#endif
        return row.portable;
    }
    return nullptr;
}

// Clips the request and runs the destination's routine for the source format.
template <class DstPixel, size_t N>
void Transfer(const RowEntry<DstPixel> (&table)[N], DstPixel* dst, int32_t width, int32_t height,
              const TransferRequest& r) {
    if (dst == nullptr || LimitAlpha(r.alpha) == 0) return;
    const RowRoutine<DstPixel> rows = RoutineFor(table, r.format);
    if (rows == nullptr) return;
    Rows g{};
    if (!ClipRequest(r, width, height, &g)) return;
    rows(dst + g.dst_first, r.pixels, g, r.key);
}

}  // namespace

void BlitToRgb565(uint16_t* frame, int32_t frame_width, int32_t frame_height, const TransferRequest& r) {
    Transfer(kRowsTo565, frame, frame_width, frame_height, r);
}

void BlitToArgb32(uint32_t* buffer, int32_t width, int32_t height, const TransferRequest& r) {
    Transfer(kRowsTo8888, buffer, width, height, r);
}

void UseTransferRows(TransferRows rows) { g_rows.store(rows, std::memory_order_relaxed); }

void CaptureFlipRows(uint32_t* buffer, int32_t width, int32_t height) {
    if (buffer == nullptr || width <= 0 || height <= 1) return;
    const int64_t pitch = width;
    for (int32_t k = 0; k < height / 2; ++k) {
        uint32_t* top = buffer + k * pitch;
        uint32_t* bottom = buffer + (height - 1 - k) * pitch;
        std::swap_ranges(top, top + pitch, bottom);
    }
}

}  // namespace vfw
