#include "ui/modifier_strip.h"

#include "params/param_reads.h"
#include "ui/board_model.h"

namespace {

float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

A_long StripEmitter(A_long index)
{
    for (A_long k = 0; k < MaxEmitters; ++k) {
        if (index == EmitterParamIndex(k, EmitterSetModifiers)) return k;
    }
    return -1;
}

StripGeometry StripLayout(const PF_Rect& frame)
{
    StripGeometry g{};
    g.left = float(frame.left);
    g.top = float(frame.top);
    g.x0 = g.left + 64;
    const float r = (float(frame.right) - 8) - g.x0;
    g.row0_width = Clamp((r - 4) / 2, 12, 96);
    g.row_width = Clamp((r - 12) / 4, 12, 38);
    return g;
}

A_long StripRow(A_long slot)
{
    switch (ModifierSlotTable[slot].kind) {
    case ModifierKindFluid:
    case ModifierKindDisplacement: return 0;
    case ModifierKindForce: return 1;
    case ModifierKindZone: return 2;
    default: return 3;
    }
}

A_long StripColumn(PF_ParamDef* const params[], A_long slot)
{
    if (slot < 0 || slot >= ModifierSlotCount || !IsModifierOnBoard(params, slot)) return -1;
    A_long column = 0;
    for (A_long s = 0; s < slot; ++s) {
        if (StripRow(s) == StripRow(slot) && IsModifierOnBoard(params, s)) ++column;
    }
    return column;
}

void StripChipRect(const StripGeometry& strip, A_long slot, A_long column, float* x, float* y, float* w, float* h)
{
    const A_long row = StripRow(slot);
    *w = row == 0 ? strip.row0_width : strip.row_width;
    *h = 16;
    *x = strip.x0 + float(column) * (*w + 4);
    *y = strip.top + 5 + 19 * float(row);
}

A_long StripHitTest(const StripGeometry& strip, PF_ParamDef* const params[], float x, float y)
{
    for (A_long slot = 0; slot < ModifierSlotCount; ++slot) {
        const A_long column = StripColumn(params, slot);
        if (column < 0) continue;
        float cx, cy, w, h;
        StripChipRect(strip, slot, column, &cx, &cy, &w, &h);
        if (cx <= x && x <= cx + w && cy <= y && y <= cy + h) return slot;
    }
    return -1;
}

A_long InheritedModifierParent(PF_ParamDef* const params[], A_long emitter)
{
    if (emitter < 0 || emitter >= MaxEmitters) return -1;
    if (ParamArrayNumber(params, EmitterParamIndex(emitter, EmitterEmitsFrom)) != 6) return -1;
    if (ParamArrayNumber(params, EmitterParamIndex(emitter, EmitterInheritModifiers)) == 0) return -1;
    return NamedParent(emitter, ParamArrayNumber(params, EmitterParamIndex(emitter, EmitterParent)));
}

void SetModifierEmitterLink(PF_InData*, PF_OutData*, PF_ParamDef*[], A_long, A_u_long)
{
}

PF_Err ModifierStripClick(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_EventExtra*)
{
    return PF_Err_NONE;
}

PF_Err DrawModifierStrip(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_EventExtra*)
{
    return PF_Err_NONE;
}
