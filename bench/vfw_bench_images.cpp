// vfw_bench_images: image transfer through the painters (DrawBitmap) against pixman, SDL2 and cairo,
// on 800x480 frames, all in one run and on the same fixed-seed images and positions. See
// bench/README.md for the rows, the goals and the options.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "Geometry.h"
#include "BenchEngine.h"
#include "Harness.h"
#include "engine/Engine.h"
#include "engine/ExportTable.h"
#include "layers/Canvas.h"
#include "layers/Layer.h"
#include "layers/LayerManager.h"
#include "platform/Memory.h"
#include "render/Painter.h"
#include "render/PixelFormat.h"
#include "render/Surface.h"
#include "vfw.h"

using namespace bench;

// The measured call, out of line for callgrind's --toggle-collect (as in vfw_bench_raster).
extern "C" __attribute__((noinline)) void vfw_bench_measured(const std::function<void(int64_t)>* run, int64_t n) {
    (*run)(n);
}

namespace {

// Sprites and keyed images share this side, so one placement range and one units-per-item figure
// (64 * 64 = 4096 pixels) serve the sprite, keyed and export workloads.
constexpr int32_t kSprite = 64;  // sprites and keyed images: 64 x 64
constexpr int32_t kGlyph = 16;   // coverage masks: 16 x 16
// Eight sprite variants; each placement picks one by index 0 to 7, and every format of a variant
// is built from the same pixels.
constexpr int32_t kVariants = 8;
// The glyph index doubles as the cairo glyph id, and the index plus 1 is the pixman glyph cache
// key.
constexpr int32_t kGlyphCount = 64;
// One colour for every glyph row: the engine takes it as 8-bit values, pixman as 16-bit (times
// 257, so 200 becomes 51400 and 255 would become 65535) and cairo as fractions of 255.
constexpr int kR = 200, kG = 100, kB = 50;  // glyph colour

// Every set-up failure ends the run with status 1 before anything is timed, so no table is ever
// printed from a half-built frame.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "vfw_bench_images: %s\n", what);
    std::exit(1);
}

// An empty asm statement that takes the pointer and clobbers memory: the compiler must assume the
// frame bytes are read here, so the peer rows' stores into peer_bits cannot be dropped as dead.
inline void Escape(void* p) { asm volatile("" : : "g"(p) : "memory"); }

// ---- images ----

// ARGB8888 sprites: discs of a colour per variant with a little noise, opaque inside radius 24,
// alpha falling to 0 at radius 32, transparent outside: about 44% opaque, 34% mixed, 22% clear.
struct Sprites {
    // Each vector holds 64 * 64 words, row by row, with no padding: the row stride is kSprite * 4
    // bytes.
    std::vector<uint32_t> argb[kVariants];  // straight alpha, what DrawBitmap takes
    std::vector<uint32_t> premul[kVariants];  // premultiplied, what pixman and cairo take
    // Rows of kSprite 16-bit pixels, so the byte stride is kSprite * 2, as given to pixman below.
    std::vector<uint16_t> keyed1555[kVariants];  // the disc of radius 32 opaque (alpha bit), 0 outside
    std::vector<uint16_t> keyed565[kVariants];   // the same colours as RGB565, 0 outside (SDL's key)
};

Sprites MakeSprites() {
    // A fixed seed, so every run and every row draws exactly the same images.
    Random rng(0x5b1e5);
    Sprites s;
    for (int v = 0; v < kVariants; ++v) {
        const uint32_t base = static_cast<uint32_t>(rng.Next()) & 0xffffffu;
        for (int y = 0; y < kSprite; ++y)
            for (int x = 0; x < kSprite; ++x) {
                // Distance from the pixel's centre to the sprite's centre at (32, 32); the corner
                // pixel (0, 0) gives hypot(-31.5, -31.5), about 44.5, so it is transparent.
                const double r = std::hypot(x + 0.5 - kSprite / 2.0, y + 0.5 - kSprite / 2.0);
                // Opaque up to radius 24, then a linear ramp to 0 at radius 32: r = 28 gives 4 / 8
                // * 255 = 127.5, stored as 127.
                const uint32_t a = r < 24 ? 255u : r >= 32 ? 0u : static_cast<uint32_t>((32 - r) / 8 * 255);
                // Noise flips the low five bits of each channel, and OR-ing 0x080808 sets bit 3 of
                // every channel, so the colour word is never 0.
                const uint32_t c = (base ^ (static_cast<uint32_t>(rng.Next()) & 0x1f1f1f)) | 0x080808u;
                s.argb[v].push_back((a << 24) | c);
                // Premultiplies one channel with rounding to nearest: channel 200 at alpha 127
                // gives (25400 + 127) / 255 = 100.
                auto pm = [a](uint32_t ch) { return (ch * a + 127) / 255; };
                s.premul[v].push_back((a << 24) | (pm((c >> 16) & 0xff) << 16) | (pm((c >> 8) & 0xff) << 8) |
                                      pm(c & 0xff));
                // The keyed images have a hard edge at radius 32: the ramp pixels count as fully
                // inside, and everything outside stays 0.
                const bool in = r < 32;
                // Alpha is forced to 0xff so the 1555 alpha bit is set for every pixel inside the
                // disc.
                s.keyed1555[v].push_back(in ? vfw::ArgbTo1555(0xff000000u | c) : 0);
                // Outside pixels are 0, the colour key that Data sets on the SDL source surfaces.
                s.keyed565[v].push_back(in ? vfw::ArgbTo565(c) : 0);
            }
    }
    return s;
}

