// vfw_bench_images_xform: transformed images and buffer copies. Bilinear transformed 32-bit images
// (a 100x100 source turned by 30 degrees and scaled by 1.5) against pixman with
// PIXMAN_FILTER_BILINEAR and the same transform, and CopyFromBuffer of 100x100 rectangles against
// memcpy of the same rows, on 800x480 frames in RGB565 and ARGB8888, all in one run and on the same
// fixed-seed positions. See bench/README.md for the rows, the goals and the options.
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "Geometry.h"
#include "Harness.h"
#include "platform/Memory.h"
#include "render/Painter.h"
#include "render/PixelFormat.h"
#include "render/Surface.h"

using namespace bench;

// The measured call. Out of line and with C linkage so that callgrind can collect inside it only
// (--toggle-collect=vfw_bench_measured): set-up and positions are left out of the counts.
extern "C" __attribute__((noinline)) void vfw_bench_measured(const std::function<void(int64_t)>* run, int64_t n) {
    (*run)(n);
}

namespace {

// Pixels in one frame; the check pass reads this many values per row.
constexpr int64_t kFramePixels = int64_t{kWidth} * kHeight;
constexpr int32_t kImage = 100;  // source side of the transformed images
constexpr int32_t kRect = 100;   // side of the copied rectangles
// 30 degrees, in radians.
constexpr double kAngle = std::numbers::pi / 6;
constexpr double kScale = 1.5;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "vfw_bench_images_xform: %s\n", what);
    std::exit(1);
}

// aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded up to 64
// (100 bytes would become 128); only the requested bytes are zeroed, and std::free releases the
// block.
uint8_t* AllocFrame(int64_t bytes) {
    void* p = std::aligned_alloc(64, (static_cast<size_t>(bytes) + 63) / 64 * 64);
    if (!p) Fail("out of memory");
    std::memset(p, 0, static_cast<size_t>(bytes));
    return static_cast<uint8_t*>(p);
}

enum class Fmt { k565, k8888 };
// The workload name suffix, as in "xform.565".
const char* FmtName(Fmt f) { return f == Fmt::k565 ? "565" : "8888"; }
int32_t Bpp(Fmt f) { return f == Fmt::k565 ? 2 : 4; }

// Where a row's pixels end up (for the check pass): frame memory with its stride.
struct View {
    uint8_t* pixels = nullptr;
    int32_t stride = 0;
    int32_t bpp = 0;
};

// Clears only kWidth * bpp bytes of each row, so any padding beyond that in a row is left as it
// is.
void ClearView(const View& v) {
    for (int32_t y = 0; y < kHeight; ++y) std::memset(v.pixels + int64_t{y} * v.stride, 0, size_t(kWidth) * v.bpp);
}

// Copies bpp bytes of each pixel into a zeroed word, so pictures compare by the stored bytes,
// whatever the format.
std::vector<uint32_t> Pixels(const View& v) {
    std::vector<uint32_t> out(static_cast<size_t>(kFramePixels));
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            uint32_t d = 0;
            std::memcpy(&d, v.pixels + int64_t{y} * v.stride + int64_t{x} * v.bpp, size_t(v.bpp));
            out[size_t(y) * kWidth + x] = d;
        }
    return out;
}

// An engine surface of the format with its painter.
struct EngineTarget {
    vfw::Surface* surface = nullptr;
    vfw::IPainter* painter = nullptr;

