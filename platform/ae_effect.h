// The effect API records: pixels and worlds, parameter definitions, in_data
// and out_data, the interaction callbacks and the arbitrary-data block.
#pragma once

#include "platform/ae_base.h"
#include "platform/sp_basic.h"

struct PF_Point { A_long h, v; };
// The order is left, top, right, bottom, which matters when a rectangle is filled from a brace
// list.
struct PF_LRect { A_long left, top, right, bottom; };
typedef PF_LRect PF_Rect;
// The numerator is signed and the denominator unsigned. Dividing them directly turns a negative
// numerator into a huge number, so convert both to double first.
struct PF_RationalScale { A_long num; A_u_long den; };
// Each coordinate is a value times 65536: 1.5 is stored as 98304.
struct PF_FixedPoint { PF_Fixed x, y; };

// Pixels are stored alpha first.
struct PF_Pixel8 { A_u_char alpha, red, green, blue; };
struct PF_Pixel16 { A_u_short alpha, red, green, blue; };
// Takes 16 bytes per pixel, against 4 and 8 for the integer forms. Float channels are not confined
// to 0..1, so clamp before converting to an integer format.
struct PF_PixelFloat { float alpha, red, green, blue; };
typedef PF_Pixel8 PF_Pixel;
typedef PF_PixelFloat PF_Pixel32;

enum {
    PF_WorldFlag_DEEP = 1L << 0,
    PF_WorldFlag_WRITEABLE = 1L << 1,
    PF_WorldFlag_RESERVED0 = 1L << 24,
};

// A picture: pixel rows of `rowbytes` bytes. As a layer parameter the same
// record carries the layer's pixels (null data when the layer has none) and
// the parameter's default (0: no layer).
struct PF_LayerDef {
    // Untyped because the pixel struct depends on pixel_format; cast only after checking it.
    void* data;               // first pixel; null when there is no picture
    // Step from row to row by this many bytes, not by width: rows may carry padding. A row of 100
    // PF_PixelFloat holds 1600 bytes of pixels, but the next row starts at rowbytes.
    A_long rowbytes;
    A_long width;
    A_long height;
    PF_LRect extent_hint;
    A_long world_flags;       // PF_WorldFlag_DEEP for 16 bits per channel
    A_long pixel_format;      // PF_PixelFormat_*
    PF_RationalScale pix_aspect_ratio;
    A_long origin_x;
    A_long origin_y;
    A_long dephault;          // layer parameters: the default layer (0 none)
    void* platform_ref;
};
// The same type under a second name, so a world can be passed wherever a layer record is expected.
typedef PF_LayerDef PF_EffectWorld;

// Numbering starts at 1, so a zeroed record names no format.
enum {
    PF_PixelFormat_ARGB32 = 1,
    PF_PixelFormat_ARGB64 = 2,
    PF_PixelFormat_ARGB128 = 3,
};

// ---------------------------------------------------------------------------
// Parameter definitions. The value field comes first in each kind's record.

typedef A_long PF_ParamType;
// The kind decides which member of PF_ParamDefUnion is valid. RESERVED is -1 because 0 already
// means LAYER; ParamDecl starts from it, so an unfilled entry does not pass for a layer parameter.
enum {
    PF_Param_RESERVED = -1,
    PF_Param_LAYER = 0,
    PF_Param_SLIDER = 1,
    PF_Param_FIX_SLIDER = 2,
    PF_Param_ANGLE = 3,
    PF_Param_CHECKBOX = 4,
    PF_Param_COLOR = 5,
    PF_Param_POINT = 6,
    PF_Param_POPUP = 7,
    PF_Param_CUSTOM = 8,
    PF_Param_NO_DATA = 9,
    PF_Param_FLOAT_SLIDER = 10,
    PF_Param_ARBITRARY_DATA = 11,
    PF_Param_PATH = 12,
    // Opens a group that lasts until the matching GROUP_END; the two must stay paired and nested.
    PF_Param_GROUP_START = 13,
    PF_Param_GROUP_END = 14,
    PF_Param_BUTTON = 15,
    PF_Param_RESERVED2 = 16,
    PF_Param_RESERVED3 = 17,
    PF_Param_POINT_3D = 18,
};

