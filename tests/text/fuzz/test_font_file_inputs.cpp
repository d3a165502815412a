// Hostile font files and preload lists through the fuzz checks: headers with extreme values, good
// files cut anywhere, and random bytes.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "fuzz/font_file_fuzz.h"
#include "text/FontFiles.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes v little-endian through uint32_t, so negatives keep their two's-complement bits: -1 gives
// FF FF FF FF, 0x01020304 gives 04 03 02 01.
void Put32(Bytes& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// A header (raw-nff or gray) with the given values and `tail` more bytes of pattern.
Bytes Header(bool gray, const std::vector<int32_t>& values, size_t tail) {
    // A gray header is 40 bytes and a raw one 32. Both get the 7-byte leading text with byte 7
    // left at 0, then 4-byte values from offset 8: 6 values fill 8..31 and 8 values fill 8..39.
    Bytes b(gray ? 40 : 32, 0);
    std::memcpy(b.data(), "raw-nff", 7);
    for (size_t i = 0; i < values.size(); ++i) Put32(b, 8 + 4 * i, values[i]);
    // The tail pattern is i * 37 truncated to a byte, so it repeats every 256 bytes.
    for (size_t i = 0; i < tail; ++i) b.push_back(static_cast<uint8_t>(i * 37));
    return b;
}

// Every input goes to all three checks, so a file shaped for one reader is also arbitrary input
// for the other two.
void FeedAll(const Bytes& b) {
    vfw_fuzz::FuzzRawNff(b.data(), b.size());
    vfw_fuzz::FuzzGrayFont(b.data(), b.size());
    vfw_fuzz::FuzzPreloadList(b.data(), b.size());
}

TEST(FontFileInputs, ExtremeHeadersGoodFilesCutAnywhereAndRandomBytesAreReadSafely) {
    // Small sizes, values around 96, powers of two and the int limits.
    const int32_t extremes[] = {0, 1, 2, 4, 7, 8, 9, 16, 95, 96, 0x7FFF, 0x10000, 0x1FFFFFFF, INT_MAX, -1, INT_MIN};
    std::mt19937 rng(1402);
    for (int i = 0; i < 4000; ++i) {
        // Even i builds raw headers and odd i gray ones.
        const bool gray = i % 2;
        std::vector<int32_t> v(gray ? 8 : 6);
        for (auto& x : v) x = extremes[rng() % (sizeof extremes / sizeof extremes[0])];
        // In two of three gray cases, fields 3 and 7 are set equal to the same power of two: 1, 2,
        // 4 or 8.
        if (gray && i % 3) v[3] = v[7] = int32_t{1} << (rng() % 4);
        // Up to 599 pattern bytes follow the header.
        FeedAll(Header(gray, v, rng() % 600));
    }
    // Good small files, every length of them.
    vfw::FontFileLayout raw, gray;
    ASSERT_TRUE(vfw::MakeRawNffLayout(9, 11, 3, 12, 12, 2, &raw));
    ASSERT_TRUE(vfw::MakeGrayLayout(5, 7, 3, 4, 9, 10, 2, 2, &gray));
    // Files exactly raw.end and gray.end long, filled with 0x5A and 0xA5; the real header is
    // copied over the start.
    Bytes r(raw.end, 0x5A), g(gray.end, 0xA5);
    uint8_t rh[vfw::kRawNffHeaderSize];
    uint8_t gh[vfw::kGrayHeaderSize];
    vfw::WriteRawNffHeader(raw, rh);
    vfw::WriteGrayHeader(gray, gh);
    std::memcpy(r.data(), rh, sizeof rh);
    std::memcpy(g.data(), gh, sizeof gh);
    for (const Bytes* file : {&r, &g}) {
        // Lengths run 3 past the file; from size on, resize pads the whole file with zero bytes.
        for (size_t n = 0; n <= file->size() + 3; ++n) {
            Bytes cut(file->begin(), file->begin() + std::min(n, file->size()));
            cut.resize(n, 0);
            FeedAll(cut);
        }
    }
    for (int i = 0; i < 3000; ++i) {
        // 0 to 199 random bytes; on odd i, files of at least 8 bytes get the leading text.
        Bytes b(rng() % 200);
        for (auto& c : b) c = static_cast<uint8_t>(rng());
        if (i % 2 && b.size() >= 8) std::memcpy(b.data(), "raw-nff", 7);
        FeedAll(b);
    }
}

TEST(FontFileInputs, PreloadListsWithLeadBytesAnywhereAreReadSafely) {
    // Control bytes, ASCII, 0x7F and high bytes, placed in any order in lists of 0 to 23 bytes.
    const uint8_t bytes[] = {0x00, 0x09, 0x0A, 0x1F, 0x20, 0x41, 0x7F, 0x80, 0x81, 0x40, 0x7E, 0xA1, 0xFE, 0xFF};
    std::mt19937 rng(77);
    for (int i = 0; i < 5000; ++i) {
        Bytes b(rng() % 24);
        for (auto& c : b) c = bytes[rng() % sizeof bytes];
        vfw_fuzz::FuzzPreloadList(b.data(), b.size());
    }
}

}  // namespace
