/*
 * Wires the host's services together and carries commands to one effect. The constructor offers
 * each suite table, fills in_data and installs callbacks that let parameters, layers, rendering
 * and undo reach one another through the Host. After Load or Attach supplies the entry points,
 * commands go through SendWith, which calls the effect and returns its error unchanged.
 * SetupEffect declares the parameters before it makes their arbitrary-data values, and SendEvent
 * and DrawControl build on Send. Records made by the effect must be given back while its code is
 * still loaded, which decides the order of steps in the destructor, Attach and Load.
 */
#include "headless/host.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "headless/adv_app_suite.h"
#include "headless/ansi_suite.h"
#include "headless/arb_values.h"
#include "platform/aegp_stream_suites.h"
#include "headless/collection_suite.h"
#include "headless/command_params.h"
#include "headless/comp_suite.h"
#include "headless/item_suite.h"
#include "headless/layer_render_options_suite.h"
#include "headless/layer_suite.h"
#include "headless/light_suite.h"
#include "headless/memory_suite.h"
#include "headless/param_utils_suite.h"
#include "headless/render_suite.h"
#include "headless/world_suite.h"
#include "headless/world_transform_suite.h"
#include "platform/ae_custom_ui.h"
#include "platform/drawbot.h"
#include "platform/pf_suites.h"

