// Pixel formats, their sizes and the exact colour conversions between them, plus the traits that
// the raster routines, the pattern image and the plane transfers are written over.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vfw {

enum PixelFormat : int32_t {
    PIXEL_RGB565 = 1,
    PIXEL_RGB555 = 2,
    PIXEL_ARGB1555 = 3,
    PIXEL_RGB888 = 4,
    PIXEL_ARGB8888 = 5,
    PIXEL_INDEX8 = 6,
    PIXEL_INDEX4 = 7,
};

// Bits per pixel of a format inside a surface; 0 for INDEX4, code 0 and unknown codes.
constexpr int32_t BitsPerPixel(int32_t format) {
    switch (format) {
        case PIXEL_RGB565:
        case PIXEL_RGB555:
        case PIXEL_ARGB1555:
            return 16;
        case PIXEL_RGB888:
        case PIXEL_ARGB8888:
            return 32;
        case PIXEL_INDEX8:
            return 8;
        default:
            return 0;
    }
}

// True for the formats that have a painter.
constexpr bool IsDrawableFormat(int32_t format) {
    return format == PIXEL_RGB565 || format == PIXEL_ARGB1555 || format == PIXEL_ARGB8888;
}

// ---- conversions (c: 0xAARRGGBB, d: 16-bit pixel) ----

constexpr uint16_t ArgbTo1555(uint32_t c) {
    return static_cast<uint16_t>(((c >> 9) & 0x7c00) | ((c >> 6) & 0x3e0) | ((c >> 3) & 0x1f) |
                                 ((c >> 24) != 0 ? 0x8000 : 0));
}
// Pattern and image data: the same without the alpha bit.
constexpr uint16_t ArgbTo1555NoAlpha(uint32_t c) {
    return static_cast<uint16_t>(((c >> 9) & 0x7c00) | ((c >> 6) & 0x3e0) | ((c >> 3) & 0x1f));
}
constexpr uint16_t ArgbTo565(uint32_t c) {
    return static_cast<uint16_t>(((c >> 8) & 0xf800) | ((c >> 5) & 0x7e0) | ((c >> 3) & 0x1f));
}
// Painter colours from separate channels (r, g, b taken modulo 256).
constexpr uint16_t RgbTo1555(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint16_t>((((r & 0xff) & 0xf8) << 7) | (((g & 0xff) & 0xf8) << 2) | ((b & 0xff) >> 3));
}
constexpr uint16_t RgbTo565(uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint16_t>((((r & 0xff) & 0xf8) << 8) | (((g & 0xff) & 0xfc) << 3) | ((b & 0xff) >> 3));
}
constexpr uint32_t RgbaTo8888(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return ((a & 0xff) << 24) | ((r & 0xff) << 16) | ((g & 0xff) << 8) | (b & 0xff);
}
constexpr uint16_t Pixel565To1555(uint16_t d) {
    return static_cast<uint16_t>((d & 0x1f) | ((d >> 6) << 5));
}
constexpr uint16_t Pixel1555To565(uint16_t d) {
    return static_cast<uint16_t>((((d >> 5) << 6) | (d & 0x1f)) & 0xffff);
}
constexpr uint32_t Pixel1555To8888(uint16_t d) {
    return ((d & 0x8000) ? 0xff000000u : 0u) | (static_cast<uint32_t>((d >> 10) & 0x1f) << 19) |
           (static_cast<uint32_t>((d >> 5) & 0x1f) << 11) | (static_cast<uint32_t>(d & 0x1f) << 3);
}
// An RGB565 pixel has no ARGB8888 conversion: the result is 0.
constexpr uint32_t Pixel565To8888(uint16_t) { return 0; }
constexpr uint16_t Rgb24To1555(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint16_t>((b >> 3) | ((g & 0xf8) << 2) | ((r >> 3) << 10));
}
constexpr uint16_t Rgb24To565(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint16_t>((b >> 3) | ((g & 0xfc) << 3) | ((r >> 3) << 11));
}
constexpr uint32_t Rgb24To8888(uint8_t r, uint8_t g, uint8_t b) {
    return 0xff000000u | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
}
// A host colour stored as a palette entry: a zero top byte means opaque.
constexpr uint32_t HostColorToEntry(uint32_t c) { return (c >> 24) == 0 ? (c | 0xff000000u) : c; }

