// The component protocol: slots reached through the raw operation tables, shared counts,
// QueryInterface rules, CreateComponent and the memory wrappers.
#include <cstdint>
#include <cstring>

#include "support/AllocatorFixture.h"
#include "platform/Component.h"
#include "platform/PlatformComponents.h"

using namespace vfw;

namespace {

// Test interface that reuses the id IID_DEVICE_CONFIG; slots 0 to 3 come from IComponent (query,
// add a reference, release, destroy with flags, as the raw calls below use them), and the
// protected destructor stops a delete through this pointer.
class IAlpha : public IComponent {
public:
    static constexpr InterfaceId kIid = IID_DEVICE_CONFIG;
    virtual int32_t Alpha(int32_t v) = 0;  // slot 4
protected:
    ~IAlpha() = default;
};

// Second test interface with the id IID_DISPLAY_LIST; in Dual its table pointer sits one word
// after the primary one.
class IBeta : public IComponent {
public:
    static constexpr InterfaceId kIid = IID_DISPLAY_LIST;
    virtual int32_t Beta(int32_t v) = 0;  // slot 4
    virtual int32_t Gamma() = 0;          // slot 5
protected:
    ~IBeta() = default;
};

// Counts Dual destructor runs; each test that reads it sets it to zero first.
int g_destroyed = 0;

// Allocated under DeviceConfig so its block shows up in that category's statistics.
class Dual final : public ComponentImpl<Dual, IAlpha, IBeta> {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::DeviceConfig;
    ~Dual() { ++g_destroyed; }
    int32_t Alpha(int32_t v) override { return v + 1000; }
    int32_t Beta(int32_t v) override { return v + 2000; }
    int32_t Gamma() override { return 77; }
};

// Reads the first word of an interface pointer as the address of its operation table.
void** Table(void* interface_pointer) { return *static_cast<void***>(interface_pointer); }

template <class Fn>
Fn SlotOf(void* interface_pointer, int slot) {
    // Casts one table entry to the given function type; each call then passes the interface
    // pointer itself as the first argument.
    return reinterpret_cast<Fn>(Table(interface_pointer)[slot]);
}

using QueryFn = int32_t (*)(void*, const uint32_t*, void**);
using CountFn = int32_t (*)(void*);
using DestroyFn = void (*)(void*, uint32_t);
using IntFn = int32_t (*)(void*, int32_t);

class ComponentTest : public AllocatorTest {};

TEST_F(ComponentTest, RawSlotsOfBothInterfacesReachTheirOperationsAndShareOneCount) {
    g_destroyed = 0;
    const MemoryStats before = VfwMemoryStats(MemoryCategory::DeviceConfig);
    Dual* dual = NewComponent<Dual>();
    ASSERT_NE(dual, nullptr);
    void* primary = static_cast<IAlpha*>(dual);
    ASSERT_EQ(static_cast<void*>(dual), primary) << "the primary table is the component's first word";

    // Slot 0 with IID_COMPONENT yields the primary interface; with the second id, one word further.
    void* out = nullptr;
    const uint32_t component_id = IID_COMPONENT;
    ASSERT_EQ(SlotOf<QueryFn>(primary, 0)(primary, &component_id, &out), MCOM_OK);
    EXPECT_EQ(out, primary);
    const uint32_t second_id = IID_DISPLAY_LIST;
    void* second = nullptr;
    ASSERT_EQ(SlotOf<QueryFn>(primary, 0)(primary, &second_id, &second), MCOM_OK);
    EXPECT_EQ(static_cast<char*>(second), static_cast<char*>(primary) + sizeof(void*));
    // Creation gives 1 and each successful query adds one: 1 + 2 = 3.
    EXPECT_EQ(dual->RefCount(), 3);

    // Own slots.
    EXPECT_EQ(SlotOf<IntFn>(primary, 4)(primary, 5), 1005);
    EXPECT_EQ(SlotOf<IntFn>(second, 4)(second, 5), 2005);
    EXPECT_EQ(SlotOf<CountFn>(second, 5)(second), 77);

    // The second interface's AddRef and Release act on the same count.
    EXPECT_EQ(SlotOf<CountFn>(second, 1)(second), 4);
    EXPECT_EQ(SlotOf<CountFn>(primary, 2)(primary), 3);
    EXPECT_EQ(SlotOf<CountFn>(second, 2)(second), 2);
    EXPECT_EQ(SlotOf<CountFn>(second, 2)(second), 1);
    EXPECT_EQ(g_destroyed, 0);

    // QueryInterface through the second table, then release everything through it.
    void* again = nullptr;
    // The query raises 1 to 2, two releases through second bring it to 0, the destructor runs
    // once, and DeviceConfig bytes and blocks return to their starting values.
    ASSERT_EQ(SlotOf<QueryFn>(second, 0)(second, &component_id, &again), MCOM_OK);
    EXPECT_EQ(again, primary);
    EXPECT_EQ(SlotOf<CountFn>(second, 2)(second), 1);
    EXPECT_EQ(SlotOf<CountFn>(second, 2)(second), 0);
    EXPECT_EQ(g_destroyed, 1);
    const MemoryStats after = VfwMemoryStats(MemoryCategory::DeviceConfig);
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_EQ(after.blocks, before.blocks);
}

TEST_F(ComponentTest, DestroyThroughSecondTableRunsDestructorAndFreesOnlyWithBitZero) {
    g_destroyed = 0;
    Dual* dual = NewComponent<Dual>();
    ASSERT_NE(dual, nullptr);
    const MemoryStats with = VfwMemoryStats(MemoryCategory::DeviceConfig);
    void* second = static_cast<IBeta*>(dual);
    // Slot 3 with flags 0 runs the destructor but keeps the block, so the test frees it itself
    // through dual, the block's start, and the block count then drops by one.
    SlotOf<DestroyFn>(second, 3)(second, 0);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(VfwMemoryStats(MemoryCategory::DeviceConfig).blocks, with.blocks) << "flags 0 keeps the memory";
    VfwFree(MemoryCategory::DeviceConfig, dual);
    EXPECT_EQ(VfwMemoryStats(MemoryCategory::DeviceConfig).blocks, with.blocks - 1);
}

TEST_F(ComponentTest, QueryInterfaceWithForeignIdChangesNothing) {
    Dual* dual = NewComponent<Dual>();
    ASSERT_NE(dual, nullptr);
    // A sentinel value, so any write to out by a failed query would show.
    void* out = reinterpret_cast<void*>(0x1234);
    // Ids of other interfaces, zero and all bits set.
    for (uint32_t id : {IID_SURFACE, IID_THREAD, 0u, 0xFFFFFFFFu}) {
        EXPECT_EQ(dual->QueryInterface(&id, &out), MCOM_E_NO_INTERFACE) << id;
        EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
        EXPECT_EQ(dual->RefCount(), 1);
    }
    // The count is still 1 after the failed queries; the second release reaches 0 and frees the
    // component.
    EXPECT_EQ(static_cast<IAlpha*>(dual)->AddRef(), 2);
    EXPECT_EQ(static_cast<IAlpha*>(dual)->Release(), 1) << "a count of 2 survives its release";
    EXPECT_EQ(static_cast<IAlpha*>(dual)->Release(), 0);
}

TEST_F(ComponentTest, CreateComponentRejectsUnknownTypesAndNullOut) {
    IComponent* sentinel = reinterpret_cast<IComponent*>(0x5678);
    const int32_t option = 1;
    // Type values CreateComponent does not make; each is refused with out left untouched.
    for (int32_t type : {2, 3, 4, 6, -1}) {
        IComponent* out = sentinel;
        EXPECT_EQ(CreateComponent(type, &option, &out), MCOM_E_BAD_ARGUMENT) << type;
        EXPECT_EQ(out, sentinel) << type;
    }
    // A null out is refused even for a type that needs no option.
    EXPECT_EQ(CreateComponent(COMPONENT_SEMAPHORE, nullptr, nullptr), MCOM_E_BAD_ARGUMENT);
    IComponent* out = sentinel;
    EXPECT_EQ(CreateComponent(COMPONENT_THREAD, nullptr, &out), MCOM_E_BAD_ARGUMENT) << "a thread needs its option";
    EXPECT_EQ(out, sentinel);
}

TEST_F(ComponentTest, CreateComponentMakesEachTypeWithItsInterface) {
    const int32_t option = 1;
    const struct {
        int32_t type;
        InterfaceId iid;
    } cases[] = {{COMPONENT_LIBRARY, IID_LIBRARY}, {COMPONENT_SEMAPHORE, IID_SEMAPHORE}, {COMPONENT_THREAD, IID_THREAD}};
    const MemoryStats before = VfwMemoryStats(MemoryCategory::Component);
    // Each component answers its own id with the pointer it was created as, so its interface sits
    // at offset zero; the query adds a reference, hence two releases, and the Component statistics
    // end where they began.
    for (const auto& c : cases) {
        IComponent* out = nullptr;
        ASSERT_EQ(CreateComponent(c.type, &option, &out), MCOM_OK);
        ASSERT_NE(out, nullptr);
        void* typed = nullptr;
        EXPECT_EQ(out->QueryInterface(&c.iid, &typed), MCOM_OK);
        EXPECT_EQ(typed, static_cast<void*>(out));
        EXPECT_EQ(out->Release(), 1);
        EXPECT_EQ(out->Release(), 0);
    }
    const MemoryStats after = VfwMemoryStats(MemoryCategory::Component);
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_EQ(after.blocks, before.blocks);
}

TEST_F(ComponentTest, CreateComponentOutOfMemoryAnswersOkWithNull) {
    // LeaveRoom(0) leaves the allocator no room; creation still answers MCOM_OK but sets out to
    // null, so a caller must check the pointer as well as the result.
    LeaveRoom(0);
    IComponent* out = reinterpret_cast<IComponent*>(0x5678);
    EXPECT_EQ(CreateComponent(COMPONENT_SEMAPHORE, nullptr, &out), MCOM_OK);
    EXPECT_EQ(out, nullptr);
    const int32_t option = 0;
    out = reinterpret_cast<IComponent*>(0x5678);
    EXPECT_EQ(CreateComponent(COMPONENT_THREAD, &option, &out), MCOM_OK);
    EXPECT_EQ(out, nullptr);
}

TEST_F(ComponentTest, MemoryWrappersRecordCategoriesAndFreeUnderAnyCategory) {
    const MemoryStats core0 = VfwMemoryStats(MemoryCategory::Core);
    const MemoryStats disp0 = VfwMemoryStats(MemoryCategory::Display);
    void* a = VfwAlloc(MemoryCategory::Core, 100);
    void* b = VfwAlloc(MemoryCategory::Display, 40);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(VfwMemoryStats(MemoryCategory::Core).bytes, core0.bytes + 100);
    EXPECT_EQ(VfwMemoryStats(MemoryCategory::Display).blocks, disp0.blocks + 1);

    std::memset(a, 0xAB, 100);
    // Growing from 100 to 1000 bytes raises Core's bytes to 1000 above the start.
    void* grown = VfwRealloc(MemoryCategory::Core, a, 1000);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(grown)[99], 0xAB) << "realloc keeps the contents";
    EXPECT_EQ(VfwMemoryStats(MemoryCategory::Core).bytes, core0.bytes + 1000);

