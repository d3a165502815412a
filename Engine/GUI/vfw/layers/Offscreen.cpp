/*
 * Keeps a fixed set of slots, each holding an offscreen surface, its painter and a draw style,
 * addressed by target numbers. Create initialises every style and the lock. Add fills the first
 * free slot and reports its target. Remove releases that slot. The Take methods return the objects
 * with an extra reference. All surface and painter access goes through the lock, but styles are
 * reached without it.
 */
#include "layers/Offscreen.h"

#include <new>

#include "display/Display.h"
#include "layers/LayerManager.h"
#include "platform/DeviceConfig.h"
#include "render/Painter.h"
#include "render/Surface.h"

namespace vfw {

OffscreenTable* OffscreenTable::Create() {
    void* memory = VfwAlloc(kCategory, sizeof(OffscreenTable));
    if (!memory) return nullptr;
    auto* table = new (memory) OffscreenTable();
    for (DrawStyle& s : table->styles_) InitDrawStyle(&s);
    table->lock_ = NewSemaphore();
    if (!table->lock_) {
        // Destroy copes with this partly built table, whose slots are all empty.
        Destroy(table);
        return nullptr;
    }
    return table;
}

void OffscreenTable::Destroy(OffscreenTable* table) {
    if (!table) return;
    for (int32_t i = 0; i < kSlots; ++i) {
        ReleaseAndClear(table->painters_[i]);
        ReleaseAndClear(table->surfaces_[i]);
    }
    ReleaseAndClear(table->lock_);
    table->~OffscreenTable();
    VfwFree(kCategory, table);
}

bool OffscreenTable::Add(LayerManager* m, int32_t group, int32_t width, int32_t height, int32_t* target) {
    // This default is used when there is no manager, no layer 0 or no readable description.
    int32_t format = 3;
    if (Layer* base = m ? m->FindLayer(group, 0) : nullptr) {
        int32_t d[kSurfaceDescriptionSize] = {};
        if (base->SurfaceObject() && base->SurfaceObject()->GetDescription(d) == MCOM_OK) format = d[DESC_FORMAT];
    }
    SemaphoreGuard guard(lock_);
    int32_t slot = 0;
    while (slot < kSlots && surfaces_[slot]) ++slot;
    // The slot is searched and filled under the lock, so two concurrent Adds cannot claim the same
    // slot.
    if (slot == kSlots) return false;
    const int32_t description[kSurfaceDescriptionSize] = {width, height, format, 1, 0, 0, 0};
    DeviceConfig* config = LoadedDeviceConfig();
    IDisplay* display = nullptr;
    if (!config || config->GetDisplay(0, &display) != MCOM_OK || !display) return false;
    IComponent* made = nullptr;
    display->CreateSurface(0, description, &made);
    display->Release();
    if (!made) return false;
    auto* surface = static_cast<ISurface*>(made);
    IComponent* painter = nullptr;
    if (surface->CreatePainter(1, &painter) != MCOM_OK || !painter) {
        surface->Release();
        return false;
    }
    // A slot is filled only once both surface and painter exist. Slot 0 gives target 3 and slot 9
    // gives target 12.
    surfaces_[slot] = surface;
    painters_[slot] = static_cast<IPainter*>(painter);
    *target = slot + kFirstTarget;
    return true;
}

void OffscreenTable::Remove(int32_t target) {
    // An out-of-range target returns before the lock is taken.
    const int32_t slot = SlotOf(target);
    if (slot < 0) return;
    SemaphoreGuard guard(lock_);
    if (!surfaces_[slot]) return;
    ReleaseAndClear(painters_[slot]);
    ReleaseAndClear(surfaces_[slot]);
}

IPainter* OffscreenTable::TakePainter(int32_t target) {
    const int32_t slot = SlotOf(target);
    if (slot < 0) return nullptr;
    SemaphoreGuard guard(lock_);
    IPainter* p = painters_[slot];
    if (p) p->AddRef();
    return p;
}

DrawStyle* OffscreenTable::Style(int32_t target) {
    const int32_t slot = SlotOf(target);
    // Style takes no lock and also answers for free slots.
    return slot < 0 ? nullptr : &styles_[slot];
}

ISurface* OffscreenTable::TakeSurface(int32_t target) {
    const int32_t slot = SlotOf(target);
    if (slot < 0) return nullptr;
    SemaphoreGuard guard(lock_);
    ISurface* s = surfaces_[slot];
    if (s) s->AddRef();
    return s;
}

ISurface* OffscreenTable::SurfaceOf(int32_t target) {
    const int32_t slot = SlotOf(target);
    if (slot < 0) return nullptr;
    SemaphoreGuard guard(lock_);
    // No reference is added, so the pointer is valid only until Remove releases the slot.
    return surfaces_[slot];
}

}  // namespace vfw
