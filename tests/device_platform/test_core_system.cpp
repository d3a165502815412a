// Virtual memory, dynamic libraries and files of the core library.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "corelib.h"

namespace {

// Whether the process may read `address`: the kernel answers EFAULT instead of faulting.
bool readable(const void* address) {
    // The kernel copies one byte from `address` into a pipe, and copying from inaccessible memory
    // makes `write` fail with EFAULT. A failure to create the pipe also reports the address as
    // unreadable.
    int fds[2];
    if (pipe(fds) != 0) return false;
    const bool ok = write(fds[1], address, 1) == 1;
    close(fds[0]);
    close(fds[1]);
    return ok;
}

// Every size and offset in the virtual-memory tests is a multiple of this page size.
size_t page() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

TEST(CoreVirtualMemory, ReserveCommitWriteDecommitRelease) {
    // A reservation takes address space only, so its pages stay unreadable until they are
    // committed.
    auto* base = static_cast<unsigned char*>(Core_Virtual_Alloc(nullptr, 4 * page(), CORE_MEM_RESERVE,
                                                                CORE_PAGE_READWRITE));
    ASSERT_NE(base, nullptr);
    EXPECT_FALSE(readable(base));

    // Committing by an address inside the second page opens exactly that page.
    auto* second = static_cast<unsigned char*>(Core_Virtual_Alloc(base + page() + 10, 1, CORE_MEM_COMMIT,
                                                                  CORE_PAGE_READWRITE));
    // The result is rounded down to the page start. For example, base + page + 10 gives base +
    // page.
    ASSERT_EQ(second, base + page());
    EXPECT_FALSE(readable(base));
    EXPECT_FALSE(readable(base + 2 * page()));
    // Freshly committed pages read as zero.
    for (size_t i = 0; i < page(); ++i) ASSERT_EQ(second[i], 0) << "fresh page not zero at " << i;
    // Filling the page with 0xAB lets the later steps tell kept contents from dropped ones.
    std::memset(second, 0xAB, page());

    // Committing again keeps the contents; decommitting drops them.
    ASSERT_EQ(Core_Virtual_Alloc(second, page(), CORE_MEM_COMMIT, CORE_PAGE_READWRITE), second);
    EXPECT_EQ(second[page() - 1], 0xAB);
    EXPECT_EQ(Core_Virtual_Free(second, page(), CORE_MEM_DECOMMIT), 1);
    // A decommitted page becomes inaccessible again.
    EXPECT_FALSE(readable(second));
    ASSERT_EQ(Core_Virtual_Alloc(second, page(), CORE_MEM_COMMIT, CORE_PAGE_READWRITE), second);
    EXPECT_EQ(second[0], 0);

    // A range running past the reservation is refused.
    EXPECT_EQ(Core_Virtual_Alloc(base + 3 * page(), 2 * page(), CORE_MEM_COMMIT, CORE_PAGE_READWRITE), nullptr);

    EXPECT_EQ(Core_Virtual_Free(base, page(), CORE_MEM_RELEASE), 0);  // release takes size 0
    EXPECT_EQ(Core_Virtual_Free(second, 0, CORE_MEM_RELEASE), 0);      // only at the base
    EXPECT_EQ(Core_Virtual_Free(base, 0, CORE_MEM_RELEASE), 1);
    // The second release fails because the reservation is already gone.
    EXPECT_EQ(Core_Virtual_Free(base, 0, CORE_MEM_RELEASE), 0);
    // Committing inside a released reservation is refused.
    EXPECT_EQ(Core_Virtual_Alloc(second, page(), CORE_MEM_COMMIT, CORE_PAGE_READWRITE), nullptr);
}

TEST(CoreVirtualMemory, ReserveAndCommitAtOnce) {
    // With a null address, both COMMIT alone and RESERVE|COMMIT allocate a fresh block.
    for (uint32_t type : {CORE_MEM_RESERVE | CORE_MEM_COMMIT, CORE_MEM_COMMIT}) {
        const size_t size = 3 * page() + 1;  // rounds up to four pages
        auto* block = static_cast<unsigned char*>(Core_Virtual_Alloc(nullptr, size, type, CORE_PAGE_READWRITE));
        ASSERT_NE(block, nullptr) << "type " << type;
        // Reading the last byte of a fourth page shows the 3 * page + 1 bytes were rounded up to
        // four pages.
        EXPECT_EQ(block[4 * page() - 1], 0);
        std::memset(block, 0x5A, 4 * page());
        EXPECT_EQ(Core_Virtual_Free(block, 0, CORE_MEM_RELEASE), 1);
    }
    auto* read_only = static_cast<unsigned char*>(
        Core_Virtual_Alloc(nullptr, page(), CORE_MEM_RESERVE | CORE_MEM_COMMIT, CORE_PAGE_READONLY));
    ASSERT_NE(read_only, nullptr);
    // Only reading is checked here; writing to the read-only page is not tried.
    EXPECT_TRUE(readable(read_only));
    EXPECT_EQ(Core_Virtual_Free(read_only, 0, CORE_MEM_RELEASE), 1);
}

TEST(CoreVirtualMemory, RefusedRequests) {
    // Static storage, so this memory never came from Core_Virtual_Alloc.
    static unsigned char not_reserved[64];
    struct Case {
        void* address;
        size_t size;
        uint32_t type;
        uint32_t protect;
    };
    // Refused cases, in order: a zero size, decommit and release passed to the alloc call, type 0,
    // protection 0x40, a reserve at a foreign address, and a commit outside any reservation.
    const Case cases[] = {
        {nullptr, 0, CORE_MEM_RESERVE | CORE_MEM_COMMIT, CORE_PAGE_READWRITE},
        {nullptr, 4096, CORE_MEM_DECOMMIT, CORE_PAGE_READWRITE},
        {nullptr, 4096, CORE_MEM_RELEASE, CORE_PAGE_READWRITE},
        {nullptr, 4096, 0, CORE_PAGE_READWRITE},
        {nullptr, 4096, CORE_MEM_RESERVE, 0x40},
        {not_reserved, 4096, CORE_MEM_RESERVE, CORE_PAGE_READWRITE},
        {not_reserved, 16, CORE_MEM_COMMIT, CORE_PAGE_READWRITE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Core_Virtual_Alloc(c.address, c.size, c.type, c.protect), nullptr)
            << "type " << c.type << " size " << c.size;
    }
    // The free call also refuses a null base and memory it did not reserve.
    EXPECT_EQ(Core_Virtual_Free(nullptr, 0, CORE_MEM_RELEASE), 0);
    EXPECT_EQ(Core_Virtual_Free(not_reserved, 0, CORE_MEM_RELEASE), 0);
    EXPECT_EQ(Core_Virtual_Free(not_reserved, 16, CORE_MEM_DECOMMIT), 0);
}

// Reinterprets UTF-16 literals as the CORE_WCHAR strings that the library's wide-name calls take.
const CORE_WCHAR* wide(const char16_t* text) { return reinterpret_cast<const CORE_WCHAR*>(text); }

// Only the addresses of these markers matter. They show which lookup answered a query.
int first_marker, second_marker;
// Each lookup answers only the exact entry name and returns null for any other name. That null
// becomes Core_Get_Proc_Address's nullptr.
void* first_lookup(const char* entry) { return std::strcmp(entry, "Entry") == 0 ? &first_marker : nullptr; }
void* second_lookup(const char* entry) { return std::strcmp(entry, "Entry") == 0 ? &second_marker : nullptr; }
void* math_lookup(const char* entry) { return std::strcmp(entry, "cos") == 0 ? &first_marker : nullptr; }

TEST(CoreLibrary, BuiltinsMatchWithoutFolderOrCase) {
    // Registration returns 0 on success and -1 on null input.
    ASSERT_EQ(Core_Register_Builtin_Module("Codec.DLL", first_lookup), 0);
    // These names differ in case, folder and separator, yet all load the same registration. Only
    // the file name is compared, and case is ignored.
    for (const char16_t* name : {u"Codec.DLL", u"codec.dll", u"\\System\\CODEC.dll", u"/any/where/Codec.Dll"}) {
        CORE_HANDLE module = Core_Load_Library(wide(name));
        ASSERT_NE(module, 0u);
        EXPECT_EQ(Core_Get_Proc_Address(module, wide(u"Entry")), &first_marker);
        EXPECT_EQ(Core_Get_Proc_Address(module, wide(u"Missing")), nullptr);
        EXPECT_EQ(Core_Free_Library(module), 1);
    }
    // A name that merely starts with a registered name does not match.
    EXPECT_EQ(Core_Load_Library(wide(u"Codec2.dll")), 0u);

    ASSERT_EQ(Core_Register_Builtin_Module("\\Other\\codec.dll", second_lookup), 0);  // replaces it
    CORE_HANDLE module = Core_Load_Library(wide(u"codec.dll"));
    EXPECT_EQ(Core_Get_Proc_Address(module, wide(u"Entry")), &second_marker);
    EXPECT_EQ(Core_Free_Library(module), 1);
    // Freeing the same handle a second time fails.
    EXPECT_EQ(Core_Free_Library(module), 0);

    // Unregistering also ignores case, and it returns -1 once nothing is registered under the
    // name.
    EXPECT_EQ(Core_Unregister_Builtin_Module("CODEC.DLL"), 0);
    EXPECT_EQ(Core_Unregister_Builtin_Module("codec.dll"), -1);
    EXPECT_EQ(Core_Load_Library(wide(u"codec.dll")), 0u);
}

TEST(CoreLibrary, BuiltinsComeBeforeTheFileSystem) {
    // Registering the name of a real system library shadows that library while the registration
    // lasts.
    ASSERT_EQ(Core_Register_Builtin_Module("libm.so.6", math_lookup), 0);
    CORE_HANDLE builtin = Core_Load_Library(wide(u"libm.so.6"));
    ASSERT_NE(builtin, 0u);
    EXPECT_EQ(Core_Get_Proc_Address(builtin, wide(u"cos")), &first_marker);
    EXPECT_EQ(Core_Free_Library(builtin), 1);

    ASSERT_EQ(Core_Unregister_Builtin_Module("libm.so.6"), 0);
    // After unregistering, loading falls through to the file system, and the real `cos` differs
    // from the marker.
    CORE_HANDLE real = Core_Load_Library(wide(u"libm.so.6"));
    ASSERT_NE(real, 0u);
    void* cosine = Core_Get_Proc_Address(real, wide(u"cos"));
    EXPECT_NE(cosine, nullptr);
    EXPECT_NE(cosine, &first_marker);
    EXPECT_EQ(Core_Free_Library(real), 1);
}

TEST(CoreLibrary, MissingAndNullInputs) {
    EXPECT_EQ(Core_Load_Library(wide(u"\\nowhere\\missing-module.so")), 0u);
    EXPECT_EQ(Core_Load_Library(nullptr), 0u);
    EXPECT_EQ(Core_Load_Library(wide(u"")), 0u);
    EXPECT_EQ(Core_Get_Proc_Address(0, wide(u"cos")), nullptr);
    EXPECT_EQ(Core_Free_Library(0), 0);
    EXPECT_EQ(Core_Register_Builtin_Module(nullptr, first_lookup), -1);
    EXPECT_EQ(Core_Register_Builtin_Module("x.dll", nullptr), -1);
    // A valid module is needed so that only the null entry name is under test.
    ASSERT_EQ(Core_Register_Builtin_Module("nullentry.dll", first_lookup), 0);
    CORE_HANDLE module = Core_Load_Library(wide(u"nullentry.dll"));
    EXPECT_EQ(Core_Get_Proc_Address(module, nullptr), nullptr);
    Core_Free_Library(module);
    Core_Unregister_Builtin_Module("nullentry.dll");
}

// Each test gets a new temporary directory. TearDown removes the two files these tests create and
// then the directory.
class CoreFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/qrn06-file-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        for (const char* name : {"/lines.txt", "/written.bin"}) unlink((dir_ + name).c_str());
        rmdir(dir_.c_str());
    }
    // The same path as the device writes it.
    std::string device_path(const std::string& name) const {
        // Every slash is converted, including those in the temporary directory. The whole absolute
        // path therefore reaches Core_Fopen in device form.
        std::string path = dir_ + "/" + name;
        for (char& c : path) {
            if (c == '/') c = '\\';
        }
        return path;
    }
    std::string dir_;
};

