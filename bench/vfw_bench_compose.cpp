// vfw_bench_compose: frame composition. Six 800x480 planes (RGB565, then ARGB1555 and ARGB8888 in
// turn) are composed into an RGB565 frame by the engine's transfer routine, by pixman, by SDL2 and
// by plain memcpy of the same bytes, all in one run and on the same fixed-seed planes; the capture
// into 32 bits is timed as well. See bench/README.md for the rows, the goals and the options.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Geometry.h"
#include "Harness.h"
#include "display/Transfer.h"
#include "render/PixelFormat.h"

using namespace bench;

// The measured call. Out of line and with C linkage so that callgrind can collect inside it only
// (--toggle-collect=vfw_bench_measured): set-up, plane generation and start-up are left out.
extern "C" __attribute__((noinline)) void vfw_bench_measured(const std::function<void(int64_t)>* run, int64_t n) {
    (*run)(n);
}

namespace {

// Pixels in one plane, held in int64 so products with counts and pixel sizes are done in 64 bits;
// at 800 x 480 this is 384000.
constexpr int64_t kFramePixels = int64_t{kWidth} * kHeight;
// The number of planes in a frame and the length of every per-plane array below.
constexpr int kPlanes = 6;

// Keeps the compiler from dropping stores into memory nobody reads afterwards.
inline void Escape(void* p) { asm volatile("" : : "g"(p) : "memory"); }

// Ends the program with status 1 after a failed allocation or library call.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "vfw_bench_compose: %s\n", what);
    std::exit(1);
}

// Returns zeroed memory aligned to 64 bytes, its size rounded up to whole 64-byte blocks because
// aligned_alloc takes a size that is a multiple of the alignment; e.g. 10 uint16_t are 20 bytes,
// allocated as 64. It is freed with std::free.
template <class T>
T* Alloc(int64_t count) {
    const size_t bytes = (static_cast<size_t>(count) * sizeof(T) + 63) / 64 * 64;
    void* p = std::aligned_alloc(64, bytes);
    if (!p) Fail("out of memory");
    std::memset(p, 0, bytes);
    return static_cast<T*>(p);
}

// ---- the planes, from a fixed seed

// Runs of 1..64 pixels; each run is of one kind, drawn with the given weights (in percent), so the
// kinds' shares of the pixels follow the weights.
template <class Emit>
void FillRuns(Random& rng, int64_t pixels, const int (&weights)[3], Emit emit) {
    // The last run is cut short to end exactly at pixels, so every index from 0 to pixels - 1 is
    // emitted once and in order.
    int64_t i = 0;
    while (i < pixels) {
        const int64_t n = std::min<int64_t>(rng.Range(1, 64), pixels - i);
        // The pick is compared with the cumulative weights: with {30, 70, 0} a pick under 30 gives
        // kind 0, under 100 kind 1, and kind 2 only from 100 up. emit may draw from the same rng,
        // so what it draws shifts every later run.
        const int pick = rng.Range(0, 99);
        const int kind = pick < weights[0] ? 0 : pick < weights[0] + weights[1] ? 1 : 2;
        for (int64_t k = 0; k < n; ++k, ++i) emit(i, kind);
    }
}

// Owns the six source planes and, for the ARGB8888 ones, their premultiplied copies; format fixes
// each plane's kind and its place in the frame.
struct Planes {
    int32_t format[kPlanes] = {vfw::PIXEL_RGB565, vfw::PIXEL_ARGB1555, vfw::PIXEL_ARGB8888,
                               vfw::PIXEL_ARGB1555, vfw::PIXEL_ARGB8888, vfw::PIXEL_ARGB1555};
    void* pixels[kPlanes] = {};
    // pixman's a8r8g8b8 is premultiplied: the ARGB8888 planes again, with each channel times alpha / 255.
    uint32_t* premultiplied[kPlanes] = {};
    int64_t bytes[kPlanes] = {};
    int64_t total_bytes = 0;