    // Checks every buffer for the expected size and bytes per pixel, so ViewOf can build views
    // without further checks.
    EngineTarget(Fmt f, int32_t buffers) {
        const int32_t desc[vfw::kSurfaceDescriptionSize] = {
            kWidth, kHeight, f == Fmt::k565 ? vfw::PIXEL_RGB565 : vfw::PIXEL_ARGB8888, buffers, 0, 0, 0};
        void* out = nullptr;
        if (vfw::CreateSurface(0, desc, nullptr, 4, vfw::IID_SURFACE, &out) != vfw::MCOM_OK || !out)
            Fail("CreateSurface failed");
        surface = static_cast<vfw::Surface*>(static_cast<vfw::ISurface*>(out));
        vfw::IComponent* p = nullptr;
        if (surface->CreatePainter(1, &p) != vfw::MCOM_OK || !p) Fail("CreatePainter failed");
        painter = static_cast<vfw::IPainter*>(p);
        for (int32_t i = 0; i < buffers; ++i) {
            const vfw::SurfaceBuffer* b = surface->Buffer(i);
            if (!b || !b->pixels || b->bytes_per_pixel != Bpp(f) || b->width != kWidth || b->height != kHeight)
                Fail("the engine surface has no usable pixels");
        }
    }
    ~EngineTarget() {
        painter->Release();
        surface->Release();
    }
    EngineTarget(const EngineTarget&) = delete;
    EngineTarget& operator=(const EngineTarget&) = delete;

    // No range check: buffer must be below the count given to the constructor.
    View ViewOf(int32_t buffer) const {
        const vfw::SurfaceBuffer* b = surface->Buffer(buffer);
        return {b->pixels, b->stride, b->bytes_per_pixel};
    }
};

struct Row {
    Row(std::string n, bool is_engine, bool is_info, View v, std::function<void(int64_t)> body)
        : name(std::move(n)), engine(is_engine), info(is_info), view(v), run(std::move(body)) {}
    std::string name;
    bool engine;
    bool info;  // shown for information; no goal
    View view;
    std::function<void(int64_t)> run;  // the first n items of the workload
    std::vector<double> ms;
    // Filled by the check pass: pixels that are nonzero, and pixels that differ from the primary
    // row's picture.
    int64_t painted = 0, differs = 0;  // check pass
};

struct Goal {
    std::string engine_row, peer_row;
    double factor;
};

struct Workload {
    std::string name, unit;
    const char* per = "item";
    int64_t count = 0;
    int64_t units_per_item = 1;
    int64_t callgrind_count = 0;
    // Items drawn in the untimed check pass, capped by count.
    int64_t check_count = 0;
    std::function<void()> before_check;  // restores what the rows read (the copy sources)
    std::vector<Row> rows;
    std::vector<Goal> goals;

    Row* Find(const std::string& n) {
        for (auto& r : rows)
            if (r.name == n) return &r;
        return nullptr;
    }
    // The first goal's engine row is the reference for ratios and differences, so every workload
    // needs at least one goal.
    const std::string& Primary() const { return goals.front().engine_row; }
};

// ---- transformed images

// The source: 100x100 opaque ARGB words, a smooth pattern with some detail.
std::vector<uint32_t> MakeSource() {
    std::vector<uint32_t> s(size_t(kImage) * kImage);
    for (int32_t y = 0; y < kImage; ++y)
        for (int32_t x = 0; x < kImage; ++x) {
            // Red ramps along x and green along y, from 0 to 255: x = 50 gives 50 * 255 / 99 =
            // 128.
            const uint32_t r = uint32_t(x * 255 / (kImage - 1)), g = uint32_t(y * 255 / (kImage - 1));
            // Blue alternates between 220 and 40 in 10-pixel checks, the detail that bilinear
            // sampling has to blend.
            const uint32_t b = uint32_t(((x / 10 + y / 10) & 1) ? 220 : 40);
            s[size_t(y) * kImage + x] = 0xff000000u | (r << 16) | (g << 8) | b;
        }
    return s;
}

struct Xform {
    float matrix[4], inverse[4];
    // The mapped image's pixel box relative to the raster position; width is right - left + 1.
    int32_t left, top, right, bottom;  // box offsets from the raster position, inclusive
    pixman_transform_t pixman;
};

