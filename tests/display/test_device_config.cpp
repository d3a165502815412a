// The device configuration: reading gmi.conf or the built-in description into drivers and displays.
#include <cstring>

#include "DisplayTestSupport.h"
#include "display/Display.h"
#include "display/ScreenDevice.h"
#include "platform/DeviceConfig.h"
#include "vfw.h"

using namespace vfw;

namespace {

// Each test starts with an allocator; TearDown frees any loaded configuration without checking the
// answer, since a test may already have freed it.
class DeviceConfigTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(VfwCreateAllocator()); }
    void TearDown() override { VFW_Free_Device_Config(); }

    // Answers null when no configuration is loaded.
    static IDeviceConfig* Config() {
        VfwComponent* c = nullptr;
        if (VFW_Get_Device_Config(&c) != MCOM_OK) return nullptr;
        auto* config = reinterpret_cast<IDeviceConfig*>(c);
        config->Release();  // the loaded configuration keeps its own reference
        return config;
    }
    // Counts occupied display slots; each display handed out carries a reference, so it is
    // released at once.
    static int Displays(IDeviceConfig* config) {
        int n = 0;
        for (int32_t i = 0; i < kConfigSlots; ++i) {
            IDisplay* d = nullptr;
            if (config->GetDisplay(i, &d) == MCOM_OK) {
                ++n;
                d->Release();
            }
        }
        return n;
    }
    static int Drivers(IDeviceConfig* config) {
        int n = 0;
        for (uint32_t i = 0; i < kConfigSlots; ++i) {
            IComponent* e = nullptr;
            if (config->GetDriver(i, &e) == MCOM_OK) {
                ++n;
                e->Release();
            }
        }
        return n;
    }
    // A temporary root for gmi.conf; tests that never write one load the built-in description.
    TempRoot root_;
};

TEST_F(DeviceConfigTest, BuiltInDescriptionGivesOneGdiDisplayAndLoadsAgainAfterFree) {
    VfwComponent* out = nullptr;
    // Before any load both Get and Free answer MCOM_E_NOT_READY.
    EXPECT_EQ(VFW_Get_Device_Config(&out), MCOM_E_NOT_READY);
    EXPECT_EQ(VFW_Free_Device_Config(), MCOM_E_NOT_READY);
    // Two rounds show that Free returns to the unloaded state and a later load starts over.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(VFW_Load_Device_Config(), MCOM_OK);
        // A second load while loaded answers MCOM_E_ALREADY instead of reloading.
        EXPECT_EQ(VFW_Load_Device_Config(), MCOM_E_ALREADY);
        IDeviceConfig* config = Config();
        ASSERT_NE(config, nullptr);
        EXPECT_EQ(Drivers(config), 1);
        EXPECT_EQ(Displays(config), 1);
        IDisplay* display = nullptr;
        ASSERT_EQ(config->GetDisplay(0, &display), MCOM_OK);
        ScreenDevice* screen = static_cast<Display*>(display)->Screen();
        ASSERT_NE(screen, nullptr);
        char name[64] = {};
        screen->GetDriverName(name, sizeof name);
        EXPECT_STREQ(name, "GDI");
        int32_t planes = 0, period = 0;
        screen->GetPlaneCount(&planes);
        screen->GetFramePeriod(&period);
        EXPECT_EQ(planes, 6);
        EXPECT_EQ(period, 70);
        EXPECT_EQ(screen->Kind(), DRIVER_GDI);
        display->Release();
        EXPECT_EQ(VFW_Free_Device_Config(), MCOM_OK);
        EXPECT_EQ(VFW_Get_Device_Config(&out), MCOM_E_NOT_READY);
    }
}

