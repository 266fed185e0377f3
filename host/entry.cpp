// EffectMain and PluginDataEntryFunction2: registration, ABOUT, GLOBAL_SETUP
// and the dispatch of every other command to the subsystem that owns it.
#include "host/entry.h"

#include <cstdint>
#include <new>

#include "actions/options_dialog.h"
#include "actions/position_nulls.h"
#include "controls/controls_commands.h"
#include "host/registration.h"
#include "host/suite_holder.h"
#include "host/suites.h"
#include "params/param_setup.h"
#include "platform/pf_param_ui.h"
#include "platform/pf_suites.h"
#include "records/arb_callbacks.h"
#include "render/render_commands.h"
#include "ui/board_writes.h"
#include "ui/event_dispatch.h"

namespace {

// StringTableText uses the id as an index, so each row must stand at the position its id names.
// The \r is the line break of the About box.
constexpr StringTableEntry kStringTable[kStringTableCount] = {
    {kStrNone, ""},
    {kStrName, "Ondravell"},
    {kStrDescription,
     "A 3D particle emitter: sparks, rain, smoke, streaks, confetti.\r"
     "Camera-true depth of field, motion blur and lighting. No cache, any frame on its own."},
};

// Changes only the pointer type, for the registration callback's unsigned characters; the text is
// not copied.
const A_u_char* Bytes(const char* s)
{
    return reinterpret_cast<const A_u_char*>(s);
}

PF_Err About(PF_InData* in_data, PF_OutData* out_data)
{
    if (!in_data || !out_data) return PF_Err_BAD_CALLBACK_PARAM;
    SuiteHolder suites(in_data->pica_basicP);
    const auto* ansi = AcquireSuite<PF_ANSICallbacksSuite1>(suites, kPFANSISuite, kPFANSISuiteVersion1);
    // The message starts with the name and then "v0.7.1, build 1", with the description on the
    // next line. sprintf takes no length, so the strings together must fit return_msg.
    ansi->sprintf(out_data->return_msg, "%s v%d.%d.%d, build %d\r%s", StringTableText(kStrName),
                  int(kMajorVersion), int(kMinorVersion), int(kBugVersion), int(kBuildVersion),
                  StringTableText(kStrDescription));
    return PF_Err_NONE;
}

PF_Err GlobalSetup(PF_InData* in_data, PF_OutData* out_data)
{
    if (!in_data || !out_data) return PF_Err_BAD_CALLBACK_PARAM;
    // Stored before anything that can throw, and again at each setup, so later readers see the
    // pointer from the latest call.
    SavedBasicSuite = in_data->pica_basicP;
    {
        SuiteHolder suites(SavedBasicSuite);
        // Cleared before the suite is fetched: if UtilitySuite throws, the id is 0 and not one
        // left by an earlier setup.
        AegpPluginId = 0;
        const auto* util = UtilitySuite(suites);
        // A failed registration leaves the id at 0; its users test for that.
        util->AEGP_RegisterWithAEGP(nullptr, kEffectName, &AegpPluginId);
    }
    out_data->my_version = kEffectVersion;
    out_data->out_flags = kEffectOutFlags;
    out_data->out_flags2 = kEffectOutFlags2;
    return PF_Err_NONE;
}

// What a changed parameter may run of the higher layers: the board's
// undoable writes and the position-null buttons.
constexpr ChangedParamActions kChangedParamActions = {SetParamsUndoable, RunPositionNullButton};

// Routes an arbitrary-data callback on the type tag its parameter was declared with.
PF_Err ArbitraryCallback(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output,
                         PF_ArbParamsExtra* extra)
{
    if (!extra) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    // The unsigned cast turns a negative selector into a large number, so one comparison catches
    // both ends. Selectors outside the range are ignored whatever the tag is.
    if (A_u_long(extra->which_function) > A_u_long(PF_Arbitrary_SCAN_FUNC)) return PF_Err_NONE;
    // The refcon carries the tag number itself in the pointer's bits; it is never dereferenced
    // here.
    const std::uintptr_t tag = reinterpret_cast<std::uintptr_t>(extra->refconPV);
    if (tag == ArbTag_Board) return BoardArbCallback(in_data, out_data, params, output, extra);
    if (tag == ArbTag_Mix) return MixArbCallback(in_data, out_data, params, output, extra);
    if (tag == ArbTag_Gradient) return GradientArbCallback(in_data, out_data, params, output, extra);
    if (tag == ArbTag_Curve) return CurveArbCallback(in_data, out_data, params, output, extra);
    // A parameter without a tag has no record type to serve and is passed over quietly, while a
    // tag that matches no record type is reported as damage.
    if (tag == 0) return PF_Err_NONE;
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
}

// The type behind extra depends on the command, so each case casts it to the structure that
// command carries. Errors come back as a return value or as an exception, which EffectMain turns
// into a code.
PF_Err Dispatch(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output,
                void* extra)
{
    switch (cmd) {
    case PF_Cmd_ABOUT: return About(in_data, out_data);
    case PF_Cmd_GLOBAL_SETUP: return GlobalSetup(in_data, out_data);
    case PF_Cmd_PARAMS_SETUP: return HandleParamsSetup(in_data, out_data, params, output);
    case PF_Cmd_DO_DIALOG: return DoOptionsDialog(in_data, out_data);
    // The path for hosts that do not use smart rendering; the others send the pre-render and
    // render pair below.
    case PF_Cmd_RENDER: return LegacyRender(in_data, out_data, params, output);
    case PF_Cmd_USER_CHANGED_PARAM:
        // The handler receives the higher layers' functions as a table, so it can run them without
        // calling them by name.
        return HandleUserChangedParam(in_data, out_data, params, static_cast<PF_UserChangedParamExtra*>(extra),
                                      kChangedParamActions);
    case PF_Cmd_UPDATE_PARAMS_UI: return HandleUpdateParamsUi(in_data, out_data, params, output);
    case PF_Cmd_EVENT:
        return DispatchCustomUiEvent(in_data, out_data, params, output, static_cast<PF_EventExtra*>(extra));
    case PF_Cmd_ARBITRARY_CALLBACK:
        return ArbitraryCallback(in_data, out_data, params, output, static_cast<PF_ArbParamsExtra*>(extra));
    case PF_Cmd_SMART_PRE_RENDER: return SmartPreRender(in_data, out_data, static_cast<PF_PreRenderExtra*>(extra));
    case PF_Cmd_SMART_RENDER: return SmartRender(in_data, out_data, static_cast<PF_SmartRenderExtra*>(extra));
    default:
        // Set-down, sequence, frame, audio and unknown commands: nothing to do.
        return PF_Err_NONE;
    }
}

}  // namespace