Xform MakeXform() {
    Xform t{};
    const double c = std::cos(kAngle), s = std::sin(kAngle);
    // (m0, m1, m2, m3) maps (u, v) to (m0 u + m2 v, m1 u + m3 v).
    const double m[4] = {kScale * c, kScale * s, -kScale * s, kScale * c};
    // The inverse of m: a rotation by the opposite angle scaled by 1 / kScale, which maps
    // destination offsets back into the source.
    const double n[4] = {c / kScale, -s / kScale, s / kScale, c / kScale};
    for (int i = 0; i < 4; ++i) {
        t.matrix[i] = float(m[i]);
        t.inverse[i] = float(n[i]);
    }
    // The four corners of the source square, (0,0), (100,0), (0,100) and (100,100), mapped by m.
    const double xs[4] = {0, m[0] * kImage, m[2] * kImage, (m[0] + m[2]) * kImage};
    const double ys[4] = {0, m[1] * kImage, m[3] * kImage, (m[1] + m[3]) * kImage};
    // With a 30-degree turn at scale 1.5: left is the ceiling of about -75, right is floor(129.9)
    // = 129, top is 0 and bottom is floor(204.9) = 204, about 205 pixels each way.
    t.left = int32_t(std::ceil(*std::min_element(xs, xs + 4)));
    t.right = int32_t(std::floor(*std::max_element(xs, xs + 4)));
    t.top = int32_t(std::ceil(*std::min_element(ys, ys + 4)));
    t.bottom = int32_t(std::floor(*std::max_element(ys, ys + 4)));
    // pixman maps a destination pixel's centre p to a source point q and samples around q - 1/2;
    // the engine maps the pixel's corner i to n i and samples there. The same points need
    // q = n (p - 1/2) + 1/2, a translation of 1/2 - n (1/2, 1/2).
    auto fixed = [](double v) { return pixman_double_to_fixed(v); };
    // The pixman transform maps destination to source, so it is filled from the inverse n; the
    // third row stays the identity's (0, 0, 1).
    pixman_transform_init_identity(&t.pixman);
    t.pixman.matrix[0][0] = fixed(n[0]);
    t.pixman.matrix[0][1] = fixed(n[2]);
    // The x translation is 0.5 - 0.5 * (0.577 + 0.333), about 0.045, from the derivation above.
    t.pixman.matrix[0][2] = fixed(0.5 - 0.5 * (n[0] + n[2]));
    t.pixman.matrix[1][0] = fixed(n[1]);
    t.pixman.matrix[1][1] = fixed(n[3]);
    t.pixman.matrix[1][2] = fixed(0.5 - 0.5 * (n[1] + n[3]));
    return t;
}

// Raster positions that keep every box inside the frame.
std::vector<int32_t> MakePositions(uint64_t seed, int64_t count, int32_t left, int32_t top, int32_t right,
                                   int32_t bottom) {
    // x lies in -left..kWidth - 1 - right, so x + left >= 0 and x + right <= kWidth - 1; the same
    // holds for y. Two ints per image, x then y.
    Random rng(seed);
    std::vector<int32_t> v;
    for (int64_t i = 0; i < count; ++i) {
        v.push_back(rng.Range(-left, kWidth - 1 - right));
        v.push_back(rng.Range(-top, kHeight - 1 - bottom));
    }
    return v;
}

struct XformTargets {
    Fmt fmt;
    EngineTarget engine;
    uint8_t* pixman_bits;
    pixman_image_t* pixman_dst;
    pixman_image_t* pixman_src;
    View pixman_view;

    // source is taken as non-const because pixman wraps it in place, without a copy; it must
    // outlive the targets.
    XformTargets(Fmt f, std::vector<uint32_t>& source, const Xform& t) : fmt(f), engine(f, 1) {
        pixman_bits = AllocFrame(kFramePixels * Bpp(f));
        pixman_dst = pixman_image_create_bits(f == Fmt::k565 ? PIXMAN_r5g6b5 : PIXMAN_a8r8g8b8, kWidth, kHeight,
                                              reinterpret_cast<uint32_t*>(pixman_bits), kWidth * Bpp(f));
        pixman_src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kImage, kImage, source.data(), kImage * 4);
        if (!pixman_dst || !pixman_src) Fail("pixman image creation failed");
        // Bilinear sampling through the transform is set on the source image once, and holds for
        // every composite.
        if (!pixman_image_set_transform(pixman_src, &t.pixman)) Fail("pixman_image_set_transform failed");
        if (!pixman_image_set_filter(pixman_src, PIXMAN_FILTER_BILINEAR, nullptr, 0)) Fail("pixman filter failed");
        // A packed view of the pixman frame, for the check pass.
        pixman_view = {pixman_bits, kWidth * Bpp(f), Bpp(f)};
    }
    ~XformTargets() {
        pixman_image_unref(pixman_src);
        pixman_image_unref(pixman_dst);
        std::free(pixman_bits);
    }
    XformTargets(const XformTargets&) = delete;
    XformTargets& operator=(const XformTargets&) = delete;
};