TEST_F(CoreFileTest, ReadsLinesThroughABackslashPath) {
    { std::ofstream(dir_ + "/lines.txt") << "first\nsecond"; }
    CORE_FILE* file = Core_Fopen(device_path("lines.txt").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char line[32];
    // The newline is kept in the returned line.
    ASSERT_EQ(Core_Fgets(line, sizeof line, file), line);
    EXPECT_STREQ(line, "first\n");
    ASSERT_EQ(Core_Fgets(line, 4, file), line);  // at most size - 1 bytes
    EXPECT_STREQ(line, "sec");
    ASSERT_EQ(Core_Fgets(line, sizeof line, file), line);
    // The last line has no newline, so it ends at end of file.
    EXPECT_STREQ(line, "ond");
    // Once nothing is left, the read returns nullptr and the end-of-file flag is set.
    EXPECT_EQ(Core_Fgets(line, sizeof line, file), nullptr);
    EXPECT_EQ(Core_Feof(file), 1);

    EXPECT_EQ(Core_Fseek(file, 0, CORE_SEEK_END), 0);
    EXPECT_EQ(Core_Ftell(file), 12);
    // Offset 6 is the start of "second". The successful seek also clears the end-of-file flag.
    EXPECT_EQ(Core_Fseek(file, 6, CORE_SEEK_SET), 0);
    EXPECT_EQ(Core_Feof(file), 0);
    char word[6] = {};
    EXPECT_EQ(Core_Fread(word, 1, 6, file), 6u);
    EXPECT_EQ(std::string(word, 6), "second");
    // Reading 6 bytes from offset 6 ends at 12, so stepping back 3 gives 9.
    EXPECT_EQ(Core_Fseek(file, -3, CORE_SEEK_CUR), 0);
    EXPECT_EQ(Core_Ftell(file), 9);
    // 9 is not a known origin, so the seek is refused with -1.
    EXPECT_EQ(Core_Fseek(file, 0, 9), -1);
    EXPECT_EQ(Core_Fclose(file), 0);
}

TEST_F(CoreFileTest, WritesAndRefuses) {
    CORE_FILE* file = Core_Fopen(device_path("written.bin").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // The embedded NUL shows that the write copies bytes rather than a C string.
    const char data[] = {'x', '\0', 'y'};
    EXPECT_EQ(Core_Fwrite(data, 1, 3, file), 3u);
    EXPECT_EQ(Core_Fclose(file), 0);
    std::ifstream in(dir_ + "/written.bin", std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    EXPECT_EQ(contents.str(), std::string(data, 3));

    EXPECT_EQ(Core_Fopen(device_path("missing.txt").c_str(), "rb"), nullptr);
    EXPECT_EQ(Core_Fopen(nullptr, "rb"), nullptr);
    char line[8];
    EXPECT_EQ(Core_Fgets(line, sizeof line, nullptr), nullptr);
    EXPECT_EQ(Core_Fread(line, 1, 1, nullptr), 0u);
    // With a null file, Feof reports end of file as 1, and Fclose reports -1.
    EXPECT_EQ(Core_Feof(nullptr), 1);
    EXPECT_EQ(Core_Fclose(nullptr), -1);
}

TEST(CoreNativePath, BackslashesBecomeSlashesWithinCapacity) {
    struct Case {
        const char* path;
        size_t capacity;
        const char* expected;
    };
    // The output is always NUL-terminated within the given capacity. Capacity 5 keeps "a/b/" plus
    // the terminator, and capacity 1 keeps only the terminator.
    const Case cases[] = {
        {"\\Data\\Skin\\a.bmp", 64, "/Data/Skin/a.bmp"},
        {"rel\\dir/file", 64, "rel/dir/file"},
        {"a\\b\\c\\d", 5, "a/b/"},
        {"abc", 1, ""},
        {"", 8, ""},
    };
    for (const Case& c : cases) {
        char buffer[64];
        // Filling the buffer with '#' reveals any byte written past the capacity.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(Core_Native_Path(c.path, buffer, c.capacity), buffer);
        EXPECT_STREQ(buffer, c.expected) << c.path;
        // The byte just past the capacity is checked only when it lies inside the buffer.
        if (c.capacity < sizeof buffer) {
            EXPECT_EQ(buffer[c.capacity], '#') << "written past capacity";
        }
    }
}

}  // namespace
