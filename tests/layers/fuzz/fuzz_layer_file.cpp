// Fuzz target of the layermanager.xml scanner: any bytes as the file's text, scanned into a sink
// that only checks what it is offered and refuses some calls by a counter. The value forms are fed
// the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "layers/LayerFile.h"
#include "layers/PaletteManager.h"
#include "platform/Memory.h"
#include "render/Painter.h"
#include "render/Palette.h"
#include "render/Surface.h"

namespace {

using namespace vfw;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// Groups begin at most once and end in order; layers arrive only inside their group, with a free
// order and a description that the grammar allows.
class CheckingSink final : public LayerFileSink {
public:
    explicit CheckingSink(uint32_t seed) : calls_(seed) {}

    bool GroupExists(int32_t index) override {
        Check(index >= 0 && index < 5 && open_ < 0);
        return begun_[index];
    }
    bool BeginGroup(int32_t index) override {
        Check(index >= 0 && index < 5 && open_ < 0 && !begun_[index]);
        if (++calls_ % 4 == 0) return false;
        begun_[index] = true;
        open_ = index;
        for (bool& t : taken_) t = false;
        return true;
    }
    bool AddLayer(int32_t group_index, const LayerSpec& layer) override {
        Check(group_index == open_);
        Check(layer.order >= 0 && layer.order <= 2 && !taken_[layer.order]);
        Check(layer.description[0] != 0 && layer.description[1] != 0);
        Check(layer.description[2] >= 1 && layer.description[2] <= 7);
        Check(layer.description[3] == 1 || layer.description[3] == 2);
        Check(layer.description[4] >= 0 && layer.description[4] <= 32);
        Check(layer.description[5] >= 0 && layer.description[5] <= 32);
        if (!layer.has_plane_id) {
            Check(layer.plane_id == 0 && layer.visible == 0 && layer.viewport_x == 0.0f && layer.viewport_y == 0.0f);
            Check(layer.viewport_width == 0 && layer.viewport_height == 0);
            Check(layer.position_x == 0 && layer.position_y == 0);
        }
        Check(layer.visible <= 1);
        if (++calls_ % 3 == 0) return false;
        taken_[layer.order] = true;
        return true;
    }
    bool EndGroup(int32_t index) override {
        Check(index == open_);
        open_ = -1;
        return ++calls_ % 5 != 0;
    }
    void Finish() const { Check(open_ < 0); }

private:
    uint32_t calls_;
    bool begun_[5] = {};
    bool taken_[3] = {};
    int32_t open_ = -1;
};

// Palettes from the palette factory (within the engine allocator's budget) and one painter for every
// layer the section names, so that binding runs too.
class PaletteChecker final : public PaletteSource {
public:
    PaletteChecker() {
        const int32_t description[7] = {2, 2, 5, 1, 0, 0, 0};
        void* surface = nullptr;
        if (CreateSurface(0, description, nullptr, 4, IID_SURFACE, &surface) == MCOM_OK && surface) {
            surface_ = static_cast<ISurface*>(surface);
            IComponent* painter = nullptr;
            if (surface_->CreatePainter(1, &painter) == MCOM_OK) painter_ = static_cast<IPainter*>(painter);
        }
    }
    ~PaletteChecker() {
        if (painter_) painter_->Release();
        if (surface_) surface_->Release();
    }
    IPalette* CreatePalette(int32_t count) override {
        Check(count > 0);
        void* out = nullptr;
        vfw::CreatePalette(count, IID_PALETTE, &out);
        return static_cast<IPalette*>(out);
    }
    IPainter* LayerPainter(int32_t group, int32_t order) override {
        Check(group >= 0 && group < 5 && order >= 0 && order <= 2);
        return painter_;
    }

private:
    ISurface* surface_ = nullptr;
    IPainter* painter_ = nullptr;
};

// The palette section's reader on the same bytes: it leaves the text alone, and every palette it
// keeps has consistent bookkeeping.
void FuzzPalettes(const char* text) {
    if (!VfwAllocatorHandle()) VfwCreateAllocator();
    PaletteManager* palettes = PaletteManager::Create();
    if (!palettes) return;
    {
        PaletteChecker source;
        palettes->Load(text, source);
    }
    for (int32_t number = -1; number <= 16; ++number) {
        const ColorMap* map = palettes->Find(number);
        if (!map) continue;
        Check(map->count > 0 && map->palette && map->lock && map->shared && map->refs);
        for (int32_t i = 0; i < map->count; ++i) Check(map->shared[i] <= 1 && map->refs[i] >= 0 && map->refs[i] <= 1);
        for (int32_t i = 0; i < palettes->AliasCount(number); ++i) Check(palettes->Alias(number, i) != nullptr);
    }
    PaletteManager::Destroy(palettes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<char> original(data, data + size);
    std::vector<char> text(original);
    text.push_back('\0');
    CheckingSink sink(size > 0 ? data[0] : 0u);
    const bool loaded = ScanLayerFile(text.data(), sink);
    sink.Finish();
    Check(text.size() == size + 1 && text.back() == '\0');  // the scanner writes only inside the text
    // Every cut is put back: the budget pass and the sink's pass read the same text.
    Check(std::equal(original.begin(), original.end(), text.begin()));
    (void)loaded;

    const char* t = text.data();
    const int32_t format = PixelFormatCode(t);
    Check(format >= 1 && format <= 7);
    const int32_t group = GroupIndexOfName(t);
    Check(group >= -1 && group < 5);
    uint32_t color = 0;
    FindHexColorAttribute(t, "ClearColor", &color);
    int32_t number = 0;
    FindDecimalAttribute(t, "w", &number);
    (void)ReadDecimal(t);
    // The text's own start (up to 12 bytes, up to its first zero) as an attribute name, the empty
    // name included.
    size_t name_length = 0;
    while (name_length < 12 && t[name_length]) ++name_length;
    const std::string name(t, name_length);
    FindHexColorAttribute(t, name.c_str(), &color);
    FindDecimalAttribute(t, name.c_str(), &number);
    if (const char* value = FindAttributeValue(t, name.c_str())) Check(value >= t && value <= t + size);

    FuzzPalettes(t);
    Check(std::equal(original.begin(), original.end(), text.begin()));  // the reader cut its own copy
    return 0;
}