// The rows capture pointers into source, t and pos, and a reference to c; all of them must outlive
// the workload.
Workload XformWorkload(XformTargets& c, const std::vector<uint32_t>& source, const Xform& t,
                       const std::vector<int32_t>& pos, int64_t n) {
    Workload w;
    w.name = std::string("xform.") + FmtName(c.fmt);
    w.unit = "image";
    w.per = "img";
    w.count = n;
    w.callgrind_count = 20;
    w.check_count = 6;
    const uint32_t* src = source.data();
    const Xform* x = &t;
    const int32_t* p = pos.data();
    // Every row's destination box is the transformed square's integer box.
    const int32_t box_w = t.right - t.left + 1, box_h = t.bottom - t.top + 1;
    w.rows.emplace_back("engine", true, false, c.engine.ViewOf(0), [&c, src, x, p](int64_t n) {
        for (int64_t i = 0; i < n; ++i) {
            c.engine.painter->SetRasterPos(p[2 * i], p[2 * i + 1]);
            // The engine maps source to destination with matrix, and back with inverse, from the
            // raster position.
            c.engine.painter->DrawBitmapTransformed(kImage, kImage, 0, 0, 5, src, x->matrix, x->inverse);
        }
    });
    // Two pixman rows that differ only in the operator; the source is opaque.
    for (auto [name, op] : {std::pair{"pixman-src", PIXMAN_OP_SRC}, std::pair{"pixman-over", PIXMAN_OP_OVER}}) {
        w.rows.emplace_back(name, false, false, c.pixman_view, [&c, x, p, box_w, box_h, op](int64_t n) {
            for (int64_t i = 0; i < n; ++i)
                pixman_image_composite32(op, c.pixman_src, nullptr, c.pixman_dst, x->left, x->top, 0, 0,
                                         p[2 * i] + x->left, p[2 * i + 1] + x->top, box_w, box_h);
        });
    }
    // The engine must be 1.5 times as fast as both pixman rows.
    w.goals = {{"engine", "pixman-src", 1.5}, {"engine", "pixman-over", 1.5}};
    return w;
}

// ---- buffer copies

// Rectangle corners: destination (x, y) and source (sx, sy), 4 int32 per copy, all inside the frame.
std::vector<int32_t> MakeCopies(uint64_t seed, int64_t count) {
    Random rng(seed);
    std::vector<int32_t> v;
    for (int64_t i = 0; i < count; ++i) {
        v.push_back(rng.Range(0, kWidth - kRect));
        v.push_back(rng.Range(0, kHeight - kRect));
        v.push_back(rng.Range(0, kWidth - kRect));
        v.push_back(rng.Range(0, kHeight - kRect));
    }
    return v;
}

// Buffer 1 of the engine surface and the plain source frame hold the same pixels.
void FillSource(const View& v) {
    // A fixed seed, so the engine's buffer 1 and the plain source get identical pixels.
    Random rng(0x50c);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            // Only bpp of the word's bytes are stored; with every byte nonzero, each copied pixel
            // counts as painted.
            const uint32_t d = uint32_t(rng.Next()) | 0x01010101u;  // never 0: painted in the check pass
            std::memcpy(v.pixels + int64_t{y} * v.stride + int64_t{x} * v.bpp, &d, size_t(v.bpp));
        }
}

struct CopyTargets {
    Fmt fmt;
    EngineTarget engine;  // buffer 0 is drawn into, buffer 1 is the source
    uint8_t* plain_src;
    uint8_t* plain_dst;
    View src_view, dst_view;

