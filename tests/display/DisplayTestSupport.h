// A temporary root folder (VFW_ROOT) for the display tests, and small helpers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Memory.h"

// Points VFW_ROOT at a fresh folder under /tmp for its lifetime and clears VFW_SCREEN,
// VFW_WINDOW_TITLE and VFW_VIDEO so that their values from the environment do not apply.
class TempRoot {
public:
    TempRoot() {
        char pattern[] = "/tmp/vfw_display_XXXXXX";
        const char* dir = mkdtemp(pattern);
        path_ = dir ? dir : "";
        setenv("VFW_ROOT", path_.c_str(), 1);
        unsetenv("VFW_SCREEN");
        unsetenv("VFW_WINDOW_TITLE");
        unsetenv("VFW_VIDEO");
    }
    ~TempRoot() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing in the destructor.
        std::filesystem::remove_all(path_, ec);
        unsetenv("VFW_ROOT");
    }
    // Writes a file below the root, creating its folders.
    void Write(const std::string& relative, const std::string& content) const {
        const std::filesystem::path p = std::filesystem::path(path_) / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out << content;
    }
    // Places gmi.conf under ViewCFG/800480 below the root.
    void WriteGmiConf(const std::string& content) const { Write("ViewCFG/800480/gmi.conf", content); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};