// The 0x00RRGGBB form of a plane's colour key from its channels (taken modulo 256).
constexpr uint32_t PackRgb(int32_t r, int32_t g, int32_t b) {
    return (static_cast<uint32_t>(r & 0xff) << 16) | (static_cast<uint32_t>(g & 0xff) << 8) |
           static_cast<uint32_t>(b & 0xff);
}

// Keys come as 0x00RRGGBB; only the bits a 5-bit channel keeps are compared.
constexpr uint32_t MaskKey(uint32_t key) { return key & 0xF8F8F8u; }

// ---- blending ----

// One 8-bit channel of mix(src, dst, w) = (src * w + dst * (255 - w)) >> 8. The weights add up to 255
// and the sum is divided by 256, so a full-weight mix may lose one unit: routines that must keep
// the colour exact test for full weight themselves.
constexpr uint32_t MixChannel(uint32_t s, uint32_t d, uint32_t w) { return (s * w + d * (255u - w)) >> 8; }

// The same mix of channels of at most 8 bits in 16-bit arithmetic: s * w + d * (255 - w) is at most
// 255 * 255. A channel of n < 8 bits needs no widening here: (c << (8 - n)) mixed, >> 8, then
// >> (8 - n) equals c mixed and >> 8. Vectorised loops mix through this form (16-bit lanes).
constexpr uint16_t MixLane(uint16_t s, uint16_t d, uint16_t w) {
    return static_cast<uint16_t>(
        static_cast<uint16_t>(static_cast<uint16_t>(s * w) + static_cast<uint16_t>(d * static_cast<uint16_t>(255u - w))) >>
        8);
}

// ---- image transfer ----

// The source forms of image transfer. Plain transfer writes a converted source pixel p as
// (p & keep) | set, the pair the painter format gives per form and alpha mode (ImageRule).
enum class ImageForm { k16, k24, k32, kIndexed };

template <class Pixel>
struct ImageRule {
    Pixel keep;
    Pixel set;
};

// ---- format traits ----
// Every rule that differs between formats lives in its traits type, so that the raster routines,
// the pattern image and the plane transfers are written once over them and a new format is one
// more traits type plus a row in the tables that list formats.
//
// Every format that can be a source (pattern data, planes) has
//   Pixel, kCode               the stored pixel (read as sizeof(Pixel) bytes) and the format code
//   To1555, To565, To8888      the pixel as a colour of each painter format. To565 is also what the
//                              pixel shows in the RGB565 frame of a transfer.
// The plane formats (the painter formats) add the transfer rules:
//   Shown32                    the 32-bit colour (alpha 0xFF) an opaque pixel shows in the capture
//   FrameKey, CaptureKey       the plane's colour key in the form compared with the pixels in
//                              each destination (RGB565 planes are never keyed), and the test
//                              that goes with it: DrawnInFrame and DrawnInCapture for the one-bit
//                              alpha, Skipped for the blended ARGB8888
// and the painter rules:
//   kInitialColor              the colour a new painter draws and clears with
//   PackColor                  a painter colour from channels (taken modulo 256)
//   CompleteOpaque             how a routine family completes the painter colour's alpha
//                              (alpha_mode is CAP_ALPHA_MODE)
//   From<S>                    a pixel of source format S as a colour of this format
//   kAlphaBits, kColorBits     the bits of a pixel that hold alpha (none for RGB565) and colour
//   MixColor(s, d, w)          the colour bits of mix(s, d, w): 5- and 6-bit channels enter
//                              widened (c << 3, g << 2) and leave with the top bits of the result;
//                              the alpha bits of the result are 0, each routine completes them
//   MixColorLanes(s, d, w)     MixColor through MixLane: the same result, for vectorised loops
//   FromArgbHalves(ar, gb)     From<Format8888> of the word (ar << 16) | gb, in 16-bit operations
//   WrittenImage(form, mode, colour)  the written-value rule of plain image transfer for a source
//                              form, the alpha mode and the painter colour (24-bit sources take
//                              the colour's alpha in alpha mode)