    // Two buffers: one is drawn into and one is copied from.
    explicit CopyTargets(Fmt f) : fmt(f), engine(f, 2) {
        plain_src = AllocFrame(kFramePixels * Bpp(f));
        plain_dst = AllocFrame(kFramePixels * Bpp(f));
        src_view = {plain_src, kWidth * Bpp(f), Bpp(f)};
        dst_view = {plain_dst, kWidth * Bpp(f), Bpp(f)};
        // Requires the engine's buffer 0 to be packed like the plain frames, so both kinds of row
        // walk rows of the same length.
        if (engine.ViewOf(0).stride != src_view.stride) Fail("engine rows are not packed like the plain frames");
    }
    ~CopyTargets() {
        std::free(plain_src);
        std::free(plain_dst);
    }
    CopyTargets(const CopyTargets&) = delete;
    CopyTargets& operator=(const CopyTargets&) = delete;
};

Workload CopyWorkload(CopyTargets& c, const std::vector<int32_t>& rects, int64_t n) {
    Workload w;
    w.name = std::string("copy.") + FmtName(c.fmt);
    w.unit = "rectangle";
    w.per = "px";
    w.count = n;
    w.units_per_item = int64_t{kRect} * kRect;
    w.callgrind_count = 100;
    w.check_count = 20;
    // Refills both sources before the check pass, in the same pixels, so the pictures of the copy
    // rows can be compared.
    w.before_check = [&c] {
        FillSource(c.engine.ViewOf(1));
        FillSource(c.src_view);
    };
    const int32_t* r = rects.data();
    const int32_t bpp = Bpp(c.fmt);
    w.rows.emplace_back("engine", true, false, c.engine.ViewOf(0), [&c, r](int64_t n) {
        for (int64_t i = 0; i < n; ++i) {
            const int32_t* q = r + 4 * i;
            // One rectangle per item: destination corner (q[0], q[1]) and source corner (q[2],
            // q[3]), read from the other buffer of the same surface.
            c.engine.painter->CopyFromBuffer(q[0], q[1], kRect, kRect, nullptr, 1, q[2], q[3]);
        }
    });
    w.rows.emplace_back("memcpy", false, false, c.dst_view, [&c, r, bpp](int64_t n) {
        const int64_t stride = c.dst_view.stride;
        for (int64_t i = 0; i < n; ++i) {
            const int32_t* q = r + 4 * i;
            // Byte addresses from the packed stride; every row of the rectangle is copied with a
            // single memcpy.
            uint8_t* d = c.plain_dst + q[1] * stride + q[0] * bpp;
            const uint8_t* s = c.plain_src + q[3] * stride + q[2] * bpp;
            for (int32_t row = 0; row < kRect; ++row, d += stride, s += stride) std::memcpy(d, s, size_t(kRect) * bpp);
        }
    });
    w.rows.emplace_back("pixman_blt", false, true, c.dst_view, [&c, r, bpp](int64_t n) {
        // pixman_blt takes strides in 32-bit words and depths in bits.
        const int stride_words = c.dst_view.stride / 4;
        for (int64_t i = 0; i < n; ++i) {
            const int32_t* q = r + 4 * i;
            pixman_blt(reinterpret_cast<uint32_t*>(c.plain_src), reinterpret_cast<uint32_t*>(c.plain_dst), stride_words,
                       stride_words, bpp * 8, bpp * 8, q[2], q[3], q[0], q[1], kRect, kRect);
        }
    });
    // memcpy median / engine median must reach 0.9, so the engine may be up to about 10% slower
    // than memcpy.
    w.goals = {{"engine", "memcpy", 0.9}};
    return w;
}

// ---- running

