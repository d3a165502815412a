// The frame buffer behind the display-driver escapes: a Linux frame-buffer device or a simulated one
// in a memory-backed file, the escapes that hand it out, its read-back and frame counter, and a
// memory probe that goes through the kernel so that a bad address gives an error, not a fault.
#include "framebuffer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "gdi_internal.h"
#include "pc.h"
#include "settings.h"
#include "window_internal.h"

namespace {

using vfw::platform::env_setting;

constexpr const char* kDefaultDevice = "/dev/fb0";
constexpr int32_t kMaxSide = 16384;

struct Bitfield {
    uint32_t offset = 0;
    uint32_t length = 0;
};

// The open frame buffer. `frame` is where the visible picture starts inside the mapping.
struct FrameBuffer {
    bool open = false;
    int fd = -1;
    void* mapping = nullptr;
    size_t mapped = 0;
    uint8_t* frame = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bpp = 0;
    int64_t pitch = 0;  // bytes per row
    Bitfield red, green, blue;
};

std::mutex g_mutex;  // guards g_fb
FrameBuffer g_fb;
std::atomic<int32_t> g_frames{0};

// Says a thing once per value, so that a typing error does not pass unseen while the drivers ask
// again at every open. `format` takes the value as its one %s.
void report_once(const std::string& value, const char* format) {
    static std::mutex mutex;
    static std::string last_told;
    std::lock_guard lock(mutex);
    if (value == last_told) return;
    last_told = value;
    PC_Report(format, value.c_str());
}

constexpr const char* kBadFrameBufferSetting =
    "VFW_FRAMEBUFFER=%s is not understood (a device path, none, sim or sim:WIDTHxHEIGHTxBPP); using the default";

bool parse_int(std::string_view text, int32_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// "WxHxBPP" of a simulated frame buffer.
bool parse_mode(std::string_view text, int32_t& width, int32_t& height, int32_t& bpp) {
    const size_t a = text.find('x');
    if (a == std::string_view::npos) return false;
    const size_t b = text.find('x', a + 1);
    if (b == std::string_view::npos) return false;
    if (!parse_int(text.substr(0, a), width) || !parse_int(text.substr(a + 1, b - a - 1), height) ||
        !parse_int(text.substr(b + 1), bpp)) {
        return false;
    }
    return width >= 1 && width <= kMaxSide && height >= 1 && height <= kMaxSide &&
           (bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32);
}

void close_frame_buffer(FrameBuffer& fb) {
    if (fb.mapping != nullptr) munmap(fb.mapping, fb.mapped);
    if (fb.fd >= 0) close(fb.fd);
    fb = FrameBuffer{};
}

// A memory-backed file of the mode's size, mapped shared (as a device's memory would be).
bool open_simulated(FrameBuffer& fb, int32_t width, int32_t height, int32_t bpp) {
    fb.width = width;
    fb.height = height;
    fb.bpp = bpp;
    fb.pitch = int64_t{width} * (bpp / 8);
    fb.mapped = static_cast<size_t>(fb.pitch) * static_cast<size_t>(height);
    if (bpp == 16) {
        fb.red = {11, 5};
        fb.green = {5, 6};
        fb.blue = {0, 5};
    } else if (bpp >= 24) {
        fb.red = {16, 8};
        fb.green = {8, 8};
        fb.blue = {0, 8};
    }
    fb.fd = static_cast<int>(::syscall(SYS_memfd_create, "vfw-framebuffer", 1u /* MFD_CLOEXEC */));
    if (fb.fd < 0) {
        // Kernels without memfd: an unlinked file in shared memory does the same.
        char name[] = "/dev/shm/vfw-framebuffer-XXXXXX";
        fb.fd = mkostemp(name, O_CLOEXEC);
        if (fb.fd >= 0) unlink(name);
    }
    if (fb.fd < 0 || ftruncate(fb.fd, static_cast<off_t>(fb.mapped)) != 0) return false;
    void* p = mmap(nullptr, fb.mapped, PROT_READ | PROT_WRITE, MAP_SHARED, fb.fd, 0);
    if (p == MAP_FAILED) return false;
    fb.mapping = p;
    fb.frame = static_cast<uint8_t*>(p);
    return true;
}

bool open_device(FrameBuffer& fb, const char* path) {
    fb.fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fb.fd < 0) return false;
    fb_var_screeninfo var{};
    fb_fix_screeninfo fix{};
    if (ioctl(fb.fd, FBIOGET_VSCREENINFO, &var) != 0 || ioctl(fb.fd, FBIOGET_FSCREENINFO, &fix) != 0) return false;
    if (var.xres < 1 || var.xres > kMaxSide || var.yres < 1 || var.yres > kMaxSide || fix.smem_len == 0) return false;
    fb.width = static_cast<int32_t>(var.xres);
    fb.height = static_cast<int32_t>(var.yres);
    fb.bpp = static_cast<int32_t>(var.bits_per_pixel);
    fb.pitch = fix.line_length;
    fb.red = {var.red.offset, var.red.length};
    fb.green = {var.green.offset, var.green.length};
    fb.blue = {var.blue.offset, var.blue.length};
    // The visible picture starts at the panning offset; it must lie wholly inside the memory.
    const uint64_t start = uint64_t{var.yoffset} * fix.line_length + uint64_t{var.xoffset} * (var.bits_per_pixel / 8);
    const uint64_t end = start + uint64_t{fix.line_length} * (var.yres - 1) + uint64_t{var.xres} * (var.bits_per_pixel / 8);
    if (var.bits_per_pixel == 0 || fix.line_length == 0 || end > fix.smem_len) return false;
    fb.mapped = fix.smem_len;
    void* p = mmap(nullptr, fb.mapped, PROT_READ | PROT_WRITE, MAP_SHARED, fb.fd, 0);
    if (p == MAP_FAILED) return false;
    fb.mapping = p;
    fb.frame = static_cast<uint8_t*>(p) + start;
    return true;
}

// Opens the frame buffer the setting names when none is open. Caller holds g_mutex.
bool ensure_open() {
    if (g_fb.open) return true;
    const auto setting = env_setting("VFW_FRAMEBUFFER");
    std::string path;
    FrameBuffer fb;
    bool made = false;
    if (setting && *setting == "none") {
        return false;
    } else if (setting && (*setting == "sim" || setting->rfind("sim:", 0) == 0)) {
        int32_t width = PC_Get_Screen_Width(), height = PC_Get_Screen_Height(), bpp = 16;
        if (*setting != "sim" && !parse_mode(std::string_view(*setting).substr(4), width, height, bpp)) {
            report_once(*setting, kBadFrameBufferSetting);
            width = PC_Get_Screen_Width();
            height = PC_Get_Screen_Height();
            bpp = 16;
        }
        made = open_simulated(fb, width, height, bpp);
    } else {
        if (setting && (*setting)[0] == '/') {
            path = *setting;
        } else {
            if (setting) report_once(*setting, kBadFrameBufferSetting);
            struct stat info {};
            if (::stat(kDefaultDevice, &info) != 0) return false;
            path = kDefaultDevice;
        }
        made = open_device(fb, path.c_str());
        // Only a path the user named is worth a message: without one the drivers that need a frame
        // buffer fail quietly and the selection goes on.
        if (!made && setting && path == *setting) {
            report_once(path, "the frame buffer %s cannot be opened read-write, described and mapped (a frame-buffer "
                              "device, and a user in its group?); its escapes are refused");
        }
    }
    if (!made) {
        close_frame_buffer(fb);
        return false;
    }
    fb.open = true;
    g_fb = fb;
    return true;
}

bool is_rgb565_at_screen_size(const FrameBuffer& fb) {
    return fb.bpp == 16 && fb.red.offset == 11 && fb.red.length == 5 && fb.green.offset == 5 &&
           fb.green.length == 6 && fb.blue.offset == 0 && fb.blue.length == 5 && fb.width == PC_Get_Screen_Width() &&
           fb.height == PC_Get_Screen_Height() && fb.pitch == int64_t{fb.width} * 2;
}

struct EscapeChoice {
    bool pointer = true, info = true;
    bool null = false, noflag = false, wrongsize = false, anymode = false;
};

EscapeChoice escape_choice() {
    const auto setting = env_setting("VFW_FRAMEBUFFER_ESCAPES");
    EscapeChoice c;
    if (!setting) return c;
    c.pointer = c.info = false;
    std::string_view rest = *setting;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string_view word = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (word == "pointer") c.pointer = true;
        else if (word == "info") c.info = true;
        else if (word == "null") c.null = true;
        else if (word == "noflag") c.noflag = true;
        else if (word == "wrongsize") c.wrongsize = true;
        else if (word == "anymode") c.anymode = true;
        else report_once(*setting, "VFW_FRAMEBUFFER_ESCAPES=%s has a word that is not pointer, info, null, noflag, "
                                   "wrongsize or anymode; it is ignored");
    }
    return c;
}

