// The naming counters of semaphores and threads start at 0 in every process.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ComSemaphore.h"
#include "platform/ComThread.h"
#include "tolva.h"

using namespace vfw;

// The semaphore counter and the thread counter are separate: the thread below still gets number 0
// even though three semaphores were created before it.
TEST(FirstNames, FirstSemaphoresAndThreadOfAProcessAreNumberedFromZero) {
    ASSERT_TRUE(VfwCreateAllocator());
    ComSemaphore* s[3] = {};
    // Each NewSemaphore takes the next number in creation order, so these three get suffixes 0, 1
    // and 2; any semaphore created earlier in this process would shift them.
    for (auto*& sem : s) sem = static_cast<ComSemaphore*>(NewSemaphore());
    ASSERT_TRUE(s[0] && s[1] && s[2]);
    EXPECT_STREQ(s[0]->Name(), "mCOM_SEM_0");
    EXPECT_STREQ(s[1]->Name(), "mCOM_SEM_1");
    EXPECT_STREQ(s[2]->Name(), "mCOM_SEM_2");
    for (auto* sem : s) sem->Release();

    const int32_t option = 1;
    IComponent* c = nullptr;
    ASSERT_EQ(CreateComponent(COMPONENT_THREAD, &option, &c), MCOM_OK);
    auto* thread = static_cast<ComThread*>(c);
    ASSERT_EQ(thread->Start(0), MCOM_OK);
    char name[32] = {};
    // The thread's name is only readable from the platform after Start, through the handle Start
    // created.
    ASSERT_EQ(Tolva_Get_Thread_Name(thread->Handle(), name, sizeof name), 0);
    EXPECT_STREQ(name, "mCOM_TRD_0");
    thread->Stop();
    thread->Release();
}
