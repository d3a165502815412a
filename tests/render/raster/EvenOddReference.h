// Reference model of the even-odd filler for the comparison tests: the straightforward row-by-row
// filler, kept as it was written before the filler was made incremental. Every row it visits every
// remaining edge, divides each crossing out with the crossing formula and sorts the crossings; it
// draws into a plain frame of its own. It shares no code with the engine's filler, so the filler
// may change freely as long as its pixels stay the ones drawn here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace rastertest::reference {

// What the filler reads from the painter, as plain values.
struct Setup {
    int32_t buffer_width = 0, buffer_height = 0;
    int32_t clip_x0 = 0, clip_y0 = 0, clip_x1 = -1, clip_y1 = -1;  // the painter's int16 values
    int32_t origin_x = 0, origin_y = 0;
    int32_t scratch_size = 0;
};

// The buffer as drawn by the model: width x height pixels, row after row.
template <class Pixel>
struct Frame {
    int32_t width, height;
    std::vector<Pixel> pixels;
    Pixel& At(int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; }
};

template <class Pixel>
struct Target {
    Frame<Pixel>* frame;
    int32_t x0, y0, x1, y1;  // the clip rectangle cut to the buffer
    int32_t clip_x1;
    Pixel color;
    const Pixel* pattern;  // 32 x 32 rows, or null for plain spans
};

// Plain span: columns min..max, both included, cut to the area. Pattern span: row j mod 32 of the
// pattern, its column 0 at the left end, over max(left, x0) .. min(right, clip x1, x1 + 1) - 1.
template <class Pixel>
void Span(const Target<Pixel>& t, int32_t j, int32_t xa, int32_t xb) {
    if (j < t.y0 || j > t.y1) return;
    const int32_t left = std::min(xa, xb), right = std::max(xa, xb);
    if (!t.pattern) {
        for (int32_t x = std::max(left, t.x0); x <= std::min(right, t.x1); ++x) t.frame->At(x, j) = t.color;
        return;
    }
    const int32_t end = std::min({right, t.clip_x1, t.x1 + 1});
    for (int32_t x = std::max(left, t.x0); x < end; ++x)
        t.frame->At(x, j) = t.pattern[(j % 32) * 32 + (x - left) % 32];
}

struct Edge {
    int16_t upper;
    uint16_t index;
};

// Draws the polygon the way the engine's filler did before it kept its edges active from row to
// row. `pattern_rows` is null for plain spans; `patterned` tells whether a pattern is bound at all
// (bound but without rows: nothing is drawn).
template <class Pixel>
void EvenOdd(Frame<Pixel>& frame, const Setup& s, Pixel color, bool patterned, const Pixel* pattern_rows,
             int32_t n, const int16_t* vertices) {
    if (n < 3 || n >= s.scratch_size / 8 || n > 0x10000) return;
    Target<Pixel> t{&frame,
                    std::max(s.clip_x0, 0),
                    std::max(s.clip_y0, 0),
                    std::min(s.clip_x1, s.buffer_width - 1),
                    std::min(s.clip_y1, s.buffer_height - 1),
                    s.clip_x1,
                    color,
                    pattern_rows};
    if (t.x1 < t.x0 || t.y1 < t.y0) return;
    if (patterned && !pattern_rows) return;
    auto X = [&](int32_t i) { return int64_t{vertices[2 * i]} + s.origin_x; };
    auto Y = [&](int32_t i) { return int64_t{vertices[2 * i + 1]} + s.origin_y; };
    int64_t min_x = std::numeric_limits<int64_t>::max(), min_y = min_x;
    int64_t max_x = std::numeric_limits<int64_t>::min(), max_y = max_x;
    for (int32_t i = 0; i < n; ++i) {
        min_x = std::min(min_x, X(i));
        max_x = std::max(max_x, X(i));
        min_y = std::min(min_y, Y(i));
        max_y = std::max(max_y, Y(i));
    }
    if (max_x < t.x0 || min_x > t.x1 || max_y < t.y0 || min_y > t.y1) return;

    auto next = [&](int32_t i) { return i + 1 == n ? 0 : i + 1; };
    auto prev = [&](int32_t i) { return i == 0 ? n - 1 : i - 1; };
    // The start vertex of edge i, on row j, is a local extreme when the end vertex and the nearest
    // earlier vertex off the row lie on the same side of it.
    auto start_is_extreme = [&](int32_t i, int64_t j) {
        const bool end_below = Y(next(i)) > j;
        int32_t p = prev(i);
        for (int32_t guard = 0; Y(p) == j && guard < n; ++guard) p = prev(p);
        return (Y(p) > j) == end_below;
    };
    auto crossing = [](int64_t xs, int64_t ys, int64_t xe, int64_t ye, int64_t j) {
        const bool start_left = xs <= xe;
        const int64_t xl = start_left ? xs : xe, yl = start_left ? ys : ye;
        const int64_t dx = start_left ? xe - xs : xs - xe;
        const int64_t ady = ye > ys ? ye - ys : ys - ye;
        const int64_t dj = j > yl ? j - yl : yl - j;
        return xl + (2 * dx * dj + ady) / (2 * ady);
    };

    std::vector<Edge> edges(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const int16_t ys = vertices[2 * i + 1], ye = vertices[2 * next(i) + 1];
        edges[static_cast<size_t>(i)] = {std::min(ys, ye), static_cast<uint16_t>(i)};
    }
    // The same sort on the same records as the filler: edges with equal upper rows keep the order
    // it gives them, which is the order their horizontal spans are drawn in.
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.upper < b.upper; });
    auto lower_of = [&](const Edge& e) { return std::max(Y(e.index), Y(next(e.index))); };

    int64_t j = std::max<int64_t>(edges[0].upper + int64_t{s.origin_y}, t.y0);
    std::vector<Edge> remaining;
    for (const Edge& e : edges)
        if (lower_of(e) >= j) remaining.push_back(e);
    std::vector<int64_t> crossings;
    for (; j <= t.y1 && !remaining.empty(); ++j) {
        crossings.clear();
        size_t active = 0;
        for (; active < remaining.size() && remaining[active].upper + int64_t{s.origin_y} <= j; ++active) {
            const int32_t i = remaining[active].index, e = next(i);
            const int64_t xs = X(i), ys = Y(i), xe = X(e), ye = Y(e);
            if (ys == ye) {
                if (ys == j) Span(t, static_cast<int32_t>(j), static_cast<int32_t>(xs), static_cast<int32_t>(xe));
            } else if (j == ye) {
                crossings.push_back(xe);
            } else if (j == ys) {
                if (start_is_extreme(i, j)) crossings.push_back(xs);
            } else if (j < std::max(ys, ye)) {
                crossings.push_back(crossing(xs, ys, xe, ye, j));
            }
        }
        std::sort(crossings.begin(), crossings.end());
        for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
            Span(t, static_cast<int32_t>(j), static_cast<int32_t>(crossings[k]),
                 static_cast<int32_t>(crossings[k + 1]));
        }
        std::vector<Edge> kept;
        for (size_t k = 0; k < remaining.size(); ++k)
            if (k >= active || lower_of(remaining[k]) > j) kept.push_back(remaining[k]);
        remaining.swap(kept);
    }
}

}  // namespace rastertest::reference