struct Format565 {
    using Pixel = uint16_t;
    static constexpr int32_t kCode = PIXEL_RGB565;
    static constexpr uint32_t kInitialColor = 0;
    static constexpr uint32_t PackColor(uint32_t r, uint32_t g, uint32_t b, uint32_t) { return RgbTo565(r, g, b); }
    static constexpr Pixel CompleteOpaque(uint32_t color, bool) { return static_cast<Pixel>(color); }
    template <class S>
    static constexpr Pixel From(typename S::Pixel p) { return S::To565(p); }
    static constexpr Pixel kAlphaBits = 0;
    static constexpr Pixel kColorBits = 0xffffu;
    static constexpr Pixel MixColor(Pixel s, Pixel d, uint32_t w) {
        const uint32_t r = MixChannel((s >> 11u) << 3u, (d >> 11u) << 3u, w) >> 3u;
        const uint32_t g = MixChannel(((s >> 5u) & 0x3fu) << 2u, ((d >> 5u) & 0x3fu) << 2u, w) >> 2u;
        const uint32_t b = MixChannel((s & 0x1fu) << 3u, (d & 0x1fu) << 3u, w) >> 3u;
        return static_cast<Pixel>((r << 11u) | (g << 5u) | b);
    }
    static constexpr Pixel MixColorLanes(Pixel s, Pixel d, uint16_t w) {
        const uint16_t r = MixLane(static_cast<uint16_t>(s >> 11), static_cast<uint16_t>(d >> 11), w);
        const uint16_t g = MixLane(static_cast<uint16_t>((s >> 5) & 0x3f), static_cast<uint16_t>((d >> 5) & 0x3f), w);
        const uint16_t b = MixLane(static_cast<uint16_t>(s & 0x1f), static_cast<uint16_t>(d & 0x1f), w);
        return static_cast<Pixel>((r << 11) | (g << 5) | b);
    }
    static constexpr Pixel FromArgbHalves(uint16_t ar, uint16_t gb) {
        return static_cast<Pixel>(((ar & 0xf8) << 8) | ((gb >> 5) & 0x7e0) | ((gb & 0xff) >> 3));
    }
    static constexpr ImageRule<Pixel> WrittenImage(ImageForm, bool, uint32_t) { return {0xffffu, 0}; }

    static constexpr uint16_t To1555(Pixel d) { return Pixel565To1555(d); }
    static constexpr uint16_t To565(Pixel d) { return d; }
    static constexpr uint32_t To8888(Pixel d) { return Pixel565To8888(d); }
    static constexpr uint32_t Shown32(Pixel d) {
        const uint32_t s = d;
        return 0xFF000000u | ((s >> 11) << 19) | (((s >> 5) & 0x3Fu) << 10) | ((s & 0x1Fu) << 3);
    }
};