enum class Context { None, Screen, Window };

// What kind of device context `dc` is: a screen context of the GDI layer, a window's context of the
// window layer, or neither (memory contexts draw into bitmaps and have no frame buffer).
Context context_of(uintptr_t dc) {
    if (dc == 0) return Context::None;
    {
        auto& st = vfw::platform::gdi::state();
        std::lock_guard lock(st.mutex);
        const auto found = st.dcs.find(dc);
        if (found != st.dcs.end()) return found->second.screen ? Context::Screen : Context::None;
    }
    auto& reg = vfw::platform::window::registry();
    std::lock_guard lock(reg.mutex);
    return reg.dcs.count(dc) != 0 ? Context::Window : Context::None;
}

void put32(void* out, int32_t offset, int32_t value) { std::memcpy(static_cast<uint8_t*>(out) + offset, &value, 4); }

// One byte through a pipe: written from `address` (the read) and, when asked, read back into it
// (the write). The kernel answers EFAULT where a plain access would fault.
bool probe_byte(uint8_t* address, bool write) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    bool ok = ::syscall(SYS_write, fds[1], address, 1) == 1;
    if (ok && write) ok = ::syscall(SYS_read, fds[0], address, 1) == 1;
    close(fds[0]);
    close(fds[1]);
    return ok;
}

