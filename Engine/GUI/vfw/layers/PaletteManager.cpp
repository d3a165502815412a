#include "layers/PaletteManager.h"

#include <cstring>
#include <new>

#include "layers/Layer.h"
#include "layers/LayerFile.h"
#include "layers/LayerManager.h"
#include "platform/DisplayInterface.h"
#include "platform/Memory.h"
#include "render/Painter.h"
#include "render/Palette.h"

namespace vfw {
namespace {

constexpr MemoryCategory kMemory = PaletteManager::kCategory;
constexpr size_t kGroupOpenLength = 13;  // "<PaletteGroup"
constexpr size_t kUserOpenLength = 5;    // "<User"
constexpr size_t kEntryOpenLength = 6;   // "<Entry"
constexpr int32_t kLayersPerGroupOrder = 3;

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Keywords compare ignoring case over the keyword's length, as everywhere in the layer file.
bool StartsWithNoCase(const char* value, const char* word) {
    for (; *word; ++value, ++word) {
        if (AsciiUpper(*value) != AsciiUpper(*word)) return false;
    }
    return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char* Mutable(const char* at) { return const_cast<char*>(at); }

// A growing array of plain records in engine memory, for the users and aliases of one group.
template <typename T>
class Records {
public:
    Records() = default;
    ~Records() { VfwFree(kMemory, items_); }
    Records(const Records&) = delete;
    Records& operator=(const Records&) = delete;

    bool Add(const T& item) {
        if (count_ == capacity_) {
            const int32_t grown = capacity_ ? capacity_ * 2 : 8;
            void* more = VfwRealloc(kMemory, items_, static_cast<size_t>(grown) * sizeof(T));
            if (!more) return false;
            items_ = static_cast<T*>(more);
            capacity_ = grown;
        }
        items_[count_++] = item;
        return true;
    }
    const T* Items() const { return items_; }
    int32_t Count() const { return count_; }

private:
    T* items_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

struct User {
    int32_t group;
    int32_t order;
};

struct AliasText {
    const char* text;
    int32_t length;
};

// The palette number that a group's `name` value gives, or false for a name that is none.
bool PaletteNumberOfName(const char* value, int32_t* number) {
    if (StartsWithNoCase(value, "UI") || StartsWithNoCase(value, "GUIDE")) {
        *number = 0;
    } else if (StartsWithNoCase(value, "VIEW")) {
        *number = 1;
    } else if (IsDigit(*value)) {
        *number = ReadDecimal(value);
    } else {
        return false;
    }
    return true;
}

void DestroyColorMap(ColorMap* map) {
    if (!map) return;
    if (map->palette) map->palette->Release();
    if (map->lock) map->lock->Release();
    VfwFree(kMemory, map->shared);
    VfwFree(kMemory, map->refs);
    map->~ColorMap();
    VfwFree(kMemory, map);
}

// Palettes from the layer manager's Display, painters from its layers.
class LayerPaletteSource final : public PaletteSource {
public:
    explicit LayerPaletteSource(LayerManager* layers) : layers_(layers) {}

    IPalette* CreatePalette(int32_t count) override {
        IDisplay* display = layers_ ? layers_->DisplayObject() : nullptr;
        IComponent* made = nullptr;
        if (!display || display->CreatePalette(count, &made) != MCOM_OK || !made) return nullptr;
        return static_cast<IPalette*>(made);
    }
    IPainter* LayerPainter(int32_t group, int32_t order) override {
        Layer* layer = layers_ ? layers_->FindLayer(group, static_cast<uint32_t>(order)) : nullptr;
        return layer ? layer->Painter() : nullptr;
    }

private:
    LayerManager* layers_;
};

}  // namespace

PaletteManager* PaletteManager::Create() {
    void* memory = VfwAlloc(kCategory, sizeof(PaletteManager));
    return memory ? new (memory) PaletteManager() : nullptr;
}

void PaletteManager::Destroy(PaletteManager* manager) {
    if (!manager) return;
    manager->~PaletteManager();
    VfwFree(kCategory, manager);
}

PaletteManager::~PaletteManager() {
    for (int32_t i = 0; i < map_count_; ++i) DestroyColorMap(maps_[i].map);
    VfwFree(kCategory, maps_);
    for (int32_t i = 0; i < alias_count_; ++i) VfwFree(kCategory, aliases_[i].name);
    VfwFree(kCategory, aliases_);
}

// ---- the section ----

void PaletteManager::Load(const char* section, LayerManager* layers) {
    LayerPaletteSource source(layers);
    Load(section, source);
}

void PaletteManager::Load(const char* section, PaletteSource& source) {
    if (!section) return;  // no section: no palettes
    // The reader ends elements by writing zero bytes; it does so in a copy of its own section so that
    // the sections after it (the font set) are read from the text as the file has it.
    const char* close = std::strstr(section, "</PaletteManager>");
    const size_t length = close ? static_cast<size_t>(close - section) : std::strlen(section);
    auto* text = static_cast<char*>(VfwAlloc(kCategory, length + 1));
    if (!text) return;
    std::memcpy(text, section, length);
    text[length] = '\0';

    char* group = std::strstr(text, "<PaletteGroup");
    while (group) {
        char* name = Mutable(FindAttributeValue(group + kGroupOpenLength, "name"));
        if (!name) break;  // no later group can have a name either
        int32_t number = 0;
        if (!PaletteNumberOfName(name, &number)) {
            group = std::strstr(name, "<PaletteGroup");
            continue;
        }
        char* next = std::strstr(name, "<PaletteGroup");
        // A size that only a later group has is not this group's.
        const char* size_value = FindAttributeValue(name, "size");
        if (size_value && next && size_value > next) size_value = nullptr;
        const int32_t size = size_value ? ReadDecimal(size_value) : 0;
        // The group's text ends one character before the next group: users and entries of a later
        // group are not this group's.
        if (next) next[-1] = '\0';

        Records<User> users;
        Records<AliasText> aliases;
        for (char* user = std::strstr(name, "<User"); user;) {
            char* end = std::strstr(user + kUserOpenLength, "/>");
            if (!end) break;
            *end = '\0';
            const char* attributes = user + kUserOpenLength;
            if (const char* group_value = FindAttributeValue(attributes, "group")) {
                const int32_t index = GroupIndexOfName(group_value);
                if (index >= 0) {
                    int32_t order = 0;  // a missing order reads as 0, as missing numbers do in this file
                    FindDecimalAttribute(attributes, "order", &order);
                    users.Add(User{index, order});
                }
            } else if (const char* alias = FindAttributeValue(attributes, "alias")) {
                int32_t n = 0;
                while (alias[n] && alias[n] != '"') ++n;
                aliases.Add(AliasText{alias, n});
            }
            user = std::strstr(end + 1, "<User");
        }

        if (size > 0) {
            ColorMap* map = nullptr;
            if (IPalette* palette = source.CreatePalette(size)) {
                map = static_cast<ColorMap*>(VfwAlloc(kCategory, sizeof(ColorMap)));
                if (map) {
                    new (map) ColorMap();
                    map->palette = palette;
                    palette->GetCount(&map->count);
                    if (map->count > 0) {
                        map->shared = static_cast<uint8_t*>(VfwAlloc(kCategory, static_cast<size_t>(map->count)));
                        map->refs = static_cast<int32_t*>(
                            VfwAlloc(kCategory, static_cast<size_t>(map->count) * sizeof(int32_t)));
                    }
                    map->lock = NewSemaphore();
                    if (!map->shared || !map->refs || !map->lock) {
                        DestroyColorMap(map);  // releases the palette too
                        map = nullptr;
                    } else {
                        std::memset(map->shared, 0, static_cast<size_t>(map->count));
                        std::memset(map->refs, 0, static_cast<size_t>(map->count) * sizeof(int32_t));
                    }
                } else {
                    palette->Release();
                }
            }
            if (map) {
                for (int32_t i = 0; i < users.Count(); ++i) {
                    const User& u = users.Items()[i];
                    if (u.order < 0 || u.order >= kLayersPerGroupOrder) continue;
                    IPainter* painter = source.LayerPainter(u.group, u.order);
                    if (!painter) continue;
                    painter->Reserved4();  // begin
                    painter->SetPalette(map->palette);
                    painter->Reserved5();  // end
                }
                Insert(number, map);
                for (int32_t i = 0; i < aliases.Count(); ++i) {
                    AddAlias(number, aliases.Items()[i].text, aliases.Items()[i].length);
                }
            }
        }
        group = next;
    }

    // Entries are searched from the start of the section up to the first zero byte written above:
    // they must come before the first user and before the second group.
    for (char* entry = std::strstr(text, "<Entry"); entry; entry = std::strstr(entry + kEntryOpenLength, "<Entry")) {
        char* end = std::strstr(entry + kEntryOpenLength, "/>");
        const char kept = end ? *end : '\0';
        if (end) *end = '\0';  // an attribute of the next element is not this one's
        int32_t index = 0;
        uint32_t colour = 0;
        const bool complete = FindDecimalAttribute(entry + kEntryOpenLength, "index", &index) &&
                              FindHexColorAttribute(entry + kEntryOpenLength, "color", &colour);
        if (end) *end = kept;
        if (complete) SetEntryEverywhere(index, colour);
    }
    VfwFree(kCategory, text);
}

void PaletteManager::Insert(int32_t number, ColorMap* map) {
    int32_t at = 0;
    while (at < map_count_ && maps_[at].number < number) ++at;
    if (at < map_count_ && maps_[at].number == number) {
        // The later group of a number replaces the earlier one; painters keep what they were given.
        DestroyColorMap(maps_[at].map);
        maps_[at].map = map;
        return;
    }
    if (map_count_ == map_capacity_) {
        const int32_t grown = map_capacity_ ? map_capacity_ * 2 : 4;
        void* more = VfwRealloc(kCategory, maps_, static_cast<size_t>(grown) * sizeof(Numbered));
        if (!more) {
            DestroyColorMap(map);
            return;
        }
        maps_ = static_cast<Numbered*>(more);
        map_capacity_ = grown;
    }
    std::memmove(maps_ + at + 1, maps_ + at, static_cast<size_t>(map_count_ - at) * sizeof(Numbered));
    maps_[at] = Numbered{number, map};
    ++map_count_;
}

void PaletteManager::AddAlias(int32_t number, const char* name, int32_t length) {
    if (alias_count_ == alias_capacity_) {
        const int32_t grown = alias_capacity_ ? alias_capacity_ * 2 : 4;
        void* more = VfwRealloc(kCategory, aliases_, static_cast<size_t>(grown) * sizeof(AliasRecord));
        if (!more) return;
        aliases_ = static_cast<AliasRecord*>(more);
        alias_capacity_ = grown;
    }
    auto* copy = static_cast<char*>(VfwAlloc(kCategory, static_cast<size_t>(length) + 1));
    if (!copy) return;
    std::memcpy(copy, name, static_cast<size_t>(length));
    copy[length] = '\0';
    aliases_[alias_count_++] = AliasRecord{number, copy};
}

void PaletteManager::SetEntryEverywhere(int32_t index, uint32_t colour) {
    for (int32_t i = 0; i < map_count_; ++i) {
        ColorMap* map = maps_[i].map;
        if (map->palette->SetEntry(index, colour) != MCOM_OK) continue;  // outside this palette
        map->shared[index] = 1;
        map->refs[index] = 1;
    }
}

ColorMap* PaletteManager::Find(int32_t number) const {
    for (int32_t i = 0; i < map_count_; ++i) {
        if (maps_[i].number == number) return maps_[i].map;
    }
    return nullptr;
}

int32_t PaletteManager::AliasCount(int32_t number) const {
    int32_t n = 0;
    for (int32_t i = 0; i < alias_count_; ++i) n += aliases_[i].number == number;
    return n;
}

const char* PaletteManager::Alias(int32_t number, int32_t i) const {
    for (int32_t k = 0; k < alias_count_; ++k) {
        if (aliases_[k].number == number && i-- == 0) return aliases_[k].name;
    }
    return nullptr;
}

// ---- colour tables ----

namespace {

// Records an entry of the table: host index 0 may be recorded again, any other index only while free.
bool Record(ColorTable* table, int32_t host, uint32_t colour, uint8_t state, int32_t painter_index) {
    if (host < 0 || host >= table->capacity) return false;
    ColorTableEntry& e = table->entries[host];
    if (host != 0 && e.state != kEntryFree) return false;
    e.painter_index = painter_index;
    e.color = static_cast<int32_t>(colour);
    e.state = state;
    // The count only grows (releasing does not shrink it); wrapping would be the host's millionth reuse.
    table->used = static_cast<int32_t>(static_cast<uint32_t>(table->used) + 1u);
    return true;
}

// d raised by squaring `times` times, in 32-bit arithmetic (wrapping like the device's multiplier).
uint32_t SquareTimes(int32_t d, int32_t times) {
    uint32_t v = static_cast<uint32_t>(d);
    for (int32_t i = 0; i < times; ++i) v *= v;
    return v;
}

// Distance of the nearest-colour rule: each channel's difference squared as often as the other two
// channels of the wanted colour are smaller than it; the absolute value of the 32-bit sum.
uint32_t NearDistance(uint32_t wanted, uint32_t have) {
    const int32_t w[3] = {static_cast<int32_t>(wanted >> 16 & 0xFF), static_cast<int32_t>(wanted >> 8 & 0xFF),
                          static_cast<int32_t>(wanted & 0xFF)};
    const int32_t h[3] = {static_cast<int32_t>(have >> 16 & 0xFF), static_cast<int32_t>(have >> 8 & 0xFF),
                          static_cast<int32_t>(have & 0xFF)};
    uint32_t sum = 0;
    for (int c = 0; c < 3; ++c) {
        int32_t exponent = 0;
        for (int o = 0; o < 3; ++o) exponent += o != c && w[o] < w[c];
        sum += SquareTimes(h[c] - w[c], exponent);
    }
    return static_cast<int32_t>(sum) < 0 ? 0u - sum : sum;
}

}  // namespace

int32_t PaletteManager::Alloc(ColorTable* table, int32_t host, uint32_t colour, int32_t mode, int32_t number) {
    if (mode < kAllocShared || mode > kAllocNearest) return VFW_E_HANDLE;
    ColorMap* map = Find(number);
    if (!map) return VFW_E_NOT_STARTED;
    if (table->palette == -1) table->palette = number;
    SemaphoreGuard guard(map->lock);
    IPalette* palette = map->palette;

    if (mode == kAllocPrivate && host >= 0 && host < table->capacity &&
        table->entries[host].state == kEntryPrivate) {
        return palette->SetEntry(table->entries[host].painter_index, colour) == MCOM_OK ? VFW_OK : VFW_E_NO_COLOR;
    }
    switch (mode) {
        case kAllocShared: {
            int32_t first_free = -1;
            for (int32_t i = 0; i < map->count; ++i) {
                if (map->refs[i] == 0) {
                    if (first_free < 0) first_free = i;
                    continue;
                }
                uint32_t have = 0;
                if (map->shared[i] && palette->GetEntry(i, &have) == MCOM_OK && have == colour) {
                    if (!Record(table, host, colour, kEntryShared, i)) return VFW_E_NO_COLOR;
                    ++map->refs[i];
                    return VFW_OK;
                }
            }
            for (int32_t i = first_free < 0 ? map->count : first_free; i < map->count; ++i) {
                if (map->refs[i] != 0) continue;
                if (!Record(table, host, colour, kEntryShared, i)) return VFW_E_NO_COLOR;
                if (palette->SetEntry(i, colour) != MCOM_OK) continue;
                map->shared[i] = 1;
                ++map->refs[i];
                if (map->change_hook) map->change_hook(map, i);
                return VFW_OK;
            }
            return VFW_E_NO_COLOR;
        }
        case kAllocPrivate:
            for (int32_t i = 0; i < map->count; ++i) {
                if (map->refs[i] != 0) continue;
                if (!Record(table, host, colour, kEntryPrivate, i)) return VFW_E_NO_COLOR;
                if (palette->SetEntry(i, colour) != MCOM_OK) continue;
                map->shared[i] = 0;
                map->refs[i] = 1;
                if (map->change_hook) map->change_hook(map, i);
                return VFW_OK;
            }
            return VFW_E_NO_COLOR;
        case kAllocDirect1:
        case kAllocDirect0: {
            const bool one = mode == kAllocDirect1;
            const int32_t index = one ? 1 : 0;
            if (!Record(table, host, one ? 0x401u : 0x400u, one ? kEntryDirect1 : kEntryDirect0, index)) {
                return VFW_E_NO_COLOR;
            }
            if (index < map->count) ++map->refs[index];
            return VFW_OK;
        }
        default: {  // nearest
            int32_t winner = -1;
            uint32_t best = 0;
            for (int32_t i = 0; i < map->count; ++i) {
                uint32_t have = 0;
                if (!map->shared[i] || map->refs[i] <= 0 || palette->GetEntry(i, &have) != MCOM_OK) continue;
                const uint32_t d = NearDistance(colour, have);
                if (winner < 0 || d <= best) {  // of equal distances the later entry wins
                    winner = i;
                    best = d;
                }
            }
            if (winner < 0 || !Record(table, host, colour, kEntryShared, winner)) return VFW_E_NO_COLOR;
            ++map->refs[winner];
            return VFW_OK;
        }
    }
}

void PaletteManager::Release(ColorTable* table, int32_t host) {
    ColorMap* map = Find(table->palette);
    if (!map || host < 0 || host >= table->capacity) return;
    SemaphoreGuard guard(map->lock);
    ColorTableEntry& e = table->entries[host];
    if (e.state == kEntryFree) return;
    e.state = kEntryFree;
    // An entry may have been filled from another palette than the table's: never below zero, or the
    // palette entry would never count as free again.
    if (map->InUse(e.painter_index)) --map->refs[e.painter_index];
}

void PaletteManager::ReleaseAll(ColorTable* table) {
    for (int32_t h = 0; h < table->capacity; ++h) Release(table, h);
}

void PaletteManager::Change(ColorTable* table, int32_t host, uint32_t colour) {
    ColorMap* map = Find(table->palette);
    if (!map || host < 0 || host >= table->capacity) return;
    SemaphoreGuard guard(map->lock);
    ColorTableEntry& e = table->entries[host];
    if (e.state != kEntryPrivate) return;
    e.color = static_cast<int32_t>(colour);
    if (map->palette->SetEntry(e.painter_index, colour) == MCOM_OK && map->change_hook) {
        map->change_hook(map, e.painter_index);
    }
}

}  // namespace vfw
