// Text drawn and measured once the caches are warm allocates nothing: each fixed-cell face type of a
// started engine and a mixed face over one of them, through the text exports, on a real painter.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "layers/Canvas.h"
#include "platform/Memory.h"
#include "render/Painter.h"
#include "render/PixelFormat.h"
#include "render/Surface.h"
#include "support/EngineFixture.h"
#include "support/EnvValue.h"
#include "text/FontFiles.h"
#include "vfw.h"

namespace {

using namespace vfw;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kWidth = 64, kHeight = 32;

// Allocations made so far through the engine allocator, every category.
int64_t Allocations() {
    int64_t n = 0;
    for (int32_t c = 0; c < kCategorySlots; ++c) n += VfwMemoryStats(static_cast<MemoryCategory>(c)).allocations;
    return n;
}

class WarmTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array
        // rather than a string literal; dir_ then takes a copy of the created name.
        char pattern[] = "/tmp/vfw_warm_text_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The engine's font folder points at the temporary directory; it is held in an optional so
        // TearDown can drop it only after the engine root is gone.
        font_dir_.emplace("VFW_FONT_DIR", dir_);
        // Every file the FontSet names is written before Start, which is when the engine opens the
        // faces.
        WriteRawNff("n.nff");
        WriteRawNff("d.nff");
        WriteGray("g.gry");
        WriteFile("m.mix", std::string("NATIVE n.nff 0 16\n"));
        root_.emplace(enginetest::StandardLayers() +
                      "<FontSet><FontFace name=\"Song\" file=\"n.nff\" type=\"NATIVE\"/>"
                      "<FontFace name=\"Hei\" file=\"d.nff\" type=\"DYNAMIC\"/>"
                      "<FontFace name=\"Kai\" file=\"g.gry/1/0\" type=\"GRAYTYPE\"/>"
                      "<FontFace name=\"Mix\" file=\"m.mix\" type=\"MIXTYPE\"/></FontSet>");
        // A failed start stops SetUp here, leaving surface_ and painter_ null, which TearDown
        // checks before releasing.
        ASSERT_EQ(root_->Start(), VFW_OK);