    Planes() {
        for (int p = 0; p < kPlanes; ++p) {
            // Each plane has its own seed, so its pixels do not depend on how the planes before it
            // were generated.
            Random rng(0xc0de0000u + static_cast<uint64_t>(p));
            switch (format[p]) {
                case vfw::PIXEL_RGB565: {
                    auto* px = Alloc<uint16_t>(kFramePixels);
                    // RGB565 planes have no alpha, so any 16-bit value is a pixel.
                    for (int64_t i = 0; i < kFramePixels; ++i) px[i] = static_cast<uint16_t>(rng.Next());
                    pixels[p] = px;
                    bytes[p] = kFramePixels * 2;
                    break;
                }
                case vfw::PIXEL_ARGB1555: {
                    // 30% transparent (0x0000, bit 15 clear), 70% opaque with a colour other than
                    // black: SDL's colour key 0 ignores the alpha bit, so opaque black would be keyed.
                    auto* px = Alloc<uint16_t>(kFramePixels);
                    const int weights[3] = {30, 70, 0};
                    FillRuns(rng, kFramePixels, weights, [&](int64_t i, int kind) {
                        uint16_t v = 0;
                        if (kind == 1) {
                            // Drawing again until the 15 colour bits are non-zero, then setting
                            // bit 15, gives an opaque pixel that never equals the key 0.
                            do v = static_cast<uint16_t>(rng.Next() & 0x7FFF);
                            while (v == 0);
                            v |= 0x8000;
                        }
                        px[i] = v;
                    });
                    pixels[p] = px;
                    bytes[p] = kFramePixels * 2;
                    break;
                }
                default: {
                    // 30% alpha 0, 20% alpha 1..254, 50% opaque; colours never the key 0 (black).
                    auto* px = Alloc<uint32_t>(kFramePixels);
                    auto* pm = Alloc<uint32_t>(kFramePixels);
                    const int weights[3] = {30, 20, 50};
                    FillRuns(rng, kFramePixels, weights, [&](int64_t i, int kind) {
                        uint32_t rgb;
                        do rgb = static_cast<uint32_t>(rng.Next()) & 0xFFFFFF;
                        while (rgb == 0);
                        // Kind 0 gives alpha 0, kind 1 an alpha from 1 to 254, kind 2 alpha 255;
                        // the colour stays non-zero even at alpha 0.
                        const uint32_t a = kind == 0 ? 0 : kind == 1 ? static_cast<uint32_t>(rng.Range(1, 254)) : 255;
                        px[i] = a << 24 | rgb;
                        uint32_t q = a << 24;
                        // Premultiplies blue, green and red (shifts 0, 8, 16) with rounding and
                        // keeps alpha: red 200 at alpha 128 gives (200 * 128 + 127) / 255 = 100,
                        // and alpha 0 gives colour 0.
                        for (int shift = 0; shift <= 16; shift += 8)
                            q |= (((rgb >> shift) & 0xFF) * a + 127) / 255 << shift;
                        pm[i] = q;
                    });
                    pixels[p] = px;
                    premultiplied[p] = pm;
                    bytes[p] = kFramePixels * 4;
                    break;
                }
            }
            total_bytes += bytes[p];
        }
    }
    // premultiplied is null for the 16-bit planes, and std::free of a null pointer does nothing.
    ~Planes() {
        for (int p = 0; p < kPlanes; ++p) {
            std::free(pixels[p]);
            std::free(premultiplied[p]);
        }
    }
    Planes(const Planes&) = delete;
    Planes& operator=(const Planes&) = delete;
};

// ---- every library's destination and source objects

struct Targets {
    // The pixman and SDL sources are built on the planes' memory, so the Planes must outlive the
    // Targets.
    const Planes& planes;

    // These buffers are allocated in the member initialisers, before the constructor body builds
    // the library objects on them.
    uint16_t* engine_frame = Alloc<uint16_t>(kFramePixels);
    uint32_t* engine_capture = Alloc<uint32_t>(kFramePixels);
    // One transfer description per plane, filled in by the constructor and passed to every Engine
    // and EngineCapture call.
    vfw::TransferRequest request[kPlanes] = {};

    uint8_t* copy_dst = nullptr;  // memcpy's destination: as large as the largest plane