struct Format1555 {
    using Pixel = uint16_t;
    static constexpr int32_t kCode = PIXEL_ARGB1555;
    static constexpr uint32_t kInitialColor = 0x8000u;
    static constexpr uint32_t PackColor(uint32_t r, uint32_t g, uint32_t b, uint32_t) { return RgbTo1555(r, g, b); }
    static constexpr Pixel CompleteOpaque(uint32_t color, bool alpha_mode) {
        return static_cast<Pixel>(alpha_mode ? color : (color | 0x8000u));
    }
    template <class S>
    static constexpr Pixel From(typename S::Pixel p) { return S::To1555(p); }
    static constexpr Pixel kAlphaBits = 0x8000u;
    static constexpr Pixel kColorBits = 0x7fffu;
    static constexpr Pixel MixColor(Pixel s, Pixel d, uint32_t w) {
        const uint32_t r = MixChannel(((s >> 10u) & 0x1fu) << 3u, ((d >> 10u) & 0x1fu) << 3u, w) >> 3u;
        const uint32_t g = MixChannel(((s >> 5u) & 0x1fu) << 3u, ((d >> 5u) & 0x1fu) << 3u, w) >> 3u;
        const uint32_t b = MixChannel((s & 0x1fu) << 3u, (d & 0x1fu) << 3u, w) >> 3u;
        return static_cast<Pixel>((r << 10u) | (g << 5u) | b);
    }
    static constexpr Pixel MixColorLanes(Pixel s, Pixel d, uint16_t w) {
        const uint16_t r = MixLane(static_cast<uint16_t>((s >> 10) & 0x1f), static_cast<uint16_t>((d >> 10) & 0x1f), w);
        const uint16_t g = MixLane(static_cast<uint16_t>((s >> 5) & 0x1f), static_cast<uint16_t>((d >> 5) & 0x1f), w);
        const uint16_t b = MixLane(static_cast<uint16_t>(s & 0x1f), static_cast<uint16_t>(d & 0x1f), w);
        return static_cast<Pixel>((r << 10) | (g << 5) | b);
    }
    static constexpr Pixel FromArgbHalves(uint16_t ar, uint16_t gb) {
        return static_cast<Pixel>(((ar & 0xf8) << 7) | ((gb >> 6) & 0x3e0) | ((gb & 0xff) >> 3));
    }
    static constexpr ImageRule<Pixel> WrittenImage(ImageForm form, bool alpha_mode, uint32_t color) {
        switch (form) {
            case ImageForm::k16: return alpha_mode ? ImageRule<Pixel>{0x7fffu, 0} : ImageRule<Pixel>{0xffffu, 0x8000u};
            case ImageForm::k24:
                return {0x7fffu, static_cast<Pixel>(alpha_mode ? (color & 0x8000u) : 0x8000u)};
            case ImageForm::k32: return {0x7fffu, 0x8000u};
            case ImageForm::kIndexed:
            default: return {0xffffu, static_cast<Pixel>(alpha_mode ? 0u : 0x8000u)};
        }
    }

    static constexpr uint16_t To1555(Pixel d) { return d; }
    static constexpr uint16_t To565(Pixel d) { return Pixel1555To565(d); }
    static constexpr uint32_t To8888(Pixel d) { return Pixel1555To8888(d); }
    // The capture shows every pixel opaque, whatever its alpha bit.
    static constexpr uint32_t Shown32(Pixel d) {
        const uint32_t s = d;
        return 0xFF000000u | (((s >> 10) & 0x1Fu) << 19) | (((s >> 5) & 0x1Fu) << 11) | ((s & 0x1Fu) << 3);
    }
    // Into the frame a pixel is drawn when its alpha bit is set and it differs from the key's
    // RGB565 form (compared with the whole stored word, as the frame rule has it).
    static constexpr Pixel FrameKey(uint32_t key) { return ArgbTo565(MaskKey(key)); }
    static constexpr bool DrawnInFrame(Pixel s, Pixel frame_key) { return (s != frame_key) & ((s >> 15) != 0); }
    // The capture keys on the colour alone: bit 15 is ignored.
    static constexpr Pixel CaptureKey(uint32_t key) { return ArgbTo1555NoAlpha(MaskKey(key)); }
    static constexpr bool DrawnInCapture(Pixel s, Pixel capture_key) { return (s & 0x7FFFu) != capture_key; }
};

