// The Assembly Board's geometry: where every column, row, port, button, wire
// and the add-modifier menu lie for a control rectangle and a board model,
// and which of them a point hits. The drawing and the mouse handling both use
// these functions, so what is drawn somewhere is exactly what is clicked there.
//
//   - BoardLayout: columns, buttons, headers and modifier row heights
//   - BoardHitCode: the board's regions, as the hit test reports them
//   - ComputeBoardLayout, BoardHitTest
//   - rows and ports: LookRowTop, RowPortY, EmitterIndent, ModifierRowAt,
//     ModifierRowCenterY, AddModifierEntryRect, AddModifierMenuRect
//   - wires: LookWireCurve, ModifierWireCurve, DistanceToWire
//   - drags: OffspringDropTarget, PlanRowDrop, ApplyRowDrop
#pragma once

#include <cstdint>

#include "platform/ae_custom_ui.h"
#include "records/board_record.h"
#include "ui/board_model.h"
#include "ui/wire_curve.h"

// Fixed sizes of the board, in window pixels.
inline constexpr float BoardWidth = 320;
inline constexpr float BoardHeight = 202;
inline constexpr float BoardRowPitch = 42;    // look and emitter rows
inline constexpr float BoardRowHeight = 28;
inline constexpr float BoardNestIndent = 14;  // a nested emitter's row
inline constexpr float BoardMenuWidth = 118;
inline constexpr float BoardMenuHeight = 93;
inline constexpr float BoardMenuRowHeight = 17;

struct BoardLayout {
    float left, top;
    float width, height;
    float flex_width;  // width of a column that is not compact
    float look_x, look_w;
    float emitter_x, emitter_w;
    float modifier_x, modifier_w;
    float compact_look_w, compact_emitter_w, compact_modifier_w;
    float auto_solo_x, show_all_x, global_x, overlay_x;  // the button row, right to left
    float button_y, button_h;
    float header_y, header_h;
    float modifier_list_y;
    float modifier_row_h;
    float fluid_row_h;
    uint8_t looks_compact, emitters_compact, modifiers_compact;
    uint8_t menu_open;  // the add-modifier menu is open on this board's window
    A_long selection_kind;   // the solo selection: 1 look, 2 emitter, 3 modifier, 0 none
    A_long selection_index;
};
static_assert(sizeof(BoardLayout) == 112);

enum BoardHitCode : A_long {
    BoardHit_None = 0,
    BoardHit_LookRow = 1,
    BoardHit_EmitterRow = 2,
    BoardHit_LookVisibility = 3,       // left 22 pixels of a look row
    BoardHit_EmitterVisibility = 4,    // after an emitter row's Activate box
    BoardHit_LookPort = 5,
    BoardHit_EmitterInputPort = 6,
    BoardHit_LookWire = 7,             // index: emitter + 4 × look
    BoardHit_AddLookEntry = 8,         // index: the first free look slot
    BoardHit_AddEmitterEntry = 9,      // index: the first free emitter slot
    BoardHit_ShowAllButton = 10,
    BoardHit_GlobalButton = 11,
    BoardHit_EmitterActiveBox = 12,    // left 12 pixels of an emitter row
    BoardHit_RemoveLookButton = 13,    // right 14 pixels of a look row
    BoardHit_RemoveEmitterButton = 14, // right 14 pixels of an emitter row
    BoardHit_OverlayButton = 15,
    BoardHit_ModifierRow = 16,
    BoardHit_ModifierVisibility = 17,  // pixels 12..28 of a modifier row
    BoardHit_ModifierActiveBox = 18,   // left 12 pixels
    BoardHit_RemoveModifierButton = 19,// right 14 pixels
    BoardHit_ModifierPort = 20,
    BoardHit_EmitterOutputPort = 21,
    BoardHit_ModifierWire = 22,        // index: modifier + 12 × emitter
    BoardHit_AddModifierEntry = 23,
    BoardHit_ColumnHeader = 24,        // index: 0 looks, 1 emitters, 2 modifiers
    BoardHit_AddModifierMenu = 25,     // index: menu row 0..4, -1 in the menu off a row, -2 outside
    BoardHit_AutoSoloButton = 26,
};

