// Plug-in services of the host that describe the project: layers,
// compositions, items, lights, memory, persistent preferences, layer
// rendering, worlds and collections. Names and versions as the host writes
// them; each table holds the calls this system uses.
#pragma once

#include "platform/aegp_suites.h"
#include "platform/aegp_types.h"

// ---------------------------------------------------------------------------
#define kAEGPLayerSuite "AEGP Layer Suite"
// The basic suite hands a table back as an untyped pointer, so nothing checks that name, version
// and struct belong together. Change this number only together with the struct below it.
#define kAEGPLayerSuiteVersion14 14

// A call goes through the slot at its member's offset, so reordering, inserting or retyping a
// member makes callers reach a different function without any compile error. Results come back
// through the last pointers; read them only after the returned A_Err is zero.
struct AEGP_LayerSuite14 {
    A_Err (*AEGP_GetCompNumLayers)(AEGP_CompH comp, A_long* num_layers);
    // Indices run from 0 to num_layers - 1 and follow the stacking order, so they shift when
    // layers are added, moved or deleted.
    A_Err (*AEGP_GetCompLayerByIndex)(AEGP_CompH comp, A_long layer_index, AEGP_LayerH* layer);
    // Both names arrive in memory handles that the caller must free. Lock each through the memory
    // suite, read the UTF-16 text, then unlock and free it.
    A_Err (*AEGP_GetLayerName)(AEGP_PluginID plugin_id, AEGP_LayerH layer, AEGP_MemHandle* utf16_layer_name,
                               AEGP_MemHandle* utf16_source_name);
    A_Err (*AEGP_GetLayerIndex)(AEGP_LayerH layer, A_long* layer_index);
    A_Err (*AEGP_GetLayerSourceItem)(AEGP_LayerH layer, AEGP_ItemH* source_item);
    // This is the composition that contains the layer, not the layer it is parented to;
    // AEGP_GetLayerParent gives that one.
    A_Err (*AEGP_GetLayerParentComp)(AEGP_LayerH layer, AEGP_CompH* comp);
    // The result is a mask to test bit by bit: 0x801 means VIDEO_ACTIVE (0x1) together with
    // LAYER_IS_3D (0x800).
    A_Err (*AEGP_GetLayerFlags)(AEGP_LayerH layer, AEGP_LayerFlags* layer_flags);
    A_Err (*AEGP_SetLayerFlag)(AEGP_LayerH layer, AEGP_LayerFlags single_flag, A_Boolean value);
    A_Err (*AEGP_GetLayerInPoint)(AEGP_LayerH layer, AEGP_LTimeMode time_mode, A_Time* in_point);
    // This is a length, not an end time. Add it to the in point read in the same time_mode to get
    // the out point.
    A_Err (*AEGP_GetLayerDuration)(AEGP_LayerH layer, AEGP_LTimeMode time_mode, A_Time* duration);
    // A negative ratio keeps its sign in num, while den is unsigned. Convert to floating point
    // before dividing: as integers, -100 / 100 turns num into 4294967196 and yields 42949671.
    A_Err (*AEGP_GetLayerStretch)(AEGP_LayerH layer, A_Ratio* stretch);
    // Points are row vectors, so the layer's world position offset is read from mat[3][0] to
    // mat[3][2].
    A_Err (*AEGP_GetLayerToWorldXform)(AEGP_LayerH layer, const A_Time* comp_time, A_Matrix4* transform);
    A_Err (*AEGP_GetLayerObjectType)(AEGP_LayerH layer, AEGP_ObjectType* object_type);
    A_Err (*AEGP_GetLayerID)(AEGP_LayerH layer, AEGP_LayerIDVal* id);
    // An ID is looked up within one composition, hence the parent_comp argument. Store the ID
    // rather than the index to find a layer again after reordering.
    A_Err (*AEGP_GetLayerFromLayerID)(AEGP_CompH parent_comp, AEGP_LayerIDVal id, AEGP_LayerH* layer);
    A_Err (*AEGP_GetLayerLabel)(AEGP_LayerH layer, AEGP_LabelID* label);
    A_Err (*AEGP_GetLayerParent)(AEGP_LayerH layer, AEGP_LayerH* parent);
    A_Err (*AEGP_GetLayerNumEffects)(AEGP_LayerH layer, A_long* num_effects);
    // Later layers move down one index after a deletion, so a loop that deletes by index should
    // run from the last layer to the first.
    A_Err (*AEGP_DeleteLayer)(AEGP_LayerH layer);
};