namespace headless {

namespace {

// Copies the text, so the registration record does not depend on the effect's strings afterwards;
// null becomes an empty string.
std::string Text(const A_u_char* s)
{
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

// The callback handed to the effect's entry point. Register passes the address of registration_ as
// the first argument and relies on the effect handing that pointer back as inPtr. A second call
// overwrites the fields of the first, and the call count shows that it happened.
PF_Err RecordRegistration(void* inPtr, const A_u_char* name, const A_u_char* match_name, const A_u_char* category,
                          const A_u_char* entry_point, A_long kind, A_long api_major, A_long api_minor,
                          A_long reserved_info, const A_u_char* support_url)
{
    auto* r = static_cast<Registration*>(inPtr);
    ++r->calls;
    r->data_ptr = inPtr;
    r->name = Text(name);
    r->match_name = Text(match_name);
    r->category = Text(category);
    r->entry_point = Text(entry_point);
    r->kind = kind;
    r->api_major = api_major;
    r->api_minor = api_minor;
    r->reserved_info = reserved_info;
    r->support_url = Text(support_url);
    return PF_Err_NONE;
}

}  // namespace

Host::Host()
{
    suites_.Provide(kPFANSISuite, kPFANSISuiteVersion1, AnsiSuite());
    suites_.Provide(kAEGPUtilitySuite, kAEGPUtilitySuiteVersion13, UtilitySuite(&utility_));
    suites_.Provide(kPFHandleSuite, kPFHandleSuiteVersion2, handles_.suite());
    suites_.Provide(kPFIterate8Suite, kPFIterate8SuiteVersion2, iterate_.suite());
    in_data_.utils = handles_.utils();

    // The suites provided below without an argument are given no pointer to this host, so its
    // project, ledger, failures and preferences are bound for them here.
    project_services_.project = &project_;
    project_services_.ledger = &ledger_;
    project_services_.failures = &failures_;
    project_services_.prefs = &prefs_;
    BindProjectServices(&project_services_);
    suites_.Provide(kAEGPLayerSuite, kAEGPLayerSuiteVersion14, LayerSuite());
    suites_.Provide(kAEGPCompSuite, kAEGPCompSuiteVersion25, CompSuite());
    suites_.Provide(kAEGPItemSuite, kAEGPItemSuiteVersion14, ItemSuite());
    suites_.Provide(kAEGPLightSuite, kAEGPLightSuiteVersion2, LightSuite());
    suites_.Provide(kAEGPMemorySuite, kAEGPMemorySuiteVersion1, MemorySuite());
    suites_.Provide(kAEGPPersistentDataSuite, kAEGPPersistentDataSuiteVersion4, PersistentDataSuite());
    suites_.Provide(kAEGPLayerRenderOptionsSuite, kAEGPLayerRenderOptionsSuiteVersion2, LayerRenderOptionsSuite());
    suites_.Provide(kAEGPRenderSuite, kAEGPRenderSuiteVersion8, RenderSuite());
    suites_.Provide(kAEGPWorldSuite, kAEGPWorldSuiteVersion3, WorldSuite());
    suites_.Provide(kAEGPCollectionSuite, kAEGPCollectionSuiteVersion2, CollectionSuite());
    suites_.Provide(kPFWorldTransformSuite, kPFWorldTransformSuiteVersion1, WorldTransformSuite());
    suites_.Provide(kPFAdvAppSuite, kPFAdvAppSuiteVersion2, AdvAppSuite());
    suites_.Provide(kDRAWBOT_DrawSuite, kDRAWBOT_DrawSuiteVersion1, drawing_.draw_suite());
    suites_.Provide(kDRAWBOT_SupplierSuite, kDRAWBOT_SupplierSuiteVersion1, drawing_.supplier_suite());
    suites_.Provide(kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuiteVersion2, drawing_.surface_suite());
    suites_.Provide(kDRAWBOT_PathSuite, kDRAWBOT_PathSuiteVersion1, drawing_.path_suite());
    suites_.Provide(kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion1, custom_ui_.custom_ui_suite());
    suites_.Provide(kPFAppSuite, kPFAppSuiteVersion6, custom_ui_.app_suite());
    // The preferences file the host keeps, when one is named; else preferences
    // live in memory, as they do when the file cannot be read (said once).
    if (const char* prefs_path = std::getenv("ONDRAVELL_HEADLESS_PREFS")) {
        std::string why;
        if (!prefs_.Open(prefs_path, &why)) {
            std::fprintf(stderr, "%s; the preferences are kept in memory and the file is left as it is\n", why.c_str());
        }
    }

    in_data_.pica_basicP = suites_.basic();
    in_data_.version_major = 13;
    in_data_.version_minor = 29;
    in_data_.appl_id = A_long(FourCharCode("FXTC"));
    // Times count 1/24 second, one unit per frame: a time of 48 at this scale is 2 seconds.
    in_data_.time_scale = 24;
    in_data_.time_step = 1;
    in_data_.local_time_step = 1;
    in_data_.downsample_x = {1, 1};
    in_data_.downsample_y = {1, 1};
    in_data_.pixel_aspect_ratio = {1, 1};

    // The effect instance: its parameters and their streams.
    params_.Install(&in_data_);
    // The effect's instance reference is the address of params_ inside this Host, one reason a
    // Host can be neither copied nor assigned.
    in_data_.effect_ref = static_cast<PF_ProgPtr>(&params_);
    in_data_.width = 1920;
    in_data_.height = 1080;
    suites_.Provide(kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1, streams_.pf_interface_suite());
    suites_.Provide(kAEGPEffectSuite, kAEGPEffectSuiteVersion4, streams_.effect_suite());
    suites_.Provide(kAEGPStreamSuite, kAEGPStreamSuiteVersion10, streams_.stream_suite());
    suites_.Provide(kAEGPDynamicStreamSuite, kAEGPDynamicStreamSuiteVersion5, streams_.dynamic_stream_suite());
    suites_.Provide(kAEGPKeyframeSuite, kAEGPKeyframeSuiteVersion5, streams_.keyframe_suite());
    suites_.Provide(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3, ParamUtilsSuite(&params_));

    // The stream suites answer for layers from the project.
    streams_.project = &project_services_;
    // Layer parameters give the pixels of the layer their stream names.
    params_.SetLayerSource(
        [this](PF_ParamIndex index, A_long time, A_u_long scale, PF_ParamDef* param) {
            // The result of CurrentFrameFormat is not looked at here, so 8 bits and in_data's
            // downsampling stand for whatever it leaves unwritten.
            int depth = 8;
            PF_RationalScale dx = in_data_.downsample_x, dy = in_data_.downsample_y;
            CurrentFrameFormat(&depth, &dx, &dy);
            return layer_checkouts_.CheckoutLayer(ParamLayerAt(index, time, scale), index, depth, dx, dy, param,
                                                  EffectTimeSeconds(project_, time, scale));
        },
        [this](PF_ParamDef* param) { return layer_checkouts_.CheckinLayerParam(param); });
    // Point parameters are read in the pixels of the frame being rendered.
    params_.SetFrameScale([](PF_RationalScale* x, PF_RationalScale* y) {
        // The depth is asked for because the call needs somewhere to put it; the scales and the
        // result are what is passed on.
        int depth = 8;
        return CurrentFrameFormat(&depth, x, y);
    });
    // Rendering finds its layers by the same rule as a parameter checkout, so both name the same
    // layer for the same index and time.
    render_.param_layer = [this](PF_ParamIndex index, A_long time, A_u_long scale) {
        return ParamLayerAt(index, time, scale);
    };
    // The effect's undo groups become user steps over its streams and the project's layers.
    utility_.undo = &undo_;
    params_.SetChangeObserver([this](int index) { undo_.NoteParam(index); });
    project_services_.on_layer_change = [this](Layer* layer, bool created) { undo_.NoteLayer(layer, created); };
    // Records the effect made go back to the effect; the host frees one the effect refuses.
    params_.SetRecordDisposer([this](PF_ParamIndex index, PF_Handle record) {
        const ParamStream* p = params_.param(index);
        // The parameter's refcon goes back to the effect as an integer tag; an index with no
        // parameter gives 0.
        const auto tag = p ? A_u_long(reinterpret_cast<std::uintptr_t>(p->def.u.arb_d.refconPV)) : 0;
        // The liveness test matters because an effect may free the record and still return an
        // error; disposing of it again would count as a bad call.
        if (DisposeArb(*this, index, tag, record) != PF_Err_NONE && handles_.IsLive(record)) {
            handles_.Dispose(record);
        }
    });
}

// The callbacks into undo_ are cut first, then the values are reset, then the module is unloaded,
// and the remaining host objects are freed last.
Host::~Host()
{
    UnbindParamUtils(&params_);
    utility_.undo = nullptr;
    // With the observer gone, the reset of the values below cannot add to the undo steps.
    params_.SetChangeObserver(nullptr);
    project_services_.on_layer_change = nullptr;
    undo_.Forget();
    // Records the effect made go back to it while it is still loaded.
    params_.ResetValues();
    // The disposer has to outlast ResetValues, which hands it the effect's records, but must be
    // gone before the module it calls into is unloaded.
    params_.SetRecordDisposer(nullptr);
    UnloadEffectModule(&module_);
    // Whatever the effect left out is freed with the host.
    FreeAllReceipts();
    FreeAllLayerRenderOptions();
    FreeAllWorlds();
    FreeAllCollections();
    FreeAllMemHandles();
    // Unbound last, so the frees above still run with this host's project services in place.
    UnbindProjectServices(&project_services_);
}

void Host::Attach(PF_EffectMainFn effect_main, PF_PluginDataEntryFn plugin_data_entry)
{
    // Adopted records belong to the old effect and must be disposed of by its code, so this comes
    // before the unload. With none adopted, the parameter values are left alone.
    if (params_.AdoptedRecords() > 0) params_.ResetValues();
    UnloadEffectModule(&module_);
    module_.effect_main = effect_main;
    module_.plugin_data_entry = plugin_data_entry;
}

bool Host::Load(const std::string& path, std::string* error)
{
    // As in Attach, the old effect takes its records back first. It is unloaded before the new
    // module is tried, so a failed load does not bring it back.
    if (params_.AdoptedRecords() > 0) params_.ResetValues();
    UnloadEffectModule(&module_);
    return LoadEffectModule(path, &module_, error);
}

PF_Err Host::Register()
{
    if (!module_.plugin_data_entry) return PF_Err_BAD_CALLBACK_PARAM;
    const PF_Err err =
        module_.plugin_data_entry(&registration_, &RecordRegistration, suites_.basic(), "Headless", "1.0");
    // Taken over even when the entry point returned an error. If the callback did not run, this is
    // the name from an earlier registration, or empty.
    streams_.effect_match_name = registration_.match_name;
    return err;
}

PF_Err Host::Send(PF_Cmd cmd, PF_ParamDef* params[], PF_LayerDef* output, void* extra)
{
    return SendWith(cmd, &in_data_, &out_data_, params, output, extra);
}

// Fails with PF_Err_BAD_CALLBACK_PARAM when no effect is loaded, before any state is touched.
PF_Err Host::SendWith(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                      PF_LayerDef* output, void* extra)
{
    if (!module_.effect_main) return PF_Err_BAD_CALLBACK_PARAM;
    // The effect declares its parameters afresh at every PARAMS_SETUP.
    if (cmd == PF_Cmd_PARAMS_SETUP) {
        // Undo steps refer to parameters by index, so they are dropped before the parameters they
        // speak of are cleared.
        undo_.Forget();
        params_.Clear();
    }
    const PF_Err err = module_.effect_main(cmd, in_data, out_data, params, output, extra);
    // Kept apart from out_data, which ClearOutData and later commands may overwrite. A failed
    // GLOBAL_SETUP leaves the earlier flags in place.
    if (cmd == PF_Cmd_GLOBAL_SETUP && out_data && err == PF_Err_NONE) global_out_flags_ = out_data->out_flags;
    return err;
}

PF_Err Host::SetupEffect()
{
    if (PF_Err err = Send(PF_Cmd_PARAMS_SETUP)) return err;
    return MakeArbitraryValues();
}

PF_Err Host::MakeArbitraryValues()
{
    // Starts at 1 because index 0 stands for the effect's own layer. Parameters already set are
    // skipped, so their values are not replaced.
    for (int i = 1; i < params_.count(); ++i) {
        const ParamStream* p = params_.param(i);
        if (p->def.param_type != PF_Param_ARBITRARY_DATA || params_.IsSet(i)) continue;
        const auto tag = A_u_long(reinterpret_cast<std::uintptr_t>(p->def.u.arb_d.refconPV));
        PF_Handle value = nullptr;
        const PF_Err err = CopyArb(*this, i, tag, static_cast<PF_Handle>(p->def.u.arb_d.dephault), &value);
        // Success without a handle is reported as out of memory, and a handle that comes with an
        // error is given back. Values adopted for earlier parameters stay.
        if (err != PF_Err_NONE || !value) {
            if (value) DisposeArb(*this, i, tag, value);
            return err != PF_Err_NONE ? err : PF_Err_OUT_OF_MEMORY;
        }
        params_.AdoptRecord(i, value);
    }
    return PF_Err_NONE;
}

const Layer* Host::ParamLayerAt(PF_ParamIndex index, A_long what_time, A_u_long time_scale)
{
    if (index == 0) return project_.EffectLayer();
    const ParamStream* p = params_.param(index);
    if (p && p->def.param_type == PF_Param_LAYER && params_.IsSet(index)) {
        // A time of 48 at scale 24 gives 2.0 seconds; a zero scale gives 0 instead of a division
        // by zero.
        const double seconds = time_scale ? double(what_time) / double(time_scale) : 0.0;
        return project_.LayerById(project_.effect().comp, params_.LayerIdAt(index, seconds));
    }
    return LayerCheckouts::ParamLayer(project_, index);
}

PF_Err Host::SendEvent(PF_EventExtra* event, size_t gesture_steps)
{
    CommandParams params(&params_, &in_data_, &undo_, in_data_.current_time, in_data_.time_scale);
    // An event without a context, or with the Effect Controls one, is credited to the control in
    // effect_win.index. One from the composition window names no control, so its step is formed
    // from what changed. A null event gets neither.
    if (event && (!event->contextH || custom_ui_.Context(PF_Window_EFFECT) == event->contextH))
        params.TakeAsStepOf(event->effect_win.index);
    else if (event && custom_ui_.Context(PF_Window_COMP) == event->contextH)
        params.TakeAsStepOfChanged();
    // SIZE_MAX, the default, means the event belongs to no gesture.
    if (gesture_steps != SIZE_MAX) params.JoinStepsSince(gesture_steps);
    const PF_Err err = Send(PF_Cmd_EVENT, params.array(), nullptr, event);
    // Runs whatever the effect returned, so changes flagged before an error are still taken.
    params.TakeChanges();
    return err;
}

PF_Err Host::DrawControl(PF_ParamIndex index, const PF_Rect& frame, PF_EventExtra* event)
{
    PF_EventExtra e = custom_ui_.EffectControlEvent(PF_Event_DRAW, index, frame);
    const PF_App_Color& bg = custom_ui_.bg_color;
    // Colour channels go from 0..65535 to 0..1, so 65535 becomes 1.0; the panel is opaque.
    const DRAWBOT_ColorRGBA panel = {bg.red / 65535.0f, bg.green / 65535.0f, bg.blue / 65535.0f, 1.0f};
    // The drawing opens before the custom UI's draw and closes after it. Nothing returns early
    // between them, so both are closed even when the effect fails.
    drawing_.Begin(frame, panel);
    custom_ui_.BeginDraw(e.contextH);
    const PF_Err err = SendEvent(&e);
    custom_ui_.EndDraw();
    drawing_.End();
    if (event) *event = e;
    return err;
}

void Host::ClearOutData()
{
    // Clears the whole record, pointers included, without freeing what they point to;
    // global_out_flags_ keeps its value.
    std::memset(&out_data_, 0, sizeof out_data_);
}

}  // namespace headless
