// The palette: count 0xAARRGGBB entries and, built on first use, their ARGB1555 and
// RGB565 tables for the painters. Entries are stored exactly as given; callers that take host
// colours apply HostColorToEntry before storing.
#pragma once

#include <cstdint>

#include "platform/Component.h"

namespace vfw {

class IPalette : public IComponent {
public:
    static constexpr InterfaceId kIid = IID_PALETTE;
    virtual Result GetCount(int32_t* out) = 0;                                        // slot 4
    virtual Result SetEntry(int32_t index, uint32_t colour) = 0;                      // slot 5
    virtual Result SetEntries(int32_t start, int32_t n, const uint32_t* colours) = 0;  // slot 6
    virtual Result GetEntry(int32_t index, uint32_t* out) = 0;                        // slot 7
    virtual Result GetEntries(int32_t start, int32_t n, uint32_t* out) = 0;           // slot 8

protected:
    ~IPalette() = default;
};

class Palette final : public ComponentImpl<Palette, IPalette> {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Display;

    // Allocates `count` entries, all 0. A count <= 0 or a failed allocation leaves a palette without
    // entries that behaves as empty (count 0, every index refused).
    explicit Palette(int32_t count);
    ~Palette();

    // IPalette
    Result GetCount(int32_t* out) override;
    Result SetEntry(int32_t index, uint32_t colour) override;
    Result SetEntries(int32_t start, int32_t n, const uint32_t* colours) override;
    Result GetEntry(int32_t index, uint32_t* out) override;
    Result GetEntries(int32_t start, int32_t n, uint32_t* out) override;

    // ---- for painters ----
    // The table of a painter format: ARGB1555 (3) table1555, RGB565 (1) table565, ARGB8888 (5) the
    // entries. 16-bit tables are built from all entries on first ask. Null for other formats, an
    // empty palette or a failed allocation.
    const void* TableFor(int32_t painter_format);
    int32_t Count() const { return count_; }

private:
    // The run [first, first + length) of the palette and the offset into the caller's array that
    // a (start, n) request covers; false when the request is refused.
    bool Run(int32_t start, int32_t n, const void* array, int32_t& first, int32_t& length,
             int32_t& skip) const;
    void Store(int32_t index, uint32_t colour);

    uint32_t* entries_ = nullptr;
    uint16_t* table1555_ = nullptr;
    uint16_t* table565_ = nullptr;
    int32_t count_ = 0;
};

// The display's palette factory: a palette of `count` entries asked for `iid`. Null out:
// MCOM_E_BAD_ARGUMENT; no record: MCOM_E_NO_RESOURCE; a failed query destroys the palette and
// returns the query's code. *out is null on every failure.
Result CreatePalette(int32_t count, InterfaceId iid, void** out);

}  // namespace vfw
