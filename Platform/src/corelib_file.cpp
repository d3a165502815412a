// Buffered files over stdio; device paths use '\\', so every path is made native first.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "corelib.h"

// Owns the stdio stream that Core_Fopen opened; Core_Fclose closes that stream and deletes this
// wrapper.
struct CoreFile {
    std::FILE* stream;
};

extern "C" {

// Copies the path one char at a time, turning each backslash into a slash and keeping at most
// capacity - 1 chars, then always terminates; for example "a\\b" with capacity 3 gives "a/". A
// null path gives an empty string.
char* Core_Native_Path(const char* path, char* buffer, size_t capacity) {
    if (buffer == nullptr || capacity == 0) return buffer;
    size_t i = 0;
    for (; path != nullptr && path[i] != '\0' && i + 1 < capacity; ++i) buffer[i] = path[i] == '\\' ? '/' : path[i];
    buffer[i] = '\0';
    return buffer;
}

CORE_FILE* Core_Fopen(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    // Sized to strlen + 1 because the conversion maps each char to exactly one char, so the native
    // path is never truncated.
    std::string native(std::strlen(path) + 1, '\0');
    Core_Native_Path(path, native.data(), native.size());
    std::FILE* stream = std::fopen(native.c_str(), mode);
    if (stream == nullptr) return nullptr;
    // If the wrapper cannot be allocated, the stream is closed so it does not leak, and null is
    // returned.
    auto* file = new (std::nothrow) CoreFile{stream};
    if (file == nullptr) std::fclose(stream);
    return file;
}

size_t Core_Fread(void* buffer, size_t size, size_t count, CORE_FILE* file) {
    if (file == nullptr || buffer == nullptr) return 0;
    return std::fread(buffer, size, count, file->stream);
}

size_t Core_Fwrite(const void* buffer, size_t size, size_t count, CORE_FILE* file) {
    if (file == nullptr || buffer == nullptr) return 0;
    return std::fwrite(buffer, size, count, file->stream);
}

// An origin outside the three CORE_SEEK_* values returns -1 without touching the stream.
int32_t Core_Fseek(CORE_FILE* file, long offset, int32_t origin) {
    if (file == nullptr) return -1;
    int whence;
    switch (origin) {
        case CORE_SEEK_SET: whence = SEEK_SET; break;
        case CORE_SEEK_CUR: whence = SEEK_CUR; break;
        case CORE_SEEK_END: whence = SEEK_END; break;
        default: return -1;
    }
    return std::fseek(file->stream, offset, whence) == 0 ? 0 : -1;
}

long Core_Ftell(CORE_FILE* file) { return file == nullptr ? -1L : std::ftell(file->stream); }

// A missing file reads as ended, so that read loops over it stop.
int32_t Core_Feof(CORE_FILE* file) { return file == nullptr ? 1 : (std::feof(file->stream) != 0 ? 1 : 0); }

// A size of zero or less is refused before it reaches fgets.
char* Core_Fgets(char* buffer, int32_t size, CORE_FILE* file) {
    if (file == nullptr || buffer == nullptr || size <= 0) return nullptr;
    return std::fgets(buffer, size, file->stream);
}

// The wrapper is deleted even when fclose fails, so the handle must not be used after this call in
// either case.
int32_t Core_Fclose(CORE_FILE* file) {
    if (file == nullptr) return EOF;
    const int result = std::fclose(file->stream);
    delete file;
    return result == 0 ? 0 : EOF;
}

}  // extern "C"