TEST_F(DeviceConfigTest, SlotsKeepTheFirstTwoDriversAndTheFirstTwoDisplays) {
    const std::string display = "<Display><Screen><render>GDI<render/><Screen/><Display/>";
    const struct {
        const char* name;
        std::string text;
        int drivers;
        int displays;
    } cases[] = {
        {"three drivers, one display each",
         "<Driver><Path>a<Path/><Desc><Desc/>" + display + "<Driver/>" +
             "<Driver><Path>b<Path/><Desc>x<Desc/>" + display + "<Driver/>" +
             "<Driver><Path>c<Path/><Desc><Desc/>" + display + "<Driver/>",
         2, 2},
        {"one driver with three displays", "<Driver><Path>a<Path/><Desc><Desc/>" + display + display + display + "<Driver/>", 1, 2},
        {"missing Desc skips the block", "<Driver><Path>a<Path/>" + display + "<Driver/>", 0, 0},
        {"empty Path skips the block", "<Driver><Path><Path/><Desc><Desc/>" + display + "<Driver/>", 0, 0},
        {"empty display is skipped", "<Driver><Path>a<Path/><Desc><Desc/><Display><Display/>" + display + "<Driver/>", 1, 1},
        {"empty file", "", 0, 0},
        {"unterminated driver", "<Driver><Path>a<Path/><Desc><Desc/>" + display, 0, 0},
        {"end tag first", "<Driver/><Driver><Path>a<Path/><Desc><Desc/>" + display, 0, 0},
    };
    // Only two driver and two display slots exist, so extra blocks are dropped. A driver needs a
    // Desc tag, which may be empty, and a non-empty Path; an empty Display takes no slot; a
    // missing end tag, or an end tag first, yields nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rewrites gmi.conf and frees after checking, so no case sees the previous one's
        // slots.
        root_.WriteGmiConf(c.text);
        ASSERT_EQ(VFW_Load_Device_Config(), MCOM_OK);
        IDeviceConfig* config = Config();
        ASSERT_NE(config, nullptr);
        EXPECT_EQ(Drivers(config), c.drivers);
        EXPECT_EQ(Displays(config), c.displays);
        EXPECT_EQ(VFW_Free_Device_Config(), MCOM_OK);
    }
}

// The built-in description fills driver slot 0, so the first AddDriver gets index 1 and the next
// finds no free slot; a null path is rejected but a null description is taken.
TEST_F(DeviceConfigTest, SlotOperationsAnswerWithTheirCodes) {
    ASSERT_EQ(VFW_Load_Device_Config(), MCOM_OK);
    IDeviceConfig* config = Config();
    ASSERT_NE(config, nullptr);
    int32_t index = -1;
    EXPECT_EQ(config->AddDriver(nullptr, "d", &index), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(config->AddDriver("p", nullptr, &index), MCOM_OK);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(config->AddDriver("p", nullptr, &index), MCOM_E_NO_RESOURCE);
    // Index 2 is outside the slots and answers MCOM_E_BAD_ARGUMENT; an empty slot in range answers
    // MCOM_E_NO_ENTRY, as the second remove of slot 1 shows.
    EXPECT_EQ(config->RemoveDriver(2), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(config->RemoveDriver(1), MCOM_OK);
    EXPECT_EQ(config->RemoveDriver(1), MCOM_E_NO_ENTRY);
    IComponent* entry = nullptr;
    EXPECT_EQ(config->GetDriver(1, &entry), MCOM_E_NO_ENTRY);
    EXPECT_EQ(config->GetDriver(0, nullptr), MCOM_E_BAD_ARGUMENT);
    // A non-null start proves GetDisplay writes null for the empty slot 1, even though it answers
    // MCOM_E_BAD_ARGUMENT rather than MCOM_E_NO_ENTRY.
    IDisplay* display = reinterpret_cast<IDisplay*>(0x1);
    EXPECT_EQ(config->GetDisplay(1, &display), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(display, nullptr) << "an empty slot gives null";
    EXPECT_EQ(config->GetDisplay(2, &display), MCOM_E_BAD_ARGUMENT);

    // The second interface sits one pointer further and manages the display slots.
    void* list = nullptr;
    const InterfaceId id = IID_DISPLAY_LIST;
    ASSERT_EQ(config->QueryInterface(&id, &list), MCOM_OK);
    EXPECT_EQ(static_cast<char*>(list), reinterpret_cast<char*>(config) + sizeof(void*));
    auto* displays = static_cast<IDisplayList*>(list);
    EXPECT_EQ(displays->RemoveDisplay(1), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(displays->AddDisplay(nullptr, &index), MCOM_E_BAD_ARGUMENT);
    // Removing the built-in description's only display leaves no occupied display slot.
    EXPECT_EQ(displays->RemoveDisplay(0), MCOM_OK);
    EXPECT_EQ(Displays(config), 0);
    // QueryInterface added a reference that this release gives back.
    displays->Release();
}

}  // namespace