// Bit replication, as the window layer widens its client pixels.
uint32_t to_argb(uint16_t pixel) {
    const uint32_t r5 = pixel >> 11, g6 = (pixel >> 5) & 0x3f, b5 = pixel & 0x1f;
    return 0xff000000u | (((r5 << 3) | (r5 >> 2)) << 16) | (((g6 << 2) | (g6 >> 4)) << 8) | ((b5 << 3) | (b5 >> 2));
}

// The read-back reads the frame while a present may be copying into it, as a display controller
// scans out a frame buffer while it is written: the race is the frame buffer's nature, so this
// one pixel loop is not watched by the thread checker (a suppression would still have it record
// every racing word, which takes minutes for one screen).
__attribute__((no_sanitize("thread"))) void scan_out(const FrameBuffer& fb, uint32_t* argb) {
    for (int32_t y = 0; y < fb.height; ++y) {
        const uint8_t* row = fb.frame + fb.pitch * y;
        uint32_t* out = argb + static_cast<size_t>(fb.width) * static_cast<size_t>(y);
        for (int32_t x = 0; x < fb.width; ++x) {
            const uint16_t pixel = static_cast<uint16_t>(row[2 * x] | row[2 * x + 1] << 8);
            out[x] = to_argb(pixel);
        }
    }
}

}  // namespace