    // Freed under the wrong category: the block still goes back, and the books stay right.
    VfwFree(MemoryCategory::Display, grown);
    VfwFree(MemoryCategory::Core, b);
    EXPECT_EQ(VfwMemoryStats(MemoryCategory::Core).bytes, core0.bytes);
    EXPECT_EQ(VfwMemoryStats(MemoryCategory::Core).blocks, core0.blocks);
    EXPECT_EQ(VfwMemoryStats(MemoryCategory::Display).bytes, disp0.bytes);
}

TEST_F(ComponentTest, AllocationBeyondTheBudgetFailsAndReallocKeepsTheOldBlock) {
    void* a = VfwAlloc(MemoryCategory::Core, 64);
    ASSERT_NE(a, nullptr);
    std::memset(a, 0x5A, 64);
    // With 32 bytes of room a 4096-byte request fails; the failed realloc returns null and leaves
    // a allocated with its contents.
    LeaveRoom(32);
    EXPECT_EQ(VfwAlloc(MemoryCategory::Core, 4096), nullptr);
    EXPECT_EQ(VfwRealloc(MemoryCategory::Core, a, 4096), nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(a)[63], 0x5A);
    // Restores the fixture's budget before freeing.
    ZEP_Set_Budget(Handle(), kAllocatorBudget);
    VfwFree(MemoryCategory::Core, a);
}

