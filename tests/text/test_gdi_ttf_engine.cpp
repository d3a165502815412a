// The GDI TrueType engine: the attribute, the pixel conversion and its row padding, the face found by
// enumeration or installed from its file with a message, glyph slots and their pooled contexts, and
// glyphs of a real face (the font package of tools/setup.sh).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gdi.h"
#include "layers/Canvas.h"
#include "platform/Memory.h"
#include "render/PixelFormat.h"
#include "support/AllocatorFixture.h"
#include "support/EnvValue.h"
#include "support/PaintedSurface.h"
#include "text/FontManager.h"
#include "text/GdiTtfFontEngine.h"
#include "text/TextLayout.h"
#include "window.h"

namespace {

using namespace vfw;

constexpr char kSystemFontFile[] = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
constexpr char kFace[] = "WenQuanYi Micro Hei";
constexpr char kFaceGbk[] = "\xCE\xC4\xC8\xAA\xE6\xE4\xCE\xA2\xC3\xD7\xBA\xDA";  // its Chinese name
constexpr uint32_t kCodeAh = 0xB0A1;  // the first GB2312 hanzi

// The split is into four slash-separated fields. A leading space stays in the face but not in a
// number, an empty height reads as 0, and numbers past int32 clamp to INT_MAX or INT_MIN. A
// negative height passes the split, though the engine refuses such cells later.
TEST(GdiTtfAttribute, SplitsFaceFileWidthHeight) {
    struct Case {
        std::string attribute;
        bool ok;
        const char* face;
        const char* file;
        int32_t width, height;
    };
    // These are the longest face and file the split accepts; the two refused cases below add one
    // character to each.
    const std::string face51(51, 'f'), file259(259, 'p');
    const Case cases[] = {
        {"Hei/hei.ttf/16/16", true, "Hei", "hei.ttf", 16, 16},
        {"Hei/hei.ttf/15/", true, "Hei", "hei.ttf", 15, 0},
        {" Hei/x/ 12/-3", true, " Hei", "x", 12, -3},
        {"Hei/x/99999999999/-99999999999", true, "Hei", "x", INT_MAX, INT_MIN},
        {"//16/16", true, "", "", 16, 16},
        {face51 + "/" + file259 + "/1/2", true, face51.c_str(), file259.c_str(), 1, 2},
        {"Hei", false, nullptr, nullptr, 0, 0},
        {"Hei/hei.ttf", false, nullptr, nullptr, 0, 0},
        {"Hei/hei.ttf/16", false, nullptr, nullptr, 0, 0},
        {"", false, nullptr, nullptr, 0, 0},
        {face51 + "f/x/1/2", false, nullptr, nullptr, 0, 0},
        {"Hei/" + file259 + "p/1/2", false, nullptr, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute.substr(0, 40));
        GdiTtfAttribute a{};
        // ASSERT ends the loop on a wrong answer, and a refused split's fields are never compared
        // since the output may hold anything.
        ASSERT_EQ(SplitGdiTtfAttribute(c.attribute.c_str(), &a), c.ok);
        if (!c.ok) continue;
        EXPECT_STREQ(a.face, c.face);
        EXPECT_STREQ(a.file, c.file);
        EXPECT_EQ(a.width, c.width);
        EXPECT_EQ(a.height, c.height);
    }
    GdiTtfAttribute a{};
    // A null attribute and a null output both answer false.
    EXPECT_FALSE(SplitGdiTtfAttribute(nullptr, &a));
    EXPECT_FALSE(SplitGdiTtfAttribute("a/b/1/2", nullptr));
}

TEST(GdiTtfPixels, GreenBecomesAlphaInTheSlotColour) {
    struct Case {
        uint16_t pixel;
        uint32_t colour;
        uint32_t glyph;
    };
    const Case cases[] = {
        {0x07E0, 0xFF123456, 0xFC123456},  // full green: the top six alpha bits
        {0x0020, 0xFF123456, 0x04123456},  // the least green
        {0xF800, 0xFF123456, 0x00123456},  // red only: transparent, yet not 0
        {0x0000, 0xFF123456, 0x00000000},
        {0xFFFF, 0x00ABCDEF, 0xFCABCDEF},  // the colour's own alpha is not used
        {0x001F, 0x80FFFFFF, 0x00FFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GdiPixelToGlyph(c.pixel, c.colour), c.glyph) << std::hex << c.pixel << " " << c.colour;
    }
}

// W = 15: the DIB's rows are 32 bytes apart (30 of pixels, 2 of padding), the glyph's 60.
TEST(GdiTtfPixels, CellConversionSkipsTheRowPadding) {
    // Each row has 15 pixels of two bytes, 30 bytes padded to the next multiple of four, so 32.
    constexpr int32_t kW = 15, kH = 3;
    ASSERT_EQ(GdiDibStride(kW), 32u);
    // Sixteen 16-bit words make one 32-byte row, and word 15 of each row is the padding; its
    // 0xFFFF would convert to full alpha.
    std::vector<uint16_t> dib(16 * kH, 0xFFFF);  // the padding holds ink that must not show
    for (int32_t y = 0; y < kH; ++y) {
        // Pixel i gets green i + 1 in the field starting at bit 5; the largest, 45, still fits the
        // six bits.
        for (int32_t x = 0; x < kW; ++x) dib[static_cast<size_t>(y) * 16 + x] = static_cast<uint16_t>((y * kW + x + 1) << 5);
    }
    // One sentinel word beyond the 45 glyph words catches a write past the end.
    std::vector<uint32_t> out(kW * kH + 1, 0xDEADBEEF);
    ConvertGdiCell(reinterpret_cast<const uint8_t*>(dib.data()), kW, kH, 0xFF123456, out.data());
    for (int32_t i = 0; i < kW * kH; ++i) {
        // The output rows are packed 15 words apart. Green i + 1 moves to bit 26, so pixel 0 gives
        // 0x04123456 and pixel 44 gives 0xB4123456.
        EXPECT_EQ(out[i], 0x00123456u | static_cast<uint32_t>(i + 1) << 26) << i;
    }
    EXPECT_EQ(out[kW * kH], 0xDEADBEEFu) << "written past the glyph";
}

std::string LastMessage() {
    char text[600];
    // A negative answer from Win_Last_Message gives an empty string; the expectations compare
    // "CAPTION: text".
    return Win_Last_Message(text, sizeof text) < 0 ? std::string() : std::string(text);
}

bool FontFileAdded(const std::string& path) {
    std::u16string wide(path.begin(), path.end());  // the test's paths are ASCII
    // Only an answer of exactly 1 counts as the file being added to the GDI.
    return Gdi_Has_Font_Resource(reinterpret_cast<const uint16_t*>(wide.c_str())) == 1;
}

// A font folder of its own, an allocator, and the engines a test made.
class GdiTtfEngineTest : public AllocatorTest {
protected:
    void SetUp() override {
        AllocatorTest::SetUp();
        // mkdtemp rewrites the six X's in place, so pattern then holds the folder's path.
        char pattern[] = "/tmp/vfw_gdittf_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The EnvValue lives in an optional so TearDown can end it before the folder is removed.
        font_dir_.emplace("VFW_FONT_DIR", dir_);
        // hei.ttf in the test folder is a link to the system collection, which the attributes name
        // as hei.ttf.
        ASSERT_EQ(symlink(kSystemFontFile, (dir_ + "/hei.ttf").c_str()), 0);
        // A message of our own: a load that shows none leaves it.
        Win_Message_Box(0, reinterpret_cast<const uint16_t*>(u"before"), reinterpret_cast<const uint16_t*>(u"TEST"), 0);
    }
    void TearDown() override {
        // Each engine Make handed out is released before the font folder goes.
        for (IFontEngine* e : engines_) e->Release();
        font_dir_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        AllocatorTest::TearDown();
    }
    IFontEngine* Make(const std::string& attribute) {
        IFontEngine* e = MakeBuiltInFontEngine(FontEngineType::GdiTtf, attribute.c_str(), FontEngineEnv{nullptr});
        // Only engines that were made are kept, so a refused attribute needs no release.
        if (e) engines_.push_back(e);
        return e;
    }
    static const GlyphRecord& Record(GlyphSlot* slot) { return slot->record; }