double TimeOnce(Row& r, int64_t n) {
    // Plain wall time around one run; this file has no prepare step and no inner timing.
    const auto t0 = std::chrono::steady_clock::now();
    r.run(n);
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

void RunWorkload(Workload& w, int rounds) {
    // Check pass (untimed): each row draws the first items onto a cleared frame; `painted` is the
    // share of the frame it changed, `differs` the pixels whose value differs from the primary engine
    // row's (as stored: 0 where a row did not paint), relative to the engine's painted pixels.
    if (w.before_check) w.before_check();
    // The number of items drawn in the check pass.
    const int64_t check = std::min(w.check_count, w.count);
    std::vector<std::vector<uint32_t>> pictures;
    for (auto& r : w.rows) {
        // Rows that share a view clear it again before drawing, so each picture holds that row's
        // output only.
        ClearView(r.view);
        r.run(check);
        pictures.push_back(Pixels(r.view));
    }
    // The primary row's index, from its address within the rows vector.
    const size_t primary = size_t(w.Find(w.Primary()) - w.rows.data());
    for (size_t k = 0; k < w.rows.size(); ++k) {
        Row& r = w.rows[k];
        r.painted = r.differs = 0;
        for (size_t i = 0; i < pictures[k].size(); ++i) {
            r.painted += pictures[k][i] != 0;
            r.differs += pictures[k][i] != pictures[primary][i];
        }
    }
    // One untimed run per row, whose times are dropped.
    for (auto& r : w.rows) TimeOnce(r, w.count);  // warm-up
    // Rows take turns within each round, so changes in the machine's speed hit them alike.
    for (int round = 0; round < rounds; ++round)
        for (auto& r : w.rows) r.ms.push_back(TimeOnce(r, w.count));
}

// The round count printed is the size of the first row's time list.
void PrintWorkload(Workload& w) {
    const double units = double(w.count) * double(w.units_per_item);
    const Row* primary = w.Find(w.Primary());
    const double primary_ms = Median(primary->ms);
    std::printf("\n%s: %lld %ss x %zu rows, %zu rounds\n", w.name.c_str(), static_cast<long long>(w.count),
                w.unit.c_str(), w.rows.size(), w.rows.front().ms.size());
    std::printf("  %-16s %10s %10s %12s %9s %9s %10s\n", "row", "median ms", "min ms", (std::string("ns/") + w.per).c_str(),
                "painted", "differs", "engine x");
    for (auto& r : w.rows) {
        const double med = Median(r.ms);
        char vs[32] = "";
        // The primary row gets no ratio; every other row gets its median over the primary's.
        if (&r != primary) std::snprintf(vs, sizeof vs, "%.2f", med / primary_ms);
        // differs is relative to the primary's painted pixels, with a minimum of 1 so that an
        // empty primary picture does not divide by zero.
        std::printf("  %-16s %10.3f %10.3f %12.3f %8.1f%% %8.2f%% %10s%s\n", r.name.c_str(), med, Min(r.ms),
                    med * 1e6 / units, 100.0 * double(r.painted) / double(kFramePixels),
                    100.0 * double(r.differs) / double(std::max<int64_t>(1, primary->painted)), vs,
                    r.info ? "  (info)" : "");
    }
}

}  // namespace

