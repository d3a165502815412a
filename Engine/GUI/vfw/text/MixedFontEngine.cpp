/*
 * Builds one font face out of the engines named in a list file. Load reads the file line by line,
 * and AddMember parses each line, skips lists already being loaded or nested too deep, and appends
 * the engine it gets to a growing array. CreateGlyphSlot makes one block holding the slot the
 * layout sees plus one slot per member, reusing blocks kept in spares_. LoadGlyph copies the
 * record of the first member that loads the code into that head, adjusted for that member. Forward
 * sends setting changes to every member slot, then refreshes the head from the first member.
 */
#include "text/MixedFontEngine.h"

#include <atomic>
#include <climits>
#include <cstring>

#include "platform/Component.h"
#include "text/AttributeText.h"
#include "text/FixedCellEngines.h"
#include "text/SpareSlots.h"
#include "text/TextFileLines.h"

namespace vfw {
namespace {

constexpr MemoryCategory kCategory = MemoryCategory::Core;

// One list entry: an engine reference that the list owns and releases in the destructor, and the
// adjuster applied to the records that engine gives.
struct Member {
    IFontEngine* engine;
    MixAdjuster adjuster;
};

// The mixed slot: the record the layout reads, then one slot per member (null where a member gave
// none), in member order.
struct MixSlot {
    // Must stay first: the layout gets &head, and the other methods cast that pointer back to the
    // MixSlot.
    GlyphSlot head;
    int32_t count;
    // The pointer array sits right after the struct in the same block; with 3 members the block is
    // sizeof(MixSlot) + 3 * sizeof(GlyphSlot*).
    GlyphSlot** members() { return reinterpret_cast<GlyphSlot**>(this + 1); }
};

// Walks outward through the lists being loaded and compares file names exactly; links without a
// file are passed over.
bool Loading(const FontLoadChain* chain, const char* file) {
    for (; chain; chain = chain->outer) {
        if (chain->file && std::strcmp(chain->file, file) == 0) return true;
    }
    return false;
}

// Inside Load the chain already includes the list being loaded, so a top-level list has depth 1.
int Depth(const FontLoadChain* chain) {
    int depth = 0;
    for (; chain; chain = chain->outer) ++depth;
    return depth;
}

class MixFontEngine final : public ComponentImpl<MixFontEngine, IFontEngine> {
public:
    static constexpr MemoryCategory kCategory = vfw::kCategory;

    MixFontEngine() = default;
    ~MixFontEngine() {
        for (int32_t i = 0; i < count_; ++i) members_[i].engine->Release();
        if (members_) VfwFree(kCategory, members_);
    }

    void Load(const char* file, FontEngineEnv env) {
        char path[kFontPathSize];
        // If no path can be formed, the engine stays without members.
        if (!RawNffFontPath(file, path)) return;
        // Engines are registered only after their load, so this list is not yet in the file table:
        // the chain is what stops a list that names itself, directly or through others.
        const FontLoadChain self{file, env.loading};
        // env is Load's own copy, so the changed chain and maker never reach the caller.
        env.loading = &self;
        if (!env.maker) env.maker = &MakeBuiltInFontEngine;
        // env_ points at this local and is valid only during ReadTextFileLines, hence the reset
        // below.
        env_ = &env;
        ReadTextFileLines(path, &OnLine, this);
        env_ = nullptr;
    }

    Result CreateGlyphSlot(GlyphSlot** out) override {
        if (!out) return MCOM_E_BAD_ARGUMENT;
        *out = nullptr;
        // The member list is fixed once loaded, so every slot of this engine has one size.
        void* memory = spares_.Take();
        if (!memory) memory = VfwAlloc(kCategory, sizeof(MixSlot) + sizeof(GlyphSlot*) * static_cast<size_t>(count_));
        auto* slot = static_cast<MixSlot*>(memory);
        if (!slot) return MCOM_E_NO_MEMORY;
        slot->head = GlyphSlot{};
        slot->count = count_;
        int32_t made = 0;
        for (int32_t i = 0; i < count_; ++i) {
            GlyphSlot* member = nullptr;
            // A member that fails keeps a null entry, which every later loop skips.
            if (members_[i].engine->CreateGlyphSlot(&member) != MCOM_OK) member = nullptr;
            slot->members()[i] = member;
            if (member) ++made;
        }
        // No member, or none that gives a slot: text in this face is neither measured nor drawn.
        if (made == 0) {
            spares_.Keep(slot);
            return MCOM_E_NO_MEMORY;
        }
        // The head gets the first member's metrics before any glyph loads, so a new slot can
        // already be measured.
        TakeFirst(slot);
        *out = &slot->head;
        return MCOM_OK;
    }

    Result SelectEncoding(GlyphSlot* slot, const char* name) override {
        return Forward(slot, [name](IFontEngine* e, GlyphSlot* s) { return e->SelectEncoding(s, name); });
    }

    Result SetDirection(GlyphSlot* slot, int32_t direction) override {
        return Forward(slot, [direction](IFontEngine* e, GlyphSlot* s) { return e->SetDirection(s, direction); });
    }

    Result ReservedFontOp(GlyphSlot* slot, int32_t value) override {
        return Forward(slot, [value](IFontEngine* e, GlyphSlot* s) { return e->ReservedFontOp(s, value); });
    }

    // Members are tried in list order; with members A and B, a code that A cannot load but B can
    // gives B's record with B's adjuster. When every member fails, the head keeps its previous
    // record.
    Result LoadGlyph(GlyphSlot* slot, uint32_t code) override {
        if (!slot) return MCOM_E_BAD_ARGUMENT;
        MixSlot* s = reinterpret_cast<MixSlot*>(slot);
        for (int32_t i = 0; i < s->count; ++i) {
            GlyphSlot* member = s->members()[i];
            if (!member || members_[i].engine->LoadGlyph(member, code) != MCOM_OK) continue;
            s->head.record = member->record;
            ApplyMixAdjuster(members_[i].adjuster, &s->head.record);
            return MCOM_OK;
        }
        return MCOM_E_NO_MEMORY;
    }

