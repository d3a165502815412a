// Paths, binary searching and character conversion of TOLVA.
#include <cstring>
#include <string>

#include "corelib.h"
#include "settings.h"
#include "tolva.h"

namespace {

// Widens the index to size_t before multiplying, so the byte offset does not wrap at 32 bits;
// index 70000 with size 70000 gives an offset of 4,900,000,000.
const unsigned char* element_at(const void* base, uint32_t index, uint32_t size) {
    return static_cast<const unsigned char*>(base) + static_cast<size_t>(index) * size;
}

}  // namespace

extern "C" {

// Points into a thread_local string that is rebuilt on each call, so the pointer stays valid only
// until the same thread calls again. Trailing slashes are stripped, then exactly one is added:
// "/data/fonts//" becomes "/data/fonts/".
const char* Tolva_Get_Base_Path(void) {
    thread_local std::string path;
    auto configured = vfw::platform::env_setting("VFW_FONT_DIR");
    path = configured ? *configured : vfw::platform::bundled_data_dir() + "/fonts";
    vfw::platform::strip_trailing_slashes(path);
    path += '/';
    return path.c_str();
}

int32_t Tolva_Get_Root_Path(char* buffer) {
    if (buffer == nullptr) return TOLVA_ERROR;
    std::string path = vfw::platform::env_setting("VFW_ROOT").value_or(vfw::platform::bundled_data_dir());
    // Truncates before stripping, so the path plus its terminator fits in TOLVA_PATH_MAX bytes;
    // buffer must hold that many.
    if (path.size() > TOLVA_PATH_MAX - 1) path.resize(TOLVA_PATH_MAX - 1);
    vfw::platform::strip_trailing_slashes(path);
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return TOLVA_OK;
}

// The array must be sorted as compare orders it, with a positive result meaning the key lies after
// the element. Among duplicates any one may be returned; a count of zero returns null.
void* Tolva_Search(const void* key, const void* base, uint32_t count, uint32_t size, TOLVA_COMPARE compare) {
    if (base == nullptr || compare == nullptr) return nullptr;
    uint32_t low = 0;
    uint32_t high = count;  // search [low, high)
    while (low < high) {
        // Avoids the overflow of low + high when count is near 2^32.
        const uint32_t middle = low + (high - low) / 2;
        const unsigned char* element = element_at(base, middle, size);
        const int order = compare(key, element);
        if (order == 0) return const_cast<unsigned char*>(element);
        if (order > 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return nullptr;
}

void* Tolva_Search_Near(const void* key, const void* base, uint32_t count, uint32_t size,
                        TOLVA_COMPARE compare, int32_t* last) {
    if (base == nullptr || compare == nullptr || count == 0) return nullptr;
    uint32_t low = 0;
    uint32_t high = count;
    const unsigned char* element = nullptr;
    int order = 0;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        element = element_at(base, middle, size);
        order = compare(key, element);
        if (order == 0) break;
        if (order > 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    // On a miss the last probed element comes back with its order, telling the caller which side
    // the key belongs on: for 10, 20, 30 and key 25, 20 gives a positive order (low becomes 2),
    // then 30 gives a negative one (high becomes 2), so 30 is returned with a negative last.
    if (last != nullptr) *last = order;
    return const_cast<unsigned char*>(element);
}

int32_t Tolva_To_Wide(uint32_t code_page, uint32_t flags, const char* text, int32_t length, TOLVA_WCHAR* buffer,
                      int32_t capacity) {
    return Core_Multi_Byte_To_Wide(code_page, flags, text, length, buffer, capacity);
}

}  // extern "C"