enum {
    PF_ParamFlag_RESERVED1 = 1L << 0,
    PF_ParamFlag_CANNOT_TIME_VARY = 1L << 1,
    PF_ParamFlag_CANNOT_INTERP = 1L << 2,
    PF_ParamFlag_RESERVED2 = 1L << 3,
    PF_ParamFlag_RESERVED3 = 1L << 4,
    PF_ParamFlag_COLLAPSE_TWIRLY = 1L << 5,
    // Asks the host to send PF_Cmd_USER_CHANGED_PARAM when the user changes this parameter.
    PF_ParamFlag_SUPERVISE = 1L << 6,
    // The same bit as COLLAPSE_TWIRLY (32), so setting or clearing one does the same to the other.
    PF_ParamFlag_START_COLLAPSED = PF_ParamFlag_COLLAPSE_TWIRLY,
};

// Combined in PF_ParamDef::ui_flags, which is 16 bits wide; the highest bit here is 512.
enum {
    PF_PUI_NONE = 0,
    PF_PUI_TOPIC = 1L << 0,
    PF_PUI_CONTROL = 1L << 1,
    PF_PUI_STD_CONTROL_ONLY = 1L << 2,
    PF_PUI_NO_ECW_UI = 1L << 3,
    PF_PUI_ECW_SEPARATOR = 1L << 4,
    PF_PUI_DISABLED = 1L << 5,
    PF_PUI_DONT_ERASE_TOPIC = 1L << 6,
    PF_PUI_DONT_ERASE_CONTROL = 1L << 7,
    PF_PUI_RADIO_BUTTON = 1L << 8,
    PF_PUI_INVISIBLE = 1L << 9,
};

enum { PF_ValueDisplayFlag_NONE = 0, PF_ValueDisplayFlag_PERCENT = 1 << 0, PF_ValueDisplayFlag_PIXEL = 1 << 1 };

// The valid range limits the values that can be entered, while the slider range is only the
// stretch the slider covers and may be narrower.
struct PF_SliderDef {
    A_long value;
    char value_str[32];
    char value_desc[32];
    A_long valid_min, valid_max;
    A_long slider_min, slider_max;
    A_long dephault;
};

// The ranges and the default are 16.16 like the value, so a limit of 0.5 is written as 32768.
struct PF_FixedSliderDef {
    PF_Fixed value;
    char value_str[32];
    char value_desc[32];
    PF_Fixed valid_min, valid_max;
    PF_Fixed slider_min, slider_max;
    PF_Fixed dephault;
    A_short precision;
    A_short display_flags;
};

// The value is a double but the limits and default are floats. A default of 0.1 is rounded to
// float, so it does not compare equal to the double 0.1.
struct PF_FloatSliderDef {
    double value;
    double phase;
    char value_desc[32];
    float valid_min, valid_max;
    float slider_min, slider_max;
    float dephault;
    A_short precision;
    A_short display_flags;
    A_u_long fs_flags;
    float curve_tolerance;
    A_Boolean useExponent;
    // Has meaning only when useExponent is set.
    float exponent;
};

// 90 degrees is stored as 5898240. Full turns are kept in the number, and 16.16 has room for just
// under 32768 degrees either way, about 91 turns.
struct PF_AngleDef {
    PF_Fixed value;    // degrees, 16.16
    PF_Fixed dephault;
    PF_Fixed valid_min, valid_max;
};

struct PF_CheckBoxDef {
    // A 32-bit PF_Boolean, unlike the one-byte A_Boolean the stream suites fill; pointers to the
    // two cannot be exchanged.
    PF_Boolean value;
    PF_Boolean dephault;
    // Only the pointer is stored, so the text must outlive the use of this record.
    const char* nameptr;  // the checkbox's own label
};

// Eight bits per channel with alpha first: opaque red is {255, 255, 0, 0}.
struct PF_ColorDef {
    PF_Pixel value;
    PF_Pixel dephault;
};

