// The engine started the way a host starts it, for the rows that draw through the exports: on the
// bundled layer file, edited where a bench needs other layer formats, in a temporary root that is
// removed when the engine stops.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>

#include "vfw.h"

namespace bench {

// Gives the first ARGB1555 layer of a layer group (e.g. "GUIDE") the format attribute `format`
// (e.g. "format=\"ARGB8888\""). False when the group has no such layer.
inline bool SetLayerFormat(std::string& text, const char* group, const char* format) {
    const size_t at = text.find(std::string("<LayerGroup id=\"") + group + "\">");
    static const std::string kFrom = "format=\"ARGB1555\"";
    const size_t old = at == std::string::npos ? at : text.find(kFrom, at);
    if (old == std::string::npos) return false;
    text.replace(old, kFrom.size(), format);
    return true;
}

class BenchEngine {
public:
    // `bench` names the program in its messages.
    explicit BenchEngine(const char* bench) : bench_(bench) {}
    BenchEngine(const BenchEngine&) = delete;
    BenchEngine& operator=(const BenchEngine&) = delete;
    ~BenchEngine() { Stop(); }

    // Copies `layer_file`, changed by `edit` (which answers false when the text lacks what it needs),
    // into a temporary root and starts the engine there. Ends the program with a message on failure.
    void Start(const char* layer_file, const std::function<bool(std::string&)>& edit = {}) {
        std::ifstream in(layer_file);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.empty()) Fail(std::string("cannot read the layer file ") + layer_file);
        if (edit && !edit(text)) Fail(std::string("the layer file ") + layer_file + " lacks a layer this bench needs");
        std::string pattern = std::string("/tmp/") + bench_ + "_XXXXXX";
        const char* dir = mkdtemp(pattern.data());
        if (!dir) Fail("mkdtemp failed");
        root_ = dir;
        const std::filesystem::path target = std::filesystem::path(dir) / "ViewCFG" / "800480";
        std::filesystem::create_directories(target);
        std::ofstream(target / "NORMAL_1_layermanager.xml") << text;
        setenv("VFW_ROOT", dir, 1);
        unsetenv("VFW_SCREEN");
        unsetenv("VFW_LAYOUT_VARIANT");
        if (VFW_Init() != VFW_OK) Fail("VFW_Init failed");
    }

    // Stops the engine and removes the root; nothing when it is not running.
    void Stop() {
        if (root_.empty()) return;
        VFW_Exit();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
        root_.clear();
    }

private:
    [[noreturn]] void Fail(const std::string& what) {
        std::fprintf(stderr, "%s: %s\n", bench_, what.c_str());
        Stop();
        std::exit(1);
    }

    const char* bench_;
    std::string root_;
};

}  // namespace bench
