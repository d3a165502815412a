// The <FontSet> section, the face and file tables, the engine interface's slots, and the tables in a
// started engine. Engines here are small recording stand-ins made by a maker the test hands in.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "platform/Memory.h"
#include "support/EngineFixture.h"
#include "support/EnvValue.h"
#include "text/FontManager.h"
#include "vfw.h"

namespace {

using namespace vfw;

constexpr FontEngineEnv kNoEnv{nullptr};

int g_destroyed = 0;
std::vector<std::string> g_made;  // "TYPE:file" of every engine made, in order

class RecordingEngine final : public ComponentImpl<RecordingEngine, IFontEngine> {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Core;
    RecordingEngine(FontEngineType type, const char* file) : type_(type), file_(file) {}
    ~RecordingEngine() { ++g_destroyed; }

    Result CreateGlyphSlot(GlyphSlot**) override { return Note(4); }
    Result SelectEncoding(GlyphSlot*, const char*) override { return Note(5); }
    Result SetDirection(GlyphSlot*, int32_t) override { return Note(6); }
    Result ReservedFontOp(GlyphSlot*, int32_t) override { return Note(7); }
    Result LoadGlyph(GlyphSlot*, uint32_t) override { return Note(8); }
    Result FreeGlyphSlot(GlyphSlot*) override { return Note(9); }
    Result SetGlyphColour(GlyphSlot*, uint32_t) override { return Note(10); }

    std::string Describe() const { return std::string(FontEngineTypeName(type_)) + ":" + file_; }
    int last_slot = -1;

private:
    Result Note(int slot) {
        last_slot = slot;
        return 100 + slot;
    }
    FontEngineType type_;
    std::string file_;
};

// Fails the load of every file whose name begins with "missing", as an engine does for an absent file.
IFontEngine* MakeRecording(FontEngineType type, const char* file, FontEngineEnv) {
    RecordingEngine* engine = NewComponent<RecordingEngine>(type, file);
    if (!engine) return nullptr;
    g_made.push_back(engine->Describe());
    if (std::strncmp(file, "missing", 7) == 0) {
        engine->Release();
        return nullptr;
    }
    return engine;
}

std::string Describe(IFontEngine* engine) {
    return engine ? static_cast<RecordingEngine*>(engine)->Describe() : "(none)";
}

class FontSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(VfwCreateAllocator());
        g_destroyed = 0;
        g_made.clear();
        faces_ = FontSet::Create();
        files_ = FontFileTable::Create();
        ASSERT_TRUE(faces_ && files_);
    }
    void TearDown() override {
        FontFileTable::Destroy(files_);
        FontSet::Destroy(faces_);
    }

    void Load(const std::string& text) {
        buffer_.assign(text.begin(), text.end());
        buffer_.push_back('\0');
        EXPECT_EQ(LoadFontSet(faces_, files_, buffer_.data(), kNoEnv, &MakeRecording), MCOM_OK);
    }
    std::map<std::string, std::string> Faces() const {
        std::map<std::string, std::string> out;
        for (int32_t i = 0; i < faces_->Count(); ++i) out[faces_->KeyAt(i)] = Describe(faces_->EngineAt(i));
        return out;
    }

    FontSet* faces_ = nullptr;
    FontFileTable* files_ = nullptr;
    std::vector<char> buffer_;
};

std::string Face(const std::string& name, const std::string& file, const std::string& type) {
    return "<FontFace name=\"" + name + "\" file=\"" + file + "\" type=\"" + type + "\"/>";
}

