// Types shared by the host's plug-in services ("AEGP ... Suite"): times,
// matrices, opaque references to project objects, and the enumerations of
// layer flags, object, light and item types and layer stream numbers.
#pragma once

#include "platform/ae_base.h"

// A time as a rational number of seconds: value / scale.
struct A_Time {
    A_long value;
    A_u_long scale;
};
static_assert(sizeof(A_Time) == 8);

// A 4x4 matrix of row vectors: a point (x, y, z, 1) is multiplied from the
// left; row 3 holds the translation.
struct A_Matrix4 {
    A_FpLong mat[4][4];
};
static_assert(sizeof(A_Matrix4) == 128);

struct A_FloatPoint3 { A_FpLong x, y, z; };
struct A_FloatPoint { A_FpLong x, y; };
struct A_FloatRect { A_FpLong left, top, right, bottom; };
struct A_LRect { A_long left, top, right, bottom; };
struct A_Ratio { A_long num; A_u_long den; };

// Colours of the plug-in services: four doubles, alpha first.
struct AEGP_ColorVal { A_FpLong alphaF, redF, greenF, blueF; };

// Opaque references handed out by the host.
typedef struct _AEGP_Layer* AEGP_LayerH;
typedef struct _AEGP_Comp* AEGP_CompH;
typedef struct _AEGP_Item* AEGP_ItemH;
typedef struct _AEGP_World* AEGP_WorldH;
typedef struct _AEGP_StreamRef* AEGP_StreamRefH;
typedef struct _AEGP_EffectRef* AEGP_EffectRefH;
typedef struct _AEGP_PersistentBlob* AEGP_PersistentBlobH;
typedef struct _AEGP_LayerRenderOptions* AEGP_LayerRenderOptionsH;
typedef struct _AEGP_FrameReceipt* AEGP_FrameReceiptH;
typedef struct _AEGP_Collection2* AEGP_Collection2H;
typedef struct _AEGP_RenderReceipt* AEGP_RenderReceiptH;

typedef A_long AEGP_LayerIDVal;
typedef A_long AEGP_ItemID;
typedef A_long AEGP_LayerIndex;

// Layer switches, as the host numbers them.
typedef A_long AEGP_LayerFlags;
enum {
    AEGP_LayerFlag_NONE = 0x00000000,
    AEGP_LayerFlag_VIDEO_ACTIVE = 0x00000001,
    AEGP_LayerFlag_AUDIO_ACTIVE = 0x00000002,
    AEGP_LayerFlag_EFFECTS_ACTIVE = 0x00000004,
    AEGP_LayerFlag_MOTION_BLUR = 0x00000008,
    AEGP_LayerFlag_FRAME_BLENDING = 0x00000010,
    AEGP_LayerFlag_LOCKED = 0x00000020,
    AEGP_LayerFlag_SHY = 0x00000040,
    AEGP_LayerFlag_COLLAPSE = 0x00000080,
    AEGP_LayerFlag_AUTO_ORIENT_ROTATION = 0x00000100,
    AEGP_LayerFlag_ADJUSTMENT_LAYER = 0x00000200,
    AEGP_LayerFlag_TIME_REMAPPING = 0x00000400,
    AEGP_LayerFlag_LAYER_IS_3D = 0x00000800,
    AEGP_LayerFlag_LOOK_AT_CAMERA = 0x00001000,
    AEGP_LayerFlag_LOOK_AT_POI = 0x00002000,
    AEGP_LayerFlag_SOLO = 0x00004000,
    AEGP_LayerFlag_MARKERS_LOCKED = 0x00008000,
    AEGP_LayerFlag_NULL_LAYER = 0x00010000,
    AEGP_LayerFlag_HIDE_LOCKED_MASKS = 0x00020000,
    AEGP_LayerFlag_GUIDE_LAYER = 0x00040000,
};

typedef A_long AEGP_ObjectType;
enum {
    AEGP_ObjectType_NONE = -1,
    AEGP_ObjectType_AV = 0,
    AEGP_ObjectType_LIGHT = 1,
    AEGP_ObjectType_CAMERA = 2,
    AEGP_ObjectType_TEXT = 3,
    AEGP_ObjectType_VECTOR = 4,
};

typedef A_long AEGP_LightType;
enum {
    AEGP_LightType_NONE = -1,
    AEGP_LightType_PARALLEL = 0,
    AEGP_LightType_SPOT = 1,
    AEGP_LightType_POINT = 2,
    AEGP_LightType_AMBIENT = 3,
};

typedef A_long AEGP_ItemType;
enum {
    AEGP_ItemType_NONE = 0,
    AEGP_ItemType_FOLDER = 1,
    AEGP_ItemType_COMP = 2,
    AEGP_ItemType_SOLID_defunct = 3,
    AEGP_ItemType_FOOTAGE = 4,
};