    // Member slots go back to their own engines; the mixed block is kept in spares_ for the next
    // CreateGlyphSlot.
    Result FreeGlyphSlot(GlyphSlot* slot) override {
        if (!slot) return MCOM_E_BAD_ARGUMENT;
        MixSlot* s = reinterpret_cast<MixSlot*>(slot);
        for (int32_t i = 0; i < s->count; ++i) {
            if (s->members()[i]) members_[i].engine->FreeGlyphSlot(s->members()[i]);
        }
        spares_.Keep(slot);
        return MCOM_OK;
    }

    // Not forwarded: a member that colours its glyphs keeps the colour its slot started with.
    Result SetGlyphColour(GlyphSlot*, uint32_t) override { return MCOM_OK; }

private:
    static void OnLine(void* context, char* line) { static_cast<MixFontEngine*>(context)->AddMember(line); }

    void AddMember(char* line) {
        MixListLine parsed;
        if (!ReadMixListLine(line, &parsed) || Loading(env_->loading, parsed.file)) return;
        // Only a nested mixed list is stopped by depth; other engine types are added at any depth.
        if (MatchFontEngineType(parsed.type) == FontEngineType::Mix && Depth(env_->loading) >= kMixNestingMax) return;
        IFontEngine* engine = GetOrCreateEngine(env_->files, parsed.type, parsed.file, *env_, env_->maker);
        if (!engine) return;
        if (count_ == capacity_) {
            // Capacity grows 0, 4, 8, 16, and so on.
            const int32_t grown = capacity_ ? capacity_ * 2 : 4;
            auto* bigger = static_cast<Member*>(
                VfwRealloc(kCategory, members_, sizeof(Member) * static_cast<size_t>(grown)));
            if (!bigger) {
                // The reference from GetOrCreateEngine is dropped, since nothing would hold it.
                engine->Release();
                return;
            }
            members_ = bigger;
            capacity_ = grown;
        }
        // The caller's reference from GetOrCreateEngine becomes the list's.
        members_[count_++] = {engine, parsed.adjuster};
    }

    // The record of the first member slot, adjusted by its member.
    void TakeFirst(MixSlot* s) const {
        for (int32_t i = 0; i < s->count; ++i) {
            if (GlyphSlot* member = s->members()[i]) {
                s->head.record = member->record;
                ApplyMixAdjuster(members_[i].adjuster, &s->head.record);
                return;
            }
        }
    }

    // Calls op on each member slot that exists and returns the bitwise OR of their answers.
    // Refreshes the head afterwards, since a change of encoding or direction can change the
    // members' records.
    template <class Op>
    Result Forward(GlyphSlot* slot, Op op) {
        if (!slot) return MCOM_E_BAD_ARGUMENT;
        MixSlot* s = reinterpret_cast<MixSlot*>(slot);
        uint32_t answers = 0;
        for (int32_t i = 0; i < s->count; ++i) {
            if (GlyphSlot* member = s->members()[i]) answers |= static_cast<uint32_t>(op(members_[i].engine, member));
        }
        TakeFirst(s);
        return static_cast<Result>(answers);
    }

    Member* members_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    FontEngineEnv* env_ = nullptr;  // while loading
    // The mixed slots; the members keep their own.
    SpareSlots<kCategory> spares_;
};

}  // namespace

void ApplyMixAdjuster(const MixAdjuster& adjuster, GlyphRecord* record) {
    if (!adjuster.shift || !record) return;
    // Widened to 64 bits and saturated: an offsetY of 2 with dy 3 gives 5.
    record->offsetY = SaturateInt32(int64_t{record->offsetY} + adjuster.dy);
    // Replaces the cell height even when the list gave no number, in which case it becomes 0.
    record->cellHeight = adjuster.line_height;
}

bool ReadMixListLine(char* line, MixListLine* out) {
    if (!line || !out) return false;
    if (char* comment = std::strchr(line, ';')) *comment = '\0';
    char* tokens[kMixMaxTokens];
    int count = 0;
    // Only spaces separate tokens, and each token points into line, so line must outlive out.
    for (char* p = line; *p && count < kMixMaxTokens;) {
        while (*p == ' ') ++p;
        if (!*p) break;
        tokens[count++] = p;
        while (*p && *p != ' ') ++p;
        if (*p) *p++ = '\0';
    }
    if (count < 2) return false;
    out->type = tokens[0];
    out->file = tokens[1];
    out->adjuster = MixAdjuster{};
    const FontEngineType type = MatchFontEngineType(tokens[0]);
    // For "NATIVE a.fnt 2 14" this gives shift, dy 2 and line height 14; other types keep the
    // zeroed adjuster.
    if (type == FontEngineType::Native || type == FontEngineType::Dynamic) {
        out->adjuster.shift = true;
        out->adjuster.dy = count > 2 ? ReadTextDecimal(tokens[2]) : 0;
        out->adjuster.line_height = count > 3 ? ReadTextDecimal(tokens[3]) : 0;
    }
    return true;
}

IFontEngine* MakeMixFontEngine(const char* file, FontEngineEnv env) {
    if (!file) return nullptr;
    MixFontEngine* engine = NewComponent<MixFontEngine>();
    // The engine is returned even when its list gave no members.
    if (engine) engine->Load(file, env);
    return engine;
}

}  // namespace vfw