extern "C" {

int32_t Gdi_Ext_Escape(uintptr_t dc, int32_t code, int32_t in_size, const void* in, int32_t out_size, void* out) {
    (void)in_size;
    (void)in;
    const Context context = context_of(dc);
    if (context == Context::None) return -1;
    int32_t needed = 0;
    switch (code) {
        case FB_ESCAPE_FRAME_POINTER: needed = FB_POINTER_OUT_SIZE; break;
        case FB_ESCAPE_FRAME_SIZE: needed = 4; break;
        case FB_ESCAPE_FRAME_INFO: needed = FB_INFO_RECORD_SIZE; break;
        default: return 0;
    }
    if (out == nullptr || out_size < needed) return -1;
    if (code == FB_ESCAPE_FRAME_INFO) {
        int32_t tag = 0;
        std::memcpy(&tag, out, 4);
        if (tag != FB_INFO_TAG) return -1;
    }
    const EscapeChoice choice = escape_choice();
    if (code == FB_ESCAPE_FRAME_INFO ? !choice.info : !choice.pointer) return 0;

    bool counted = false;
    {
        std::lock_guard lock(g_mutex);
        if (!ensure_open()) return 0;
        const FrameBuffer& fb = g_fb;
        if (!(is_rgb565_at_screen_size(fb) || (choice.anymode && fb.bpp == 16))) return 0;
        void* frame = choice.null ? nullptr : fb.frame;
        switch (code) {
            case FB_ESCAPE_FRAME_POINTER:
                std::memcpy(out, &frame, sizeof frame);
                break;
            case FB_ESCAPE_FRAME_SIZE: {
                const int64_t bytes = fb.pitch * fb.height + (choice.wrongsize ? 2 : 0);
                put32(out, 0, bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes));
                break;
            }
            default:
                std::memcpy(static_cast<uint8_t*>(out) + FB_INFO_POINTER_OFFSET, &frame, sizeof frame);
                put32(out, FB_INFO_WIDTH_OFFSET, fb.width);
                put32(out, FB_INFO_HEIGHT_OFFSET, fb.height);
                put32(out, FB_INFO_BPP_OFFSET, fb.bpp);
                put32(out, FB_INFO_FLAGS_OFFSET, choice.noflag ? 0 : FB_INFO_FLAG_LINEAR);
                break;
        }
        counted = code != FB_ESCAPE_FRAME_SIZE && context == Context::Window;
    }
    if (counted) g_frames.fetch_add(1, std::memory_order_release);
    return 1;
}

int32_t Core_Probe_Memory(void* address, size_t size, int32_t write) {
    if (address == nullptr || size == 0) return 0;
    const uintptr_t first = reinterpret_cast<uintptr_t>(address);
    if (size - 1 > UINTPTR_MAX - first) return 0;  // would wrap around the address space
    const uintptr_t last = first + (size - 1);
    const long page_size = sysconf(_SC_PAGESIZE);
    const uintptr_t page = page_size > 0 ? static_cast<uintptr_t>(page_size) : 4096u;
    // The first byte of every page touched, then the last byte.
    for (uintptr_t p = first;;) {
        if (!probe_byte(reinterpret_cast<uint8_t*>(p), write != 0)) return 0;
        const uintptr_t next = (p / page + 1) * page;
        if (next == 0 || next > last) break;
        p = next;
    }
    return probe_byte(reinterpret_cast<uint8_t*>(last), write != 0) ? 1 : 0;
}

int32_t Fb_Read_Pixels(uint32_t* argb, int32_t width, int32_t height) {
    if (argb == nullptr) return -1;
    std::lock_guard lock(g_mutex);
    if (!ensure_open() || g_fb.bpp != 16 || width != g_fb.width || height != g_fb.height) return -1;
    scan_out(g_fb, argb);
    return 0;
}

int32_t Fb_Frames(void) { return g_frames.load(std::memory_order_acquire); }

void Fb_Reset(void) {
    std::lock_guard lock(g_mutex);
    close_frame_buffer(g_fb);
}

}  // extern "C"
