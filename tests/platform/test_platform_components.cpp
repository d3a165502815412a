// ComLibrary, ComSemaphore and ComThread over the platform.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "support/AllocatorFixture.h"
#include "corelib.h"
#include "platform/ComLibrary.h"
#include "platform/ComSemaphore.h"
#include "platform/ComThread.h"
#include "tolva.h"
#include "support/Eventually.h"

using namespace vfw;
using namespace std::chrono_literals;

namespace {

// EXPECT rather than ASSERT lets a failed creation still return (possibly null), so each caller
// checks the pointer itself; the cast assumes `type` matches T.
template <class T>
T* Make(int32_t type, int32_t option = 1) {
    IComponent* c = nullptr;
    EXPECT_EQ(CreateComponent(type, &option, &c), MCOM_OK);
    return static_cast<T*>(c);
}

int g_entry_value = 41;
void* LookupTestModule(const char* name) {
    return std::strcmp(name, "Answer") == 0 ? static_cast<void*>(&g_entry_value) : nullptr;
}

class PlatformComponentsTest : public AllocatorTest {};

TEST_F(PlatformComponentsTest, LibraryLoadsBuiltInModulesAndLooksUpEntries) {
    ASSERT_EQ(Core_Register_Builtin_Module("TestMod.DLL", &LookupTestModule), 0);
    auto* lib = Make<ComLibrary>(COMPONENT_LIBRARY);
    ASSERT_NE(lib, nullptr);
    void* address = nullptr;
    // Before any Load, GetSymbol reports MCOM_E_NOT_READY rather than MCOM_E_NO_SYMBOL.
    EXPECT_EQ(lib->GetSymbol("Answer", &address), MCOM_E_NOT_READY) << "nothing loaded yet";
    EXPECT_EQ(lib->Load(nullptr), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(lib->Load("no_such_library_anywhere.so"), MCOM_E_LOAD_LIBRARY);
    EXPECT_EQ(lib->Load("testmod.dll"), MCOM_OK);
    EXPECT_EQ(lib->GetSymbol("Answer", &address), MCOM_OK);
    EXPECT_EQ(address, &g_entry_value);
    EXPECT_EQ(lib->GetSymbol("Missing", &address), MCOM_E_NO_SYMBOL);
    EXPECT_EQ(lib->GetSymbol(nullptr, &address), MCOM_E_BAD_ARGUMENT);
    EXPECT_EQ(lib->GetSymbol("Answer", nullptr), MCOM_E_BAD_ARGUMENT);
    // A failed load keeps the module loaded before.
    EXPECT_EQ(lib->Load("still_no_such_library.so"), MCOM_E_LOAD_LIBRARY);
    EXPECT_EQ(lib->GetSymbol("Answer", &address), MCOM_OK);
    // Release returns the references left, so 0 shows that nothing else holds the library.
    EXPECT_EQ(lib->Release(), 0);
    Core_Unregister_Builtin_Module("TestMod.DLL");
}

TEST_F(PlatformComponentsTest, SemaphoreGivesMutualExclusion) {
    auto* sem = Make<ComSemaphore>(COMPONENT_SEMAPHORE);
    ASSERT_NE(sem, nullptr);
    EXPECT_EQ(std::strncmp(sem->Name(), "mCOM_SEM_", 9), 0);
    int shared = 0;  // guarded only by the semaphore: TSan reports any lapse
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    auto worker = [&] {
        for (int i = 0; i < 2000; ++i) {
            EXPECT_EQ(sem->Lock(), MCOM_OK);
            if (inside.fetch_add(1) != 0) overlap = true;
            ++shared;
            inside.fetch_sub(1);
            EXPECT_EQ(sem->Unlock(), MCOM_OK);
        }
    };
    std::thread a(worker), b(worker), c(worker);
    a.join();
    b.join();
    c.join();
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(shared, 6000);
    EXPECT_EQ(sem->Release(), 0);
}

// A runnable that counts its runs and the references it receives.
class CountingTask final : public ComponentImpl<CountingTask, IRunnable> {
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::Core;
    // Records the parameter, counts the call and keeps the highest RefCount seen during Run;
    // returning 0 at once lets the loop call it again.
    int32_t Run(int32_t parameter) override {
        last_parameter.store(parameter);
        runs.fetch_add(1);
        max_refs.store(std::max(max_refs.load(), RefCount()));
        return 0;
    }
    std::atomic<int> runs{0};
    std::atomic<int32_t> last_parameter{0};
    std::atomic<int32_t> max_refs{0};
};

TEST_F(PlatformComponentsTest, ThreadLoopRunsTaskAgainUntilStop) {
    // Option 1 makes the thread reference the task, once at SetTask and once more around each Run
    // (counts 2 and 3); option 0 adds none, so both counts stay at 1.
    for (int32_t option : {1, 0}) {
        SCOPED_TRACE(option);
        auto* thread = Make<ComThread>(COMPONENT_THREAD, option);
        ASSERT_NE(thread, nullptr);
        CountingTask* task = NewComponent<CountingTask>();
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(thread->SetTask(task), MCOM_OK);
        EXPECT_EQ(task->RefCount(), option == 0 ? 1 : 2) << "option 0 never references the task";
        EXPECT_EQ(thread->SetPriority(5), MCOM_OK);
        EXPECT_EQ(thread->Start(1234), MCOM_OK);
        ASSERT_TRUE(Eventually([&] { return task->runs.load() >= 100; })) << "Run returning at once is called again";
        EXPECT_EQ(task->last_parameter.load(), 1234);
        int16_t priority = 0;
        const uintptr_t handle = thread->Handle();
        ASSERT_NE(handle, 0u);
        EXPECT_EQ(Tolva_Get_Thread_Priority(handle, &priority), 0);
        EXPECT_EQ(priority, 5) << "the loop sets its own priority";
        // After Stop the platform thread is gone: Running is false and the handle is back to 0.
        EXPECT_EQ(thread->Stop(), MCOM_OK);
        EXPECT_FALSE(thread->Running());
        EXPECT_EQ(thread->Handle(), 0u);
        EXPECT_EQ(task->max_refs.load(), option == 0 ? 1 : 3) << "the loop references the task around Run only when allowed";
        // Clearing the task drops the reference taken at SetTask, so both Release calls below
        // reach 0.
        EXPECT_EQ(thread->SetTask(nullptr), MCOM_OK);
        EXPECT_EQ(task->RefCount(), 1);
        EXPECT_EQ(thread->Release(), 0);
        EXPECT_EQ(task->Release(), 0);
    }
}

TEST_F(PlatformComponentsTest, ThreadWithoutTaskEndsItsLoopAndStopNeverStartedReturns) {
    auto* idle = Make<ComThread>(COMPONENT_THREAD);
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->Stop(), MCOM_OK) << "never started: returns at once";
    EXPECT_EQ(idle->Start(0), MCOM_OK);
    EXPECT_TRUE(Eventually([&] { return !idle->Running(); })) << "no task: the loop ends";
    EXPECT_EQ(idle->Stop(), MCOM_OK);
    // With any arguments here, the two reserved slots only return MCOM_OK.
    EXPECT_EQ(idle->Reserved9(1, 2), MCOM_OK);
    EXPECT_EQ(idle->Reserved10(1, 2), MCOM_OK);
    EXPECT_EQ(idle->Release(), 0);
}

TEST_F(PlatformComponentsTest, ReleasingARunningThreadWaitsForItsLoop) {
    auto* thread = Make<ComThread>(COMPONENT_THREAD);
    CountingTask* task = NewComponent<CountingTask>();
    ASSERT_TRUE(thread && task);
    thread->SetTask(task);
    ASSERT_EQ(thread->Start(0), MCOM_OK);
    ASSERT_TRUE(Eventually([&] { return task->runs.load() > 0; }));
    // Destroyed while running: the loop must be over before the memory goes (ASan checks).
    EXPECT_EQ(thread->Release(), 0);
    // Destroying a thread does not release its task: owners clear the task first when they care.
    EXPECT_EQ(task->Release(), 1);
    // The first Release left the reference the thread took at SetTask; this one drops it.
    EXPECT_EQ(task->Release(), 0);
}

TEST_F(PlatformComponentsTest, ThreadSlotsThroughTheRawTable) {
    auto* thread = Make<ComThread>(COMPONENT_THREAD);
    ASSERT_NE(thread, nullptr);
    using StartFn = int32_t (*)(void*, int32_t);
    // Reads the operation table from the first word of the IThread subobject; each slot is called
    // as a plain function with the interface pointer first. The checks after each call show slot 4
    // sets the option, slot 5 the priority, slot 7 starts and slot 11 stops.
    void** table = *reinterpret_cast<void***>(static_cast<IThread*>(thread));
    using SetFn = int32_t (*)(void*, int32_t);
    EXPECT_EQ(reinterpret_cast<SetFn>(table[4])(static_cast<IThread*>(thread), 77), MCOM_OK);
    EXPECT_EQ(thread->Option(), 77);
    EXPECT_EQ(reinterpret_cast<SetFn>(table[5])(static_cast<IThread*>(thread), 2), MCOM_OK);
    EXPECT_EQ(thread->Priority(), 2);
    EXPECT_EQ(reinterpret_cast<StartFn>(table[7])(static_cast<IThread*>(thread), 9), MCOM_OK);
    int32_t option = 0;
    // Option 77 was set before Start, so the platform thread was created with it and reports it
    // through the handle.
    EXPECT_EQ(Tolva_Get_Thread_Option(thread->Handle(), &option), 0);
    EXPECT_EQ(option, 77) << "the option goes to the platform at creation";
    using StopFn = int32_t (*)(void*);
    EXPECT_EQ(reinterpret_cast<StopFn>(table[11])(static_cast<IThread*>(thread)), MCOM_OK);
    EXPECT_EQ(thread->Handle(), 0u);
    EXPECT_EQ(thread->Release(), 0);
}

}  // namespace
