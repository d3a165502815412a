// Gives each test the engine allocator with its full budget, and restores it afterwards.
#pragma once

#include <gtest/gtest.h>

#include "platform/Memory.h"
#include "zep.h"

class AllocatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vfw::VfwCreateAllocator());
        ZEP_Set_Budget(Handle(), vfw::kAllocatorBudget);
    }
    void TearDown() override { ZEP_Set_Budget(Handle(), vfw::kAllocatorBudget); }

    static ZEP_HANDLE Handle() { return static_cast<ZEP_HANDLE>(vfw::VfwAllocatorHandle()); }

    // Leaves room for exactly `bytes` more bytes of platform allocation.
    static void LeaveRoom(size_t bytes) {
        ZepUsage usage{};
        ZEP_Get_Usage(Handle(), &usage);
        ZEP_Set_Budget(Handle(), usage.bytes + bytes);
    }
};