TEST_F(ComponentTest, SizesWhoseBookkeepingWouldWrapAreRefused) {
    // With the budget out of the way only the size can refuse these: the wrapper's header and the
    // platform's header together must fit in 32 bits, on every architecture.
    void* a = VfwAlloc(MemoryCategory::Core, 64);
    ASSERT_NE(a, nullptr);
    std::memset(a, 0x5A, 64);
    // A budget of SIZE_MAX means only the size limit can refuse the requests below.
    ZEP_Set_Budget(Handle(), SIZE_MAX);
    const MemoryStats core0 = VfwMemoryStats(MemoryCategory::Core);
    // Sizes at and near SIZE_MAX, near UINT32_MAX and just under ZEP_MAX_BLOCK; each is refused by
    // both alloc and realloc, the Core statistics stay put and the old block keeps its contents.
    const size_t sizes[] = {SIZE_MAX, SIZE_MAX - 16, size_t{UINT32_MAX}, size_t{UINT32_MAX} - 16,
                            size_t{UINT32_MAX} - 31, size_t{ZEP_MAX_BLOCK} - 15};
    for (const size_t size : sizes) {
        EXPECT_EQ(VfwAlloc(MemoryCategory::Core, size), nullptr) << size;
        EXPECT_EQ(VfwRealloc(MemoryCategory::Core, a, size), nullptr) << size;
    }
    EXPECT_EQ(VfwMemoryStats(MemoryCategory::Core).bytes, core0.bytes);
    EXPECT_EQ(VfwMemoryStats(MemoryCategory::Core).blocks, core0.blocks);
    EXPECT_EQ(static_cast<unsigned char*>(a)[63], 0x5A);
    ZEP_Set_Budget(Handle(), kAllocatorBudget);
    VfwFree(MemoryCategory::Core, a);
}

}  // namespace
