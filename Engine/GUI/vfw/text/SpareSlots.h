// Freed glyph slots kept for the next CreateGlyphSlot of the same engine. Every text operation makes
// a slot and frees it before it returns; handing the last freed ones out again lets text drawn with
// warm caches allocate nothing. Each place holds one slot or none and changes hands by a single
// exchange, so no two threads ever get one slot. A drawing thread holds two at most (aligned text is
// measured while its own slot is held). All slots kept must be of one size.
#pragma once

#include <atomic>

#include "platform/Memory.h"

namespace vfw {

template <MemoryCategory Category, int Places = 8>
class SpareSlots {
public:
    SpareSlots() = default;
    SpareSlots(const SpareSlots&) = delete;
    SpareSlots& operator=(const SpareSlots&) = delete;
    ~SpareSlots() {
        for (std::atomic<void*>& place : places_) {
            if (void* slot = place.exchange(nullptr, std::memory_order_acquire)) VfwFree(Category, slot);
        }
    }

    // A kept slot, or null when none is kept.
    void* Take() {
        for (std::atomic<void*>& place : places_) {
            if (place.load(std::memory_order_relaxed) == nullptr) continue;
            if (void* slot = place.exchange(nullptr, std::memory_order_acquire)) return slot;
        }
        return nullptr;
    }

    // Keeps the slot while a place is empty, else frees it.
    void Keep(void* slot) {
        for (std::atomic<void*>& place : places_) {
            void* empty = nullptr;
            if (place.load(std::memory_order_relaxed) == nullptr &&
                place.compare_exchange_strong(empty, slot, std::memory_order_release, std::memory_order_relaxed)) {
                return;
            }
        }
        VfwFree(Category, slot);
    }

private:
    std::atomic<void*> places_[Places] = {};
};

}  // namespace vfw
