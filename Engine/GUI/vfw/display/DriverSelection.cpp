/*
 * Picks the output driver. SelectDriver walks the fixed candidate table, makes each driver whose
 * text matches, opens it and destroys it again on failure. It notes each failure as "name
 * (reason)" in a 256-byte list that goes into the report when nothing opens. On total failure a
 * message box is shown and null returned.
 */
#include "display/DriverSelection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "display/DDrawDriver.h"
#include "display/GdiDriver.h"
#include "display/S3c2443Driver.h"
#include "display/VframeDriver.h"
#include "pc.h"
#include "window.h"

namespace vfw {
namespace {

// The automatic order: the LCD controller, the frame buffer by either escape, DirectDraw, the window.
const DriverCandidate kCandidates[] = {
    {"S3C2443", 4, &CreateS3c2443Driver},
    {"VFRAME", 3, &CreateVframeDriver3},
    {"VFRAME", 5, &CreateVframeDriver5},
    {"DDRAW", 6, &CreateDDrawDriver},
    {"GDI", 1, &CreateGdiDriver},
};

// UTF-16 of a plain ASCII text, terminated.
template <size_t N>
void Ascii16(const char* text, uint16_t (&out)[N]) {
    // Stops at the terminator or at N - 1 characters; each byte is widened as an unsigned value.
    size_t i = 0;
    for (; text[i] && i + 1 < N; ++i) out[i] = static_cast<unsigned char>(text[i]);
    out[i] = 0;
}

}  // namespace

const DriverCandidate* DriverCandidates(int32_t* count) {
    if (count) *count = static_cast<int32_t>(std::size(kCandidates));
    return kCandidates;
}

DisplayDriver* SelectDriver(uintptr_t host_window, char* name, uint8_t* kind, int32_t* width, int32_t* height) {
    // "AUTO" is a prefix test, so any name starting with it is automatic too.
    const bool automatic = name[0] == '\0' || std::strncmp(name, "AUTO", 4) == 0;
    // The names tried and why each failed, for the message when none opens.
    char tried[256] = {};
    size_t used = 0;
    auto note = [&](const char* text, const char* why) {
        // snprintf returns the untruncated length, so used is clamped: used 250 plus n 20 gives
        // 255, after which later notes write only a terminator.
        const int n = std::snprintf(tried + used, sizeof tried - used, "%s%s (%s)", used ? ", " : "", text, why);
        if (n > 0) used = std::min(sizeof tried - 1, used + static_cast<size_t>(n));
    };
    for (const DriverCandidate& c : kCandidates) {
        // Matches on the candidate's own length: "VFRAME" selects both VFRAME entries, tried with
        // kind 3 and then 5.
        if (!automatic && std::strncmp(name, c.text, std::strlen(c.text)) != 0) continue;
        if (!c.make) {
            note(c.text, "not in this build");
            continue;
        }
        DisplayDriver* driver = c.make();
        if (!driver) {
            note(c.text, "out of memory");
            continue;
        }
        if (driver->Open(host_window, width, height)) {
            *kind = c.kind;
            if (automatic) {
                // Fills 64 bytes of name, so its buffer must hold at least 64.
                std::memset(name, 0, 64);
                std::strncpy(name, c.text, 63);
            }
            return driver;
        }
        const char* why = driver->OpenFailure();
        driver->Destroy(1);
        note(c.text, why ? why : "did not open");
    }
    // A nonzero used means at least one candidate matched the name.
    if (used) {
        PC_Report("no display driver opened for the render name \"%.63s\"; tried %s", name, tried);
    } else {
        // Lists every candidate once; the second VFRAME is skipped because its text is already in
        // tried.
        for (const DriverCandidate& c : kCandidates) {
            if (!std::strstr(tried, c.text)) note(c.text, c.make ? "built" : "not in this build");
        }
        PC_Report("no display driver opened: the render name \"%.63s\" begins with no driver's name "
                  "(AUTO or empty tries all: %s)", name, tried);
    }
    // Both texts fit, at 27 and 11 characters plus terminators.
    uint16_t text[32];
    uint16_t caption[16];
    Ascii16("initialize driver faild!-_-", text);
    Ascii16("Bad Message", caption);
    Win_Message_Box(host_window, text, caption, 0);
    return nullptr;
}

}  // namespace vfw
