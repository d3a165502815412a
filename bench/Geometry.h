// Fixed-seed geometry shared by every row of a workload. Each workload draws from its own generator,
// and a primitive consumes its random numbers in a fixed order, so the first N primitives of a run
// with --count 2N are the same as those of a run with --count N (bench/callgrind.sh relies on that).
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace bench {

inline constexpr int32_t kWidth = 800;
inline constexpr int32_t kHeight = 480;

// splitmix64: tiny, portable and the same on every compiler (unlike the std distributions).
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi] (both inclusive); the modulo bias is far below anything measurable here.
    int32_t Range(int32_t lo, int32_t hi) {
        return lo + static_cast<int32_t>(Next() % static_cast<uint64_t>(hi - lo + 1));
    }
    double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }

private:
    uint64_t state_;
};

// Separate segments: 4 int16 per segment (x0, y0, x1, y1), end points inside
// [margin, kWidth - 1 - margin] x [margin, kHeight - 1 - margin].
inline std::vector<int16_t> MakeSegments(uint64_t seed, int64_t count, int32_t margin) {
    Random rng(seed);
    std::vector<int16_t> v;
    v.reserve(static_cast<size_t>(count) * 4);
    for (int64_t i = 0; i < count; ++i) {
        v.push_back(static_cast<int16_t>(rng.Range(margin, kWidth - 1 - margin)));
        v.push_back(static_cast<int16_t>(rng.Range(margin, kHeight - 1 - margin)));
        v.push_back(static_cast<int16_t>(rng.Range(margin, kWidth - 1 - margin)));
        v.push_back(static_cast<int16_t>(rng.Range(margin, kHeight - 1 - margin)));
    }
    return v;
}

// Self-intersecting stars. Star i has n = 5..40 vertices on a circle of radius 10..150 around a
// centre anywhere in the frame (so some stars are clipped by the frame edges). Vertex k lies at
// angle phase + k * pi * (n - 1) / n: every edge spans almost half the circle. For odd n this is the
// regular star polygon {n / ((n - 1) / 2)} (n = 5: the pentagram); for even n the n vertices are
// distinct points of a regular 2n-gon and the polygon closes through its last edge. Either way the
// edges cross many times and the even-odd rule leaves concentric rings of filled and empty cells.
struct Stars {
    std::vector<int16_t> xy;        // all vertices, 2 int16 each
    std::vector<int16_t> xs, ys;    // the same vertices as separate coordinate arrays
    std::vector<int32_t> first;     // index of the star's first vertex in xy (in vertices)
    std::vector<int32_t> count;     // vertices of the star
    int64_t total_vertices = 0;
};

inline Stars MakeStars(uint64_t seed, int64_t stars) {
    Random rng(seed);
    Stars s;
    for (int64_t i = 0; i < stars; ++i) {
        const int32_t n = rng.Range(5, 40);
        const int32_t radius = rng.Range(10, 150);
        const int32_t cx = rng.Range(0, kWidth - 1);
        const int32_t cy = rng.Range(0, kHeight - 1);
        const double phase = rng.Unit() * 2.0 * std::numbers::pi;
        s.first.push_back(static_cast<int32_t>(s.xy.size() / 2));
        s.count.push_back(n);
        for (int32_t k = 0; k < n; ++k) {
            const double a = phase + k * std::numbers::pi * (n - 1) / n;
            const auto x = static_cast<int16_t>(std::lround(cx + radius * std::cos(a)));
            const auto y = static_cast<int16_t>(std::lround(cy + radius * std::sin(a)));
            s.xy.push_back(x);
            s.xy.push_back(y);
            s.xs.push_back(x);
            s.ys.push_back(y);
        }
        s.total_vertices += n;
    }
    return s;
}

// Triangles: 6 int16 each. A box of 8..128 x 8..128 pixels is placed at random inside the frame and
// the three vertices are drawn uniformly from the box (corners included).
inline std::vector<int16_t> MakeTriangles(uint64_t seed, int64_t count) {
    Random rng(seed);
    std::vector<int16_t> v;
    v.reserve(static_cast<size_t>(count) * 6);
    for (int64_t i = 0; i < count; ++i) {
        const int32_t w = rng.Range(8, 128);
        const int32_t h = rng.Range(8, 128);
        const int32_t bx = rng.Range(0, kWidth - w);
        const int32_t by = rng.Range(0, kHeight - h);
        for (int k = 0; k < 3; ++k) {
            v.push_back(static_cast<int16_t>(bx + rng.Range(0, w)));
            v.push_back(static_cast<int16_t>(by + rng.Range(0, h)));
        }
    }
    return v;
}

}  // namespace bench
