// The headless host: loads the effect module, registers it, and sends it
// commands with in_data and out_data it owns, as the real host would. Each
// host service lives in its own module; the Host wires them together.
//
// One Host is alive per process at a time: the basic suite's functions carry
// no context and reach the live host's services.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "headless/accounting.h"
#include "headless/custom_ui.h"
#include "headless/drawbot.h"
#include "headless/handle_suite.h"
#include "headless/iterate_suite.h"
#include "headless/layer_pixels.h"
#include "headless/module.h"
#include "headless/opened_addresses.h"
#include "headless/question_box.h"
#include "headless/param_streams.h"
#include "headless/stream_suites.h"
#include "headless/persistent_data.h"
#include "headless/project.h"
#include "headless/project_services.h"
#include "headless/render_protocol.h"
#include "headless/suites.h"
#include "headless/undo.h"
#include "headless/utility_suite.h"
#include "platform/ae_effect.h"

namespace headless {

// What the effect told the host at registration.
struct Registration {
    int calls = 0;
    void* data_ptr = nullptr;
    std::string name, match_name, category, entry_point, support_url;
    A_long kind = 0;
    A_long api_major = 0;
    A_long api_minor = 0;
    A_long reserved_info = 0;
};

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Loads the module (the built one by default); false with a message on failure.
    bool Load(const std::string& path, std::string* error);
    bool Load(std::string* error) { return Load(DefaultModulePath(), error); }
    bool loaded() const { return module_.effect_main != nullptr; }
    // Uses entry points of this process (an effect written inside a test) instead of a module.
    void Attach(PF_EffectMainFn effect_main, PF_PluginDataEntryFn plugin_data_entry);

    // Calls PluginDataEntryFunction2 and records what the callback received.
    PF_Err Register();
    const Registration& registration() const { return registration_; }

    // Sends a command to EffectMain with this host's in_data and out_data.
    PF_Err Send(PF_Cmd cmd, PF_ParamDef* params[] = nullptr, PF_LayerDef* output = nullptr, void* extra = nullptr);
    // Sends a command with the given in_data (for commands the host issues
    // with a record of its own, such as one without a basic suite).
    PF_Err SendWith(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[] = nullptr,
                    PF_LayerDef* output = nullptr, void* extra = nullptr);

    // Sends GLOBAL_SETUP as the host does when it first uses the effect.
    PF_Err GlobalSetup() { return Send(PF_Cmd_GLOBAL_SETUP); }
    // The output flags the effect gave at its last GLOBAL_SETUP.
    A_long global_out_flags() const { return global_out_flags_; }
    // Creates the effect instance as a host does: PARAMS_SETUP, then every
    // arbitrary-data parameter's value made by the effect (MakeArbitraryValues).
    PF_Err SetupEffect();
    // Each arbitrary-data parameter's value: the effect's COPY of its declared
    // default, owned by the host and disposed of through the effect's DISPOSE.
    PF_Err MakeArbitraryValues();
    // The layer a layer parameter names at an effect time: index 0 the
    // effect's layer; a parameter whose stream was set, the layer of its
    // value; otherwise what the project's effect instance says.
    const Layer* ParamLayerAt(PF_ParamIndex index, A_long what_time, A_u_long time_scale);

    PF_InData& in_data() { return in_data_; }
    PF_OutData& out_data() { return out_data_; }
    void ClearOutData();

    SuiteRegistry& suites() { return suites_; }
    UtilityService& utility() { return utility_; }
    HandleService& handles() { return handles_; }
    // The threads the effect's generic iteration runs on.
    IterateService& iterate() { return iterate_; }
    // The effect instance's parameters and the plug-in services on their streams.
    ParamStreams& params() { return params_; }
    StreamService& streams() { return streams_; }
    // Undo steps made of the effect's undo groups; undo and redo for tests.
    UndoService& undo() { return undo_; }

    // The project the effect sits in, and the services that answer for it.
    Project& project() { return project_; }
    Ledger& ledger() { return ledger_; }
    CallFailures& failures() { return failures_; }
    LayerCheckouts& layer_checkouts() { return layer_checkouts_; }
    PersistentStore& prefs() { return prefs_; }
    // The addresses the effect asked the system to open (web pages, report files).
    OpenedAddresses& opened() { return opened_; }
    // The yes/no questions the effect asked, and the answer it gets.
    QuestionBox& questions() { return questions_; }
    RenderService& render() { return render_; }
    // Runs the render protocol for frames of the effect's composition.
    FrameResult RenderSmart(const FrameRequest& request)
    {
        return render_.RenderSmart(module_.effect_main, in_data_, out_data_, request);
    }
    std::vector<FrameResult> RenderSmartFrames(const std::vector<FrameRequest>& requests, int threads)
    {
        return render_.RenderSmartFrames(module_.effect_main, in_data_, out_data_, requests, threads);
    }
    FrameResult RenderLegacy(const FrameRequest& request, const std::vector<PF_ParamDef*>& extra_params = {})
    {
        return render_.RenderLegacy(module_.effect_main, in_data_, out_data_, request, extra_params);
    }

    // Custom controls: the drawing service, the windows' contexts and the app suite.
    DrawingService& drawing() { return drawing_; }
    CustomUiService& custom_ui() { return custom_ui_; }
    // Sends PF_Cmd_EVENT with the parameter array at the current time, then
    // takes the values the effect flagged changed, as the host does. They
    // join the undo step the event made; when it made none, those of an
    // Effect Controls event form one step named after its control. With
    // `gesture_steps` (StepCount() before the press) the events of one press
    // and its drags make one step.
    PF_Err SendEvent(PF_EventExtra* event, size_t gesture_steps = SIZE_MAX);
    // Draws the Effect Controls control of `index` in `frame` (window pixels)
    // as the host does: the area is cleared to the panel colour, then a DRAW
    // event goes to the effect. The picture and the call log stay in
    // drawing(); `event` (when given) receives the event as the effect left it.
    PF_Err DrawControl(PF_ParamIndex index, const PF_Rect& frame, PF_EventExtra* event = nullptr);

private:
    EffectModule module_;
    Registration registration_;
    SuiteRegistry suites_;
    UtilityService utility_;
    HandleService handles_;
    IterateService iterate_;
    PF_InData in_data_{};
    PF_OutData out_data_{};
    A_long global_out_flags_ = 0;
    ParamStreams params_{&handles_, &in_data_};
    StreamService streams_{&params_, &in_data_, &ledger_, &failures_};
    Project project_;
    Ledger ledger_;
    CallFailures failures_;
    LayerCheckouts layer_checkouts_{&ledger_};
    PersistentStore prefs_;
    OpenedAddresses opened_;
    QuestionBox questions_;
    ProjectServices project_services_;
    RenderService render_{&project_, &ledger_, &failures_};
    UndoService undo_{&params_, &project_};  // after the streams and project whose copies it holds
    DrawingService drawing_{&ledger_, &failures_};
    CustomUiService custom_ui_{&drawing_, &failures_};
};

}  // namespace headless