// 8-bit coverage masks of glyph size: two or three thick anti-aliased strokes each (coverage falls
// from 255 to 0 over the 1.5 pixels around a stroke of half-width 1), about a third covered.
std::vector<std::vector<uint8_t>> MakeGlyphs() {
    // A fixed seed, as for the sprites, so the masks do not change between runs.
    Random rng(0x9177f);
    // Sixty-four masks of 16 * 16 coverage bytes, all starting at 0 and filled in by the strokes.
    std::vector<std::vector<uint8_t>> g(kGlyphCount, std::vector<uint8_t>(kGlyph * kGlyph, 0));
    for (auto& m : g) {
        // Range is used with inclusive bounds throughout (variants come from Range(0, variants -
        // 1)), so this picks two or three strokes.
        const int strokes = rng.Range(2, 3);
        for (int k = 0; k < strokes; ++k) {
            // Endpoints lie in 2..13, and coverage ends 1.75 pixels from a stroke, so a stroke's
            // coverage stays between 0.25 and 14.75, inside the 16-pixel mask.
            const double x0 = rng.Range(2, 13), y0 = rng.Range(2, 13), x1 = rng.Range(2, 13), y1 = rng.Range(2, 13);
            for (int y = 0; y < kGlyph; ++y)
                for (int x = 0; x < kGlyph; ++x) {
                    // Distances are measured from the pixel's centre.
                    const double px = x + 0.5, py = y + 0.5, dx = x1 - x0, dy = y1 - y0;
                    const double len2 = dx * dx + dy * dy;
                    // Projects the centre onto the segment, with t clamped to [0, 1] so that the
                    // nearest point lies on the segment; equal endpoints give len2 == 0, t = 0,
                    // and the stroke becomes a dot.
                    const double t = len2 > 0 ? std::clamp(((px - x0) * dx + (py - y0) * dy) / len2, 0.0, 1.0) : 0;
                    const double d = std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
                    // Full coverage up to distance 0.75, then falling linearly to 0 at 1.75: d =
                    // 1.25 gives 0.5 * 255 = 127.5, stored as 127.
                    const double c = std::clamp(1.75 - d, 0.0, 1.0) * 255;
                    // The maximum, not the sum, joins overlapping strokes, so a crossing never
                    // goes past 255.
                    m[size_t(y * kGlyph + x)] = std::max<uint8_t>(m[size_t(y * kGlyph + x)], uint8_t(c));
                }
        }
    }
    return g;
}

// A top-left corner in frame pixels, plus a variant index (a sprite variant or a glyph mask).
struct Placement {
    int32_t x, y, variant;
};

// Positions with the whole image inside the frame (the common, unclipped case).
std::vector<Placement> MakePlacements(uint64_t seed, int64_t count, int32_t size, int32_t variants) {
    // Positions come from one seeded stream per kind, so every row of a workload draws at the same
    // places.
    Random rng(seed);
    std::vector<Placement> p;
    for (int64_t i = 0; i < count; ++i)
        p.push_back({rng.Range(0, kWidth - size), rng.Range(0, kHeight - size), rng.Range(0, variants - 1)});
    // The vector holds count entries with x in 0..kWidth - size and y in 0..kHeight - size, so x +
    // size never passes the frame edge.
    return p;
}

// ---- targets ----

enum class Fmt { k565, k8888 };

// One engine surface and its painter, plus a separate zeroed byte frame that pixman, cairo and SDL
// all view. Engine rows and peer rows therefore never write the same memory.
struct Frames {
    Fmt fmt;
    // Bytes per pixel: 2 for RGB565, 4 for ARGB8888. It sets the packed peer stride and the width
    // that the check pass reads.
    int32_t bpp;
    vfw::Surface* surface = nullptr;
    vfw::IPainter* painter = nullptr;
    std::vector<uint8_t> peer_bits;  // pixman, cairo and SDL draw into this frame
    pixman_image_t* pixman = nullptr;
    cairo_surface_t* cairo_surface = nullptr;
    cairo_t* cairo = nullptr;
    SDL_Surface* sdl = nullptr;

