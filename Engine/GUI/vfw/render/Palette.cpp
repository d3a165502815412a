/*
 * Keeps a fixed-size palette of 0xAARRGGBB entries and, once a painter asks for them, ARGB1555 and
 * RGB565 copies of those entries. Store is the single write path: SetEntry and SetEntries go
 * through it, so any table already built stays in step with the entries. TableFor builds a 16-bit
 * table from all current entries only on first request and caches it until destruction. Run turns
 * a (start, n) request into a palette range plus an offset into the caller's array, shared by
 * SetEntries and GetEntries. CreatePalette constructs a palette and hands out the requested
 * interface.
 */
#include "render/Palette.h"

#include <cstring>

#include "render/PixelFormat.h"

namespace vfw {

Palette::Palette(int32_t count) {
    if (count <= 0) return;
    void* memory = VfwAlloc(kCategory, static_cast<size_t>(count) * sizeof(uint32_t));
    if (!memory) return;
    entries_ = static_cast<uint32_t*>(memory);
    std::memset(entries_, 0, static_cast<size_t>(count) * sizeof(uint32_t));  // our choice: all 0
    count_ = count;
}

Palette::~Palette() {
    VfwFree(kCategory, entries_);
    VfwFree(kCategory, table1555_);
    VfwFree(kCategory, table565_);
}

Result Palette::GetCount(int32_t* out) {
    if (!out) return MCOM_E_BAD_ARGUMENT;
    *out = count_;
    return MCOM_OK;
}

// No bounds check here: callers validate the index first. Only tables already built are updated; a
// table built later reads the entry from entries_.
void Palette::Store(int32_t index, uint32_t colour) {
    entries_[index] = colour;
    if (table1555_) table1555_[index] = ArgbTo1555(colour);
    if (table565_) table565_[index] = ArgbTo565(colour);
}

Result Palette::SetEntry(int32_t index, uint32_t colour) {
    if (index < 0 || index >= count_) return MCOM_E_BAD_ARGUMENT;
    Store(index, colour);
    return MCOM_OK;
}

Result Palette::GetEntry(int32_t index, uint32_t* out) {
    if (index < 0 || index >= count_ || !out) return MCOM_E_BAD_ARGUMENT;
    *out = entries_[index];
    return MCOM_OK;
}

// Worked example with count_ 10: start -3, n 5 gives remaining 2, skip 3, first 0, length 2, so
// array[3..4] maps to entries 0..1. Start 8, n 5 gives room 2, so length is clamped to 2.
bool Palette::Run(int32_t start, int32_t n, const void* array, int32_t& first, int32_t& length,
                  int32_t& skip) const {
    if (!array || start >= count_ || n <= 0) return false;
    int64_t remaining = n;
    skip = 0;
    if (start < 0) {
        // A negative start skips -start elements of the caller's array and begins at entry 0.
        remaining -= -static_cast<int64_t>(start);
        if (remaining <= 0) return false;
        skip = static_cast<int32_t>(-static_cast<int64_t>(start));  // < n, so it fits
        start = 0;
    }
    // With count_ 0, a start of 0 (or a negative start moved to 0) is refused here.
    if (start >= count_) return false;  // an empty palette
    const int64_t room = count_ - start;  // copying stops at the end of the palette
    first = start;
    length = static_cast<int32_t>(remaining < room ? remaining : room);
    return true;
}

Result Palette::SetEntries(int32_t start, int32_t n, const uint32_t* colours) {
    int32_t first, length, skip;
    if (!Run(start, n, colours, first, length, skip)) return MCOM_E_BAD_ARGUMENT;
    // Every colour read comes from colours[skip..skip + length), so the caller's array needs at
    // least skip + length elements.
    for (int32_t i = 0; i < length; ++i) Store(first + i, colours[skip + i]);
    return MCOM_OK;
}

Result Palette::GetEntries(int32_t start, int32_t n, uint32_t* out) {
    int32_t first, length, skip;
    if (!Run(start, n, out, first, length, skip)) return MCOM_E_BAD_ARGUMENT;
    // Only the elements from out + skip onward are written. The first skip elements of out, and
    // any past the palette's end, are left as they were.
    std::memcpy(out + skip, entries_ + first, static_cast<size_t>(length) * sizeof(uint32_t));
    return MCOM_OK;
}

const void* Palette::TableFor(int32_t painter_format) {
    // Without entries, every format returns null, ARGB8888 included.
    if (!entries_) return nullptr;
    const size_t bytes = static_cast<size_t>(count_) * sizeof(uint16_t);
    switch (painter_format) {
        case PIXEL_ARGB1555:
            if (!table1555_) {
                auto* table = static_cast<uint16_t*>(VfwAlloc(kCategory, bytes));
                // A failed allocation is not cached, so a later call tries again.
                if (!table) return nullptr;
                for (int32_t i = 0; i < count_; ++i) table[i] = ArgbTo1555(entries_[i]);
                table1555_ = table;
            }
            return table1555_;
        case PIXEL_RGB565:
            if (!table565_) {
                auto* table = static_cast<uint16_t*>(VfwAlloc(kCategory, bytes));
                if (!table) return nullptr;
                for (int32_t i = 0; i < count_; ++i) table[i] = ArgbTo565(entries_[i]);
                table565_ = table;
            }
            return table565_;
        case PIXEL_ARGB8888:
            return entries_;
        default:
            return nullptr;
    }
}

Result CreatePalette(int32_t count, InterfaceId iid, void** out) {
    if (!out) return MCOM_E_BAD_ARGUMENT;
    *out = nullptr;
    Palette* palette = NewComponent<Palette>(count);
    if (!palette) return MCOM_E_NO_RESOURCE;
    void* queried = nullptr;
    const Result r = palette->QueryInterface(&iid, &queried);
    palette->Release();  // the creation reference; destroys the palette when the query failed
    if (Failed(r)) return r;
    *out = queried;
    return MCOM_OK;
}

}  // namespace vfw