int main(int argc, char** argv) {
    int32_t rounds = 15;
    int64_t count = 0;
    std::string only, filter;
    bool list = false;
    Options("vfw_bench_images_xform")
        .Int("--rounds", &rounds, 1, "timed rounds per workload (default 15); medians are reported")
        .Int64("--count", &count, 1, "items per run for every workload (images or rectangles)")
        .Text("--workload", &filter, "TEXT", "only the workloads whose name contains TEXT")
        .Text("--only", &only, "WORKLOAD:ROW", "run that single row once, untimed table (for callgrind)")
        .Flag("--list", &list, "print WORKLOAD:ROW, kind, unit, units per item, callgrind count, compared row")
        .Parse(argc, argv);

    // Created before any surface, because EngineTarget's CreateSurface needs it.
    if (!vfw::VfwCreateAllocator()) Fail("VfwCreateAllocator failed");
    // Defaults: 2000 images and 20000 rectangles; --count replaces both.
    const int64_t images = count > 0 ? count : 2000;
    const int64_t copies = count > 0 ? count : 20000;
    std::vector<uint32_t> source = MakeSource();
    const Xform t = MakeXform();
    // Both formats use the same positions, so the 565 and 8888 rows draw the same boxes.
    const std::vector<int32_t> positions = MakePositions(0x7f0a11, images, t.left, t.top, t.right, t.bottom);
    const std::vector<int32_t> rects = MakeCopies(0xc0b1, copies);

    XformTargets x565(Fmt::k565, source, t), x8888(Fmt::k8888, source, t);
    CopyTargets c565(Fmt::k565), c8888(Fmt::k8888);
    std::vector<Workload> workloads;
    // Workloads keep references to these targets and to source, t, positions and rects, so all of
    // them live until main returns.
    for (XformTargets* c : {&x565, &x8888}) workloads.push_back(XformWorkload(*c, source, t, positions, images));
    for (CopyTargets* c : {&c565, &c8888}) workloads.push_back(CopyWorkload(*c, rects, copies));

    if (list) {
        for (auto& w : workloads)
            for (auto& r : w.rows)
                std::printf("%s:%s\t%s\t%s\t%lld\t%lld\t%s\n", w.name.c_str(), r.name.c_str(), r.engine ? "engine" : "peer",
                            w.per, static_cast<long long>(w.units_per_item), static_cast<long long>(w.callgrind_count),
                            r.engine ? "-" : w.Primary().c_str());
        return 0;
    }

    // Runs one row once over its full count, with no check pass, and prints that single time.
    if (!only.empty()) {
        const size_t colon = only.find(':');
        for (auto& w : workloads) {
            if (colon == std::string::npos || w.name != only.substr(0, colon)) continue;
            if (Row* r = w.Find(only.substr(colon + 1))) {
                const auto t0 = std::chrono::steady_clock::now();
                vfw_bench_measured(&r->run, w.count);
                const auto t1 = std::chrono::steady_clock::now();
                std::printf("%s: %lld %ss in %.3f ms (one untimed-table run)\n", only.c_str(),
                            static_cast<long long>(w.count), w.unit.c_str(),
                            std::chrono::duration<double, std::milli>(t1 - t0).count());
                return 0;
            }
        }
        std::fprintf(stderr, "vfw_bench_images_xform: no row %s (see --list)\n", only.c_str());
        return 2;
    }

    std::printf("vfw_bench_images_xform: %dx%d frames, %d timed rounds per workload, medians.\n"
                "  xform: %dx%d ARGB8888 source, %.0f degrees, scale %.1f, bilinear; copy: %dx%d rectangles\n"
                "  engine x: row median / median of the engine row (above 1: the engine is faster)\n",
                kWidth, kHeight, rounds, kImage, kImage, kAngle * 180 / std::numbers::pi, kScale, kRect, kRect);
    std::vector<std::pair<std::string, bool>> summary;
    // Starts the clock for the total time printed after the goals.
    const auto start = std::chrono::steady_clock::now();
    for (auto& w : workloads) {
        if (!filter.empty() && w.name.find(filter) == std::string::npos) continue;
        RunWorkload(w, rounds);
        PrintWorkload(w);
        std::fflush(stdout);
        for (auto& g : w.goals) {
            // The peer median over the engine median; 1.00x means equal speed.
            const double ratio = Median(w.Find(g.peer_row)->ms) / Median(w.Find(g.engine_row)->ms);
            char buf[200];
            std::snprintf(buf, sizeof buf, "%-10s %-8s vs %-12s %7.2fx   goal >= %4.1fx   %s", w.name.c_str(),
                          g.engine_row.c_str(), g.peer_row.c_str(), ratio, g.factor, ratio >= g.factor ? "PASS" : "below");
            summary.push_back({buf, ratio >= g.factor});
        }
    }
    // Tallied as the summary is printed; the exit status stays 0 either way.
    int pass = 0, below = 0;
    std::printf("\ngoals (engine speed / peer speed, from the medians):\n");
    for (auto& [text, ok] : summary) {
        std::printf("  %s\n", text.c_str());
        (ok ? pass : below) += 1;
    }
    std::printf("\n%d goals met, %d below; %.1f s\n", pass, below,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}