    explicit Frames(Fmt f) : fmt(f), bpp(f == Fmt::k565 ? 2 : 4) {
        // Width, height, pixel format and a buffer count of 1; the rest of the description is
        // zero.
        const int32_t desc[7] = {kWidth, kHeight, f == Fmt::k565 ? vfw::PIXEL_RGB565 : vfw::PIXEL_ARGB8888, 1, 0, 0, 0};
        void* out = nullptr;
        if (vfw::CreateSurface(0, desc, nullptr, 4, vfw::IID_SURFACE, &out) != vfw::MCOM_OK || !out)
            Fail("CreateSurface failed");
        // out carries an ISurface, so the cast goes through that interface before reaching the
        // concrete Surface.
        surface = static_cast<vfw::Surface*>(static_cast<vfw::ISurface*>(out));
        vfw::IComponent* p = nullptr;
        if (surface->CreatePainter(1, &p) != vfw::MCOM_OK || !p) Fail("CreatePainter failed");
        painter = static_cast<vfw::IPainter*>(p);
        // Clips to the whole frame; every placement lies inside it, so no item is cut.
        painter->SetClipRect(0, 0, kWidth, kHeight);
        const int32_t stride = kWidth * bpp;
        // The peer frame is packed (stride = kWidth * bpp) and zeroed, and it is sized before the
        // three views below point into it.
        peer_bits.assign(size_t(stride) * kHeight, 0);
        // pixman, cairo and SDL each wrap the same peer_bits bytes, with the same format and
        // stride, so the check pass reads one buffer whichever peer drew.
        pixman = pixman_image_create_bits(f == Fmt::k565 ? PIXMAN_r5g6b5 : PIXMAN_a8r8g8b8, kWidth, kHeight,
                                          reinterpret_cast<uint32_t*>(peer_bits.data()), stride);
        cairo_surface = cairo_image_surface_create_for_data(
            peer_bits.data(), f == Fmt::k565 ? CAIRO_FORMAT_RGB16_565 : CAIRO_FORMAT_ARGB32, kWidth, kHeight, stride);
        cairo = cairo_create(cairo_surface);
        sdl = SDL_CreateRGBSurfaceWithFormatFrom(peer_bits.data(), kWidth, kHeight, bpp * 8, stride,
                                                 f == Fmt::k565 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_ARGB8888);
        if (!pixman || !cairo || !sdl) Fail("peer frame creation failed");
    }
    // The peer views are released in the body; the peer_bits vector they point into is freed only
    // afterwards, with the members.
    ~Frames() {
        SDL_FreeSurface(sdl);
        cairo_destroy(cairo);
        cairo_surface_destroy(cairo_surface);
        pixman_image_unref(pixman);
        painter->Release();
        surface->Release();
    }
    // Untimed reset before each check run: the engine buffer is zeroed row by row at its own
    // stride, and the packed peer frame in one go.
    void Clear() {
        const vfw::SurfaceBuffer* b = surface->Buffer(0);
        for (int32_t y = 0; y < kHeight; ++y) std::memset(b->pixels + int64_t{y} * b->stride, 0, size_t(kWidth) * bpp);
        std::memset(peer_bits.data(), 0, peer_bits.size());
        // Tells cairo the bytes changed behind its back, so it does not reuse stale contents.
        cairo_surface_mark_dirty(cairo_surface);
    }
};

// ---- workloads ----

struct Row {
    std::string name;
    // Engine rows are checked on the engine surface (or on target); the others on peer_bits.
    bool engine;
    // Called before every run, check pass and timed rounds alike, and outside the timed span.
    std::function<void()> prepare;     // drawing state (untimed)
    std::function<void(int64_t)> run;  // draws the first n items
    // One entry per timed round; the warm-up run is not kept.
    std::vector<double> ms;
    // When set, TimeOnce reports this value after the run instead of its own wall time.
    const double* inner_ms = nullptr;  // rows that time themselves (inside a paint callback)
    const vfw::SurfaceBuffer* target = nullptr;  // engine rows that draw elsewhere than the frame
};

// A goal passes when the peer row's median divided by the engine row's median is at least factor.
struct Goal {
    std::string engine_row, peer_row;
    double factor;
};

struct Workload {
    std::string name;
    // The unit is printed with an "s" added, as in "2000 sprites".
    const char* unit;          // one item
    const char* per;           // what the per-unit columns count
    int64_t count = 0;
    // Units each item counts for: the ns-per-unit column divides by count * units_per_item.
    int64_t units_per_item = 1;
    // Item count printed by --list; this program does not use it otherwise.
    int64_t callgrind_count = 0;
    std::vector<Row> rows;
    std::vector<Goal> goals;
    // A linear search by name that returns null when nothing matches; main dereferences the
    // results for goals without a check, so each goal must name rows that exist.
    Row* Find(const std::string& n) {
        for (auto& r : rows)
            if (r.name == n) return &r;
        return nullptr;
    }
};

struct Counts {
    // Default items per run; --count replaces all three counts.
    int64_t sprites = 2000;
    int64_t keyed = 2000;
    int64_t glyphs = 40000;
};

// cairo tells user data apart by this key's address; its contents are never read.
const cairo_user_data_key_t kDataKey{};

// All images, placements and library views, built once and shared by both frames and every
// workload.
struct Data {
    // Member initialisers run before the constructor body, so these pixels exist before pixman,
    // SDL and cairo wrap their storage. The vectors must not be resized afterwards.
    Sprites sprites = MakeSprites();
    std::vector<std::vector<uint8_t>> glyphs = MakeGlyphs();
    std::vector<Placement> sprite_at, keyed_at, glyph_at;
    pixman_image_t* premul[kVariants] = {};
    pixman_image_t* keyed1555[kVariants] = {};
    SDL_Surface* keyed565[kVariants] = {};
    pixman_image_t* glyph_a8[kGlyphCount] = {};
    cairo_surface_t* glyph_cairo[kGlyphCount] = {};
    pixman_glyph_cache_t* cache = nullptr;
    std::vector<pixman_glyph_t> pixman_glyphs;
    std::vector<cairo_glyph_t> cairo_glyphs;
    cairo_font_face_t* font = nullptr;

