// Image runs: chains of image items that the engine keeps for the host and draws through the
// bitmap exports. A chain is followed only through live items of the list, under its lock, and
// visits each item once, so a stale, foreign or circular link ends the walk.
#include <algorithm>
#include <cstdint>

#include "engine/Engine.h"
#include "engine/ImageRunList.h"
#include "layers/Canvas.h"
#include "vfw.h"

using namespace vfw;

namespace {

ImageRunList* EngineImageRuns() { return static_cast<ImageRunList*>(EngineComponent(RootSlot::ImageRunList)); }

bool ValidRecord(const ImageRun& r) {
    return r.width >= 0 && r.height >= 0 && r.kind >= VFW_IMAGE_RUN_MONO && r.kind <= VFW_IMAGE_RUN_32BIT;
}

// Calls `visit` once for `first` and each live item linked after it, up to the first link that
// names no live item or one already visited; the list's lock is held. `visit` may remove the item
// it is given: its link is read before.
template <class Visit>
void ForEachItem(ImageRunList* list, ImageRun* first, Visit visit) {
    const uint64_t walk = list->BeginWalk();
    for (ImageRun* item = first; list->Visit(item, walk);) {
        ImageRun* next = item->next;
        visit(item);
        item = next;
    }
}

// Draws one item at (x, y) through the bitmap export of its kind. Positions wrap at 32 bits.
void DrawItem(Canvas* canvas, const ImageRun& item, int32_t x, int32_t y) {
    switch (item.kind) {
        case VFW_IMAGE_RUN_MONO:
            VFW_Draw_Mono_Bitmap_Transparent(canvas, item.data, x, y, item.width, item.height, item.foreground);
            break;
        case VFW_IMAGE_RUN_4BIT: VFW_Draw_Bitmap4(canvas, item.data, x, y, item.width, item.height); break;
        case VFW_IMAGE_RUN_8BIT: VFW_Draw_Bitmap8(canvas, item.data, x, y, item.width, item.height); break;
        case VFW_IMAGE_RUN_32BIT: VFW_Draw_Bitmap32(canvas, item.data, x, y, item.width, item.height); break;
        default: break;  // a kind the host changed after creation: nothing to draw
    }
}

int32_t Wrapped(int32_t v, int32_t d) { return static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(d)); }

}  // namespace

extern "C" {

int32_t VFW_Draw_Image_Runs(Canvas* canvas, const ImageRun* first, int32_t x, int32_t y, int32_t, int32_t* width,
                            int32_t* height) {
    if (!canvas || !canvas->painter || !canvas->style || !first) return VFW_E_HANDLE;
    ImageRunList* list = EngineImageRuns();
    if (!list) return VFW_E_NOT_STARTED;
    int64_t right = 0, bottom = 0;
    {
        SemaphoreGuard guard(list->Lock());
        if (!list->Contains(first)) return VFW_E_HANDLE;
        ForEachItem(list, const_cast<ImageRun*>(first), [&](ImageRun* item) {
            const ImageRun it = *item;
            if (it.kind < VFW_IMAGE_RUN_MONO || it.kind > VFW_IMAGE_RUN_32BIT) return;
            // The item's table is installed for it alone; the table the host saved with
            // VFW_Push_Palette is kept for the host's own pop.
            ColorTable* const host_saved = canvas->saved_colors;
            if (it.colors) VFW_Push_Palette(canvas, it.colors);
            DrawItem(canvas, it, Wrapped(x, it.offset_x), Wrapped(y, it.offset_y));
            if (it.colors) VFW_Pop_Palette(canvas);
            canvas->saved_colors = host_saved;
            right = std::max(right, int64_t{it.offset_x} + std::max(it.width, 0));
            bottom = std::max(bottom, int64_t{it.offset_y} + std::max(it.height, 0));
        });
    }
    if (width) *width = static_cast<int32_t>(std::min<int64_t>(right, INT32_MAX));
    if (height) *height = static_cast<int32_t>(std::min<int64_t>(bottom, INT32_MAX));
    return VFW_OK;
}

int32_t VFW_Create_Image_Run(const ImageRun* record, ImageRun** item) {
    if (!record || !item) return VFW_E_HANDLE;
    ImageRunList* list = EngineImageRuns();
    if (!list) return VFW_E_NOT_STARTED;
    if (!ValidRecord(*record)) return VFW_E_HANDLE;
    SemaphoreGuard guard(list->Lock());
    ImageRun* made = list->Add(*record);
    if (!made) return VFW_E_NO_MEMORY;
    *item = made;
    return VFW_OK;
}

int32_t VFW_Create_Image_Runs(const ImageRun* records, int32_t count, ImageRun** items) {
    if (!records || !items || count < 0) return VFW_E_HANDLE;
    ImageRunList* list = EngineImageRuns();
    if (!list) return VFW_E_NOT_STARTED;
    SemaphoreGuard guard(list->Lock());
    // The chain is built first and handed out only when complete: a failure leaves no item behind
    // and the host's array untouched.
    ImageRun* head = nullptr;
    ImageRun* tail = nullptr;
    int32_t result = VFW_OK;
    for (int32_t i = 0; i < count && result == VFW_OK; ++i) {
        const ImageRun record = records[i];
        ImageRun* made = ValidRecord(record) ? list->Add(record) : nullptr;
        if (!made) {
            result = ValidRecord(record) ? VFW_E_NO_MEMORY : VFW_E_HANDLE;
            break;
        }
        made->next = nullptr;
        (tail ? tail->next : head) = made;
        tail = made;
    }
    ImageRun* item = head;
    for (int32_t i = 0; item; ++i) {
        ImageRun* next = item->next;
        if (result == VFW_OK) items[i] = item;
        else list->Remove(item);
        item = next;
    }
    return result;
}

int32_t VFW_Delete_Image_Runs(ImageRun* first) {
    if (!first) return VFW_E_HANDLE;
    ImageRunList* list = EngineImageRuns();
    if (!list) return VFW_E_NOT_STARTED;
    SemaphoreGuard guard(list->Lock());
    if (!list->Contains(first)) return VFW_E_HANDLE;
    ForEachItem(list, first, [list](ImageRun* item) { list->Remove(item); });
    return VFW_OK;
}

int32_t VFW_Set_Image_Run_Palette(ImageRun* first, ColorTable* colors) {
    if (!first || !colors) return VFW_E_HANDLE;
    ImageRunList* list = EngineImageRuns();
    if (!list) return VFW_E_NOT_STARTED;
    SemaphoreGuard guard(list->Lock());
    if (!list->Contains(first)) return VFW_E_HANDLE;
    ForEachItem(list, first, [colors](ImageRun* item) { item->colors = colors; });
    return VFW_OK;
}

}  // extern "C"