// Coordinates are 16.16 here, while PF_Point3DDef uses doubles, so code shared by both must
// convert.
struct PF_PointDef {
    PF_Fixed x_value, y_value;
    char reserved[3];
    PF_Boolean restrict_bounds;
    PF_Fixed x_dephault, y_dephault;
};

struct PF_PopupDef {
    // Choices count from 1, so subtract 1 before indexing an array.
    A_long value;
    // Must agree with the pieces in namesptr: "A|B|C" has two separators and three choices.
    A_short num_choices;
    A_short dephault;
    const char* namesptr;  // choice names joined by "|"
};

struct PF_Point3DDef {
    double x_value, y_value, z_value;
    double x_dephault, y_dephault, z_dephault;
    char reserved[16];
};

struct PF_ButtonDef {
    A_long value;
    const char* namesptr;  // the button's label
};

typedef void* PF_ArbitraryH;
// Value and default are separate handles to opaque data. The host creates, copies and frees such
// data through PF_Cmd_ARBITRARY_CALLBACK.
struct PF_ArbitraryDef {
    PF_ArbitraryH value;
    A_short id;
    A_short pad;
    PF_ArbitraryH dephault;
    A_u_long reserved;
    void* refconPV;  // the parameter's reference value: its record's type tag
};

// All members share the same storage, so read only the one that param_type names. Writing another
// overwrites its bytes.
union PF_ParamDefUnion {
    PF_LayerDef ld;
    PF_SliderDef sd;
    PF_FixedSliderDef fd;
    PF_AngleDef ad;
    PF_CheckBoxDef bd;
    PF_ColorDef cd;
    PF_PointDef td;
    PF_PopupDef pd;
    PF_FloatSliderDef fs_d;
    PF_ArbitraryDef arb_d;
    PF_Point3DDef point3d_d;
    PF_ButtonDef button_d;
};

struct PF_ParamDef {
    // Both names cover the same four bytes, so setting change_flags overwrites the id.
    union { A_long id; A_long change_flags; } uu;
    A_short ui_flags;
    A_short ui_width;
    A_short ui_height;
    PF_ParamType param_type;
    // Holds 31 characters and the terminating zero, as PF_MAX_PARAM_NAME_LEN says.
    char name[32];
    A_long flags;
    A_long unused;
    PF_ParamDefUnion u;
};
typedef PF_ParamDef* PF_ParamDefPtr;
// An array of pointers to definitions, not an array of definitions.
typedef PF_ParamDef** PF_ParamList;

// ---------------------------------------------------------------------------
// Custom controls registration.

enum {
    // These bits go into PF_CustomUIInfo::events and choose the windows whose events reach the
    // effect.
    PF_CustomEFlag_NONE = 0,
    PF_CustomEFlag_COMP = 1L << 0,
    PF_CustomEFlag_LAYER = 1L << 1,
    PF_CustomEFlag_EFFECT = 1L << 2,
    PF_CustomEFlag_PREVIEW = 1L << 3,
};

struct PF_CustomUIInfo {
    A_long events;
    A_long comp_ui_width, comp_ui_height, comp_ui_alignment;
    A_long layer_ui_width, layer_ui_height, layer_ui_alignment;
    A_long preview_ui_width, preview_ui_height, preview_ui_alignment;
};

// ---------------------------------------------------------------------------
// in_data and its callbacks.

struct PF_InteractCallbacks {
    // Reads a parameter at what_time / time_scale seconds into the caller's record. Each
    // successful checkout needs a checkin_param with that same record.
    PF_Err (*checkout_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time, A_long time_step,
                             A_u_long time_scale, PF_ParamDef* param);
    PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
    PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def);
    // A nonzero result means the render should stop; pass it on as the command's error.
    PF_Err (*abort)(PF_ProgPtr effect_ref);
    PF_Err (*progress)(PF_ProgPtr effect_ref, A_long current, A_long total);
    PF_Err (*register_ui)(PF_ProgPtr effect_ref, PF_CustomUIInfo* cust_info);
    PF_Err (*checkout_layer_audio)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long start_time, A_long duration,
                                   A_u_long time_scale, void* audio);
    PF_Err (*checkin_layer_audio)(PF_ProgPtr effect_ref, void* audio);
    PF_Err (*get_audio_data)(PF_ProgPtr effect_ref, void* audio, void** data, A_long* num_samples, A_u_long* rate,
                             A_long* bytes_per_sample, A_long* num_channels, A_long* fmt_signed);
};