    std::string dir_;
    std::optional<EnvValue> font_dir_;
    std::vector<IFontEngine*> engines_;
};

// Both names of the face are found by enumeration: the "before" message stays, and the file is
// never added.
TEST_F(GdiTtfEngineTest, InstalledFaceNeedsNoMessageNorInstallation) {
    for (const char* face : {kFace, kFaceGbk}) {
        SCOPED_TRACE(face);
        IFontEngine* e = Make(std::string(face) + "/hei.ttf/16/16");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(LastMessage(), "TEST: before");
        EXPECT_FALSE(FontFileAdded(dir_ + "/hei.ttf"));
        GlyphSlot* slot = nullptr;
        ASSERT_EQ(e->CreateGlyphSlot(&slot), MCOM_OK);
        const GlyphRecord& r = Record(slot);
        // In a fresh slot, width and height come from the attribute and the advance equals the
        // width. There are no offsets, cellWidth is 0, cellHeight is the height, the format is
        // ARGB8888, and the bits are already allocated.
        EXPECT_EQ(std::vector<int32_t>({r.width, r.height, r.advanceX, r.advanceY, r.offsetX, r.offsetY, r.cellWidth,
                                        r.cellHeight, r.format}),
                  std::vector<int32_t>({16, 16, 16, 0, 0, 0, 0, 16, kGlyphArgb8888}));
        EXPECT_NE(r.bits, nullptr);
        EXPECT_EQ(e->FreeGlyphSlot(slot), MCOM_OK);
    }
}

// A face that enumeration misses makes the engine show "FONT: " with the file's full path in the
// font folder, then add that file.
TEST_F(GdiTtfEngineTest, MissingFaceShowsThePathThenInstallsTheFile) {
    IFontEngine* e = Make("No Such Face At All/hei.ttf/16/16");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(LastMessage(), "FONT: " + dir_ + "/hei.ttf");
    EXPECT_TRUE(FontFileAdded(dir_ + "/hei.ttf"));
    // A file that is missing still loads: the GDI substitutes a face.
    ASSERT_NE(Make("No Such Face At All/gone.ttf/16/16"), nullptr);
    EXPECT_EQ(LastMessage(), "FONT: " + dir_ + "/gone.ttf");
    GlyphSlot* slot = nullptr;
    ASSERT_EQ(engines_.back()->CreateGlyphSlot(&slot), MCOM_OK);
    // The substituted face still loads a glyph.
    EXPECT_EQ(engines_.back()->LoadGlyph(slot, 'A'), MCOM_OK);
    EXPECT_EQ(engines_.back()->FreeGlyphSlot(slot), MCOM_OK);
}

TEST_F(GdiTtfEngineTest, RefusesMalformedAttributesAndImpossibleCells) {
    // The refused attributes are the empty one, three fields, a zero or negative width or height,
    // a width of INT_MAX, and a height that clamps.
    for (const char* attribute : {"", "Hei/hei.ttf/16", "Hei/hei.ttf/0/16", "Hei/hei.ttf/16/0", "Hei/hei.ttf/-16/16",
                                  "Hei/hei.ttf/2147483647/16", "Hei/hei.ttf/16/99999999999"}) {
        EXPECT_EQ(Make(attribute), nullptr) << attribute;
    }
    // No refusal shows a message.
    EXPECT_EQ(LastMessage(), "TEST: before");
}

// Every pixel is clear or carries the slot's colour with alpha in steps of 4; a real character
// has full ink somewhere.
void ExpectInkInColour(const GlyphRecord& r, uint32_t colour) {
    ASSERT_NE(r.bits, nullptr);
    const auto* pixels = reinterpret_cast<const uint32_t*>(r.bits);
    int full = 0;
    for (int32_t i = 0; i < r.width * r.height; ++i) {
        if (pixels[i] == 0) continue;
        ASSERT_EQ(pixels[i] & 0x00FFFFFFu, colour & 0x00FFFFFFu) << i;
        // The low two alpha bits stay clear because the six green bits fill only bits 26..31.
        ASSERT_EQ(pixels[i] & 0x03000000u, 0u) << i;
        // An alpha of 0xC0 or more means green of at least 48, counted as full ink.
        if (pixels[i] >> 24 >= 0xC0) ++full;
    }
    EXPECT_GT(full, 0);
}

TEST_F(GdiTtfEngineTest, RendersRealGlyphsInTheSlotColour) {
    // A width of 15 sends real rendering through the padded-row path of the conversion.
    IFontEngine* e = Make(std::string(kFace) + "/hei.ttf/15/16");
    ASSERT_NE(e, nullptr);
    GlyphSlot* slot = nullptr;
    ASSERT_EQ(e->CreateGlyphSlot(&slot), MCOM_OK);
    struct Case {
        uint32_t code;
        uint32_t colour;
    };
    // The last case uses a colour with alpha 0 and still expects ink, since alpha comes only from
    // the pixel.
    for (const Case& c : {Case{kCodeAh, 0xFF123456}, Case{'A', 0xFF00FF00}, Case{kCodeAh, 0x00ABCDEF}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << " " << c.colour);
        ASSERT_EQ(e->SetGlyphColour(slot, c.colour), MCOM_OK);
        ASSERT_EQ(e->LoadGlyph(slot, c.code), MCOM_OK);
        EXPECT_EQ(Record(slot).width, 15);
        ExpectInkInColour(Record(slot), c.colour);
    }
    // A space has no ink at all.
    ASSERT_EQ(e->LoadGlyph(slot, ' '), MCOM_OK);
    const auto* pixels = reinterpret_cast<const uint32_t*>(Record(slot).bits);
    // Every one of the 240 words of a blank cell is 0, not the colour at alpha 0.
    EXPECT_EQ(std::count(pixels, pixels + 15 * 16, 0u), 15 * 16);
    EXPECT_EQ(e->FreeGlyphSlot(slot), MCOM_OK);
}

TEST_F(GdiTtfEngineTest, AnswersTheInterfaceSlots) {
    IFontEngine* e = Make(std::string(kFace) + "/hei.ttf/16/16");
    ASSERT_NE(e, nullptr);
    GlyphSlot* slot = nullptr;
    ASSERT_EQ(e->CreateGlyphSlot(&slot), MCOM_OK);
    // Only "GB2312" is accepted; another name or null is refused.
    EXPECT_EQ(e->SelectEncoding(slot, "GB2312"), MCOM_OK);
    EXPECT_EQ(e->SelectEncoding(slot, "UTF-8"), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(e->SelectEncoding(slot, nullptr), MCOM_E_BAD_ARGUMENT);
    // Any direction value is accepted.
    EXPECT_EQ(e->SetDirection(slot, 1), MCOM_OK);
    EXPECT_EQ(e->SetDirection(slot, 99), MCOM_OK);
    EXPECT_EQ(Record(slot).advanceX, 16) << "the direction changes nothing";
    // ReservedFontOp through the raw table, slot 7.
    using Reserved = Result (*)(IFontEngine*, GlyphSlot*, int32_t);
    // The engine's first word points at its function table, and entry 7 is called directly with
    // its argument 0.
    const auto table = *reinterpret_cast<void* const* const*>(e);
    EXPECT_EQ(reinterpret_cast<Reserved>(table[7])(e, slot, 0), MCOM_E_NOT_SUPPORTED);
    // A null slot or a null out pointer is refused.
    EXPECT_EQ(e->LoadGlyph(nullptr, 'A'), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(e->CreateGlyphSlot(nullptr), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(e->FreeGlyphSlot(slot), MCOM_OK);
}

// Through the text layer onto a real painter: each glyph fills its 16 x 16 cell from the pen on, in
// the text colour, and nothing lands outside the two cells.
TEST_F(GdiTtfEngineTest, DrawsThroughTheTextLayer) {
    IFontEngine* e = Make(std::string(kFace) + "/hei.ttf/16/16");
    ASSERT_NE(e, nullptr);
    // The 48 x 32 surface holds two 16-wide cells from x 4 with clear margins all round.
    PaintedSurface target(PIXEL_ARGB8888, 1, 48, 32);
    ASSERT_NE(target.painter, nullptr);
    DrawStyle style{};
    InitDrawStyle(&style);
    ::Canvas canvas;
    // The Canvas is zeroed so that only the painter and style are set.
    std::memset(&canvas, 0, sizeof canvas);
    canvas.painter = target.painter;
    canvas.style = &style;
    TextContext context{};
    InitTextContext(&context, e);
    context.text_color = 0xFF00FF00;
    // These three bytes are kCodeAh's two bytes followed by 'A'.
    const char text[] = "\xB0\xA1" "A";
    ASSERT_EQ(DrawString(&canvas, &context, reinterpret_cast<const uint8_t*>(text), 3, 4, 5, 0, 1), 0);
    int ink[2] = {0, 0};
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 48; ++x) {
            const uint32_t p = target.Pixel(x, y);
            if (p == 0) continue;
            // From pen (4, 5), two 16-wide cells span x 4..35, and their 16 rows span y 5..20.
            ASSERT_TRUE(x >= 4 && x < 36 && y >= 5 && y < 21) << "ink outside the cells at " << x << "," << y;
            // The text colour 0xFF00FF00 leaves red and blue at 0.
            ASSERT_EQ(p & 0x00FF00FFu, 0u) << "not green at " << x << "," << y;
            // This picks cell 0 for x 4..19 and cell 1 for x 20..35.
            ++ink[(x - 4) / 16];
        }
    }
    EXPECT_GT(ink[0], 0);
    EXPECT_GT(ink[1], 0);
}

// A freed slot's context goes back to the pool and the next slot takes the last one given back;
// slots alive at once have contexts of their own. Nothing stays behind once the engine is gone.
TEST_F(GdiTtfEngineTest, PoolsRenderContextsAndGivesEverythingBack) {
    // The engine is made directly rather than through Make, so its own Release can be checked to
    // answer 0 and to give back all usage.
    const EngineUsage before = EngineUsageNow();
    IFontEngine* e = MakeBuiltInFontEngine(FontEngineType::GdiTtf, "WenQuanYi Micro Hei/hei.ttf/16/16",
                                           FontEngineEnv{nullptr});
    ASSERT_NE(e, nullptr);
    GlyphSlot* a = nullptr;
    GlyphSlot* b = nullptr;
    GlyphSlot* c = nullptr;
    ASSERT_EQ(e->CreateGlyphSlot(&a), MCOM_OK);
    // A slot's bits tell which render context it holds.
    const uint8_t* first = Record(a).bits;
    ASSERT_EQ(e->FreeGlyphSlot(a), MCOM_OK);
    ASSERT_EQ(e->CreateGlyphSlot(&b), MCOM_OK);
    EXPECT_EQ(Record(b).bits, first);
    ASSERT_EQ(e->CreateGlyphSlot(&c), MCOM_OK);
    const uint8_t* second = Record(c).bits;
    // With b still alive, c must take a second context.
    EXPECT_NE(second, first);
    ASSERT_EQ(e->LoadGlyph(c, kCodeAh), MCOM_OK);
    // b goes back first and c last, so c's context is on top for the next slot.
    ASSERT_EQ(e->FreeGlyphSlot(b), MCOM_OK);
    ASSERT_EQ(e->FreeGlyphSlot(c), MCOM_OK);
    ASSERT_EQ(e->CreateGlyphSlot(&a), MCOM_OK);
    EXPECT_EQ(Record(a).bits, second) << "the last context given back comes first";
    ASSERT_EQ(e->FreeGlyphSlot(a), MCOM_OK);
    EXPECT_EQ(e->Release(), 0);
    EXPECT_TRUE(SameUsage(before, EngineUsageNow()));
}

// Slots made, drawn and freed on several threads at once each draw their own glyph.
TEST_F(GdiTtfEngineTest, SlotsOnManyThreads) {
    IFontEngine* e = Make(std::string(kFace) + "/hei.ttf/16/16");
    ASSERT_NE(e, nullptr);
    constexpr int kThreads = 4, kRounds = 25;
    std::atomic<int> inked{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([e, t, &inked] {
            // The colours are 0x101010, 0x202020, 0x303030 and 0x404040, so a pixel from another
            // thread's slot shows as a wrong colour.
            const uint32_t colour = 0x00101010u * static_cast<uint32_t>(t + 1);
            for (int i = 0; i < kRounds; ++i) {
                GlyphSlot* slot = nullptr;
                // A failure returns without counting, so the total reaches 100 only when every
                // round inks in its own colour.
                if (e->CreateGlyphSlot(&slot) != MCOM_OK) return;
                e->SetGlyphColour(slot, colour);
                // Each round draws a different code, from kCodeAh up to kCodeAh + 24.
                e->LoadGlyph(slot, kCodeAh + static_cast<uint32_t>(i));
                const auto* pixels = reinterpret_cast<const uint32_t*>(slot->record.bits);
                bool own = false;
                for (int k = 0; k < 16 * 16; ++k) {
                    if (pixels[k] != 0 && (pixels[k] & 0x00FFFFFFu) != colour) return;
                    own = own || pixels[k] != 0;
                }
                if (own) inked.fetch_add(1);
                e->FreeGlyphSlot(slot);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    // Four threads of 25 rounds make 100 inked glyphs.
    EXPECT_EQ(inked.load(), kThreads * kRounds);
}

}  // namespace
