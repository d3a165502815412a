// A started engine on configuration files that the test writes into a temporary root folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "vfw.h"

namespace enginetest {

// A display with a short frame period so that tests wait little for frames.
inline std::string GmiConf(int32_t frame_ms) {
    return "<Driver><Path>AuDrv.dll<Path/><Desc><Desc/><Display><size>8000K<size/><Screen><name>TolvaWindow<name/>"
           "<width>800<width/><height>480<height/><vsync>" +
           std::to_string(frame_ms) + "<vsync/><surfaceCnt>6<surfaceCnt/><render>GDI<render/><Screen/><Display/><Driver/>";
}

// One layer element.
inline std::string LayerXml(int order, int w, int h, const char* format, bool twice, int plane, bool visible,
                            int vw, int vh, int px = 0, int py = 0) {
    std::string s = "<Layer order=\"" + std::to_string(order) + "\"><Surface w=\"" + std::to_string(w) + "\" h=\"" +
                    std::to_string(h) + "\" format=\"" + format + "\"" + (twice ? " double=\"true\"" : "") + "/>";
    if (plane >= 0) {
        s += "<ID>" + std::to_string(plane) + "</ID>";
        if (visible) s += "<Visible/>";
        s += "<Viewport x=\"0\" y=\"0\" w=\"" + std::to_string(vw) + "\" h=\"" + std::to_string(vh) + "\"/>";
        s += "<LayerPosition x=\"" + std::to_string(px) + "\" y=\"" + std::to_string(py) + "\"/>";
    }
    return s + "</Layer>";
}

inline std::string GroupXml(const char* id, const std::string& layers) {
    return std::string("<LayerGroup id=\"") + id + "\">" + layers + "</LayerGroup>";
}

// All five groups on an 800x480 screen: FIXED double-buffered, VIEW larger than the screen with a
// second layer, GUIDE and ASSIST over the whole screen, a small CURSOR on the top plane.
inline std::string StandardLayers() {
    return "<LayerManager>" + GroupXml("CURSOR", LayerXml(0, 32, 32, "ARGB8888", false, 5, true, 32, 32, 700, 400)) +
           GroupXml("FIXED", LayerXml(0, 800, 480, "ARGB8888", true, 3, true, 800, 480)) +
           GroupXml("GUIDE", LayerXml(0, 800, 480, "ARGB1555", false, 2, true, 800, 480)) +
           GroupXml("ASSIST", LayerXml(0, 800, 480, "ARGB1555", false, 1, false, 800, 480)) +
           GroupXml("VIEW", LayerXml(0, 1600, 960, "RGB565", false, 0, true, 800, 480) +
                                LayerXml(1, 64, 64, "RGB565", false, 4, false, 64, 64)) +
           "</LayerManager>";
}

// A temporary root with gmi.conf and layermanager.xml; the engine is started by Start().
class EngineRoot {
public:
    explicit EngineRoot(const std::string& layers = StandardLayers(), int32_t frame_ms = 10) {
        char pattern[] = "/tmp/vfw_engine_XXXXXX";
        const char* dir = mkdtemp(pattern);
        path_ = dir ? dir : "";
        setenv("VFW_ROOT", path_.c_str(), 1);
        unsetenv("VFW_SCREEN");
        unsetenv("VFW_WINDOW_TITLE");
        unsetenv("VFW_VIDEO");
        unsetenv("VFW_LAYOUT_VARIANT");
        Write("ViewCFG/800480/gmi.conf", GmiConf(frame_ms));
        Write("ViewCFG/800480/NORMAL_1_layermanager.xml", layers);
    }
    ~EngineRoot() {
        VFW_Exit();
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        unsetenv("VFW_ROOT");
    }
    EngineRoot(const EngineRoot&) = delete;
    EngineRoot& operator=(const EngineRoot&) = delete;

    void Write(const std::string& relative, const std::string& content) const {
        const std::filesystem::path p = std::filesystem::path(path_) / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out << content;
    }
    int32_t Start() const { return VFW_Init(); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace enginetest