// A PF_Handle points to the block's pointer. Lock it to get the address, unlock it after use, and
// do not keep the address past the unlock.
struct PF_UtilCallbacks {
    PF_Handle (*host_new_handle)(A_u_longlong size);
    void* (*host_lock_handle)(PF_Handle h);
    void (*host_unlock_handle)(PF_Handle h);
    void (*host_dispose_handle)(PF_Handle h);
    A_u_longlong (*get_handle_size)(PF_Handle h);
};

// Times count units of time_scale: a current_time of 50 at a time_scale of 25 is 2 seconds.
struct PF_InData {
    PF_InteractCallbacks inter;
    PF_UtilCallbacks* utils;
    PF_ProgPtr effect_ref;
    A_long quality;
    A_long version_major, version_minor;
    A_long serial_num;
    A_long appl_id;
    A_long num_params;
    A_long reserved;
    A_long what_cpu;
    A_long what_fpu;
    A_long current_time;
    A_long time_step;
    A_long total_time;
    A_long local_time_step;
    // Unsigned, so dividing a negative A_long time by it wraps. FirstKeyframeStep converts to
    // double before it uses the scale.
    A_u_long time_scale;
    A_long field;
    PF_Fixed shutter_angle;
    A_long width;
    A_long height;
    PF_Rect extent_hint;
    A_long output_origin_x;
    A_long output_origin_y;
    // Half resolution is 1/2: multiply full-size distances by num / den to get distances in the
    // current buffer.
    PF_RationalScale downsample_x;
    PF_RationalScale downsample_y;
    PF_RationalScale pixel_aspect_ratio;
    A_long in_flags;
    PF_Handle global_data;
    PF_Handle sequence_data;
    PF_Handle frame_data;
    A_long start_sampL;
    A_long dur_sampL;
    A_long total_sampL;
    PF_Fixed shutter_phase;
    // The way to all other suites; the stream queries build their SuiteHolder from it.
    SPBasicSuite* pica_basicP;
    A_long pre_effect_source_origin_x;
    A_long pre_effect_source_origin_y;
};

struct PF_OutData {
    A_u_long my_version;
    char name[32];
    PF_Handle global_data;
    // Counts the input layer at index 0 as well as the declared parameters.
    A_long num_params;
    PF_Handle sequence_data;
    A_long flat_sdata_size;
    PF_Handle frame_data;
    A_long width;
    A_long height;
    PF_Point origin;
    // Takes PF_OutFlag bits only; PF_OutFlag2 bits belong in out_flags2. Bit 10 is PIX_INDEPENDENT
    // here but SUPPORTS_SMART_RENDER there, so a mix-up goes unnoticed by the compiler.
    A_long out_flags;
    char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];
    A_long start_sampL;
    A_long dur_sampL;
    A_long dest_snd;
    A_long out_flags2;
};

// ---------------------------------------------------------------------------
// ARBITRARY_CALLBACK: the arbitrary-data block and its selectors.

typedef A_long PF_FunctionSelector;
enum {
    PF_Arbitrary_NEW_FUNC = 0,
    PF_Arbitrary_DISPOSE_FUNC = 1,
    PF_Arbitrary_COPY_FUNC = 2,
    PF_Arbitrary_FLAT_SIZE_FUNC = 3,
    PF_Arbitrary_FLATTEN_FUNC = 4,
    PF_Arbitrary_UNFLATTEN_FUNC = 5,
    PF_Arbitrary_INTERP_FUNC = 6,
    PF_Arbitrary_COMPARE_FUNC = 7,
    PF_Arbitrary_PRINT_SIZE_FUNC = 8,
    PF_Arbitrary_PRINT_FUNC = 9,
    PF_Arbitrary_SCAN_FUNC = 10,
};