typedef A_long AEGP_ItemFlags;
enum {
    AEGP_ItemFlag_MISSING = 0x1,
    AEGP_ItemFlag_HAS_PROXY = 0x2,
    AEGP_ItemFlag_USING_PROXY = 0x4,
    AEGP_ItemFlag_MISSING_PROXY = 0x8,
    AEGP_ItemFlag_HAS_VIDEO = 0x10,
    AEGP_ItemFlag_HAS_AUDIO = 0x20,
    AEGP_ItemFlag_STILL = 0x40,
};

typedef A_long AEGP_LTimeMode;
enum { AEGP_LTimeMode_LayerTime = 0, AEGP_LTimeMode_CompTime = 1 };

typedef A_long AEGP_LabelID;  // 0 none, 1..16 the host's label colours

typedef A_long AEGP_WorldType;
enum { AEGP_WorldType_NONE = 0, AEGP_WorldType_8 = 1, AEGP_WorldType_16 = 2, AEGP_WorldType_32 = 3 };

typedef A_long AEGP_MatteMode;
enum { AEGP_MatteMode_STRAIGHT = 0, AEGP_MatteMode_PREMUL_BLACK = 1, AEGP_MatteMode_PREMUL_BG_COLOR = 2 };

typedef A_long AEGP_PersistentType;
enum {
    AEGP_PersistentType_MACHINE_SPECIFIC = 0,
    AEGP_PersistentType_MACHINE_INDEPENDENT = 1,
    AEGP_PersistentType_MACHINE_INDEPENDENT_RENDER = 2,
    AEGP_PersistentType_MACHINE_INDEPENDENT_OUTPUT = 3,
    AEGP_PersistentType_MACHINE_INDEPENDENT_COMPOSITION = 4,
    AEGP_PersistentType_MACHINE_SPECIFIC_TEXT = 5,
    AEGP_PersistentType_MACHINE_SPECIFIC_PAPER = 6,
};

// The streams of a layer, as the host numbers them.
typedef A_long AEGP_LayerStream;
enum {
    AEGP_LayerStream_NONE = -1,
    AEGP_LayerStream_ANCHORPOINT = 0,
    AEGP_LayerStream_POSITION = 1,
    AEGP_LayerStream_SCALE = 2,
    AEGP_LayerStream_ROTATION = 3,
    AEGP_LayerStream_ROTATE_Z = AEGP_LayerStream_ROTATION,
    AEGP_LayerStream_OPACITY = 4,
    AEGP_LayerStream_AUDIO = 5,
    AEGP_LayerStream_MARKER = 6,
    AEGP_LayerStream_TIME_REMAP = 7,
    AEGP_LayerStream_ROTATE_X = 8,
    AEGP_LayerStream_ROTATE_Y = 9,
    AEGP_LayerStream_ORIENTATION = 10,
    // Camera streams.
    AEGP_LayerStream_ZOOM = 11,
    AEGP_LayerStream_DEPTH_OF_FIELD = 12,
    AEGP_LayerStream_FOCUS_DISTANCE = 13,
    AEGP_LayerStream_APERTURE = 14,
    AEGP_LayerStream_BLUR_LEVEL = 15,
    // Light streams.
    AEGP_LayerStream_INTENSITY = 16,
    AEGP_LayerStream_COLOR = 17,
    AEGP_LayerStream_CONE_ANGLE = 18,
    AEGP_LayerStream_CONE_FEATHER = 19,
    AEGP_LayerStream_SHADOW_DARKNESS = 20,
    AEGP_LayerStream_SHADOW_DIFFUSION = 21,
    // Material streams of 3-D layers.
    AEGP_LayerStream_ACCEPTS_SHADOWS = 22,
    AEGP_LayerStream_ACCEPTS_LIGHTS = 23,
    AEGP_LayerStream_AMBIENT_COEFF = 24,
    AEGP_LayerStream_DIFFUSE_COEFF = 25,
    AEGP_LayerStream_SPECULAR_INTENSITY = 26,
    AEGP_LayerStream_SPECULAR_SHININESS = 27,
    AEGP_LayerStream_CASTS_SHADOWS = 28,
    AEGP_LayerStream_LIGHT_TRANSMISSION = 29,
    AEGP_LayerStream_METAL = 30,
    // Light falloff.
    AEGP_LayerStream_LIGHT_FALLOFF_TYPE = 40,
    AEGP_LayerStream_LIGHT_FALLOFF_RADIUS = 41,
    AEGP_LayerStream_LIGHT_FALLOFF_DISTANCE = 42,
};
