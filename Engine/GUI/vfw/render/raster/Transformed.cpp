#include "render/raster/Transformed.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "render/raster/WriteArea.h"

namespace vfw {

bool ToFixed16(float value, int32_t* out) {
    if (std::isnan(value)) return false;
    // A float times 65536 is exact in a double (infinities stay infinite).
    const double scaled = static_cast<double>(value) * 65536.0;
    if (scaled >= 2147483647.0) {
        *out = INT32_MAX;
    } else if (scaled <= -2147483648.0) {
        *out = INT32_MIN;
    } else {
        *out = static_cast<int32_t>(scaled);  // truncates toward zero
    }
    return true;
}

bool MakeTransformedImage(int32_t w, int32_t h, int32_t type, const void* data, const float* matrix,
                          const float* inverse, TransformedImage* out) {
    if (!matrix || !inverse || !out) return false;
    out->width = w;
    out->height = h;
    out->type = type;
    out->data = data;
    for (int i = 0; i < 4; ++i) {
        if (!ToFixed16(matrix[i], &out->matrix[i]) || !ToFixed16(inverse[i], &out->inverse[i])) return false;
    }
    return true;
}

namespace raster {
namespace {

// Source pixels as 0xAARRGGBB words, read byte-wise: the caller's data need not be aligned.
struct Argb32Source {
    static constexpr int64_t kBytes = 4;
    static uint32_t Load(const uint8_t* p) {
        uint32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
};

struct Rgb24Source {
    static constexpr int64_t kBytes = 3;
    static uint32_t Load(const uint8_t* p) {
        return 0xff000000u | (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
    }
};

// The four bytes of a pixel in the 16-bit lanes of a word: B, R, G, A from the bottom (the bytes
// the shifted copy brings next to them are masked off).
inline uint64_t Spread(uint32_t p) {
    const uint64_t q = p;
    return (q | (q << 24)) & 0x00ff00ff00ff00ffull;
}

// The bilinear sample of four pixels with weights fx, fy in 0..255: per byte
// (p00 (256-fx)(256-fy) + p10 fx (256-fy) + p01 (256-fx) fy + p11 fx fy) >> 16, exactly.
// All four bytes at once, one per 16-bit lane. Across: t = p0 (256-fx) + p1 fx, at most 255 x 256 per
// lane. Down: t_top (256-fy) + t_bottom fy would not fit a lane, so t is split into its high and low
// bytes, t = 256 hi + lo, and each half is weighted on its own (at most 255 x 256 again):
// (256 H + L) >> 16 = (H + (L >> 8)) >> 8, with H + (L >> 8) below 65536.
inline uint32_t Bilinear(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, uint32_t fx, uint32_t fy) {
    constexpr uint64_t kLow = 0x00ff00ff00ff00ffull;
    const uint64_t gx = 256u - fx, gy = 256u - fy;
    const uint64_t top = Spread(p00) * gx + Spread(p10) * fx;
    const uint64_t bottom = Spread(p01) * gx + Spread(p11) * fx;
    const uint64_t high = ((top >> 8) & kLow) * gy + ((bottom >> 8) & kLow) * fy;
    const uint64_t low = (top & kLow) * gy + (bottom & kLow) * fy;
    const uint64_t sum = ((high + ((low >> 8) & kLow)) >> 8) & kLow;
    return static_cast<uint32_t>((sum & 0xff00ffu) | ((sum >> 24) & 0xff00ff00u));
}

// The sample as written: 16-bit formats draw it opaque (the ARGB1555 alpha bit set); ARGB8888 keeps
// the sampled alpha byte, so the identity matrix reproduces the source exactly.
template <class F>
inline typename F::Pixel Written(uint32_t s) {
    using Pixel = typename F::Pixel;
    if constexpr (sizeof(Pixel) == 2) {
        return static_cast<Pixel>(F::template From<Format8888>(s) | F::kAlphaBits);
    } else {
        return F::template From<Format8888>(s);
    }
}

// floor(a / b) and ceil(a / b) for b > 0.
inline int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
inline int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// a + b held inside +-2^62. Source coordinates that matter lie below 2^47 and a row moves them by
// less than 2^46, so a held value stays outside the source for the whole row, as the true one is;
// and every later step (negation, a row's worth of steps) has room left in 64 bits. The terms are
// products below 2^62 + 2^46 in size: only a sum of two of one sign can leave 64 bits.
inline int64_t HeldSum(int64_t a, int64_t b) {
    constexpr int64_t kLimit = int64_t{1} << 62;
    if (a > 0 && b > 0) return a > kLimit - b ? kLimit : a + b;
    if (a < 0 && b < 0) return a < -kLimit - b ? -kLimit : a + b;
    const int64_t s = a + b;
    return s > kLimit ? kLimit : (s < -kLimit ? -kLimit : s);
}

// Narrows the steps k in [lo, hi] to those with 0 <= s + d k < limit.
inline void Narrow(int64_t s, int64_t d, int64_t limit, int64_t& lo, int64_t& hi) {
    if (d == 0) {
        if (s < 0 || s >= limit) hi = lo - 1;
        return;
    }
    int64_t from, to;
    if (d > 0) {
        from = CeilDiv(-s, d);
        to = FloorDiv(limit - 1 - s, d);
    } else {
        from = CeilDiv(s - (limit - 1), -d);
        to = FloorDiv(s, -d);
    }
    if (from > lo) lo = from;
    if (to < hi) hi = to;
}

struct Walk {
    const uint8_t* base;  // source pixel (0, 0)
    int64_t row_bytes;
    int64_t last_x, last_y;  // width - 1, height - 1
    int64_t du, dv;          // source step per destination column, 16.16
};

// n destination pixels from `out`, source point (u, v) at the first, all inside the source. `Edge`:
// points may lie in the last column or row, whose neighbours are the pixel itself; otherwise the four
// neighbours are always the real ones and need no test.
template <class F, class Src, bool Edge>
void SampleRow(typename F::Pixel* out, int64_t n, int64_t u, int64_t v, const Walk& w) {
    const uint8_t* const base = w.base;
    const int64_t row_bytes = w.row_bytes;
    for (int64_t k = 0; k < n; ++k, u += w.du, v += w.dv) {
        const int64_t x = u >> 16, y = v >> 16;
        const uint8_t* p = base + y * row_bytes + x * Src::kBytes;
        const int64_t right = !Edge || x < w.last_x ? Src::kBytes : 0;
        const int64_t down = !Edge || y < w.last_y ? row_bytes : 0;
        const uint32_t s = Bilinear(Src::Load(p), Src::Load(p + right), Src::Load(p + down),
                                    Src::Load(p + down + right), static_cast<uint32_t>(u >> 8) & 0xffu,
                                    static_cast<uint32_t>(v >> 8) & 0xffu);
        if ((s >> 24) != 0) out[k] = Written<F>(s);
    }
}

template <class F, class Src>
void Draw(const RasterContext& ctx, const TransformedImage& img) {
    using Pixel = typename F::Pixel;
    const int64_t w = img.width, h = img.height;
    const int64_t row_bytes = w * Src::kBytes;
    if (h > PTRDIFF_MAX / row_bytes) return;  // no such image fits in memory

    const int64_t m0 = img.matrix[0], m1 = img.matrix[1], m2 = img.matrix[2], m3 = img.matrix[3];
    const int64_t n0 = img.inverse[0], n1 = img.inverse[1], n2 = img.inverse[2], n3 = img.inverse[3];
    // Products of two int32 lie within (-2^62, 2^62], so each difference fits.
    if (m0 * m3 - m1 * m2 == 0 || n0 * n3 - n1 * n2 == 0) return;

    WriteArea<Pixel> area;
    if (!OpenWriteArea(ctx, area)) return;

    // Mapped corners in 16.16; each product is below 2^62 in size, so the sums fit.
    const int64_t cx[4] = {0, m0 * w, m2 * h, m0 * w + m2 * h};
    const int64_t cy[4] = {0, m1 * w, m3 * h, m1 * w + m3 * h};
    int64_t min_x = cx[0], max_x = cx[0], min_y = cy[0], max_y = cy[0];
    for (int i = 1; i < 4; ++i) {
        min_x = cx[i] < min_x ? cx[i] : min_x;
        max_x = cx[i] > max_x ? cx[i] : max_x;
        min_y = cy[i] < min_y ? cy[i] : min_y;
        max_y = cy[i] > max_y ? cy[i] : max_y;
    }
    // Whole pixels of the closed box, as offsets from the raster position (below 2^48 in size).
    const int64_t left = -((-min_x) >> 16), right = max_x >> 16;
    const int64_t top = -((-min_y) >> 16), bottom = max_y >> 16;
    const int64_t rx = ctx.raster_x, ry = ctx.raster_y;
    const int64_t x_from = rx + left > area.x0 ? rx + left : area.x0;
    const int64_t x_to = rx + right < area.x1 ? rx + right : area.x1;
    const int64_t y_from = ry + top > area.y0 ? ry + top : area.y0;
    const int64_t y_to = ry + bottom < area.y1 ? ry + bottom : area.y1;
    if (x_from > x_to || y_from > y_to) return;

    const Walk walk{static_cast<const uint8_t*>(img.data), row_bytes, w - 1, h - 1, n0, n1};
    const int64_t u_limit = w << 16, v_limit = h << 16;
    const int64_t count = x_to - x_from + 1;  // at most 32768: the clip rectangle is 16-bit
    // Offsets from the raster position are within 2^31 + 2^15 in size: products below 2^62 + 2^46.
    const int64_t i0 = x_from - rx;
    for (int64_t y = y_from; y <= y_to; ++y) {
        const int64_t j = y - ry;
        const int64_t u0 = HeldSum(n0 * i0, n2 * j);
        const int64_t v0 = HeldSum(n1 * i0, n3 * j);
        // The run of the row whose source points lie inside the source: no test per pixel.
        int64_t lo = 0, hi = count - 1;
        Narrow(u0, n0, u_limit, lo, hi);
        Narrow(v0, n1, v_limit, lo, hi);
        if (lo > hi) continue;
        // Within the run, the points off the last column and row form one stretch (possibly empty);
        // the rest lies before or after it.
        int64_t a = lo, b = hi;
        Narrow(u0, n0, u_limit - 65536, a, b);
        Narrow(v0, n1, v_limit - 65536, a, b);
        Pixel* row = area.Row(static_cast<int32_t>(y)) + x_from;
        if (a > b) {
            SampleRow<F, Src, true>(row + lo, hi - lo + 1, u0 + n0 * lo, v0 + n1 * lo, walk);
            continue;
        }
        SampleRow<F, Src, true>(row + lo, a - lo, u0 + n0 * lo, v0 + n1 * lo, walk);
        SampleRow<F, Src, false>(row + a, b - a + 1, u0 + n0 * a, v0 + n1 * a, walk);
        SampleRow<F, Src, true>(row + b + 1, hi - b, u0 + n0 * (b + 1), v0 + n1 * (b + 1), walk);
    }
}

}  // namespace

template <class F>
void DrawTransformed(const RasterContext& ctx, const TransformedImage& image) {
    if (!image.data || image.width <= 0 || image.height <= 0) return;
    switch (image.type) {
        case kImageRgb24: Draw<F, Rgb24Source>(ctx, image); break;
        case kImageArgb32: Draw<F, Argb32Source>(ctx, image); break;
        default: break;
    }
}

template void DrawTransformed<Format1555>(const RasterContext&, const TransformedImage&);
template void DrawTransformed<Format565>(const RasterContext&, const TransformedImage&);
template void DrawTransformed<Format8888>(const RasterContext&, const TransformedImage&);

}  // namespace raster
}  // namespace vfw