    explicit Data(const Counts& n) {
        // A different seed per kind gives each workload its own positions.
        sprite_at = MakePlacements(0x5b17e5, n.sprites, kSprite, kVariants);
        keyed_at = MakePlacements(0x6e7ed, n.keyed, kSprite, kVariants);
        glyph_at = MakePlacements(0x91f95, n.glyphs, kGlyph, kGlyphCount);
        for (int v = 0; v < kVariants; ++v) {
            // The pixman image wraps the premultiplied words in place, with a stride of 64 * 4
            // bytes.
            premul[v] = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSprite, kSprite, sprites.premul[v].data(), kSprite * 4);
            keyed1555[v] = pixman_image_create_bits(PIXMAN_a1r5g5b5, kSprite, kSprite,
                                                    reinterpret_cast<uint32_t*>(sprites.keyed1555[v].data()), kSprite * 2);
            keyed565[v] = SDL_CreateRGBSurfaceWithFormatFrom(sprites.keyed565[v].data(), kSprite, kSprite, 16,
                                                             kSprite * 2, SDL_PIXELFORMAT_RGB565);
            // With key 0, the blit skips the zero pixels outside the disc.
            if (!keyed565[v] || SDL_SetColorKey(keyed565[v], SDL_TRUE, 0) != 0) Fail("SDL source surface");
        }
        cache = pixman_glyph_cache_create();
        // The cache is frozen around the inserts and thawed after them, as pixman requires for
        // changes to a glyph cache.
        pixman_glyph_cache_freeze(cache);
        for (int g = 0; g < kGlyphCount; ++g) {
            // An A8 mask with a 16-byte stride, one byte per coverage value.
            glyph_a8[g] = pixman_image_create_bits(PIXMAN_a8, kGlyph, kGlyph,
                                                   reinterpret_cast<uint32_t*>(glyphs[size_t(g)].data()), kGlyph);
            glyph_cairo[g] = cairo_image_surface_create_for_data(glyphs[size_t(g)].data(), CAIRO_FORMAT_A8, kGlyph,
                                                                 kGlyph, kGlyph);
            // The key is the glyph index plus 1, so that glyph 0 does not get a null key; the
            // origin is (0, 0), the mask's top-left.
            pixman_glyph_cache_insert(cache, reinterpret_cast<void*>(intptr_t{g} + 1), nullptr, 0, 0, glyph_a8[g]);
        }
        pixman_glyph_cache_thaw(cache);
        // Lookups run after the thaw; each glyph resolves to its cached entry, placed at the
        // top-left corner of its placement.
        for (const Placement& p : glyph_at) {
            pixman_glyphs.push_back({p.x, p.y, pixman_glyph_cache_lookup(cache, reinterpret_cast<void*>(intptr_t{p.variant} + 1), nullptr)});
            // A user font whose glyph g is mask g, one em = 16 pixels, the origin at the top-left.
            cairo_glyphs.push_back({static_cast<unsigned long>(p.variant), double(p.x), double(p.y)});
        }
        // The user font renders each glyph through RenderGlyph, which finds this Data through the
        // face's user data. This object must therefore stay at its address while the font is in
        // use.
        font = cairo_user_font_face_create();
        cairo_user_font_face_set_render_glyph_func(font, RenderGlyph);
        cairo_font_face_set_user_data(font, &kDataKey, this, nullptr);
    }

    // cairo calls this the first time it needs a glyph at a given scale. It paints the glyph's
    // mask and reports a 1 x 1 em box with its origin at the top-left and an advance of one em.
    static cairo_status_t RenderGlyph(cairo_scaled_font_t* scaled, unsigned long glyph, cairo_t* cr,
                                      cairo_text_extents_t* extents) {
        auto* self = static_cast<Data*>(cairo_font_face_get_user_data(cairo_scaled_font_get_font_face(scaled), &kDataKey));
        // A glyph id outside the 64 masks, or a face without the Data, is reported as a user font
        // error.
        if (!self || glyph >= kGlyphCount) return CAIRO_STATUS_USER_FONT_ERROR;
        cairo_scale(cr, 1.0 / kGlyph, 1.0 / kGlyph);  // font space: one em is the glyph's 16 pixels
        // With the font size set to kGlyph, the 1/16 scale above maps each mask pixel to one
        // device pixel.
        cairo_mask_surface(cr, self->glyph_cairo[glyph], 0, 0);
        extents->x_bearing = 0;
        extents->y_bearing = 0;
        extents->width = 1;
        extents->height = 1;
        extents->x_advance = 1;
        return CAIRO_STATUS_SUCCESS;
    }
};

// ---- the workloads ----

Workload SpritesWorkload(Frames& f, Data& d, int64_t count) {
    // Positional fields: name, unit, per, count, units_per_item of 4096 pixels, callgrind_count of
    // 20, then the rows and goals, which are added below.
    Workload w{"sprites.565", "sprite", "px", count, kSprite * kSprite, 20, {}, {}};
    w.rows.push_back({"engine", true,
                      [&f] {
                          // Blending is turned on in prepare, so it is set before every run and
                          // outside the timing.
                          f.painter->Enable(vfw::CAP_BLEND);
                      },
                      [&f, &d](int64_t n) {
                          for (int64_t i = 0; i < n; ++i) {
                              const Placement& p = d.sprite_at[size_t(i)];
                              f.painter->SetRasterPos(p.x, p.y);
                              // Each sprite is drawn at the raster position set just before it,
                              // from the straight-alpha words.
                              f.painter->DrawBitmap(kSprite, kSprite, 0, 0, 5, d.sprites.argb[p.variant].data());
                          }
                      },
                      {}});
    w.rows.push_back({"pixman-over", false, [] {},
                      [&f, &d](int64_t n) {
                          for (int64_t i = 0; i < n; ++i) {
                              const Placement& p = d.sprite_at[size_t(i)];
                              // pixman takes the premultiplied copy of the same variant; OVER with
                              // no mask, drawn at the same placement.
                              pixman_image_composite32(PIXMAN_OP_OVER, d.premul[p.variant], nullptr, f.pixman, 0, 0, 0,
                                                       0, p.x, p.y, kSprite, kSprite);
                          }
                          // One escape per run, after the loop, so the loop stays free of
                          // barriers.
                          Escape(f.peer_bits.data());
                      },
                      {}});
    // The engine must be at least 1.5 times as fast as pixman OVER.
    w.goals = {{"engine", "pixman-over", 1.5}};
    return w;
}

