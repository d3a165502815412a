// Character conversion: GBK through the C library's iconv, UTF-8 decoded here.
#include <errno.h>
#include <iconv.h>

#include <cstring>
#include <vector>

#include "corelib.h"

namespace {

// One U+FFFD is emitted for each byte or sequence that cannot be decoded.
constexpr uint16_t kReplacement = 0xFFFD;
// Code pages 0 and 936 are both decoded as GBK and 65001 as UTF-8; Core_Multi_Byte_To_Wide refuses
// every other value.
constexpr uint32_t kCodePageSystem = 0;
constexpr uint32_t kCodePageGbk = 936;
constexpr uint32_t kCodePageUtf8 = 65001;

// One converter per thread: opening one costs more than most strings take to convert.
class GbkConverter {
public:
    ~GbkConverter() {
        if (open_) iconv_close(cd_);
    }
    // The converter is opened lazily, and the CP936 name is tried when iconv does not know "GBK".
    // If both fail, the next call tries again.
    bool ready() {
        if (!open_) {
            cd_ = iconv_open("UTF-16LE", "GBK");
            if (cd_ == reinterpret_cast<iconv_t>(-1)) cd_ = iconv_open("UTF-16LE", "CP936");
            open_ = cd_ != reinterpret_cast<iconv_t>(-1);
        }
        return open_;
    }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
    bool open_ = false;
};

// Every input byte yields at most one unit (two-byte characters yield one, bad bytes one U+FFFD
// each), so `out` is sized to the input. False only when the converter is unavailable.
bool decode_gbk(const char* text, size_t length, std::vector<uint16_t>& out) {
    // Each thread gets its own converter because an iconv descriptor carries conversion state.
    thread_local GbkConverter converter;
    if (!converter.ready()) return false;
    iconv_t cd = converter.get();
    // Clears any shift state left over from the previous string.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // The scratch buffer holds two bytes for each input byte.
    std::vector<unsigned char> bytes(length * 2);
    auto* in = const_cast<char*>(text);
    size_t in_left = length;
    auto* next = reinterpret_cast<char*>(bytes.data());
    size_t out_left = bytes.size();
    // Appends each complete UTF-16LE pair low byte first, so the bytes 0x2D 0x4E become 0x4E2D,
    // then rewinds the scratch buffer for the next iconv call.
    auto flush = [&] {
        const size_t produced = static_cast<size_t>(next - reinterpret_cast<char*>(bytes.data()));
        for (size_t i = 0; i + 1 < produced; i += 2) {
            out.push_back(static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8));
        }
        next = reinterpret_cast<char*>(bytes.data());
        out_left = bytes.size();
    };
    while (in_left > 0) {
        // Any result other than -1 means all input was consumed.
        if (iconv(cd, &in, &in_left, &next, &out_left) != static_cast<size_t>(-1)) break;
        flush();
        // Only the two decoding errors are replaced; any other error, such as the output buffer
        // running out, fails the whole conversion.
        if (errno != EILSEQ && errno != EINVAL) return false;
        // A byte that starts no valid character (or a character cut off at the end): replace that
        // one byte and go on with the next.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        out.push_back(kReplacement);
        // Exactly one byte is skipped, so when a lead byte is followed by a bad byte, that second
        // byte is tried again as the start of a character.
        ++in;
        --in_left;
    }
    // Moves the units from the last successful iconv call into out.
    flush();
    return true;
}

// Length of a UTF-8 sequence starting with `lead` and the smallest code point it may carry, or 0.
int utf8_sequence(unsigned char lead, uint32_t& code, uint32_t& minimum) {
    if (lead < 0x80) {
        code = lead;
        minimum = 0;
        return 1;
    }
    // Leads of the form 110xxxxx, 1110xxxx and 11110xxx start sequences of 2, 3 and 4 bytes. A
    // stray continuation byte or a lead of 0xF8 or above returns 0; lead 0xE4, for example, gives
    // count 3, code 4 and minimum 0x800.
    if ((lead & 0xE0) == 0xC0) {
        code = lead & 0x1F;
        minimum = 0x80;
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        code = lead & 0x0F;
        minimum = 0x800;
        return 3;
    }
    if ((lead & 0xF8) == 0xF0) {
        code = lead & 0x07;
        minimum = 0x10000;
        return 4;
    }
    return 0;
}

