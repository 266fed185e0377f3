// Custom controls: the event record of PF_Cmd_EVENT (window contexts, clicks,
// drags, draws and cursor requests), the host's cursor numbers, and the
// suites a control uses while it handles an event: "PF Effect Custom UI
// Suite" (the drawing reference of a draw event) and "PF AE App Suite" (panel
// colours, repaint requests, the colour picker).
#pragma once

#include "platform/ae_effect.h"
#include "platform/drawbot.h"

// The window an event comes from.
typedef A_long PF_WindowType;
enum {
    PF_Window_COMP = 0,
    PF_Window_LAYER = 1,
    PF_Window_EFFECT = 2,
};

// One window of the host in which the effect's controls live.
struct PF_Context {
    A_u_long magic;
    PF_WindowType w_type;
    A_long reserved[4];
};
typedef PF_Context** PF_ContextH;

typedef A_long PF_EventType;
enum {
    PF_Event_NEW_CONTEXT = 0,
    PF_Event_ACTIVATE = 1,
    PF_Event_DO_CLICK = 2,
    PF_Event_DRAG = 3,
    PF_Event_DRAW = 4,
    PF_Event_DEACTIVATE = 5,
    PF_Event_CLOSE_CONTEXT = 6,
    PF_Event_IDLE = 7,
    PF_Event_ADJUST_CURSOR = 9,
    PF_Event_KEYDOWN = 10,
    PF_Event_MOUSE_EXITED = 11,
};

// Modifier keys held during a click, a drag or a cursor request.
typedef A_long PF_Modifiers;
enum {
    PF_Mod_NONE = 0,
    PF_Mod_CMD_CTRL_KEY = 0x100,
    PF_Mod_SHIFT_KEY = 0x200,
    PF_Mod_CAPS_LOCK_KEY = 0x400,
    PF_Mod_OPT_ALT_KEY = 0x800,
    PF_Mod_MAC_CONTROL_KEY = 0x1000,
};

// Cursors the effect can ask for, by the host's numbers.
typedef A_long PF_CursorType;
enum {
    PF_Cursor_CUSTOM = -1,
    PF_Cursor_NONE = 0,
    PF_Cursor_ARROW = 2,
    PF_Cursor_PEN_DELETE = 17,
    PF_Cursor_PEN_DRAG = 19,
    PF_Cursor_PEN_ADD = 16,
    PF_Cursor_RESIZE_VERTICAL = 21,
    PF_Cursor_RESIZE_HORIZONTAL = 22,
    PF_Cursor_FINGER_POINTER = 23,
};

// The part of an Effect Controls row an event concerns.
typedef A_long PF_EffectArea;
enum {
    PF_EA_NONE = 0,
    PF_EA_PARAM_TITLE = 1,
    PF_EA_CONTROL = 2,
};

// Flags the effect sets in `evt_out_flags`.
enum {
    PF_EO_NONE = 0,
    PF_EO_HANDLED_EVENT = 1L << 0,
    PF_EO_ALWAYS_UPDATE = 1L << 1,
    PF_EO_NEVER_UPDATE = 1L << 2,
    PF_EO_UPDATE_NOW = 1L << 3,
};

// Flags the host sets in `evt_in_flags`.
enum {
    PF_EI_NONE = 0,
    PF_EI_DONT_DRAW = 1L << 0,
};

// Change flags of a parameter the effect changed during a command.
enum {
    PF_ChangeFlag_NONE = 0,
    PF_ChangeFlag_CHANGED_VALUE = 1L << 0,
};

// A press, and the drag events that follow it while the effect keeps
// `send_drag` set: the refcons travel from each event to the next.
struct PF_DoClickEventInfo {
    A_u_long when;
    PF_Point screen_point;      // in the window's pixels
    A_long num_clicks;          // 2 for a double click
    PF_Modifiers modifiers;
    A_intptr_t continue_refcon[4];
    PF_Boolean send_drag;       // set by the effect to receive drag events
    PF_Boolean last_time;       // set by the host on the drag event of the release
};

struct PF_DrawEventInfo {
    PF_Rect update_rect;
    A_long depth;
};

struct PF_AdjustCursorEventInfo {
    PF_Point screen_point;
    PF_Modifiers modifiers;
    PF_CursorType set_cursor;  // the effect's choice
};

struct PF_KeyDownEventInfo {
    A_u_long when;
    PF_Point screen_point;
    A_long char_code;
    PF_Modifiers modifiers;
};

union PF_EventUnion {
    PF_DoClickEventInfo do_click;
    PF_DoClickEventInfo drag;
    PF_DrawEventInfo draw;
    PF_AdjustCursorEventInfo adjust_cursor;
    PF_KeyDownEventInfo key_down;
};

// Where in the Effect Controls panel the control of an event sits.
struct PF_EffectWindowInfo {
    PF_ParamIndex index;      // the parameter whose control it is
    PF_EffectArea area;
    PF_Rect current_frame;    // the control's rectangle in window pixels
    PF_Rect param_title_frame;
    A_long horiz_offset;
};

// Coordinate conversions of the composition and layer windows; points are
// 16.16 fixed point.
struct PF_EventCallbacks {
    void* refcon;
    PF_Err (*layer_to_comp)(void* refcon, PF_ContextH context, A_long curr_time, A_long time_scale,
                            PF_FixedPoint* pt);
    PF_Err (*comp_to_layer)(void* refcon, PF_ContextH context, A_long curr_time, A_long time_scale,
                            PF_FixedPoint* pt);
    PF_Err (*source_to_frame)(void* refcon, PF_ContextH context, PF_FixedPoint* pt);
    PF_Err (*frame_to_source)(void* refcon, PF_ContextH context, PF_FixedPoint* pt);
};

struct PF_EventExtra {
    PF_ContextH contextH;
    PF_EventType e_type;
    PF_EventUnion u;
    PF_EffectWindowInfo effect_win;
    PF_EventCallbacks cbs;
    A_long evt_in_flags;
    A_long evt_out_flags;
};

// ---------------------------------------------------------------------------

#define kPFEffectCustomUISuite "PF Effect Custom UI Suite"
#define kPFEffectCustomUISuiteVersion1 1

// The drawing reference of the draw event in progress on a context.
struct PF_EffectCustomUISuite1 {
    PF_Err (*PF_GetDrawingReference)(PF_ContextH context, DRAWBOT_DrawRef* reference);
};

// A colour of the host's interface, 16 bits per channel (65535 full).
struct PF_App_Color {
    A_u_short red, green, blue;
};

// Colours of the host's interface that an effect can ask for by number.
typedef A_long PF_App_ColorType;
enum {
    PF_App_Color_NONE = -1,
    PF_App_Color_FRAME = 0,
    PF_App_Color_FILL = 1,
    PF_App_Color_TEXT = 4,
    PF_App_Color_HOT_TEXT = 55,
};

#define kPFAppSuite "PF AE App Suite"
#define kPFAppSuiteVersion6 6

struct PF_AppSuite6 {
    // The background colour of the host's panels.
    PF_Err (*PF_AppGetBgColor)(PF_App_Color* bg);
    PF_Err (*PF_AppGetColor)(PF_App_ColorType color_type, PF_App_Color* color);
    // Asks the host to repaint a rectangle of a context's window (null: all of it).
    PF_Err (*PF_InvalidateRect)(PF_ContextH context, const PF_Rect* rect);
    // Runs the host's colour picker; an error when the user cancels.
    PF_Err (*PF_AppColorPickerDialog)(const A_char* title, const PF_PixelFloat* sample_color,
                                      PF_Boolean use_ws_to_monitor_xform, PF_PixelFloat* result_color);
};