Workload KeyedWorkload(Frames& f, Data& d, int64_t count) {
    Workload w{"keyed.565", "image", "px", count, kSprite * kSprite, 20, {}, {}};
    // Blending is off for keyed images: the engine draws the 1555 data without the blend
    // capability.
    w.rows.push_back({"engine", true, [&f] { f.painter->Disable(vfw::CAP_BLEND); },
                      [&f, &d](int64_t n) {
                          for (int64_t i = 0; i < n; ++i) {
                              const Placement& p = d.keyed_at[size_t(i)];
                              f.painter->SetRasterPos(p.x, p.y);
                              f.painter->DrawBitmap(kSprite, kSprite, 0, 0, 2, d.sprites.keyed1555[p.variant].data());
                          }
                      },
                      {}});
    w.rows.push_back({"sdl2-colorkey", false, [] {},
                      [&f, &d](int64_t n) {
                          for (int64_t i = 0; i < n; ++i) {
                              const Placement& p = d.keyed_at[size_t(i)];
                              // SDL_BlitSurface may clip and overwrite the destination rect, so
                              // each item builds its own rect.
                              SDL_Rect to{p.x, p.y, kSprite, kSprite};
                              SDL_BlitSurface(d.keyed565[p.variant], nullptr, f.sdl, &to);
                          }
                          Escape(f.peer_bits.data());
                      },
                      {}});
    w.rows.push_back({"pixman-over-1555", false, [] {},
                      [&f, &d](int64_t n) {
                          for (int64_t i = 0; i < n; ++i) {
                              const Placement& p = d.keyed_at[size_t(i)];
                              pixman_image_composite32(PIXMAN_OP_OVER, d.keyed1555[p.variant], nullptr, f.pixman, 0, 0,
                                                       0, 0, p.x, p.y, kSprite, kSprite);
                          }
                          Escape(f.peer_bits.data());
                      },
                      {}});
    // The engine must match SDL's colour-key blit and be five times as fast as pixman OVER with
    // the 1555 source.
    w.goals = {{"engine", "sdl2-colorkey", 1.0}, {"engine", "pixman-over-1555", 5.0}};
    return w;
}

Workload GlyphsWorkload(Frames& f, Data& d, int64_t count) {
    const bool is565 = f.fmt == Fmt::k565;
    // Each glyph counts as one unit, so the per-unit column reads ns per glyph; the 16 * 16 pixels
    // are not counted.
    Workload w{is565 ? "glyphs.565" : "glyphs.8888", "glyph", "glyph", count, 1, 2000, {}, {}};
    w.rows.push_back({"engine", true,
                      [&f] {
                          f.painter->SetColor(kR, kG, kB, 255);
                          f.painter->Enable(vfw::CAP_BLEND);
                      },
                      [&f, &d](int64_t n) {
                          for (int64_t i = 0; i < n; ++i) {
                              const Placement& p = d.glyph_at[size_t(i)];
                              f.painter->SetRasterPos(p.x, p.y);
                              // The coverage mask is drawn in the colour set in prepare.
                              f.painter->DrawBitmap(kGlyph, kGlyph, 0, 0, 10, d.glyphs[size_t(p.variant)].data());
                          }
                      },
                      {}});
    // Static, so it is built on the first call and shared by the 565 and 8888 glyph workloads; it
    // is never unreferenced.
    static const pixman_color_t kColor = {kR * 257, kG * 257, kB * 257, 0xffff};
    static pixman_image_t* solid = pixman_image_create_solid_fill(&kColor);
    w.rows.push_back({"pixman-glyphs", false, [] {},
                      [&f, &d](int64_t n) {
                          // One call composites the first n cached glyphs; n is narrowed to int
                          // for pixman.
                          pixman_composite_glyphs_no_mask(PIXMAN_OP_OVER, solid, f.pixman, 0, 0, 0, 0, d.cache,
                                                          static_cast<int>(n), d.pixman_glyphs.data());
                          Escape(f.peer_bits.data());
                      },
                      {}});
    w.rows.push_back({"pixman-a8", false, [] {},
                      [&f, &d](int64_t n) {
                          for (int64_t i = 0; i < n; ++i) {
                              const Placement& p = d.glyph_at[size_t(i)];
                              // The solid colour, masked by the glyph's A8 coverage, drawn at the
                              // glyph's placement.
                              pixman_image_composite32(PIXMAN_OP_OVER, solid, d.glyph_a8[p.variant], f.pixman, 0, 0, 0,
                                                       0, p.x, p.y, kGlyph, kGlyph);
                          }
                          Escape(f.peer_bits.data());
                      },
                      {}});
    w.rows.push_back({"cairo-show_glyphs", false,
                      [&f, &d] {
                          // Source colour, face and size are set in prepare, outside the timing;
                          // size kGlyph makes one em 16 pixels.
                          cairo_set_source_rgb(f.cairo, kR / 255.0, kG / 255.0, kB / 255.0);
                          cairo_set_font_face(f.cairo, d.font);
                          cairo_set_font_size(f.cairo, kGlyph);
                      },
                      [&f, &d](int64_t n) {
                          // One glyph per call, like the per-item calls of the engine and
                          // pixman-a8 rows.
                          for (int64_t i = 0; i < n; ++i) cairo_show_glyphs(f.cairo, &d.cairo_glyphs[size_t(i)], 1);
                          // Flushing inside the timed run makes cairo's pending drawing reach
                          // peer_bits before the clock stops.
                          cairo_surface_flush(f.cairo_surface);
                      },
                      {}});
    // The engine must be twice as fast as each of the three peers.
    w.goals = {{"engine", "pixman-glyphs", 2.0}, {"engine", "pixman-a8", 2.0}, {"engine", "cairo-show_glyphs", 2.0}};
    return w;
}

