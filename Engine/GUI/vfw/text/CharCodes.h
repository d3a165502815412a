// Character codes of GB2312 text as extended by GBK, and the glyph indices of the fixed-cell
// tables. Every engine and the layout read text the same way.
#pragma once

#include <cstdint>

namespace vfw {

// Single-byte table: codes 32..127.
inline constexpr int32_t kSbcsFirst = 32;
inline constexpr int32_t kSbcsCount = 96;
// Double-byte table: leads 0x81..0xFE, 190 trails each (0x40..0x7E, 0x80..0xFE).
inline constexpr int32_t kDbcsTrailsPerLead = 190;
inline constexpr int32_t kDbcsCount = 126 * kDbcsTrailsPerLead;  // 23940

// Layout controls, never handed to an engine; code 0 is skipped.
inline constexpr uint32_t kCodeTab = 9;
inline constexpr uint32_t kCodeNewLine = 10;
inline constexpr uint32_t kCodeReturn = 13;

// Reads the code at text[*pos] and moves *pos past it. A byte below 0x80 is a code of its own; a
// byte with bit 7 set leads a two-byte code (lead * 256 + next byte). False at the end of the text,
// and for a lead byte that is the text's last byte (it ends the text without a code).
inline bool ReadCharCode(const uint8_t* text, int32_t length, int32_t* pos, uint32_t* code) {
    const int32_t at = *pos;
    if (!text || at < 0 || at >= length) return false;
    const uint32_t lead = text[at];
    if (lead < 0x80) {
        *code = lead;
        *pos = at + 1;
        return true;
    }
    if (at + 1 >= length) {
        *pos = length;
        return false;
    }
    *code = lead * 256u + text[at + 1];
    *pos = at + 2;
    return true;
}

// Index in the single-byte table, or -1.
inline constexpr int32_t SbcsIndex(uint32_t code) {
    return code >= 32 && code <= 127 ? static_cast<int32_t>(code) - kSbcsFirst : -1;
}

// Index in the double-byte table, or -1 (lead 0x80 or 0xFF, trail below 0x40, 0x7F or 0xFF, and
// anything that is not a two-byte code).
inline constexpr int32_t DbcsIndex(uint32_t code) {
    if (code > 0xFFFF) return -1;
    const int32_t lead = static_cast<int32_t>(code >> 8);
    const int32_t trail = static_cast<int32_t>(code & 0xFF);
    if (lead < 0x81 || lead > 0xFE) return -1;
    const int32_t row = (lead - 0x81) * kDbcsTrailsPerLead;
    if (trail >= 0x40 && trail <= 0x7E) return row + (trail - 0x40);
    if (trail >= 0x80 && trail <= 0xFE) return row + 63 + (trail - 0x80);
    return -1;
}

}  // namespace vfw