// ---------------------------------------------------------------------------
#define kAEGPCompSuite "AEGP Comp Suite"
#define kAEGPCompSuiteVersion25 25

struct AEGP_CompSuite25 {
    A_Err (*AEGP_GetCompFromItem)(AEGP_ItemH item, AEGP_CompH* comp);
    A_Err (*AEGP_GetItemFromComp)(AEGP_CompH comp, AEGP_ItemH* item);
    // A factor of 2 means every second pixel on that axis: a 1920 pixel wide composition renders
    // 960 wide.
    A_Err (*AEGP_GetCompDownsampleFactor)(AEGP_CompH comp, A_long* factor_x, A_long* factor_y);
    A_Err (*AEGP_GetCompBGColor)(AEGP_CompH comp, AEGP_ColorVal* bg_color);
    A_Err (*AEGP_GetCompFramerate)(AEGP_CompH comp, A_FpLong* fps);
    // Prefer this rational to the floating-point rate when stepping frames. With 1001/30000, frame
    // n starts at n * 1001 / 30000 exactly, but the product overflows a 32-bit value past frame
    // 2145338.
    A_Err (*AEGP_GetCompFrameDuration)(AEGP_CompH comp, A_Time* frame_duration);
    A_Err (*AEGP_GetCompShutterAnglePhase)(AEGP_CompH comp, A_Ratio* angle, A_Ratio* phase);
    A_Err (*AEGP_CreateNullInComp)(const A_u_short* utf16_name, AEGP_CompH comp, const A_Time* duration,
                                   AEGP_LayerH* new_null_layer);
    // The collection stays the caller's and still has to be disposed of afterwards.
    A_Err (*AEGP_SetSelection)(AEGP_CompH comp, AEGP_Collection2H collection);
};

// ---------------------------------------------------------------------------
#define kAEGPItemSuite "AEGP Item Suite"
#define kAEGPItemSuiteVersion14 14

struct AEGP_ItemSuite14 {
    // Check for AEGP_ItemType_COMP before treating an item as a composition; folders and footage
    // are items too.
    A_Err (*AEGP_GetItemType)(AEGP_ItemH item, AEGP_ItemType* item_type);
    // HAS_PROXY and USING_PROXY are separate bits: 0x2 alone is a proxy that exists but is
    // switched off, 0x6 one in use.
    A_Err (*AEGP_GetItemFlags)(AEGP_ItemH item, AEGP_ItemFlags* item_flags);
    A_Err (*AEGP_GetItemID)(AEGP_ItemH item, AEGP_ItemID* item_id);
    A_Err (*AEGP_GetItemDuration)(AEGP_ItemH item, A_Time* duration);
    A_Err (*AEGP_GetItemCurrentTime)(AEGP_ItemH item, A_Time* curr_time);
    A_Err (*AEGP_GetItemDimensions)(AEGP_ItemH item, A_long* width, A_long* height);
    A_Err (*AEGP_GetItemName)(AEGP_PluginID plugin_id, AEGP_ItemH item, AEGP_MemHandle* utf16_name);
};

// ---------------------------------------------------------------------------
#define kAEGPLightSuite "AEGP Light Suite"
#define kAEGPLightSuiteVersion2 2

struct AEGP_LightSuite2 {
    // Meaningful only for a layer whose object type is AEGP_ObjectType_LIGHT.
    A_Err (*AEGP_GetLightType)(AEGP_LayerH light_layer, AEGP_LightType* light_type);
    A_Err (*AEGP_SetLightType)(AEGP_LayerH light_layer, AEGP_LightType light_type);
};

// ---------------------------------------------------------------------------
#define kAEGPMemorySuite "AEGP Memory Suite"
#define kAEGPMemorySuiteVersion1 1

typedef A_long AEGP_MemFlag;
// The flags are bits and combine: 3 asks for cleared memory and a quiet failure.
enum { AEGP_MemFlag_NONE = 0, AEGP_MemFlag_CLEAR = 1, AEGP_MemFlag_QUIET = 2 };
typedef A_u_longlong AEGP_MemSize;