        const int32_t desc[kSurfaceDescriptionSize] = {kWidth, kHeight, PIXEL_RGB565, 1, 0, 0, 0};
        void* out = nullptr;
        // The out pointer is cast back through ISurface, the interface that was requested, before
        // it becomes the concrete Surface.
        ASSERT_EQ(CreateSurface(0, desc, nullptr, 4, IID_SURFACE, &out), MCOM_OK);
        surface_ = static_cast<Surface*>(static_cast<ISurface*>(out));
        IComponent* p = nullptr;
        ASSERT_EQ(surface_->CreatePainter(1, &p), MCOM_OK);
        painter_ = static_cast<IPainter*>(p);
        painter_->SetClipRect(0, 0, kWidth, kHeight);
        InitDrawStyle(&style_);
        // Zeroing the whole canvas first means every field not set below starts at zero.
        std::memset(static_cast<void*>(&canvas_), 0, sizeof canvas_);
        canvas_.painter = painter_;
        canvas_.style = &style_;
    }
    // Release runs in the reverse order of creation: the painter before the surface it came from,
    // the engine before its font folder setting, and the files last.
    void TearDown() override {
        if (painter_) painter_->Release();
        if (surface_) surface_->Release();
        root_.reset();
        font_dir_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    void WriteFile(const std::string& name, const Bytes& bytes) const {
        std::ofstream out(dir_ + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void WriteFile(const std::string& name, const std::string& text) const {
        WriteFile(name, Bytes(text.begin(), text.end()));
    }
    // 8x16 single-byte and 16x16 double-byte cells, every pixel set.
    void WriteRawNff(const std::string& name) const {
        FontFileLayout l;
        ASSERT_TRUE(MakeRawNffLayout(8, 16, 96, 16, 16, 4, &l));
        // The buffer starts all 0xFF so every cell pixel is set; the header then overwrites only
        // its first bytes.
        Bytes b(static_cast<size_t>(l.end), 0xFF);
        uint8_t header[kRawNffHeaderSize];
        WriteRawNffHeader(l, header);
        std::memcpy(b.data(), header, sizeof header);
        WriteFile(name, b);
    }
    // The same cells in 8-bit coverage, half covered.
    void WriteGray(const std::string& name) const {
        FontFileLayout l;
        ASSERT_TRUE(MakeGrayLayout(8, 16, 96, 8, 16, 16, 4, 8, &l));
        Bytes b(static_cast<size_t>(l.end), 0x80);
        uint8_t header[kGrayHeaderSize];
        WriteGrayHeader(l, header);
        std::memcpy(b.data(), header, sizeof header);
        // Both tables get a record header at each record's start; the offset is computed in 64
        // bits so count times record size cannot overflow.
        for (int32_t t : {0, 1}) {
            for (int32_t i = 0; i < l.table[t].count; ++i) {
                WriteGrayRecordHeader(0, 16, l.table[t].width, b.data() + l.table[t].offset + uint64_t{l.table[t].record_size} * i);
            }
        }
        WriteFile(name, b);
    }

    bool AnyPixelDrawn() const {
        const SurfaceBuffer* b = surface_->Buffer(0);
        // The scan stops at the first nonzero value, so any pixel from any face is enough.
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth * 2; ++x)
                if (b->pixels[y * b->stride + x] != 0) return true;
        return false;
    }

    std::string dir_;
    std::optional<EnvValue> font_dir_;
    std::optional<enginetest::EngineRoot> root_;
    Surface* surface_ = nullptr;
    IPainter* painter_ = nullptr;
    DrawStyle style_{};
    ::Canvas canvas_;
};

// After one call of each kind has warmed the caches, the same calls again take nothing from the
// allocator: plain text, text with the outline effect and a filled box (measured while the drawing
// holds its own glyph slot), and measuring.
TEST_F(WarmTextTest, WarmTextAllocatesNothing) {
    // The literal is split so that \x40 does not absorb the following b as another hex digit; the
    // text is A, a two-byte code, b, another two-byte code, which is 6 bytes.
    const char text[] = "A\x81\x40" "b\x81\x43";
    const auto length = static_cast<int32_t>(std::strlen(text));
    for (const char* face : {"Song", "Hei", "Kai", "Mix"}) {
        SCOPED_TRACE(face);
        TextContext plain;
        ASSERT_EQ(VFW_Init_Text_Context(face, &plain), VFW_OK);
        plain.text_color = 0xFF00FF00u;
        // boxed starts as a copy of the initialised context, so the two differ only in their
        // flags.
        TextContext boxed = plain;
        boxed.flags = 0x40 | 2;
        auto calls = [&] {
            int32_t size[2] = {};
            EXPECT_EQ(VFW_Draw_Text(&canvas_, &plain, text, length, 2, 2, 0), VFW_OK);
            EXPECT_EQ(VFW_Draw_Text(&canvas_, &boxed, text, length, 2, 12, 0), VFW_OK);
            EXPECT_EQ(VFW_Measure_Text(&plain, text, length, 0, size), VFW_OK);
            // 8 + 16 + 8 + 16 = 48 from the cell widths written in SetUp; the Kai face is expected
            // to measure 4 more.
            EXPECT_EQ(size[0], 48 + (face[0] == 'K' ? 4 : 0));
        };
        // The first round fills the caches, and only the rounds after it are counted.
        calls();
        const int64_t before = Allocations();
        // Repeating three times makes any allocation that happens on every call show in the count.
        for (int i = 0; i < 3; ++i) calls();
        EXPECT_EQ(Allocations(), before);
    }
    // Return codes alone do not prove that anything reached the surface, so the buffer is checked
    // once after all four faces have drawn.
    EXPECT_TRUE(AnyPixelDrawn());
}

}  // namespace
