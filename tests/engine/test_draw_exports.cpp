// Drawing exports on a canvas over a bare surface: what reaches the pixels, alpha included, and
// what the exports answer for canvases they cannot draw on.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "layers/Canvas.h"
#include "platform/Memory.h"
#include "render/Painter.h"
#include "render/PixelFormat.h"
#include "render/Surface.h"
#include "render/VertexArray.h"
#include "support/PaintedSurface.h"
#include "vfw.h"

using namespace vfw;

namespace {

constexpr int32_t kSide = 16;

// A canvas record pointing at the painter and vertex array of a 16x16 surface of one format.
class DrawExportTest : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override {
        ASSERT_TRUE(VfwCreateAllocator());
        target_.emplace(GetParam(), 1, kSide, kSide);
        surface_ = target_->surface;
        painter_ = target_->painter;
        ASSERT_NE(painter_, nullptr);
        IComponent* a = nullptr;
        ASSERT_EQ(painter_->CreateVertexArray(&a), MCOM_OK);
        array_ = static_cast<IVertexArray*>(a);
        std::memset(&canvas_, 0, sizeof canvas_);
        canvas_.painter = painter_;
        canvas_.vertex_array = array_;
    }
    void TearDown() override {
        if (array_) array_->Release();
        target_.reset();
    }
    uint32_t Pixel(int x, int y) const { return target_->Pixel(x, y); }
    // The pixels that differ from the surface's initial 0, as (x, y) pairs.
    std::vector<std::pair<int, int>> Drawn() const {
        std::vector<std::pair<int, int>> out;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                if (Pixel(x, y) != 0) out.push_back({x, y});
        return out;
    }
    std::optional<PaintedSurface> target_;
    Surface* surface_ = nullptr;    // target_'s
    IPainter* painter_ = nullptr;   // target_'s
    IVertexArray* array_ = nullptr;
    ::Canvas canvas_;
};

// Red with a translucent alpha argument, as each format stores it after an even-odd fill: the
// alpha bit set (ARGB1555), the alpha byte 0xff (ARGB8888), or no alpha at all (RGB565).
uint32_t OpaqueRed(int32_t format) {
    switch (format) {
        case PIXEL_ARGB1555: return 0xFC00;
        case PIXEL_ARGB8888: return 0xFFFF0000u;
        default: return 0xF800;
    }
}

TEST_P(DrawExportTest, EvenOddFillCoversBothEdgesAndWritesOpaquePixels) {
    ASSERT_EQ(VFW_Set_Color(&canvas_, 255, 0, 0, 0x40), VFW_OK);
    const int16_t square[] = {2, 3, 7, 3, 7, 8, 2, 8};
    ASSERT_EQ(VFW_Fill_Even_Odd(&canvas_, 4, square), VFW_OK);
    std::vector<std::pair<int, int>> expected;
    for (int y = 3; y <= 8; ++y)
        for (int x = 2; x <= 7; ++x) expected.push_back({x, y});
    EXPECT_EQ(Drawn(), expected);
    EXPECT_EQ(Pixel(2, 3), OpaqueRed(GetParam()));
    EXPECT_EQ(Pixel(7, 8), OpaqueRed(GetParam()));
}

// Too few points draw nothing; negative counts and missing points are refused and draw nothing.
TEST_P(DrawExportTest, EvenOddFillDrawsNothingForTooFewPointsOrNone) {
    ASSERT_EQ(VFW_Set_Color(&canvas_, 255, 255, 255, 255), VFW_OK);
    const int16_t line[] = {1, 1, 9, 9, 1, 9};
    for (int32_t count : {0, 2}) EXPECT_EQ(VFW_Fill_Even_Odd(&canvas_, count, line), VFW_OK) << count;
    for (int32_t count : {INT_MIN, -1}) EXPECT_EQ(VFW_Fill_Even_Odd(&canvas_, count, line), VFW_E_HANDLE) << count;
    for (int32_t count : {3, 4, INT_MAX}) EXPECT_EQ(VFW_Fill_Even_Odd(&canvas_, count, nullptr), VFW_E_HANDLE) << count;
    EXPECT_TRUE(Drawn().empty());
}

