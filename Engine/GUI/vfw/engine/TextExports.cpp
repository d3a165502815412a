// Text exports: text contexts for the faces of the font set, measuring, and drawing on a canvas.
// A context's face is used only while it is a face of the running engine, so a context kept past
// shut-down or never filled answers -5 instead of reaching a gone engine.
#include <cstdint>

#include "engine/Engine.h"
#include "layers/Canvas.h"
#include "render/Painter.h"
#include "text/FontManager.h"
#include "text/FontSet.h"
#include "text/TextLayout.h"
#include "vfw.h"

using namespace vfw;

namespace {

const uint8_t* Bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// True when the context names a face of the running engine.
bool HasLiveFace(const TextContext* context) {
    const FontSet* faces = EngineFontSet();
    return faces && faces->HoldsEngine(context->face);
}

// The context's operations, or null when it has no live face or a codec the engine did not give it.
const TextCodec* CodecOf(const TextContext* context) {
    if (context->codec != Gb2312TextCodec() || !HasLiveFace(context)) return nullptr;
    return Gb2312TextCodec();
}

using MeasureOp = int32_t (*)(const TextContext*, const uint8_t*, int32_t, TextSize*);

// Measuring exports: (width, height), or (height, width) turned by 90 degrees.
int32_t MeasureWith(MeasureOp TextCodec::*op, const TextContext* context, const char* text, int32_t length, int32_t rotation, int32_t* out) {
    if (!context || !out || !text || length < 0) return VFW_E_HANDLE;
    const TextCodec* codec = CodecOf(context);
    if (!codec) return VFW_E_NOT_STARTED;
    TextSize size{0, 0};
    const int32_t r = (codec->*op)(context, Bytes(text), length, &size);
    if (r == VFW_OK) {
        out[0] = rotation == 90 ? size.height : size.width;
        out[1] = rotation == 90 ? size.width : size.height;
    }
    return r;
}

// The layout switches blending per glyph; this puts back the canvas's own setting (style byte 0).
void RestoreBlend(Canvas* canvas) {
    if (!canvas || !canvas->painter || !canvas->style) return;
    if (canvas->style->caps[0]) {
        canvas->painter->Enable(CAP_BLEND);
    } else {
        canvas->painter->Disable(CAP_BLEND);
    }
}

// What the drawing exports check before the operation runs: -1 for what cannot be read, -5 for a
// context without a live face.
int32_t CheckDraw(const Canvas* canvas, const TextContext* context, const char* text, int32_t length) {
    if (!canvas || !canvas->painter || !canvas->style || !context || !text || length < 0) return VFW_E_HANDLE;
    return CodecOf(context) ? VFW_OK : VFW_E_NOT_STARTED;
}

}  // namespace

extern "C" {

int32_t VFW_Init_Text_Context(const char* face_name, TextContext* context) {
    FontSet* faces = EngineFontSet();
    if (!faces) return VFW_E_NOT_STARTED;
    IFontEngine* face = FindFace(faces, face_name);
    if (!face || !context) return VFW_E_HANDLE;
    InitTextContext(context, face);
    return VFW_OK;
}

int32_t VFW_Set_Text_Face(TextContext* context, const char* face_name) {
    FontSet* faces = EngineFontSet();
    if (!faces) return VFW_E_NOT_STARTED;
    IFontEngine* face = FindFace(faces, face_name);
    if (!face || !context) return VFW_E_HANDLE;
    SetTextFace(context, face);
    return VFW_OK;
}

int32_t VFW_Set_Text_Direction(TextContext* context, int32_t direction) {
    if (!context) return VFW_E_HANDLE;
    context->direction = static_cast<uint32_t>(direction);
    return VFW_OK;
}

int32_t VFW_Measure_Text(TextContext* context, const char* text, int32_t length, int32_t rotation, int32_t* out) {
    return MeasureWith(&TextCodec::measure, context, text, length, rotation, out);
}

int32_t VFW_Measure_Text_Cells(TextContext* context, const char* text, int32_t length, int32_t rotation,
                               int32_t* out) {
    return MeasureWith(&TextCodec::measure_cells, context, text, length, rotation, out);
}

int32_t VFW_Draw_Text(Canvas* canvas, TextContext* context, const char* text, int32_t length, int32_t x, int32_t y,
                      int32_t rotation) {
    if (const int32_t r = CheckDraw(canvas, context, text, length); r != VFW_OK) return r;
    const int32_t r = Gb2312TextCodec()->draw(canvas, context, Bytes(text), length, x, y, rotation, 1);
    RestoreBlend(canvas);
    return r;
}

int32_t VFW_Draw_Text_Indexed(Canvas* canvas, TextContext* context, const char* text, int32_t length, int32_t x,
                              int32_t y, int32_t alignment) {
    if (const int32_t r = CheckDraw(canvas, context, text, length); r != VFW_OK) return r;
    const int32_t r = Gb2312TextCodec()->draw_indexed(EnginePaletteManager(), canvas, context, Bytes(text), length,
                                                      x, y, alignment & 0xFF);
    RestoreBlend(canvas);
    return r;
}

int32_t VFW_Draw_Text_Reserved(Canvas* canvas, TextContext* context, const char* text, int32_t length, int32_t x,
                               int32_t y, int32_t value) {
    if (!context) return VFW_E_HANDLE;
    Gb2312TextCodec()->reserved(canvas, context, Bytes(text), length, x, y, value);
    RestoreBlend(canvas);
    return VFW_OK;
}

}  // extern "C"