struct AEGP_MemorySuite1 {
    A_Err (*AEGP_NewMemHandle)(AEGP_PluginID plugin_id, const A_char* what, AEGP_MemSize size, AEGP_MemFlag flags,
                               AEGP_MemHandle* mem);
    A_Err (*AEGP_FreeMemHandle)(AEGP_MemHandle mem);
    // Use the pointer only until the matching unlock, and pair every lock with one unlock.
    A_Err (*AEGP_LockMemHandle)(AEGP_MemHandle mem, void** ptr);
    A_Err (*AEGP_UnlockMemHandle)(AEGP_MemHandle mem);
    // The size is in bytes, so halve it for UTF-16 units: a four-letter name with its terminator
    // takes 10 bytes.
    A_Err (*AEGP_GetMemHandleSize)(AEGP_MemHandle mem, AEGP_MemSize* size);
};

// ---------------------------------------------------------------------------
#define kAEGPPersistentDataSuite "AEGP Persistent Data Suite"
#define kAEGPPersistentDataSuiteVersion4 4

struct AEGP_PersistentDataSuite4 {
    // Fetch the blob first; the other calls here need it, and blob_type selects which preferences
    // they work on.
    A_Err (*AEGP_GetApplicationBlob)(AEGP_PersistentType blob_type, AEGP_PersistentBlobH* blob);
    A_Err (*AEGP_GetNumSections)(AEGP_PersistentBlobH blob, A_long* num_sections);
    A_Err (*AEGP_DoesKeyExist)(AEGP_PersistentBlobH blob, const A_char* section_key, const A_char* value_key,
                               A_Boolean* exists);
    A_Err (*AEGP_DeleteEntry)(AEGP_PersistentBlobH blob, const A_char* section_key, const A_char* value_key);
    // The value alone cannot tell a missing entry from one that equals default_value;
    // AEGP_DoesKeyExist can.
    A_Err (*AEGP_GetLong)(AEGP_PersistentBlobH blob, const A_char* section_key, const A_char* value_key,
                          A_long default_value, A_long* value);
    A_Err (*AEGP_SetLong)(AEGP_PersistentBlobH blob, const A_char* section_key, const A_char* value_key,
                          A_long value);
    A_Err (*AEGP_GetFpLong)(AEGP_PersistentBlobH blob, const A_char* section_key, const A_char* value_key,
                            A_FpLong default_value, A_FpLong* value);
    A_Err (*AEGP_SetFpLong)(AEGP_PersistentBlobH blob, const A_char* section_key, const A_char* value_key,
                            A_FpLong value);
};

// ---------------------------------------------------------------------------
#define kAEGPLayerRenderOptionsSuite "AEGP Layer Render Options Suite"
#define kAEGPLayerRenderOptionsSuiteVersion2 2

struct AEGP_LayerRenderOptionsSuite2 {
    // Create the options, set them, render with them, then dispose of them; the caller owns them
    // throughout.
    A_Err (*AEGP_NewFromLayer)(AEGP_PluginID plugin_id, AEGP_LayerH layer, AEGP_LayerRenderOptionsH* options);
    A_Err (*AEGP_Dispose)(AEGP_LayerRenderOptionsH options);
    A_Err (*AEGP_SetTime)(AEGP_LayerRenderOptionsH options, A_Time time);
    A_Err (*AEGP_GetTime)(AEGP_LayerRenderOptionsH options, A_Time* time);
    A_Err (*AEGP_SetWorldType)(AEGP_LayerRenderOptionsH options, AEGP_WorldType type);
    A_Err (*AEGP_GetWorldType)(AEGP_LayerRenderOptionsH options, AEGP_WorldType* type);
    // The factors are A_short here but A_long in the comp suite, so read those into A_long
    // variables and narrow them.
    A_Err (*AEGP_SetDownsampleFactor)(AEGP_LayerRenderOptionsH options, A_short x, A_short y);
    A_Err (*AEGP_GetDownsampleFactor)(AEGP_LayerRenderOptionsH options, A_short* x, A_short* y);
    // The mode decides how colour relates to alpha: full red at alpha 0.5 is stored as 1.0 in
    // straight mode and 0.5 when premultiplied with black.
    A_Err (*AEGP_SetMatteMode)(AEGP_LayerRenderOptionsH options, AEGP_MatteMode mode);
    A_Err (*AEGP_GetMatteMode)(AEGP_LayerRenderOptionsH options, AEGP_MatteMode* mode);
};

// ---------------------------------------------------------------------------
#define kAEGPRenderSuite "AEGP Render Suite"
#define kAEGPRenderSuiteVersion8 8