struct Format8888 {
    using Pixel = uint32_t;
    static constexpr int32_t kCode = PIXEL_ARGB8888;
    static constexpr uint32_t kInitialColor = 0;
    static constexpr uint32_t PackColor(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
        return RgbaTo8888(r, g, b, a);
    }
    static constexpr Pixel CompleteOpaque(uint32_t color, bool alpha_mode) {
        return alpha_mode ? color : (color | 0xff000000u);
    }
    template <class S>
    static constexpr Pixel From(typename S::Pixel p) { return S::To8888(p); }
    static constexpr Pixel kAlphaBits = 0xff000000u;
    static constexpr Pixel kColorBits = 0x00ffffffu;
    static constexpr Pixel MixColor(Pixel s, Pixel d, uint32_t w) {
        const uint32_t r = MixChannel((s >> 16u) & 0xffu, (d >> 16u) & 0xffu, w);
        const uint32_t g = MixChannel((s >> 8u) & 0xffu, (d >> 8u) & 0xffu, w);
        const uint32_t b = MixChannel(s & 0xffu, d & 0xffu, w);
        return (r << 16u) | (g << 8u) | b;
    }
    static constexpr Pixel MixColorLanes(Pixel s, Pixel d, uint16_t w) {
        const uint32_t r = MixLane(static_cast<uint16_t>((s >> 16) & 0xff), static_cast<uint16_t>((d >> 16) & 0xff), w);
        const uint32_t g = MixLane(static_cast<uint16_t>((s >> 8) & 0xff), static_cast<uint16_t>((d >> 8) & 0xff), w);
        const uint32_t b = MixLane(static_cast<uint16_t>(s & 0xff), static_cast<uint16_t>(d & 0xff), w);
        return (r << 16) | (g << 8) | b;
    }
    static constexpr Pixel FromArgbHalves(uint16_t ar, uint16_t gb) { return (uint32_t{ar} << 16) | gb; }
    static constexpr ImageRule<Pixel> WrittenImage(ImageForm form, bool alpha_mode, uint32_t color) {
        switch (form) {
            case ImageForm::k16: return {0xffffffffu, alpha_mode ? 0u : 0xff000000u};  // mode on: the source bit
            case ImageForm::k24: return {0x00ffffffu, alpha_mode ? (color & 0xff000000u) : 0xff000000u};
            case ImageForm::k32: return {0xffffffffu, 0xff000000u};
            case ImageForm::kIndexed:
            default: return {0xffffffffu, 0};
        }
    }

    static constexpr uint16_t To1555(Pixel c) { return ArgbTo1555NoAlpha(c); }  // pattern data loses alpha
    static constexpr uint16_t To565(Pixel c) { return ArgbTo565(c); }
    static constexpr uint32_t To8888(Pixel c) { return c; }
    static constexpr uint32_t Shown32(Pixel c) { return c; }  // opaque: alpha is 0xFF already
    // Both destinations skip the masked key colour and alpha 0, and blend the rest by alpha.
    static constexpr uint32_t FrameKey(uint32_t key) { return MaskKey(key); }
    static constexpr uint32_t CaptureKey(uint32_t key) { return MaskKey(key); }
    static constexpr bool Skipped(Pixel s, uint32_t masked_key) {
        return ((s & 0xFFFFFFu) == masked_key) | ((s >> 24) == 0);
    }
};

// Source-only formats of pattern data.

// RGB555: ARGB1555 words whose bit 15 is ignored.
struct FormatRgb555 {
    using Pixel = uint16_t;
    static constexpr int32_t kCode = PIXEL_RGB555;
    static constexpr uint16_t To1555(Pixel d) { return Format1555::To1555(Colour(d)); }
    static constexpr uint16_t To565(Pixel d) { return Format1555::To565(Colour(d)); }
    static constexpr uint32_t To8888(Pixel d) { return Format1555::To8888(Colour(d)); }

private:
    static constexpr uint16_t Colour(Pixel d) { return static_cast<uint16_t>(d & 0x7fff); }
};

// RGB888: three bytes R, G, B.
struct Rgb24 {
    uint8_t r, g, b;
};
static_assert(sizeof(Rgb24) == 3, "RGB888 pixels are read as 3 bytes");

struct FormatRgb888 {
    using Pixel = Rgb24;
    static constexpr int32_t kCode = PIXEL_RGB888;
    static constexpr uint16_t To1555(Pixel p) { return Rgb24To1555(p.r, p.g, p.b); }
    static constexpr uint16_t To565(Pixel p) { return Rgb24To565(p.r, p.g, p.b); }
    static constexpr uint32_t To8888(Pixel p) { return Rgb24To8888(p.r, p.g, p.b); }
};

