// The engine allocator for tests, and the leak check on it.
#pragma once

#include <gtest/gtest.h>

#include "platform/Memory.h"
#include "zep.h"

// Gives each test the engine allocator with its full budget, and restores it afterwards.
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

// What the engine's objects hold: the core and component categories of the engine allocator.
struct EngineUsage {
    vfw::MemoryStats core;
    vfw::MemoryStats component;
};

inline EngineUsage EngineUsageNow() {
    return {vfw::VfwMemoryStats(vfw::MemoryCategory::Core), vfw::VfwMemoryStats(vfw::MemoryCategory::Component)};
}

// The same bytes and blocks in both categories: whatever was taken in between was given back.
inline ::testing::AssertionResult SameUsage(const EngineUsage& before, const EngineUsage& after) {
    if (after.core.bytes == before.core.bytes && after.core.blocks == before.core.blocks &&
        after.component.bytes == before.component.bytes && after.component.blocks == before.component.blocks) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "core " << before.core.bytes << " bytes in " << before.core.blocks
                                         << " blocks became " << after.core.bytes << " in " << after.core.blocks
                                         << "; component " << before.component.bytes << " bytes in "
                                         << before.component.blocks << " blocks became " << after.component.bytes
                                         << " in " << after.component.blocks;
}