TEST_P(DrawExportTest, EvenOddFillRefusesCanvasesItCannotDrawOn) {
    const int16_t square[] = {0, 0, 5, 0, 5, 5, 0, 5};
    EXPECT_EQ(VFW_Fill_Even_Odd(nullptr, 4, square), VFW_E_HANDLE);
    canvas_.vertex_array = nullptr;
    EXPECT_EQ(VFW_Fill_Even_Odd(&canvas_, 4, square), VFW_E_HANDLE);
    canvas_.vertex_array = array_;
    canvas_.painter = nullptr;
    EXPECT_EQ(VFW_Fill_Even_Odd(&canvas_, 4, square), VFW_E_HANDLE);
    EXPECT_TRUE(Drawn().empty());
}

bool SamePixels(Surface* a, Surface* b) {
    const SurfaceBuffer* x = a->Buffer(0);
    const SurfaceBuffer* y = b->Buffer(0);
    return std::memcmp(x->pixels, y->pixels, static_cast<size_t>(x->stride) * x->height) == 0;
}

void ClearPixels(Surface* s) {
    const SurfaceBuffer* b = s->Buffer(0);
    std::memset(b->pixels, 0, static_cast<size_t>(b->stride) * b->height);
}

uint64_t NextRandom(uint64_t& state) {  // splitmix64
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Short point lists reach the painter without the canvas's vertex array; they must draw exactly
// what the vertex array draws (the reference: the same points through Begin, AppendVertexInt2D, End
// and DrawVertexArray on a second painter), across widths, stipples, clip rectangles, origins,
// repeated points, points off the surface and counts on both sides of the short-list limit.
TEST_P(DrawExportTest, StripsAndPolygonsDrawWhatTheVertexArrayDraws) {
    PaintedSurface ref(GetParam(), 1, kSide, kSide);  // draws the same another way
    // As every layer group sets up its canvases' array: (x, y) 16-bit positions, room for 2048.
    ASSERT_EQ(array_->SetFormat(VERTEX_XY), MCOM_OK);
    ASSERT_EQ(array_->SetCapacity(2048), MCOM_OK);
    struct State {
        int32_t width;
        int32_t stipple;  // 0: off
        int32_t clip[4];
        int32_t origin[2];
    };
    const State states[] = {
        {1, 0, {0, 0, kSide, kSide}, {0, 0}},      {1, 0x0f0f, {0, 0, kSide, kSide}, {0, 0}},
        {2, 0, {0, 0, kSide, kSide}, {0, 0}},      {3, 0, {2, 3, 9, 10}, {0, 0}},
        {6, 0x3333, {0, 0, kSide, kSide}, {0, 0}}, {1, 0, {1, 1, 13, 12}, {-3, 4}},
        {9, 0, {0, 0, kSide, kSide}, {2, -1}},
    };
    uint64_t rng = 0x57a1b5u;
    int32_t drawn = 0;
    for (const State& st : states) {
        for (IPainter* p : {painter_, ref.painter}) {
            p->SetColor(40, 200, 120, 255);
            p->SetLineWidth(st.width, 0);
            p->SetLineStipple(1, st.stipple);
            if (st.stipple) p->Enable(CAP_LINE_STIPPLE);
            else p->Disable(CAP_LINE_STIPPLE);
            p->SetClipRect(st.clip[0], st.clip[1], st.clip[2], st.clip[3]);
            p->SetOrigin(st.origin[0], st.origin[1]);
        }
        for (int trial = 0; trial < 60; ++trial) {
            const bool polygon = trial % 3 == 2;
            // Mostly short lists, some past the limit of 64 the exports repack themselves.
            const int32_t count = trial % 10 == 9 ? 60 + static_cast<int32_t>(NextRandom(rng) % 10)
                                                  : static_cast<int32_t>(NextRandom(rng) % 7);
            std::vector<int16_t> points;
            for (int32_t i = 0; i < count; ++i) {
                if (i > 0 && NextRandom(rng) % 5 == 0) {  // a repeated point breaks a strip
                    points.insert(points.end(), points.end() - 3, points.end());
                    continue;
                }
                points.push_back(static_cast<int16_t>(static_cast<int32_t>(NextRandom(rng) % (kSide + 8)) - 4));
                points.push_back(static_cast<int16_t>(static_cast<int32_t>(NextRandom(rng) % (kSide + 8)) - 4));
                points.push_back(static_cast<int16_t>(NextRandom(rng)));
            }
            ClearPixels(surface_);
            ClearPixels(ref.surface);
            static const int16_t kNoPoints[3] = {};  // an empty list still comes with its pointer
            const int16_t* data = points.empty() ? kNoPoints : points.data();
            ASSERT_EQ(polygon ? VFW_Fill_Polygon(&canvas_, count, data) : VFW_Draw_Line_Strip(&canvas_, count, data),
                      VFW_OK);
            array_->Begin();
            for (int32_t i = 0; i < count; ++i) array_->AppendVertexInt2D(points[3 * i], points[3 * i + 1]);
            array_->End();
            ref.painter->DrawVertexArray(array_, polygon ? PRIM_POLYGON : PRIM_LINE_STRIP, 0, count);
            ASSERT_TRUE(SamePixels(surface_, ref.surface))
                << "width " << st.width << " stipple " << st.stipple << " trial " << trial << " count " << count;
            drawn += !Drawn().empty();
        }
    }
    EXPECT_GT(drawn, 200);  // the comparison is not between empty surfaces
}

// Line set-up is kept in the painter between calls: every state change in between must show in the
// next line. Each step changes one thing on the canvas's painter; the reference painter is given
// the whole state again before drawing the same line.
TEST_P(DrawExportTest, LinesFollowEveryStateChangeBetweenCalls) {
    PaintedSurface ref(GetParam(), 1, kSide, kSide);  // draws the same another way
    struct Step {
        const char* what;
        void (*change)(IPainter*);
    };
    const Step steps[] = {
        {"start", [](IPainter*) {}},
        {"colour", [](IPainter* p) { p->SetColor(10, 250, 10, 255); }},
        {"width", [](IPainter* p) { p->SetLineWidth(3, 0); }},
        {"clip", [](IPainter* p) { p->SetClipRect(3, 2, 8, 9); }},
        {"stipple on", [](IPainter* p) { p->Enable(CAP_LINE_STIPPLE); }},
        {"pattern", [](IPainter* p) { p->SetLineStipple(1, 0x00ff); }},
        {"alpha mode", [](IPainter* p) { p->Enable(CAP_ALPHA_MODE); }},
        {"stipple off", [](IPainter* p) { p->Disable(CAP_LINE_STIPPLE); }},
        {"origin", [](IPainter* p) { p->SetOrigin(2, -1); }},
        {"colour argb", [](IPainter* p) { p->SetColorARGB(0x80ff00ffu); }},
        {"width 1", [](IPainter* p) { p->SetLineWidth(1, 0); }},
        {"no clip", [](IPainter* p) { p->SetClipRect(0, 0, kSide, kSide); }},
    };
    const int16_t line[] = {1, 2, 0, 13, 11, 0};
    painter_->SetColor(250, 10, 10, 128);
    painter_->SetLineStipple(1, 0x0f0f);
    for (size_t k = 0; k < std::size(steps); ++k) {
        steps[k].change(painter_);
        ClearPixels(surface_);
        ASSERT_EQ(VFW_Draw_Line_Strip(&canvas_, 2, line), VFW_OK);
        // The reference: a state built from scratch, every step so far applied in order.
        ClearPixels(ref.surface);
        ref.painter->SetColor(250, 10, 10, 128);
        ref.painter->SetLineStipple(1, 0x0f0f);
        for (size_t j = 0; j <= k; ++j) steps[j].change(ref.painter);
        const int16_t pairs[] = {line[0], line[1], line[3], line[4]};
        ref.painter->DrawPrimitive(pairs, 0, PRIM_LINE_STRIP, 0, 2);
        EXPECT_TRUE(SamePixels(surface_, ref.surface)) << "after the change of " << steps[k].what;
        EXPECT_FALSE(Drawn().empty()) << steps[k].what;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DrawExportTest, ::testing::Values(PIXEL_ARGB1555, PIXEL_RGB565, PIXEL_ARGB8888),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return info.param == PIXEL_ARGB1555 ? std::string("ARGB1555")
                                    : info.param == PIXEL_RGB565 ? std::string("RGB565")
                                                                 : std::string("ARGB8888");
                         });

}  // namespace