TEST_F(FontSetTest, SectionQuirks) {
    struct Case {
        const char* what;
        std::string text;
        std::map<std::string, std::string> faces;
        std::vector<std::string> made;
    };
    const Case cases[] = {
        {"no faces", "<FontSet></FontSet>", {}, {}},
        {"file before name is skipped", "<FontSet><FontFace file=\"a.nff\" name=\"A\" type=\"NATIVE\"/></FontSet>",
         {}, {}},
        {"type before file is skipped", "<FontSet><FontFace name=\"A\" type=\"NATIVE\" file=\"a.nff\"/></FontSet>",
         {}, {}},
        {"one file, two types: the first face's type",
         "<FontSet>" + Face("A", "x.nff", "DYNAMIC") + Face("B", "x.nff", "NATIVE") + "</FontSet>",
         {{"A", "DYNAMIC:x.nff"}, {"B", "DYNAMIC:x.nff"}},
         {"DYNAMIC:x.nff"}},
        {"the type's beginning counts", "<FontSet>" + Face("A", "a.nff", "NATIVE2") + "</FontSet>",
         {{"A", "NATIVE:a.nff"}}, {"NATIVE:a.nff"}},
        {"keywords are case-sensitive; TRUETYPE and OPENTYPE make nothing",
         "<FontSet>" + Face("A", "a.ttf", "TrueType") + Face("B", "b.ttf", "TRUETYPE") + Face("C", "c.otf", "OPENTYPE") +
             Face("D", "d.nff", "native") + Face("E", "e.nff", "NATIV") + "</FontSet>",
         {}, {}},
        {"every engine keyword",
         "<FontSet>" + Face("1", "1", "NATIVE") + Face("2", "2", "DYNAMIC") + Face("3", "3", "BDFTYPE") +
             Face("4", "4", "MIXTYPE") + Face("5", "5", "GdiTtfTYPE") + Face("6", "6", "FftType") +
             Face("7", "7", "GRAYTYPE") + "</FontSet>",
         {{"1", "NATIVE:1"}, {"2", "DYNAMIC:2"}, {"3", "BDFTYPE:3"}, {"4", "MIXTYPE:4"}, {"5", "GdiTtfTYPE:5"},
          {"6", "FftType:6"}, {"7", "GRAYTYPE:7"}},
         {"NATIVE:1", "DYNAMIC:2", "BDFTYPE:3", "MIXTYPE:4", "GdiTtfTYPE:5", "FftType:6", "GRAYTYPE:7"}},
        {"a face after the section's end is read",
         "<FontSet>" + Face("A", "a.nff", "NATIVE") + "</FontSet></LayerManager>" + Face("late", "l.nff", "GRAYTYPE"),
         {{"A", "NATIVE:a.nff"}, {"late", "GRAYTYPE:l.nff"}},
         {"NATIVE:a.nff", "GRAYTYPE:l.nff"}},
        {"a failed load is skipped; a later face of the name wins",
         "<FontSet>" + Face("A", "missing.nff", "NATIVE") + Face("A", "good.nff", "NATIVE") + "</FontSet>",
         {{"A", "NATIVE:good.nff"}},
         {"NATIVE:missing.nff", "NATIVE:good.nff"}},
        {"a later face of one name replaces the earlier",
         "<FontSet>" + Face("A", "a.nff", "NATIVE") + Face("A", "b.nff", "DYNAMIC") + "</FontSet>",
         {{"A", "DYNAMIC:b.nff"}},
         {"NATIVE:a.nff", "DYNAMIC:b.nff"}},
        {"an element without its end stops the scan",
         "<FontSet>" + Face("A", "a.nff", "NATIVE") + "<FontFace name=\"B\" file=\"b.nff\" type=\"NATIVE\">" +
             "</FontSet>",
         {{"A", "NATIVE:a.nff"}}, {"NATIVE:a.nff"}},
        {"a value without its closing quote skips the element",
         "<FontSet><FontFace name=\"A file=a.nff type=NATIVE/>" + Face("B", "b.nff", "NATIVE") + "</FontSet>",
         {{"B", "NATIVE:b.nff"}}, {"NATIVE:b.nff"}},
        {"values are verbatim and other attributes ignored",
         "<FontSet><FontFace size=\"9\" name=\" A&amp;\" dpi=\"1\" file=\"A.nff \" type=\"DYNAMIC \"/></FontSet>",
         {{" A&amp;", "DYNAMIC:A.nff "}}, {"DYNAMIC:A.nff "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Load(c.text);
        EXPECT_EQ(Faces(), c.faces);
        EXPECT_EQ(g_made, c.made);
    }
}

TEST_F(FontSetTest, TheScanEndsAtTheFirstTerminator) {
    const std::string text = "<FontSet>" + Face("A", "a.nff", "NATIVE") + std::string(1, '\0') +
                             Face("B", "b.nff", "NATIVE") + "</FontSet>";
    Load(text);
    EXPECT_EQ(Faces(), (std::map<std::string, std::string>{{"A", "NATIVE:a.nff"}}));
}

TEST_F(FontSetTest, NoSectionLoadsNothing) {
    EXPECT_EQ(LoadFontSet(faces_, files_, nullptr, kNoEnv, &MakeRecording), MCOM_OK);
    EXPECT_EQ(faces_->Count(), 0);
    EXPECT_EQ(LoadFontSet(nullptr, nullptr, nullptr, kNoEnv), MCOM_OK);
}

TEST_F(FontSetTest, FindFaceByExactNameWithoutAReference) {
    Load("<FontSet>" + Face("Song", "s.nff", "NATIVE") + Face("Hei", "h.nff", "DYNAMIC") + "</FontSet>");
    IFontEngine* song = FindFace(faces_, "Song");
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(Describe(song), "NATIVE:s.nff");
    // The face table and the file table hold one reference each; the find adds none.
    EXPECT_EQ(static_cast<RecordingEngine*>(song)->RefCount(), 2);
    EXPECT_EQ(Describe(FindFace(faces_, "Hei")), "DYNAMIC:h.nff");
    for (const char* absent : {"song", "Song ", "Son", "", "SongX"}) EXPECT_EQ(FindFace(faces_, absent), nullptr) << absent;
    EXPECT_EQ(FindFace(faces_, nullptr), nullptr);
    EXPECT_EQ(FindFace(nullptr, "Song"), nullptr);
}

TEST_F(FontSetTest, OneEnginePerFileText) {
    IFontEngine* a = GetOrCreateEngine(files_, "DYNAMIC", "a.nff", kNoEnv, &MakeRecording);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(static_cast<RecordingEngine*>(a)->RefCount(), 2);  // the table's and the caller's
    // The same file text gives the same engine, whatever the type says; another case is another file.
    IFontEngine* again = GetOrCreateEngine(files_, "GRAYTYPE", "a.nff", kNoEnv, &MakeRecording);
    EXPECT_EQ(again, a);
    EXPECT_EQ(static_cast<RecordingEngine*>(a)->RefCount(), 3);
    IFontEngine* upper = GetOrCreateEngine(files_, "NATIVE", "A.nff", kNoEnv, &MakeRecording);
    ASSERT_NE(upper, nullptr);
    EXPECT_NE(upper, a);
    EXPECT_EQ(g_made, (std::vector<std::string>{"DYNAMIC:a.nff", "NATIVE:A.nff"}));
    EXPECT_EQ(files_->Count(), 2);
    // A type that makes nothing, or a failed load, registers nothing.
    EXPECT_EQ(GetOrCreateEngine(files_, "TRUETYPE", "t.ttf", kNoEnv, &MakeRecording), nullptr);
    EXPECT_EQ(GetOrCreateEngine(files_, "NATIVE", "missing.nff", kNoEnv, &MakeRecording), nullptr);
    EXPECT_EQ(files_->Count(), 2);
    EXPECT_EQ(files_->Find("missing.nff"), nullptr);
    EXPECT_EQ(g_destroyed, 1);  // the failed one
    a->Release();
    again->Release();
    upper->Release();
    EXPECT_EQ(static_cast<RecordingEngine*>(a)->RefCount(), 1);
}

// Shut-down destroys the file table first, then the face set: an engine both hold ends with the second.
TEST_F(FontSetTest, AnEngineInBothTablesEndsWithTheSecond) {
    Load("<FontSet>" + Face("A", "a.nff", "NATIVE") + "</FontSet>");
    FontFileTable::Destroy(files_);
    files_ = nullptr;
    EXPECT_EQ(g_destroyed, 0);
    ASSERT_NE(FindFace(faces_, "A"), nullptr);
    EXPECT_EQ(static_cast<RecordingEngine*>(FindFace(faces_, "A"))->RefCount(), 1);
    FontSet::Destroy(faces_);
    faces_ = nullptr;
    EXPECT_EQ(g_destroyed, 1);
}

TEST(FontEngineTypes, KeywordsMatchByPrefixInTableOrder) {
    struct Case {
        const char* text;
        FontEngineType type;
    };
    const Case cases[] = {
        {"NATIVE", FontEngineType::Native},     {"NATIVEX", FontEngineType::Native},
        {"DYNAMIC\" x", FontEngineType::Dynamic}, {"TRUETYPE", FontEngineType::TrueType},
        {"OPENTYPE1", FontEngineType::OpenType}, {"BDFTYPE", FontEngineType::Bdf},
        {"MIXTYPE", FontEngineType::Mix},        {"GdiTtfTYPE", FontEngineType::GdiTtf},
        {"FftType", FontEngineType::Fft},        {"GRAYTYPE", FontEngineType::Gray},
        {"TrueType", FontEngineType::None},      {"FFTTYPE", FontEngineType::None},
        {"NATIV", FontEngineType::None},         {"", FontEngineType::None},
        {" NATIVE", FontEngineType::None},       {nullptr, FontEngineType::None},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchFontEngineType(c.text), c.type) << (c.text ? c.text : "null");
}

// TRUETYPE and OPENTYPE are recognised and make nothing, without a word.
TEST(FontEngineTypes, TrueTypeAndOpenTypeMakeNothingQuietly) {
    ASSERT_TRUE(VfwCreateAllocator());
    FontFileTable* files = FontFileTable::Create();
    ASSERT_NE(files, nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(GetOrCreateEngine(files, "TRUETYPE", "t.ttf", kNoEnv), nullptr);
    EXPECT_EQ(GetOrCreateEngine(files, "OPENTYPE", "o.otf", kNoEnv), nullptr);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "");
    EXPECT_EQ(files->Count(), 0);
    FontFileTable::Destroy(files);
}

// Hosts call an engine's operations by slot number: each slot reaches the operation of its name.
TEST(FontEngineInterface, SlotsThroughTheRawTable) {
    ASSERT_TRUE(VfwCreateAllocator());
    RecordingEngine* engine = NewComponent<RecordingEngine>(FontEngineType::Native, "f");
    ASSERT_NE(engine, nullptr);
    IFontEngine* face = engine;
    void** table = *reinterpret_cast<void***>(face);
    using QueryFn = Result (*)(void*, const InterfaceId*, void**);
    using SlotFn = Result (*)(void*, GlyphSlot*, uint32_t);
    void* out = nullptr;
    const InterfaceId font = 0x21;
    EXPECT_EQ(reinterpret_cast<QueryFn>(table[0])(face, &font, &out), MCOM_OK);
    EXPECT_EQ(out, face);
    const InterfaceId other = 2;
    EXPECT_EQ(reinterpret_cast<QueryFn>(table[0])(face, &other, &out), static_cast<Result>(0x80000006u));
    for (int slot : {6, 7, 8, 10}) {
        EXPECT_EQ(reinterpret_cast<SlotFn>(table[slot])(face, nullptr, 0), 100 + slot);
        EXPECT_EQ(engine->last_slot, slot);
    }
    using CreateFn = Result (*)(void*, GlyphSlot**);
    EXPECT_EQ(reinterpret_cast<CreateFn>(table[4])(face, nullptr), 104);
    using FreeFn = Result (*)(void*, GlyphSlot*);
    EXPECT_EQ(reinterpret_cast<FreeFn>(table[9])(face, nullptr), 109);
    using EncodingFn = Result (*)(void*, GlyphSlot*, const char*);
    EXPECT_EQ(reinterpret_cast<EncodingFn>(table[5])(face, nullptr, "GB2312"), 105);
    using CountFn = int32_t (*)(void*);
    EXPECT_EQ(reinterpret_cast<CountFn>(table[1])(face), 3);
    EXPECT_EQ(reinterpret_cast<CountFn>(table[2])(face), 2);
    EXPECT_EQ(reinterpret_cast<CountFn>(table[2])(face), 1);
    EXPECT_EQ(reinterpret_cast<CountFn>(table[2])(face), 0);  // destroyed
}

// The engine root holds the two tables while it exists: the bundled faces while the build made their
// fonts (one engine per file), only the GDI face otherwise; nothing is left after the stop.
TEST(FontSetInEngine, BundledConfigurationStartsWithItsFacesAndStopsWithNothingLeft) {
    const EnvValue root("VFW_ROOT", VFW_SOURCE_DATA_DIR);
    const EnvValue screen("VFW_SCREEN", nullptr);
    const EnvValue video("VFW_VIDEO", nullptr);
    const EnvValue layout("VFW_LAYOUT_VARIANT", nullptr);
    EXPECT_EQ(EngineFontSet(), nullptr);
    ASSERT_EQ(VFW_Init(), VFW_OK);
    ASSERT_NE(EngineFontSet(), nullptr);
    ASSERT_NE(EngineFontFileTable(), nullptr);
    // The BDF faces start also without their fonts (empty), and the mixed face with the members it
    // can make: its list is part of the source tree.
    for (const char* face : {"wqy16", "mix16"}) EXPECT_NE(FindFace(EngineFontSet(), face), nullptr) << face;
#ifdef VFW_BUNDLED_FONTS
    for (const char* face : {"song16", "song16d", "gray16", "gray24", "gdihei16", "fft16"}) {
        EXPECT_NE(FindFace(EngineFontSet(), face), nullptr) << face;
    }
    EXPECT_EQ(EngineFontSet()->Count(), 8);
    // The eight files and the mixed face's BDF member; its fixed-cell member is song16's engine.
    EXPECT_EQ(EngineFontFileTable()->Count(), 9);
#ifdef VFW_BUNDLED_BDF
    // Within the engine's memory budget the BDF font loads whole: 'A' and 汉 (0xBABA) have ink in both
    // the BDF face and the mixed one.
    for (const char* name : {"wqy16", "mix16"}) {
        IFontEngine* face = FindFace(EngineFontSet(), name);
        ASSERT_NE(face, nullptr) << name;
        GlyphSlot* slot = nullptr;
        ASSERT_EQ(face->CreateGlyphSlot(&slot), MCOM_OK) << name;
        for (uint32_t code : {0x41u, 0xBABAu}) {
            EXPECT_EQ(face->LoadGlyph(slot, code), MCOM_OK) << name << " " << code;
            EXPECT_NE(slot->record.bits, nullptr) << name << " " << code;
        }
        face->FreeGlyphSlot(slot);
    }
#endif
#else
    // The BDF and mixed faces load without glyphs; the GDI face needs no file the build makes.
    EXPECT_NE(FindFace(EngineFontSet(), "gdihei16"), nullptr);
    EXPECT_EQ(EngineFontSet()->Count(), 3);
    EXPECT_EQ(EngineFontFileTable()->Count(), 4);
#endif
    EXPECT_EQ(VFW_Exit(), VFW_OK);
    EXPECT_EQ(EngineFontSet(), nullptr);
    EXPECT_EQ(EngineFontFileTable(), nullptr);
    const MemoryStats core = VfwMemoryStats(MemoryCategory::Core);
    EXPECT_EQ(core.blocks, 0);
    EXPECT_EQ(VfwMemoryStats(MemoryCategory::FreeType).blocks, 0);  // the outline library is closed
}

// A face whose engine cannot load (here an outline face without its sizes): the engine starts
// without it.
TEST(FontSetInEngine, FacesThatCannotLoadAreSkippedAtStartUp) {
    enginetest::EngineRoot files(enginetest::StandardLayers() + "<FontSet>" + Face("Song", "song.ttf", "FftType") +
                                 "</FontSet>");
    ::testing::internal::CaptureStderr();
    const int32_t started = files.Start();
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(started, VFW_OK) << said;
    EXPECT_EQ(EngineFontSet()->Count(), 0);
    EXPECT_EQ(VFW_Exit(), VFW_OK);
}

}  // namespace
