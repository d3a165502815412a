// Reading the parts of a face's file attribute ("name/12/-1", "TAG/FILE/W/H"): numbers as the C
// library's atoi reads them but held to 32 bits, and fixed-size name fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vfw {

inline int32_t SaturateInt32(int64_t v) {
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

// Leading blanks and one sign are accepted; reading stops at the first other character; a value
// past 32 bits stops at the limit instead of overflowing.
inline int32_t ReadAttributeNumber(const char* p) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (v <= INT32_MAX) v = v * 10 + (*p - '0');
    }
    return SaturateInt32(negative ? -v : v);
}

// Copies [from, to) into a field that must hold it with its terminator; false when it does not fit.
template <size_t N>
bool CopyField(char (&field)[N], const char* from, const char* to) {
    const auto length = static_cast<size_t>(to - from);
    if (length >= N) return false;
    std::memcpy(field, from, length);
    field[length] = '\0';
    return true;
}

}  // namespace vfw