// Each invalid position emits one U+FFFD and advances one byte. A sequence E4 B8 cut off at the
// end gives two replacements: E4 fails the length check, and B8 then fails as a lead.
void decode_utf8(const char* text, size_t length, std::vector<uint16_t>& out) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        uint32_t code, minimum;
        const int count = utf8_sequence(bytes[i], code, minimum);
        // The length is checked before any continuation byte is read, so decoding never reads past
        // length.
        bool valid = count > 0 && i + count <= length;
        for (int k = 1; valid && k < count; ++k) {
            valid = (bytes[i + k] & 0xC0) == 0x80;
            code = code << 6 | (bytes[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not characters.
        if (valid && (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) valid = false;
        if (!valid) {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        // Characters above the BMP become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, which
        // gives 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<uint16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<uint16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<uint16_t>(code));
        }
        i += static_cast<size_t>(count);
    }
}

}  // namespace

extern "C" {

// Length -1 converts up to and including the terminator, so the terminating unit is counted and
// written, while an explicit length adds no terminator. Length 0 or any other negative length
// returns 0, as do failures; otherwise the count of units written is returned.
int32_t Core_Multi_Byte_To_Wide(uint32_t code_page, uint32_t /*flags*/, const char* text, int32_t length,
                                CORE_WCHAR* buffer, int32_t capacity) {
    if (text == nullptr || buffer == nullptr || capacity <= 0 || length < -1 || length == 0) return 0;
    const size_t bytes = length == -1 ? std::strlen(text) + 1 : static_cast<size_t>(length);
    std::vector<uint16_t> units;
    // Each input byte yields at most one unit, and a 4-byte UTF-8 sequence yields only two, so
    // this reservation always suffices.
    units.reserve(bytes);
    if (code_page == kCodePageSystem || code_page == kCodePageGbk) {
        if (!decode_gbk(text, bytes, units)) return 0;
    } else if (code_page == kCodePageUtf8) {
        decode_utf8(text, bytes, units);
    } else {
        return 0;
    }
    // The copy is all or nothing: a buffer that is too small gets nothing and the result is 0.
    if (units.size() > static_cast<size_t>(capacity)) return 0;
    std::memcpy(buffer, units.data(), units.size() * sizeof(uint16_t));
    return static_cast<int32_t>(units.size());
}

// The input is NUL-terminated UTF-16. The result is the number of bytes written, excluding the
// terminator, or -1 when a pointer is null, capacity is 0 or the text does not fit.
int32_t Core_Wide_To_Utf8(const CORE_WCHAR* text, char* buffer, size_t capacity) {
    if (text == nullptr || buffer == nullptr || capacity == 0) return -1;
    size_t used = 0;
    auto put = [&](uint32_t code) {
        unsigned char encoded[4];
        size_t count;
        if (code < 0x80) {
            encoded[0] = static_cast<unsigned char>(code);
            count = 1;
        } else if (code < 0x800) {
            encoded[0] = static_cast<unsigned char>(0xC0 | code >> 6);
            encoded[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
            count = 2;
        } else if (code < 0x10000) {
            encoded[0] = static_cast<unsigned char>(0xE0 | code >> 12);
            encoded[1] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
            encoded[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
            count = 3;
        } else {
            encoded[0] = static_cast<unsigned char>(0xF0 | code >> 18);
            encoded[1] = static_cast<unsigned char>(0x80 | (code >> 12 & 0x3F));
            encoded[2] = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3F));
            encoded[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
            count = 4;
        }
        // Using >= always leaves one byte for the terminator: with capacity 3, "é" (0xE9) uses 2
        // bytes and still fits.
        if (used + count >= capacity) return false;  // keep room for the terminator
        std::memcpy(buffer + used, encoded, count);
        used += count;
        return true;
    };
    for (size_t i = 0; text[i] != 0; ++i) {
        uint32_t code = text[i];
        // Reading text[i + 1] stays in bounds because text[i] is nonzero, so the next unit is at
        // worst the terminator. For example, D83D DE00 combines to 0x10000 + (0x3D << 10) + 0x200
        // = 0x1F600.
        if (code >= 0xD800 && code <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = kReplacement;  // a surrogate without its partner
        }
        if (!put(code)) {
            // On overflow the buffer is left empty rather than holding part of the text.
            buffer[0] = '\0';
            return -1;
        }
    }
    buffer[used] = '\0';
    return static_cast<int32_t>(used);
}

}  // extern "C"
