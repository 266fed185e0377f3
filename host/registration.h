// Who the effect is: the values given identically at registration, in the
// registration resource and at GLOBAL_SETUP.
#pragma once

#include "platform/ae_effect.h"

#ifndef ONDRAVELL_SUPPORT_URL
// Used only when the build does not define its own address.
#define ONDRAVELL_SUPPORT_URL "https://example.com/ondravell/support"
#endif

inline constexpr char kEffectName[] = "Ondravell";
// Projects find the effect by its match name, so changing it would cut saved projects off from the
// effect; the display name above can change.
inline constexpr char kEffectMatchName[] = "TALO Ondravell";
inline constexpr char kEffectCategory[] = "RN Effects";
// Must be spelled like the exported function, because the host looks the entry point up by this
// text.
inline constexpr char kEntryPointName[] = "EffectMain";
inline constexpr char kSupportUrl[] = ONDRAVELL_SUPPORT_URL;

inline constexpr A_long kEffectApiVersionMajor = 13;
inline constexpr A_long kEffectApiVersionMinor = 29;
inline constexpr A_long kRegistrationReservedInfo = 8;

inline constexpr A_long kMajorVersion = 0;
inline constexpr A_long kMinorVersion = 7;
inline constexpr A_long kBugVersion = 1;
inline constexpr A_long kStageVersion = PF_Stage_DEVELOP;
inline constexpr A_long kBuildVersion = 1;

// Packs the five parts into one number: minor 7 gives 0x38000, bug 1 gives 0x800 and build 1 gives
// 1, together 0x38801.
inline constexpr A_u_long kEffectVersion =
    PF_VERSION(kMajorVersion, kMinorVersion, kBugVersion, kStageVersion, kBuildVersion);
// Stops the build when a version part changes, as a reminder that the registration resource must
// carry the same number.
static_assert(kEffectVersion == 0x38801);

inline constexpr A_long kEffectOutFlags = PF_OutFlag_WIDE_TIME_INPUT | PF_OutFlag_NON_PARAM_VARY |
                                          PF_OutFlag_I_DO_DIALOG | PF_OutFlag_CUSTOM_UI |
                                          PF_OutFlag_I_USE_SHUTTER_ANGLE | PF_OutFlag_DEEP_COLOR_AWARE |
                                          PF_OutFlag_SEND_UPDATE_PARAMS_UI;
// Pins the combined flags in the same way: adding or dropping one needs a new number here and in
// the resource.
static_assert(kEffectOutFlags == 0x06088026);

inline constexpr A_long kEffectOutFlags2 =
    PF_OutFlag2_I_USE_3D_CAMERA | PF_OutFlag2_I_USE_3D_LIGHTS | PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG |
    PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE | PF_OutFlag2_AUTOMATIC_WIDE_TIME_INPUT |
    PF_OutFlag2_I_MIX_GUID_DEPENDENCIES | PF_OutFlag2_SUPPORTS_THREADED_RENDERING;
static_assert(kEffectOutFlags2 == 0x0822140e);

// The About strings, looked up by position.
struct StringTableEntry {
    A_u_long id;
    // Holds at most 255 characters and the closing zero; a longer literal does not compile.
    char text[256];
};
// The ids double as positions in the table, so they must stay contiguous from 0 with the count
// last.
enum { kStrNone = 0, kStrName = 1, kStrDescription = 2, kStringTableCount = 3 };
const char* StringTableText(A_u_long id);