    uint16_t* pixman_bits = Alloc<uint16_t>(kFramePixels);
    uint32_t* pixman_capture_bits = Alloc<uint32_t>(kFramePixels);
    pixman_image_t* pixman_dst = nullptr;
    pixman_image_t* pixman_capture = nullptr;
    pixman_image_t* pixman_src[kPlanes] = {};

    uint16_t* sdl_bits = Alloc<uint16_t>(kFramePixels);
    SDL_Surface* sdl_dst = nullptr;
    SDL_Surface* sdl_src[kPlanes] = {};

    explicit Targets(const Planes& p) : planes(p) {
        int64_t largest = 0;
        for (int i = 0; i < kPlanes; ++i) {
            largest = std::max(largest, p.bytes[i]);
            // Planes report key 0 and alpha 255; the whole surface at the origin.
            request[i] = {0, 0, p.pixels[i], kWidth, kHeight, 0, 0, kWidth, kHeight, 0, 255, p.format[i]};
        }
        // Sized to the largest plane, an ARGB8888 one at 4 bytes per pixel, so any plane's copy
        // fits.
        copy_dst = Alloc<uint8_t>(largest);

        // pixman takes the bits as uint32_t* even for a 16-bit format; the stride is in bytes, 2
        // per pixel.
        pixman_dst = pixman_image_create_bits(PIXMAN_r5g6b5, kWidth, kHeight, reinterpret_cast<uint32_t*>(pixman_bits),
                                              kWidth * 2);
        pixman_capture = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, pixman_capture_bits, kWidth * 4);
        if (!pixman_dst || !pixman_capture) Fail("pixman image creation failed");
        // Each source uses its plane's memory: RGB565 and ARGB1555 planes as they are, ARGB8888
        // planes through their premultiplied copy, which pixman's a8r8g8b8 expects.
        for (int i = 0; i < kPlanes; ++i) {
            switch (p.format[i]) {
                case vfw::PIXEL_RGB565:
                    pixman_src[i] = pixman_image_create_bits(PIXMAN_r5g6b5, kWidth, kHeight,
                                                             static_cast<uint32_t*>(p.pixels[i]), kWidth * 2);
                    break;
                case vfw::PIXEL_ARGB1555:
                    pixman_src[i] = pixman_image_create_bits(PIXMAN_a1r5g5b5, kWidth, kHeight,
                                                             static_cast<uint32_t*>(p.pixels[i]), kWidth * 2);
                    break;
                default:
                    pixman_src[i] = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, p.premultiplied[i],
                                                             kWidth * 4);
                    break;
            }
            if (!pixman_src[i]) Fail("pixman image creation failed");
        }

        // The SDL destination is built on sdl_bits, which is where the check pass reads SDL's
        // output.
        sdl_dst = SDL_CreateRGBSurfaceWithFormatFrom(sdl_bits, kWidth, kHeight, 16, kWidth * 2, SDL_PIXELFORMAT_RGB565);
        if (!sdl_dst) Fail(SDL_GetError());
        for (int i = 0; i < kPlanes; ++i) {
            const bool wide = p.format[i] == vfw::PIXEL_ARGB8888;
            const uint32_t fmt = p.format[i] == vfw::PIXEL_RGB565     ? SDL_PIXELFORMAT_RGB565
                                 : p.format[i] == vfw::PIXEL_ARGB1555 ? SDL_PIXELFORMAT_ARGB1555
                                                                      : SDL_PIXELFORMAT_ARGB8888;
            // SDL sources are built on the straight-alpha planes, not the premultiplied copies,
            // since SDL_BLENDMODE_BLEND takes non-premultiplied alpha.
            sdl_src[i] = SDL_CreateRGBSurfaceWithFormatFrom(p.pixels[i], kWidth, kHeight, wide ? 32 : 16,
                                                            kWidth * (wide ? 4 : 2), fmt);
            if (!sdl_src[i]) Fail(SDL_GetError());
            if (p.format[i] == vfw::PIXEL_ARGB1555) {
                // Colour key 0 (the transparent pixels), no blending: SDL's keyed 16-bit blit.
                SDL_SetSurfaceBlendMode(sdl_src[i], SDL_BLENDMODE_NONE);
                SDL_SetColorKey(sdl_src[i], SDL_TRUE, 0);
            } else if (wide) {
                SDL_SetSurfaceBlendMode(sdl_src[i], SDL_BLENDMODE_BLEND);
            } else {
                SDL_SetSurfaceBlendMode(sdl_src[i], SDL_BLENDMODE_NONE);
            }
        }
    }
    // The library objects go before the buffers they were built on are freed.
    ~Targets() {
        for (int i = 0; i < kPlanes; ++i) {
            SDL_FreeSurface(sdl_src[i]);
            pixman_image_unref(pixman_src[i]);
        }
        SDL_FreeSurface(sdl_dst);
        pixman_image_unref(pixman_capture);
        pixman_image_unref(pixman_dst);
        std::free(sdl_bits);
        std::free(pixman_capture_bits);
        std::free(pixman_bits);
        std::free(copy_dst);
        std::free(engine_capture);
        std::free(engine_frame);
    }
    Targets(const Targets&) = delete;
    Targets& operator=(const Targets&) = delete;

    // Each call transfers one plane onto the frame; the frame is not cleared between planes or
    // frames, so each plane lands over the earlier ones.
    void Engine(int plane) { vfw::BlitToRgb565(engine_frame, kWidth, kHeight, request[plane]); }
    void EngineCapture(int plane) { vfw::BlitToArgb32(engine_capture, kWidth, kHeight, request[plane]); }
    void Pixman(int plane) {
        // The RGB565 plane has no alpha and is copied (SRC); the others are composited with OVER.
        const pixman_op_t op = planes.format[plane] == vfw::PIXEL_RGB565 ? PIXMAN_OP_SRC : PIXMAN_OP_OVER;
        pixman_image_composite32(op, pixman_src[plane], nullptr, pixman_dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    }
    void PixmanCapture(int plane) {
        const pixman_op_t op = planes.format[plane] == vfw::PIXEL_RGB565 ? PIXMAN_OP_SRC : PIXMAN_OP_OVER;
        pixman_image_composite32(op, pixman_src[plane], nullptr, pixman_capture, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    }
    void Sdl(int plane) {
        if (SDL_BlitSurface(sdl_src[plane], nullptr, sdl_dst, nullptr) != 0) Fail(SDL_GetError());
    }
    // Copies the plane's own byte count, 768000 or 1536000 bytes at 800 x 480; Escape keeps the
    // compiler from dropping the copy.
    void Copy(int plane) {
        std::memcpy(copy_dst, planes.pixels[plane], static_cast<size_t>(planes.bytes[plane]));
        Escape(copy_dst);
    }
};

// ---- rows, workloads and the report (the same method as vfw_bench_raster)

// Where a row's pixels end up, for the check pass; memcpy rows have none.
struct View {
    // Null pixels marks a row with nothing to check, as for memcpy; bytes_per_pixel is 2 for the
    // RGB565 frames and 4 for the captures.
    void* pixels = nullptr;
    int32_t bytes_per_pixel = 0;
};

struct Row {
    Row(std::string n, bool is_engine, bool is_info, View v, std::function<void(int64_t)> body)
        : name(std::move(n)), engine(is_engine), info(is_info), view(v), run(std::move(body)) {}

    std::string name;
    bool engine = false;
    // Marks the row with (info) in the table.
    bool info = false;
    View view;
    std::function<void(int64_t)> run;  // composes n items (frames or plane transfers)
    std::vector<double> ms;
    double differs = -1;  // share of pixels unlike the engine's in the check pass; -1: not checked
};

struct Goal {
    std::string engine_row;
    std::string peer_row;
    double factor;  // 0: shown without a goal
};

struct Workload {
    std::string name;
    std::string unit;
    int64_t count = 0;
    // Printed by --list only; --only always runs count items.
    int64_t callgrind_count = 2;
    std::vector<Row> rows;
    std::vector<Goal> goals;

    // Returns the first row with that name, or null.
    Row* Find(const std::string& row) {
        for (auto& r : rows)
            if (r.name == row) return &r;
        return nullptr;
    }
    // The engine row of the first goal is the reference for the check pass, the engine x column
    // and the compared row of --list; every workload here sets at least one goal.
    const std::string& PrimaryEngineRow() const { return goals.front().engine_row; }
};

// The colour channels of a pixel as 8-bit values, the low bits of 5- and 6-bit channels zero.
void Channels(const View& v, int64_t i, int out[3]) {
    // A 2-byte pixel is RGB565, each channel shifted to the top of a byte, so 0xFFFF gives (248,
    // 252, 248).
    if (v.bytes_per_pixel == 2) {
        const uint16_t p = static_cast<const uint16_t*>(v.pixels)[i];
        out[0] = (p >> 11) << 3;
        out[1] = ((p >> 5) & 0x3F) << 2;
        out[2] = (p & 0x1F) << 3;
    } else {
        const uint32_t p = static_cast<const uint32_t*>(v.pixels)[i];
        // A 4-byte pixel keeps only the top 5, 6 and 5 bits of red, green and blue, so 32-bit
        // captures are compared at RGB565 precision: 0xFF becomes 0xF8.
        out[0] = (p >> 16) & 0xF8;
        out[1] = (p >> 8) & 0xFC;
        out[2] = p & 0xF8;
    }
}

// Share of pixels where some channel differs from the reference by more than one 5-bit step (8 in
// 8-bit units): the libraries round blends and widen 5-bit green differently, nothing more.
double Differs(const View& v, const std::vector<uint8_t>& reference, int32_t reference_bpp) {
    const View ref{const_cast<uint8_t*>(reference.data()), reference_bpp};
    int64_t n = 0;
    for (int64_t i = 0; i < kFramePixels; ++i) {
        int a[3], b[3];
        Channels(v, i, a);
        Channels(ref, i, b);
        for (int k = 0; k < 3; ++k) {
            // A difference of exactly 8 still matches, 248 against 240 for instance, while 248
            // against 232 counts; a pixel is counted once however many channels differ.
            if (std::abs(a[k] - b[k]) > 8) {
                ++n;
                break;
            }
        }
    }
    // A share from 0 to 1 of one plane's pixels; PrintWorkload shows it as a percentage.
    return double(n) / double(kFramePixels);
}

Workload FrameWorkload(Targets& t, int64_t frames) {
    Workload w;
    w.name = "frame";
    w.unit = "frame";
    w.count = frames;
    const View engine{t.engine_frame, 2}, pixman{t.pixman_bits, 2}, sdl{t.sdl_bits, 2};
    // One item is a frame: all six planes in order, so the later planes are composed over the
    // earlier ones.
    auto each = [](auto plane_fn) {
        return [plane_fn](int64_t n) {
            for (int64_t f = 0; f < n; ++f)
                for (int p = 0; p < kPlanes; ++p) plane_fn(p);
        };
    };
    w.rows.emplace_back("engine", true, false, engine, each([&t](int p) { t.Engine(p); }));
    w.rows.emplace_back("pixman", false, false, pixman, each([&t](int p) { t.Pixman(p); }));
    w.rows.emplace_back("sdl2", false, false, sdl, each([&t](int p) { t.Sdl(p); }));
    w.rows.emplace_back("memcpy", false, false, View{}, each([&t](int p) { t.Copy(p); }));
    // Only the pixman goal has a factor; the other two are shown without a goal.
    w.goals = {{"engine", "pixman", 3.0}, {"engine", "sdl2", 0.0}, {"engine", "memcpy", 0.0}};
    return w;
}

// Transfers of one plane, over and over.
Workload PlaneWorkload(Targets& t, int plane, const char* name, int64_t count) {
    Workload w;
    w.name = name;
    w.unit = "transfer";
    w.count = count;
    const View engine{t.engine_frame, 2}, pixman{t.pixman_bits, 2}, sdl{t.sdl_bits, 2};
    auto repeat = [plane](auto plane_fn) {
        return [plane, plane_fn](int64_t n) {
            for (int64_t i = 0; i < n; ++i) plane_fn(plane);
        };
    };
    w.rows.emplace_back("engine", true, false, engine, repeat([&t](int p) { t.Engine(p); }));
    // The peers depend on the plane's format; the first peer after the engine carries the goal
    // with a factor, and the rest are marked info.
    switch (t.planes.format[plane]) {
        case vfw::PIXEL_RGB565:
            w.rows.emplace_back("memcpy", false, false, View{}, repeat([&t](int p) { t.Copy(p); }));
            w.rows.emplace_back("pixman-src", false, true, pixman, repeat([&t](int p) { t.Pixman(p); }));
            w.rows.emplace_back("sdl2-copy", false, true, sdl, repeat([&t](int p) { t.Sdl(p); }));
            // A factor below 1 is met when the engine is at least 0.8 times as fast as memcpy of
            // the same bytes.
            w.goals = {{"engine", "memcpy", 0.8}, {"engine", "pixman-src", 0.0}, {"engine", "sdl2-copy", 0.0}};
            break;
        case vfw::PIXEL_ARGB1555:
            w.rows.emplace_back("sdl2-colorkey", false, false, sdl, repeat([&t](int p) { t.Sdl(p); }));
            w.rows.emplace_back("pixman-over", false, true, pixman, repeat([&t](int p) { t.Pixman(p); }));
            w.rows.emplace_back("memcpy", false, true, View{}, repeat([&t](int p) { t.Copy(p); }));
            w.goals = {{"engine", "sdl2-colorkey", 1.0}, {"engine", "pixman-over", 0.0}, {"engine", "memcpy", 0.0}};
            break;
        default:
            w.rows.emplace_back("pixman-over", false, false, pixman, repeat([&t](int p) { t.Pixman(p); }));
            w.rows.emplace_back("sdl2-blend", false, true, sdl, repeat([&t](int p) { t.Sdl(p); }));
            w.rows.emplace_back("memcpy", false, true, View{}, repeat([&t](int p) { t.Copy(p); }));
            w.goals = {{"engine", "pixman-over", 2.0}, {"engine", "sdl2-blend", 0.0}, {"engine", "memcpy", 0.0}};
            break;
    }
    return w;
}

// The capture composes the same six planes into a 32-bit frame; the pixman row composes into its
// a8r8g8b8 capture image.
Workload CaptureWorkload(Targets& t, int64_t frames) {
    Workload w;
    w.name = "capture";
    w.unit = "frame";
    w.count = frames;
    auto each = [](auto plane_fn) {
        return [plane_fn](int64_t n) {
            for (int64_t f = 0; f < n; ++f)
                for (int p = 0; p < kPlanes; ++p) plane_fn(p);
        };
    };
    w.rows.emplace_back("engine", true, false, View{t.engine_capture, 4}, each([&t](int p) { t.EngineCapture(p); }));
    w.rows.emplace_back("pixman", false, true, View{t.pixman_capture_bits, 4},
                        each([&t](int p) { t.PixmanCapture(p); }));
    w.goals = {{"engine", "pixman", 0.0}};
    return w;
}

// Times one run of n items in milliseconds; these rows carry no drawing state, so nothing is
// prepared first.
double TimeOnce(Row& r, int64_t n) {
    const auto t0 = std::chrono::steady_clock::now();
    r.run(n);
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// Zeroes the whole frame, kFramePixels times the pixel size; a view with null pixels is left
// alone.
void ClearView(const View& v) {
    if (v.pixels) std::memset(v.pixels, 0, static_cast<size_t>(kFramePixels * v.bytes_per_pixel));
}

void RunWorkload(Workload& w, int rounds) {
    // Check pass (untimed): every row composes one item onto a cleared destination, and its pixels
    // are compared with the engine row's.
    Row* primary = w.Find(w.PrimaryEngineRow());
    // The reference is copied out before the loop because the loop clears and reruns the primary
    // row as well, which checks it against its own first output.
    ClearView(primary->view);
    primary->run(1);
    const auto* first = static_cast<const uint8_t*>(primary->view.pixels);
    const std::vector<uint8_t> reference(first, first + kFramePixels * primary->view.bytes_per_pixel);
    for (auto& r : w.rows) {
        // Rows without a view, the memcpy rows, keep differs at -1.
        if (!r.view.pixels) continue;
        ClearView(r.view);
        // run(1) composes a single item, one frame of six planes or one plane transfer, onto the
        // cleared destination.
        r.run(1);
        r.differs = Differs(r.view, reference, primary->view.bytes_per_pixel);
    }
    // Warm-up: one full untimed run of every row.
    for (auto& r : w.rows) TimeOnce(r, w.count);
    // Timed rounds: the rows take turns, so slow drifts of the machine touch every row alike.
    for (int round = 0; round < rounds; ++round)
        for (auto& r : w.rows) r.ms.push_back(TimeOnce(r, w.count));
}

// Prints one workload's table; the engine x column is each row's median over the primary engine
// row's median.
void PrintWorkload(Workload& w) {
    const Row* primary = w.Find(w.PrimaryEngineRow());
    const double primary_ms = Median(primary->ms);
    std::printf("\n%s: %lld %ss x %zu rows, %zu rounds\n", w.name.c_str(), static_cast<long long>(w.count),
                w.unit.c_str(), w.rows.size(), w.rows.front().ms.size());
    std::printf("  %-16s %10s %10s %10s %9s %10s\n", "row", "median ms", "min ms", "ns/px", "differs", "engine x");
    // Pixels per run, a frame counting all six planes: 100 frames are 100 x 384000 x 6 = 230400000
    // pixels, so a 500 ms median shows as 2.170 ns/px.
    const double pixels = double(w.count) * double(kFramePixels) * (w.unit == "frame" ? kPlanes : 1);
    for (auto& r : w.rows) {
        const double med = Median(r.ms);
        // rounds is at least 1, so ms is never empty here.
        const double mn = *std::min_element(r.ms.begin(), r.ms.end());
        char vs[32] = "";
        if (&r != primary) std::snprintf(vs, sizeof vs, "%.2f", med / primary_ms);
        // Rows left unchecked print - in the differs column.
        char diff[32] = "-";
        if (r.differs >= 0) std::snprintf(diff, sizeof diff, "%.2f%%", 100.0 * r.differs);
        std::printf("  %-16s %10.3f %10.3f %10.3f %9s %10s%s\n", r.name.c_str(), med, mn, med * 1e6 / pixels, diff, vs,
                    r.info ? "  (info)" : "");
    }
}

struct GoalLine {
    std::string text;
    bool pass;
    bool has_goal;
};

// One summary line per goal; the ratio is peer median over engine median, so 3.00 means the engine
// took a third of the peer's time.
std::vector<GoalLine> GoalLines(Workload& w) {
    std::vector<GoalLine> out;
    for (auto& g : w.goals) {
        const Row* e = w.Find(g.engine_row);
        const Row* p = w.Find(g.peer_row);
        const double ratio = Median(p->ms) / Median(e->ms);  // engine speed / peer speed
        char buf[200];
        if (g.factor > 0)
            std::snprintf(buf, sizeof buf, "%-12s %-8s vs %-16s %7.2fx   goal >= %4.1fx   %s", w.name.c_str(),
                          g.engine_row.c_str(), g.peer_row.c_str(), ratio, g.factor,
                          ratio >= g.factor ? "PASS" : "below");
        else
            std::snprintf(buf, sizeof buf, "%-12s %-8s vs %-16s %7.2fx   (no goal)", w.name.c_str(),
                          g.engine_row.c_str(), g.peer_row.c_str(), ratio);
        // A factor of 0 makes pass true for any ratio, but has_goal is false and main does not
        // count it.
        out.push_back({buf, ratio >= g.factor, g.factor > 0});
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    int32_t rounds = 11;
    // --count sets frames and plane transfers alike; its minimum is 1.
    int64_t count = 100;
    std::string only, filter;
    bool list = false;
    Options("vfw_bench_compose")
        .Int("--rounds", &rounds, 1, "timed rounds per workload (default 11); medians are reported")
        .Int64("--count", &count, 1, "frames (frame, capture) or plane transfers (plane.*) per run (default 100)")
        .Text("--workload", &filter, "TEXT", "only the workloads whose name contains TEXT")
        .Text("--only", &only, "WORKLOAD:ROW", "run that single row once, untimed table (for callgrind)")
        .Flag("--list", &list, "print WORKLOAD:ROW, kind, unit, units per item, callgrind count, compared row")
        .Parse(argc, argv);

    // Planes is declared before Targets, so it is destroyed after the objects built on its memory.
    const Planes planes;
    Targets targets(planes);
    std::vector<Workload> workloads;
    workloads.push_back(FrameWorkload(targets, count));
    workloads.push_back(PlaneWorkload(targets, 0, "plane.565", count));
    workloads.push_back(PlaneWorkload(targets, 1, "plane.1555", count));
    workloads.push_back(PlaneWorkload(targets, 2, "plane.8888", count));
    workloads.push_back(CaptureWorkload(targets, count));

    // Units per item are pixels: 2304000 for a frame or capture item (six planes), 384000 for a
    // plane transfer.
    if (list) {
        // The same columns as vfw_bench_raster --list, so that bench/callgrind.sh reads both: the
        // unit counted is the pixel (a frame is six planes of 800x480).
        for (auto& w : workloads)
            for (auto& r : w.rows)
                std::printf("%s:%s\t%s\tpx\t%lld\t%lld\t%s\n", w.name.c_str(), r.name.c_str(),
                            r.engine ? "engine" : "peer",
                            static_cast<long long>(kFramePixels * (w.unit == "frame" ? kPlanes : 1)),
                            static_cast<long long>(w.callgrind_count), r.engine ? "-" : w.PrimaryEngineRow().c_str());
        return 0;
    }

    if (!only.empty()) {
        // The name splits at the first colon; without a colon no workload matches and the program
        // ends with status 2.
        const size_t colon = only.find(':');
        for (auto& w : workloads) {
            if (colon == std::string::npos || w.name != only.substr(0, colon)) continue;
            if (Row* r = w.Find(only.substr(colon + 1))) {
                const auto t0 = std::chrono::steady_clock::now();
                // The row runs its full count once, with no check pass or warm-up; the time
                // printed is steady_clock around that one call.
                vfw_bench_measured(&r->run, w.count);
                const auto t1 = std::chrono::steady_clock::now();
                std::printf("%s: %lld %ss in %.3f ms (one untimed-table run)\n", only.c_str(),
                            static_cast<long long>(w.count), w.unit.c_str(),
                            std::chrono::duration<double, std::milli>(t1 - t0).count());
                return 0;
            }
        }
        std::fprintf(stderr, "vfw_bench_compose: no row %s (see --list)\n", only.c_str());
        return 2;
    }

    std::printf("vfw_bench_compose: %d planes of %dx%d (RGB565, ARGB1555, ARGB8888, ARGB1555, ARGB8888, ARGB1555)\n"
                "  into an RGB565 frame, %d timed rounds per workload, medians.\n"
                "  ns/px:    per source pixel transferred (a frame is %d planes)\n"
                "  differs:  pixels unlike the engine row's by more than one 5-bit step in some channel, after\n"
                "            one item onto a cleared destination (check pass, untimed)\n"
                "  engine x: row median / engine median (how many times faster the engine is than that row)\n",
                kPlanes, kWidth, kHeight, rounds, kPlanes);
    std::vector<GoalLine> summary;
    // The total time covers the check passes, warm-ups and timed rounds of the workloads the
    // filter keeps.
    const auto start = std::chrono::steady_clock::now();
    for (auto& w : workloads) {
        // The filter is a substring test, so --workload plane selects all three plane workloads.
        if (!filter.empty() && w.name.find(filter) == std::string::npos) continue;
        RunWorkload(w, rounds);
        PrintWorkload(w);
        std::fflush(stdout);
        for (auto& g : GoalLines(w)) summary.push_back(g);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int pass = 0, below = 0;
    std::printf("\ngoals (engine speed / peer speed, from the medians):\n");
    for (auto& g : summary) {
        std::printf("  %s\n", g.text.c_str());
        // Only goals with a factor are counted as met or below.
        if (g.has_goal) (g.pass ? pass : below) += 1;
    }
    // The status is 0 whether or not the goals are met.
    std::printf("\n%d goals met, %d below; %.1f s\n", pass, below, seconds);
    return 0;
}