// ---- image sources ----
// How DrawBitmap reads each source form: Read(row, x) gives pixel x of a row, kBits its size (rows
// of 1, 2 and 4 bits end on a byte boundary, wider rows are packed), Keyed(v) the colour key
// (pixels that are not drawn), and To<F> the pixel as a colour of painter format F. Reads go
// through memcpy: rows of packed 16-, 24- and 32-bit pixels need not be aligned.

struct ImageSource16 {  // ARGB1555 words
    using Value = uint16_t;
    static constexpr int32_t kBits = 16;
    static constexpr ImageForm kForm = ImageForm::k16;
    static Value Read(const uint8_t* row, int32_t x) {
        Value v;
        __builtin_memcpy(&v, row + static_cast<ptrdiff_t>(x) * 2, 2);
        return v;
    }
    static constexpr bool Keyed(Value v) { return v == 0; }  // 0x8000 (opaque black) is drawn
    template <class F>
    static constexpr typename F::Pixel To(Value v) { return F::template From<Format1555>(v); }
};

struct ImageSource24 {  // R, G, B bytes
    using Value = Rgb24;
    static constexpr int32_t kBits = 24;
    static constexpr ImageForm kForm = ImageForm::k24;
    static Value Read(const uint8_t* row, int32_t x) {
        const uint8_t* p = row + static_cast<ptrdiff_t>(x) * 3;
        return {p[0], p[1], p[2]};
    }
    static constexpr bool Keyed(Value v) { return (v.r | v.g | v.b) == 0; }
    template <class F>
    static constexpr typename F::Pixel To(Value v) { return F::template From<FormatRgb888>(v); }
};

struct ImageSource32 {  // 0xAARRGGBB words
    using Value = uint32_t;
    static constexpr int32_t kBits = 32;
    static constexpr ImageForm kForm = ImageForm::k32;
    static Value Read(const uint8_t* row, int32_t x) {
        Value v;
        __builtin_memcpy(&v, row + static_cast<ptrdiff_t>(x) * 4, 4);
        return v;
    }
    static constexpr bool Keyed(Value v) { return (v >> 24) == 0 || (v & 0xffffffu) == 0; }
    template <class F>
    static constexpr typename F::Pixel To(Value v) { return F::template From<Format8888>(v); }
    // The same two rules from the word's halves ar = 0xAARR and gb = 0xGGBB: loops that mix 16-bit
    // pixels vectorise only when no 32-bit value is left in them.
    static constexpr bool BlackHalves(uint16_t ar, uint16_t gb) { return ((ar & 0xff) | gb) == 0; }
    static constexpr bool KeyedHalves(uint16_t ar, uint16_t gb) { return ((ar >> 8) == 0) | BlackHalves(ar, gb); }
    template <class F>
    static constexpr typename F::Pixel ToHalves(uint16_t ar, uint16_t gb) { return F::FromArgbHalves(ar, gb); }
};

// Indices of 8, 4, 2 or 1 bits, the first pixel in the most significant bits of its byte. Coverage
// masks read the same way and scale the value to 0..255 (a nibble times 17, a pair times 85).
template <int32_t Bits>
struct ImageSourceBits {
    static_assert(Bits == 1 || Bits == 2 || Bits == 4 || Bits == 8);
    using Value = uint32_t;
    static constexpr int32_t kBits = Bits;
    static constexpr uint32_t kMask = (1u << Bits) - 1u;
    static constexpr uint32_t kCoverageScale = 255u / kMask;
    static Value Read(const uint8_t* row, int32_t x) {
        if constexpr (Bits == 8) {
            return row[x];
        } else {
            const uint64_t bit = static_cast<uint64_t>(static_cast<uint32_t>(x)) * Bits;  // x * 4 may pass 2^32
            return (row[bit >> 3] >> (8u - Bits - static_cast<uint32_t>(bit & 7u))) & kMask;
        }
    }
};

// Bytes of one row of w pixels of kBits each (w >= 0): packed, or padded to a whole byte.
constexpr int64_t ImageRowBytes(int32_t bits, int64_t w) { return (w * bits + 7) / 8; }

}  // namespace vfw