typedef A_Boolean (*AEGP_RenderSuiteCheckForCancel)(void* refcon, A_Boolean* cancel);

struct AEGP_RenderSuite8 {
    // cancel_refcon is passed to cancel_function, so what it points to must outlive this call. A
    // successful checkout must be paired with AEGP_CheckinFrame.
    A_Err (*AEGP_RenderAndCheckoutLayerFrame)(AEGP_LayerRenderOptionsH options,
                                              AEGP_RenderSuiteCheckForCancel cancel_function, void* cancel_refcon,
                                              AEGP_FrameReceiptH* receipt);
    A_Err (*AEGP_CheckinFrame)(AEGP_FrameReceiptH receipt);
    // The world belongs to the receipt: do not dispose of it, and finish reading or copy its
    // pixels before the frame is checked in.
    A_Err (*AEGP_GetReceiptWorld)(AEGP_FrameReceiptH receipt, AEGP_WorldH* world);
    A_Err (*AEGP_GetRenderedRegion)(AEGP_FrameReceiptH receipt, A_LRect* region);
};

// ---------------------------------------------------------------------------
#define kAEGPWorldSuite "AEGP World Suite"
#define kAEGPWorldSuiteVersion3 3

struct AEGP_WorldSuite3 {
    A_Err (*AEGP_New)(AEGP_PluginID plugin_id, AEGP_WorldType type, A_long width, A_long height, AEGP_WorldH* world);
    A_Err (*AEGP_Dispose)(AEGP_WorldH world);
    A_Err (*AEGP_GetType)(AEGP_WorldH world, AEGP_WorldType* type);
    A_Err (*AEGP_GetSize)(AEGP_WorldH world, A_long* width, A_long* height);
    // Rows may be padded, so step by this byte count on a byte pointer, not by width times pixel
    // size: row y starts at base + y * row_bytes.
    A_Err (*AEGP_GetRowBytes)(AEGP_WorldH world, A_u_long* row_bytes);
    // Call the variant that matches AEGP_GetType, since each one types the pixels at a different
    // depth.
    A_Err (*AEGP_GetBaseAddr8)(AEGP_WorldH world, PF_Pixel8** base_addr);
    A_Err (*AEGP_GetBaseAddr16)(AEGP_WorldH world, PF_Pixel16** base_addr);
    A_Err (*AEGP_GetBaseAddr32)(AEGP_WorldH world, PF_PixelFloat** base_addr);
};

// ---------------------------------------------------------------------------
#define kAEGPCollectionSuite "AEGP Collection Suite"
#define kAEGPCollectionSuiteVersion2 2

typedef A_long AEGP_CollectionItemType;
enum {
    AEGP_CollectionItemType_NONE = 0,
    AEGP_CollectionItemType_LAYER = 1,
    AEGP_CollectionItemType_MASK = 2,
    AEGP_CollectionItemType_EFFECT = 3,
    AEGP_CollectionItemType_STREAM = 4,
    AEGP_CollectionItemType_KEYFRAME = 5,
};

// A tagged record: type tells the reader which of the remaining fields carry meaning, so set it
// along with them.
struct AEGP_CollectionItemV2 {
    AEGP_CollectionItemType type;
    AEGP_LayerH layer;             // the layer, for every kind that lives on one
    void* item_ref;                // the effect, mask or stream reference; null for a layer
    A_long index;                  // the keyframe index
};

struct AEGP_CollectionSuite2 {
    A_Err (*AEGP_NewCollection)(AEGP_PluginID plugin_id, AEGP_Collection2H* collection);
    A_Err (*AEGP_DisposeCollection)(AEGP_Collection2H collection);
    // The count is unsigned, so loop with i < num_items; num_items - 1 wraps to 4294967295 for an
    // empty collection.
    A_Err (*AEGP_GetCollectionNumItems)(AEGP_Collection2H collection, A_u_long* num_items);
    A_Err (*AEGP_GetCollectionItemByIndex)(AEGP_Collection2H collection, A_u_long index,
                                           AEGP_CollectionItemV2* item);
    A_Err (*AEGP_CollectionPushBack)(AEGP_Collection2H collection, const AEGP_CollectionItemV2* item);
    // Items behind the erased range move down, so indices taken earlier no longer match.
    A_Err (*AEGP_CollectionErase)(AEGP_Collection2H collection, A_u_long index_first, A_u_long index_last);
};