// Where a dragged row would land, and the marker line that shows it.
struct RowDropPlan {
    A_long candidate_count;
    A_long candidates[8];  // slots, in row order
    A_long insert_index;   // place of the dragged row among the candidates
    uint8_t no_move;       // that is where it already stands
    uint8_t leaves_group;  // a nested emitter dragged out of its parent's block
    float line_x, line_w, line_y;
};
static_assert(sizeof(RowDropPlan) == 56);

// The layout of the board in `frame` (left, top, right, bottom). Without a
// model the modifier column counts no rows. The compact columns and the menu
// come from the board's interface state (the menu for `context` only).
void ComputeBoardLayout(const PF_Rect& frame, const BoardModel* model, PF_ContextH context, BoardLayout* layout);
// The region at (x, y) with its index (-1 where the region has none).
BoardHitCode BoardHitTest(const BoardLayout& layout, const BoardModel& model, float x, float y, A_long* index);

// Top of look or emitter row `row`, and the y of its ports.
float LookRowTop(const BoardLayout& layout, A_long row);
float RowPortY(const BoardLayout& layout, A_long row);
// The row of look or emitter `slot`: its own when active, the add entry's
// when it is the column's first free slot and the column is not compact;
// -1 otherwise.
A_long ItemRow(const BoardLayout& layout, const BoardModel& model, bool is_look, A_long slot);
// 14 for an emitter drawn nested under its parent, else 0.
float EmitterIndent(const BoardModel& model, A_long emitter);
// Top and height of the modifier row of `slot`; false when it has no row.
bool ModifierRowAt(const BoardLayout& layout, const BoardModel& model, A_long slot, float* y, float* height);
// Centre line of the modifier row of `slot`, -1 when it has none.
float ModifierRowCenterY(const BoardLayout& layout, const BoardModel& model, A_long slot);
// The add-modifier entry under the modifier rows, at any y (the board may
// start above the panel); false, with y and height 0, when there is none (no
// model, no free kind, or the modifiers compact).
bool AddModifierEntryRect(const BoardLayout& layout, const BoardModel* model, float* y, float* height);
// Top-left corner of the add-modifier menu (118 × 93), beside its entry.
void AddModifierMenuRect(const BoardLayout& layout, const BoardModel* model, float* x, float* y);

// The wire from look `look`'s port to emitter `emitter`'s input port.
void LookWireCurve(const BoardLayout& layout, const BoardModel& model, A_long look, A_long emitter, WireCurve* wire);
// The wire from emitter `emitter`'s output port to the modifier row of `slot`.
void ModifierWireCurve(const BoardLayout& layout, const BoardModel& model, A_long emitter, A_long slot,
                       WireCurve* wire);
// Shortest distance from (x, y) to the wire flattened to 24 chords.
float DistanceToWire(const WireCurve& wire, float x, float y);

// The emitter a dragged emitter row would become the offspring of when
// dropped at (x, y), or -1.
A_long OffspringDropTarget(const BoardLayout& layout, const BoardModel& model, A_long dragged, float x, float y);
// Where the row of `slot` (a look when `is_look`, else an emitter) dragged to
// height y would land; false when it has no row or nothing to move among.
bool PlanRowDrop(const BoardLayout& layout, const BoardModel& model, bool is_look, A_long slot, float y,
                 RowDropPlan* plan);
// The board record with the rows in their order after the drop; false when
// the order would not cover every row of the column or nothing changes.
bool ApplyRowDrop(const BoardModel& model, bool is_look, A_long slot, const RowDropPlan& plan, BoardRecord* out);