// The text has static storage, so the pointer stays valid. An id past the table gives an empty
// string, never null.
const char* StringTableText(A_u_long id)
{
    return id < kStringTableCount ? kStringTable[id].text : "";
}

PF_Err PluginDataEntryFunction2(void* inPtr, PF_PluginDataCB2 inPluginDataCallBackPtr, SPBasicSuite*, const char*,
                                const char*)
{
    if (!inPluginDataCallBackPtr) return PF_Err_BAD_CALLBACK_PARAM;
    // Hands the effect's identity to the host's callback in the fixed order it expects, and passes
    // the callback's answer straight back.
    return inPluginDataCallBackPtr(inPtr, Bytes(kEffectName), Bytes(kEffectMatchName), Bytes(kEffectCategory),
                                   Bytes(kEntryPointName), PF_PluginKind_EFFECT, kEffectApiVersionMajor,
                                   kEffectApiVersionMinor, kRegistrationReservedInfo, Bytes(kSupportUrl));
}

PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output,
                  void* extra)
{
    // Nothing may escape to the host, which calls us from C.
    try {
        return Dispatch(cmd, in_data, out_data, params, output, extra);
    } catch (PF_Err err) {
        // Carries errors thrown deep in a call, such as a refused suite, back as the command's
        // result. Unwinding has already run the destructors of any SuiteHolder on the way, so its
        // suites are released.
        return err;
    } catch (const std::bad_alloc&) {
        return PF_Err_OUT_OF_MEMORY;
    } catch (...) {
        // Any other exception type ends here, including an error constant thrown without the
        // PF_Err cast, if its type differs from PF_Err.
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}
