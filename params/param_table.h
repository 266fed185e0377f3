// The declared form of every parameter: kind, base name, ranges, default,
// choices, flags and ui flags. Block members (emitters, looks, forces, zones,
// colliders) are written once and expanded by slot at declaration; the single
// parameters are listed with their index.
//
// Projects store values by index, so this table is a stored format: every
// build declares it identically.
#pragma once

#include "params/param_index.h"
#include "platform/ae_effect.h"

// How a block member's declared name is formed.
enum ParamNaming : A_long {
    NameTagged = 0,   // "%s [%s]" of the base name and the slot's tag
    NameAsIs = 1,     // the base name alone
    NameGroup = 2,    // the block's group name ("Emitter 2")
};

// One parameter as declared. Fields that do not apply to the kind stay 0.
struct ParamDecl {
    A_long kind = PF_Param_RESERVED;  // PF_Param_*
    const char* name = "";            // base name; empty for group ends
    A_long naming = NameTagged;       // used only inside blocks
    double dephault = 0;              // slider, float slider, checkbox (0/1), popup (1-based)
    float valid_min = 0, valid_max = 0, slider_min = 0, slider_max = 0;
    A_short precision = 0;
    A_short display_flags = 0;        // PF_ValueDisplayFlag_PERCENT for percent sliders
    const char* choices = nullptr;    // popup choices joined by "|", or the button's label
    A_u_long arb_tag = 0;             // ArbTypeTag of an arbitrary-data parameter
    A_long flags = 0;                 // PF_ParamFlag_*
    A_short ui_flags = 0;             // PF_PUI_*
    A_short ui_width = 0, ui_height = 0;
};

// A single (non-block) parameter with its index.
struct IndexedParamDecl {
    A_long index;
    ParamDecl decl;
};

enum : A_long {
    EmitterBlockSize = 51,
    LookBlockSize = 49,
    ForceBlockSize = 7,
    ZoneBlockSize = 34,
    ColliderBlockSize = 31,
};

// Block members by offset. The emitter's "Parent" popup has no choices here:
// they are the other three emitters and depend on the slot.
extern const ParamDecl kEmitterBlockDecls[EmitterBlockSize];
extern const ParamDecl kLookBlockDecls[LookBlockSize];
extern const ParamDecl kForceBlockDecls[ForceBlockSize];
extern const ParamDecl kZoneBlockDecls[ZoneBlockSize];
extern const ParamDecl kColliderBlockDecls[ColliderBlockSize];

// Choices of each emitter's "Parent" popup, by slot.
extern const char* const kEmitterParentChoices[MaxEmitters];
enum : A_long { EmitterParentChoiceCount = 3 };

// Single parameters in index order: 2-5, 210-213, 410-493, 741-778.
extern const IndexedParamDecl kSingleParamDecls[];
extern const int kSingleParamDeclCount;

// The single parameter's decl, or null when `index` is a block member, the
// board (1) or out of range.
const ParamDecl* FindSingleParamDecl(A_long index);

// The decl of any parameter 1..778 with, for block members, the slot
// (0-based; -1 for single parameters). Null when out of range.
const ParamDecl* FindParamDecl(A_long index, A_long* slot = nullptr);

// The assembly board (1).
extern const ParamDecl kAssemblyBoardDecl;
