// The Assembly Board's state decoded from the parameters.
//
// The board has no store of its own: which emitters, looks and modifiers
// exist, how they are linked and in which order the rows stand all live in
// ordinary parameters (counts, removed masks, mixes, affected-emitters
// popups, "Emits From" and "Parent") and in the board record, which holds
// only the row order. BuildBoardModel decodes all of it into a BoardModel,
// built afresh on the caller's stack for every board event, draw and solo
// action and never kept, so the board always shows the parameters as they
// are (undo included).
//
//   - LookColour, LookSwatch: a look's colour as the board draws it
//   - BoardModel: everything the board shows
//   - BuildBoardModel, BuildBoardRowOrder, BuildModifierRows
//   - ReadLookColour, LookSwatchOf, FadeLookColour, IsGradientInUse
#pragma once

#include <cstdint>

#include "params/param_index.h"
#include "platform/ae_effect.h"
#include "records/board_record.h"
#include "records/gradient_record.h"
#include "records/mix_record.h"

// A look's colour: its "Color", or its gradient when "Color Source" uses one.
struct LookColour {
    A_u_long colour;                // "Color" packed as alpha << 24 | red << 16 | green << 8 | blue
    uint8_t uses_gradient;          // "Color Source" is one of the three gradient modes
    uint8_t gradient_varies;        // that gradient's stops do not all share one colour
    uint8_t colour_from_elsewhere;  // no gradient, and the colour comes from a light or the parent
    GradientRecord gradient;        // normalised; zero when no gradient is used
    GradientExponents exponents;
};

// What the drawing code fills a look's colour bar with.
struct LookSwatch {
    float red, green, blue;  // 0..1
    float alpha;             // always 1
    const GradientRecord* gradient;  // the look's gradient when it varies, else null
    const GradientExponents* exponents;
    uint8_t colour_from_elsewhere;
};

enum : A_long { BoardModifierLabelSize = 20, BoardSectionCount = 5 };

// The section group starts whose visibility the board reads, in this order.
inline constexpr A_long kBoardSections[BoardSectionCount] = {WorldGroup, ModifiersGroup, LightingGroup, CameraGroup,
                                                             CompositeGroup};

struct BoardModel {
    // Looks and emitters that exist.
    A_long look_count;           // clamp("Looks", 1, 4)
    A_long removed_look_mask;    // max("Removed Looks" - 1, 0)
    A_long active_look_mask;
    A_long active_look_count;
    A_long first_free_look;      // lowest slot not active, -1 when all four are
    A_long slot_count;           // always 4
    A_long emitter_count;
    A_long removed_emitter_mask;
    A_long active_emitter_mask;
    A_long active_emitter_count;
    A_long first_free_emitter;
    uint8_t emitter_activate_shown[4];  // always 1
    uint8_t emitter_activate[4];        // the emitter's "Activate"

    // Visibility of groups in the Effect Controls panel (all 1 unless read).
    uint8_t look_group_shown[4];
    uint8_t emitter_group_shown[4];
    uint8_t section_shown[BoardSectionCount];  // kBoardSections
    uint8_t auto_solo;                         // the "Auto Solo" preference

    // Looks and the mixes that link them to emitters.
    LookColour look_colour[4];
    uint8_t emitter_active[4];
    MixRecord emitter_mix[4];          // normalised; the default mix for inactive emitters
    uint8_t emitter_uses_look[4][4];   // [emitter][look]: active look with weight > 0
    uint8_t mix_empty[4];              // the emitter uses no look
    float look_share[4][4];            // [emitter][look]: weight / sum of the used weights

    // Offspring.
    uint8_t emitter_may_be_offspring[4];  // always 1
    uint8_t emitter_is_offspring[4];      // "Emits From" is "Particles"
    A_long emitter_parent[4];             // the active emitter "Parent" names, else -1
    uint8_t emitter_has_offspring[4];

    // Rows.
    BoardRecord board_record;  // validated copy
    A_long look_slot_to_row[4];
    A_long look_row_to_slot[4];
    A_long add_look_row;       // row of the add-look entry, -1 when no look is free
    A_long emitter_slot_to_row[4];
    A_long emitter_row_to_slot[4];
    A_long add_emitter_row;
    uint8_t emitter_nested[4];  // drawn indented under its parent's row

    // Modifiers.
    A_long modifier_row_count;
    A_long modifier_first_group_rows;  // rows of the modifiers that do not displace
    A_long free_modifier_kinds;        // bit per ModifierKind with a slot off the board
    uint8_t modifier_on_board[ModifierSlotCount];
    uint8_t modifier_activate[ModifierSlotCount];
    uint8_t modifier_group_shown[ModifierSlotCount];
    uint8_t modifier_displaces[ModifierSlotCount];  // the Displacement, and zones that displace
    uint8_t modifier_dimmed[ModifierSlotCount];     // has no effect as set
    A_long modifier_linked_mask[ModifierSlotCount]; // affected emitters that are active
    A_long modifier_slot_to_row[ModifierSlotCount];
    A_long modifier_row_to_slot[ModifierSlotCount];
    char modifier_label[ModifierSlotCount][BoardModifierLabelSize];
    A_long inherit_parent[4];  // the parent an offspring inherits modifiers from, else -1
    uint8_t fluid_has_flow;    // a "Flow" component is not 0
    uint8_t turbulence_on;     // "Turbulence Strength" > 0
};

// Fills every field from the parameter array of the current command. With
// `read_visibility` the group fields come from the HIDDEN flags of the group
// streams (a stream that cannot be read counts as shown); without it they are
// all 1. The "Auto Solo" read and the visibility reads acquire suites through
// in_data's basic suite (a refused suite raises 516).
void BuildBoardModel(PF_InData* in_data, PF_ParamDef* params[], BoardModel* model, bool read_visibility);
// The board record and the look and emitter rows; needs the counts, masks and
// offspring fields.
void BuildBoardRowOrder(PF_InData* in_data, PF_ParamDef* params[], BoardModel* model);
// The modifier fields, from `modifier_row_count` to `modifier_label`, and
// `free_modifier_kinds`, `inherit_parent`, `fluid_has_flow`, `turbulence_on`;
// needs `active_emitter_mask`.
void BuildModifierRows(PF_ParamDef* params[], BoardModel* model);

// The emitter that "Parent" value `v` of emitter `k` names (the other three
// in slot order: value c + 1 names c when c < k, else c + 1), or -1 for a
// value outside 1..3.
A_long NamedParent(A_long k, double v);

// Look `look`'s colour, with its prepared gradient when "Color Source" uses one.
void ReadLookColour(PF_InData* in_data, PF_ParamDef* params[], A_long look, LookColour* colour);
// The swatch of a look's colour; it points into `colour`.
LookSwatch LookSwatchOf(const LookColour& colour);
// Moves the colour (and the gradient's stops) toward the base colour:
// keep 1 leaves it, keep 0 gives the base.
void FadeLookColour(LookColour* colour, float base_red, float base_green, float base_blue, float keep);
// Whether a look's or zone's "Color Gradient" parameter is in use under its
// "Color Source" (a zone's also needs "Activate"). False for any other index.
bool IsGradientInUse(PF_ParamDef* const params[], A_long gradient_index);