// ---- drawing through the exports, as a host does ----

// A started engine on the bundled layer file: one 800x480 region at the origin attached to VIEW
// (an RGB565 layer), whose paint callback draws the sprites through VFW_Draw_Bitmap32 from the
// ordinal table with CAP_BLEND on the canvas's painter. The callback times its own drawing: the
// repaint request's hand-over to the group's worker stays outside the figure.
class ExportHost {
public:
    using Bitmap32 = int32_t (*)(Canvas*, const void*, int32_t, int32_t, int32_t, int32_t);

    void Start() {
        engine_.Start(VFW_BENCH_LAYER_FILE);
        // The draw entry is taken from the export table by ordinal, and called the way a host
        // would call it.
        draw_ = reinterpret_cast<Bitmap32>(vfw::FindOrdinal(126)->function);
        region_ = VFW_Create_Region(0, 0, kWidth, kHeight, 0);
        if (!region_) Fail("VFW_Create_Region failed");
        // &Paint resolves to the static callback overload here, by the pointer type that the spec
        // holds.
        spec_ = {&Paint, 0, 0, 0, {0, 0, 0}};
        const CanvasSpecList one{1, &spec_};
        if (VFW_Attach_Region(region_, &one, nullptr) != VFW_OK) Fail("VFW_Attach_Region failed");
        // buffer_ is the VIEW layer's buffer 0: the callback draws there, Clear zeroes it and the
        // check pass reads it.
        vfw::Layer* layer = vfw::EngineLayerManager()->FindLayer(4, 0);
        auto* surface = layer ? static_cast<vfw::Surface*>(layer->SurfaceObject()) : nullptr;
        buffer_ = surface ? surface->Buffer(0) : nullptr;
        // Only a 2-byte layer is accepted, since Clear and the check pass assume RGB565 rows.
        if (!buffer_ || !buffer_->pixels || buffer_->bytes_per_pixel != 2) Fail("no RGB565 VIEW layer to draw on");
        // Set last: the static callback reaches the host only through g_host, so only one started
        // host can be served.
        g_host = this;
    }
    ExportHost() = default;
    ExportHost(const ExportHost&) = delete;
    ExportHost& operator=(const ExportHost&) = delete;
    // Declared before the bench's own surfaces, so it stops the engine (and its allocator) after them.
    ~ExportHost() = default;

    // One synchronous repaint whose callback draws the first n sprites.
    void Paint(const Data* d, int64_t n) {
        // Read by the callback, which runs while VFW_Update_Region is in progress.
        data_ = d;
        n_ = n;
        // The callback increments calls_, so a synchronous update that painted exactly once leaves
        // it one higher; anything else ends the run.
        const int64_t calls = calls_;
        const CanvasSpecList one{1, &spec_};
        if (VFW_Update_Region(region_, &one, VFW_UPDATE_SYNC | 0x02) != VFW_OK || calls_ != calls + 1)
            Fail("the export row's canvas was not painted");
    }
    // Zeroes the layer at its own stride, 2 bytes per pixel; it runs in the export row's prepare,
    // before each run.
    void Clear() const {
        for (int32_t y = 0; y < kHeight; ++y)
            std::memset(buffer_->pixels + int64_t{y} * buffer_->stride, 0, size_t(kWidth) * 2);
    }
    // TimeOnce reads the time through this pointer after the update returns, so only the
    // callback's drawing is counted.
    const double* InnerMs() const { return &ms_; }
    const vfw::SurfaceBuffer* Buffer() const { return buffer_; }

private:
    static int32_t Paint(Canvas* canvas, int32_t, int32_t) {
        ExportHost& h = *g_host;
        // Blending is turned on for this paint only, and turned off again after the drawing.
        canvas->painter->Enable(vfw::CAP_BLEND);
        // Arguments: canvas, straight-alpha pixels, x, y, width and height, the same sprite and
        // placement as the engine row's.
        const std::function<void(int64_t)> draw = [&h, canvas](int64_t n) {
            for (int64_t i = 0; i < n; ++i) {
                const Placement& p = h.data_->sprite_at[size_t(i)];
                h.draw_(canvas, h.data_->sprites.argb[p.variant].data(), p.x, p.y, kSprite, kSprite);
            }
        };
        const auto t0 = std::chrono::steady_clock::now();
        vfw_bench_measured(&draw, h.n_);  // callgrind counts the worker's drawing through this
        // Stored before calls_ is incremented, so Paint sees a fresh time whenever its count check
        // passes.
        h.ms_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        // Returns the canvas's painter to blending off after this paint.
        canvas->painter->Disable(vfw::CAP_BLEND);
        ++h.calls_;
        return 0;
    }

