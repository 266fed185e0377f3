// The headless host: loads the effect module, registers it, and sends it
// commands with in_data and out_data it owns, as the real host would. Each
// host service lives in its own module; the Host wires them together.
//
// One Host is alive per process at a time: the basic suite's functions carry
// no context and reach the live host's services.
#pragma once

#include <memory>
#include <string>

#include "headless/handle_suite.h"
#include "headless/module.h"
#include "headless/param_streams.h"
#include "headless/stream_suites.h"
#include "headless/suites.h"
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

    PF_InData& in_data() { return in_data_; }
    PF_OutData& out_data() { return out_data_; }
    void ClearOutData();

    SuiteRegistry& suites() { return suites_; }
    UtilityService& utility() { return utility_; }
    HandleService& handles() { return handles_; }
    // The effect instance's parameters and the plug-in services on their streams.
    ParamStreams& params() { return params_; }
    StreamService& streams() { return streams_; }

private:
    EffectModule module_;
    Registration registration_;
    SuiteRegistry suites_;
    UtilityService utility_;
    HandleService handles_;
    PF_InData in_data_{};
    PF_OutData out_data_{};
    ParamStreams params_{&handles_, &in_data_};
    StreamService streams_{&params_, &in_data_};
};

}  // namespace headless