enum {
    PF_ArbCompare_EQUAL = 0,
    PF_ArbCompare_LESS = 1,
    PF_ArbCompare_MORE = 2,
    // For data that differs but has no natural order.
    PF_ArbCompare_NOT_EQUAL = 3,
};
typedef A_long PF_ArbCompareResult;

// which_function picks the valid struct of the union. Results go back through the pointers inside
// it, such as arbPH or compareP, while the function's return value carries only the error.
struct PF_ArbParamsExtra {
    PF_FunctionSelector which_function;
    PF_ParamIndex id;
    void* refconPV;  // the parameter's reference value
    union {
        struct { PF_ArbitraryH* arbPH; } new_func_params;
        struct { PF_ArbitraryH arbH; } dispose_func_params;
        struct { PF_ArbitraryH src_arbH; PF_ArbitraryH* dst_arbPH; } copy_func_params;
        struct { PF_ArbitraryH arbH; A_u_long* flat_data_sizePLu; } flat_size_func_params;
        // The buffer belongs to the host and has the size given by the preceding FLAT_SIZE answer,
        // so both selectors must compute the same length.
        struct { PF_ArbitraryH arbH; A_u_long buf_sizeLu; void* flat_dataPV; } flatten_func_params;
        struct { A_u_long buf_sizeLu; const void* flat_dataPV; PF_ArbitraryH* arbPH; } unflatten_func_params;
        struct {
            PF_ArbitraryH left_arbH;
            PF_ArbitraryH right_arbH;
            // The position between the two keyframes: 0 gives the left value, 1 the right.
            double tF;
            PF_ArbitraryH* interpPH;
        } interp_func_params;
        struct { PF_ArbitraryH a_arbH; PF_ArbitraryH b_arbH; PF_ArbCompareResult* compareP; } compare_func_params;
        struct { A_u_long print_flags; PF_ArbitraryH arbH; A_u_long* print_sizePLu; } print_size_func_params;
        struct { A_u_long print_flags; PF_ArbitraryH arbH; A_u_long print_sizeLu; char* print_bufferPC; } print_func_params;
        // The text comes with its length; stop at bytes_to_scanLu and do not rely on a terminating
        // zero.
        struct { const char* bufPC; A_u_long bytes_to_scanLu; PF_ArbitraryH* arbPH; } scan_func_params;
    } u;
};

// ---------------------------------------------------------------------------
// The two exported entry points.

typedef PF_Err (*PF_PluginDataCB2)(void* inPtr, const A_u_char* inNamePtr, const A_u_char* inMatchNamePtr,
                                   const A_u_char* inCategoryPtr, const A_u_char* inEntryPointNamePtr, A_long inPluginKind,
                                   A_long inPluginAPIVersionMajor, A_long inPluginAPIVersionMinor, A_long inReservedInfo,
                                   const A_u_char* inSupportURLPtr);

// The real type of `extra` depends on the command: PF_ArbParamsExtra for ARBITRARY_CALLBACK,
// PF_EventExtra for EVENT. Cast it only after checking cmd.
typedef PF_Err (*PF_EffectMainFn)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                                  PF_LayerDef* output, void* extra);
// The host calls this to learn what the plug-in contains; the plug-in answers by calling
// inPluginDataCallBackPtr with its names and entry point, handing inPtr back.
typedef PF_Err (*PF_PluginDataEntryFn)(void* inPtr, PF_PluginDataCB2 inPluginDataCallBackPtr,
                                       SPBasicSuite* inSPBasicSuitePtr, const char* inHostName, const char* inHostVersion);

// The plug-in kind code of an effect, as passed at registration.
constexpr A_long PF_PluginKind_EFFECT = A_long(FourCharCode("eFKT"));

// Extra records of the render, event and parameter-change commands; their
// members are declared with the services that fill them.
struct PF_PreRenderExtra;
struct PF_SmartRenderExtra;
struct PF_UserChangedParamExtra;
struct PF_EventExtra;