    static inline ExportHost* g_host = nullptr;
    // Constructed first among the members; see the destructor's comment for why it is declared
    // before the bench's surfaces.
    bench::BenchEngine engine_{"vfw_bench_images"};
    Region* region_ = nullptr;
    CanvasSpec spec_{};
    const vfw::SurfaceBuffer* buffer_ = nullptr;
    Bitmap32 draw_ = nullptr;
    const Data* data_ = nullptr;
    int64_t n_ = 0;
    int64_t calls_ = 0;
    double ms_ = 0;
};

// The sprites of sprites.565 through VFW_Draw_Bitmap32 from a paint callback, against the same
// pixman OVER onto r5g6b5.
Workload ExportSpritesWorkload(Frames& f, Data& d, ExportHost& host, int64_t count) {
    Workload w{"sprites.export.565", "sprite", "px", count, kSprite * kSprite, 20, {}, {}};
    // Marked as an engine row so the check pass reads target; prepare clears the layer, untimed,
    // before every run.
    Row exported{"export-bitmap32", true, [&host] { host.Clear(); }, [&host, &d](int64_t n) { host.Paint(&d, n); }, {}};
    exported.inner_ms = host.InnerMs();
    exported.target = host.Buffer();
    w.rows.push_back(std::move(exported));
    w.rows.push_back({"pixman-over", false, [] {},
                      [&f, &d](int64_t n) {
                          for (int64_t i = 0; i < n; ++i) {
                              const Placement& p = d.sprite_at[size_t(i)];
                              pixman_image_composite32(PIXMAN_OP_OVER, d.premul[p.variant], nullptr, f.pixman, 0, 0, 0,
                                                       0, p.x, p.y, kSprite, kSprite);
                          }
                          Escape(f.peer_bits.data());
                      },
                      {}});
    // Same goal as sprites.565, for drawing through the export.
    w.goals = {{"export-bitmap32", "pixman-over", 1.5}};
    return w;
}

// prepare runs before the clock starts. Rows with inner_ms report their callback's time, so the
// outer span, including the update hand-over, is discarded.
double TimeOnce(Row& r, int64_t n) {
    r.prepare();
    const auto t0 = std::chrono::steady_clock::now();
    r.run(n);
    const auto t1 = std::chrono::steady_clock::now();
    return r.inner_ms ? *r.inner_ms : std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// Share of the frame that differs from 0 after the first few items: a row that draws nothing shows.
double Painted(const uint8_t* bits, int32_t stride, int32_t bpp) {
    // Counts the pixels with any nonzero byte, then returns the percentage of the whole frame.
    int64_t n = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint8_t* p = bits + int64_t{y} * stride + x * bpp;
            bool any = false;
            for (int32_t b = 0; b < bpp; ++b) any |= p[b] != 0;
            n += any;
        }
    return 100.0 * double(n) / (double(kWidth) * kHeight);
}

void RunWorkload(Workload& w, Frames& f, int rounds) {
    // At most 8 items for the check pass, or fewer when --count is smaller.
    const int64_t check = std::min<int64_t>(w.count, 8);
    std::printf("\n%s: %lld %ss x %zu rows, %d rounds\n", w.name.c_str(), static_cast<long long>(w.count), w.unit,
                w.rows.size(), rounds);
    std::vector<double> painted;
    for (auto& r : w.rows) {
        // Both frames are cleared before each row, so its painted share shows that row's drawing
        // only; the export row's layer is cleared by its prepare instead.
        f.Clear();
        r.prepare();
        r.run(check);
        if (r.engine) {
            // The export row reads its layer with f.bpp, which is 2 here, because that workload is
            // paired with the 565 frame and Start requires a 2-byte layer.
            const vfw::SurfaceBuffer* b = r.target ? r.target : f.surface->Buffer(0);
            painted.push_back(Painted(b->pixels, b->stride, f.bpp));
        } else {
            // peer_bits is read directly, so cairo's pending drawing is flushed first.
            cairo_surface_flush(f.cairo_surface);
            painted.push_back(Painted(f.peer_bits.data(), kWidth * f.bpp, f.bpp));
        }
    }
    // One warm-up run per row; its times are dropped.
    for (auto& r : w.rows) TimeOnce(r, w.count);
    // Rows take turns in every round, so a slow stretch of the machine affects them all alike.
    for (int round = 0; round < rounds; ++round)
        for (auto& r : w.rows) r.ms.push_back(TimeOnce(r, w.count));
    const double units = double(w.count) * double(w.units_per_item);
    // The first row of every workload is its engine row, which the ratio column is measured
    // against.
    const double engine_ms = Median(w.rows.front().ms);
    std::printf("  %-20s %10s %10s %12s %9s %10s\n", "row", "median ms", "min ms", (std::string("ns/") + w.per).c_str(),
                "painted", "engine x");
    for (size_t i = 0; i < w.rows.size(); ++i) {
        Row& r = w.rows[i];
        const double med = Median(r.ms);
        char vs[32] = "";
        if (i > 0) std::snprintf(vs, sizeof vs, "%.2f", med / engine_ms);
        // ns per unit = median ms * 1e6 / units: 2000 sprites * 4096 px gives 8,192,000 px, so a
        // 10 ms median is about 1.22 ns/px.
        std::printf("  %-20s %10.3f %10.3f %12.3f %8.1f%% %10s\n", r.name.c_str(), med, Min(r.ms), med * 1e6 / units,
                    painted[i], vs);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int32_t rounds = 15;
    int64_t count = 0;
    std::string only, filter;
    bool list = false;
    Options("vfw_bench_images")
        .Int("--rounds", &rounds, 1, "timed rounds per workload (default 15); medians are reported")
        .Int64("--count", &count, 1, "items per run for every workload (sprites, images or glyphs)")
        .Text("--workload", &filter, "TEXT", "only the workloads whose name contains TEXT")
        .Text("--only", &only, "WORKLOAD:ROW", "run that single row once (for callgrind)")
        .Flag("--list", &list, "print WORKLOAD:ROW, kind, unit, units per item, callgrind count, compared row")
        .Parse(argc, argv);

    Counts counts;
    // One --count value replaces the sprite, keyed and glyph counts alike.
    if (count > 0) counts = {count, count, count};
    ExportHost host;  // starts the engine, whose allocator the frames below use too
    // The --list mode only prints names, so it skips the engine and creates just the allocator
    // that the frames need.
    if (!list) host.Start();
    else if (!vfw::VfwCreateAllocator()) Fail("VfwCreateAllocator failed");
    Data data(counts);
    Frames f565(Fmt::k565), f8888(Fmt::k8888);
    std::vector<std::pair<Workload, Frames*>> workloads;
    workloads.emplace_back(SpritesWorkload(f565, data, counts.sprites), &f565);
    // Built in --list mode too, where the host is not started; the listing reads only names and
    // counts.
    workloads.emplace_back(ExportSpritesWorkload(f565, data, host, counts.sprites), &f565);
    workloads.emplace_back(KeyedWorkload(f565, data, counts.keyed), &f565);
    workloads.emplace_back(GlyphsWorkload(f565, data, counts.glyphs), &f565);
    workloads.emplace_back(GlyphsWorkload(f8888, data, counts.glyphs), &f8888);

    if (list) {
        // Tab-separated; a peer row's compared row is the first row of its workload.
        for (auto& [w, f] : workloads)
            for (auto& r : w.rows)
                std::printf("%s:%s\t%s\t%s\t%lld\t%lld\t%s\n", w.name.c_str(), r.name.c_str(), r.engine ? "engine" : "peer",
                            w.per, static_cast<long long>(w.units_per_item), static_cast<long long>(w.callgrind_count),
                            r.engine ? "-" : w.rows.front().name.c_str());
        return 0;
    }
    if (!only.empty()) {
        // Splits at the first colon; input without a colon matches no workload and ends with
        // status 2.
        const size_t colon = only.find(':');
        for (auto& [w, f] : workloads) {
            if (colon == std::string::npos || w.name != only.substr(0, colon)) continue;
            if (Row* r = w.Find(only.substr(colon + 1))) {
                // One untimed run of the full count with no check pass, for the measured-call
                // entry.
                r->prepare();
                vfw_bench_measured(&r->run, w.count);
                return 0;
            }
        }
        std::fprintf(stderr, "vfw_bench_images: no row %s (see --list)\n", only.c_str());
        return 2;
    }

    std::printf("vfw_bench_images: %dx%d frames, %d timed rounds per workload, medians.\n"
                "  engine x: row median / median of the workload's engine row (above 1: the engine is faster)\n"
                "  painted:  share of the frame the row paints with the first 8 items (check pass, untimed)\n",
                kWidth, kHeight, rounds);
    std::vector<std::string> summary;
    int pass = 0, below = 0;
    for (auto& [w, f] : workloads) {
        // --workload is a plain substring match on the workload name.
        if (!filter.empty() && w.name.find(filter) == std::string::npos) continue;
        RunWorkload(w, *f, rounds);
        std::fflush(stdout);
        for (const Goal& g : w.goals) {
            // The peer median over the engine median: engine 4 ms against pixman 8 ms gives 2.00x,
            // which meets a 1.5 goal.
            const double ratio = Median(w.Find(g.peer_row)->ms) / Median(w.Find(g.engine_row)->ms);
            char buf[200];
            std::snprintf(buf, sizeof buf, "%-12s %-8s vs %-20s %7.2fx   goal >= %4.1fx   %s", w.name.c_str(),
                          g.engine_row.c_str(), g.peer_row.c_str(), ratio, g.factor, ratio >= g.factor ? "PASS" : "below");
            summary.push_back(buf);
            (ratio >= g.factor ? pass : below) += 1;
        }
    }
    std::printf("\ngoals (engine speed / peer speed, from the medians):\n");
    for (auto& s : summary) std::printf("  %s\n", s.c_str());
    std::printf("\n%d goals met, %d below\n", pass, below);
    // The exit status is 0 whether or not the goals are met.
    return 0;
}
