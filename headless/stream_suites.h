// The plug-in services on the effect's own streams: "AEGP PF Interface Suite"
// 1, "AEGP Effect Suite" 4, "AEGP Stream Suite" 10, "AEGP Dynamic Stream
// Suite" 5 and "AEGP Keyframe Suite" 5, over the instance's ParamStreams.
//
// Every effect reference, stream reference and stream value handed out is
// issued on the host's shared ledger (kinds "effect reference", "stream
// reference", "stream value") until it is disposed of. Any call can be made
// to fail by name, through the host's shared call failures.
//
// Files: this service in stream_service.cpp; one file per suite
// (pf_interface_suite, effect_suite, stream_suite, dynamic_stream_suite,
// keyframe_suite); what they share in stream_calls.* and layer_stream_refs.*.
// Besides the effect's parameter streams, tests can build stream groups
// (nested to any depth, with time-varying leaves) to walk.
//
// With the project bound (`project`), the calls that need layers answer from
// it: the effect's layer, its camera and camera matrix, effect-to-composition
// time, the layers' own streams (AEGP_GetNewLayerStream with their values,
// keyframes, expressions and time variation), each layer's stream tree
// (AEGP_GetNewStreamRefForLayer) and the effects on a layer.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "headless/accounting.h"
#include "headless/param_streams.h"
#include "headless/project_services.h"
#include "platform/aegp_stream_suites.h"

namespace headless {

class StreamService {
public:
    // `ledger` and `failures` are the host's shared ones; they may be built
    // after the service but must outlive every call into the suites.
    StreamService(ParamStreams* params, PF_InData* in_data, Ledger* ledger, CallFailures* failures);
    ~StreamService();
    StreamService(const StreamService&) = delete;
    StreamService& operator=(const StreamService&) = delete;

    const AEGP_PFInterfaceSuite1* pf_interface_suite() const;
    const AEGP_EffectSuite4* effect_suite() const;
    const AEGP_StreamSuite10* stream_suite() const;
    const AEGP_DynamicStreamSuite5* dynamic_stream_suite() const;
    const AEGP_KeyframeSuite5* keyframe_suite() const;

    // Failure injection: the named call (for example "AEGP_GetStreamNumKFs")
    // returns `err` while it is set; 0 removes it. The same as the host's
    // CallFailures for that name.
    void FailCall(const std::string& call, A_Err err = PF_Err_BAD_CALLBACK_PARAM);
    // AEGP_GetNewEffectForEffect and AEGP_GetNewEffectStreamByIndex succeed
    // but give null while this is set.
    bool give_null_refs = false;

    // Test stream groups: a new node, a leaf (time-varying or not) or a group
    // of the given members. Returns a node id; RefForNode hands out a counted
    // stream reference to it (dispose with AEGP_DisposeStream).
    int NewLeafNode(bool time_varying);
    int NewGroupNode(const std::vector<int>& members);
    AEGP_StreamRefH RefForNode(int node);

    // Accounting: what is out on the ledger, and the calls made.
    int LiveEffects() const;
    int LiveStreams() const;
    int LiveValues() const;
    bool AllDisposed() const { return LiveEffects() == 0 && LiveStreams() == 0 && LiveValues() == 0; }
    int Calls(const std::string& call) const;  // calls made to a function, by name
    int TotalCalls() const;
    int BadRefs() const;  // calls with a reference that is not live
    // Plug-in ids given to calls that take one, in order.
    std::vector<AEGP_PluginID> plugin_ids() const;
    // Key indices deleted, in order.
    std::vector<A_long> deleted_keys() const;
    void ResetCounts();

    // The suites' work (public for the context-free thunks).
    struct Node {
        bool is_group = false;
        bool time_varying = false;
        std::vector<int> members;
    };
    struct StreamRef {
        int param = -1;  // the effect parameter's index, or -1 for a test node
        int node = -1;
        Layer* layer = nullptr;  // a layer's own stream: the layer and its stream number
        AEGP_LayerStream layer_stream = AEGP_LayerStream_NONE;
        int layer_group = 0;     // a LayerGroup of the layer's stream tree (0: the stream itself)
    };
    // The groups of a layer's stream tree (AEGP_GetNewStreamRefForLayer).
    enum LayerGroup {
        kNotAGroup = 0,
        kLayerRoot,       // markers, effects, transform, camera or light options
        kMarkers,         // a leaf that never varies here
        kEffects,         // the effects on the layer: the effect instance when it sits there
        kEffectInstance,  // the instance's parameter streams 1..n
        kTransform,
        kCameraOptions,
        kLightOptions,
    };
    const Node* NodeOf(int node) const;
    A_Err Enter(const char* call);
    A_Err Enter(const char* call, AEGP_PluginID plugin_id);
    bool IsLiveEffect(AEGP_EffectRefH effect) const;
    StreamRef* Stream(AEGP_StreamRefH stream);
    AEGP_EffectRefH NewEffect();
    A_Err DisposeEffect(AEGP_EffectRefH effect);
    AEGP_StreamRefH NewStream(const StreamRef& ref);
    A_Err DisposeStream(AEGP_StreamRefH stream);
    void NoteValue(AEGP_StreamValue2* value, bool live, PF_Handle owned = nullptr);
    bool IsLiveValue(const AEGP_StreamValue2* value) const;
    void NoteDeleted(A_long key);

    ParamStreams* params;
    PF_InData* in_data;
    // The project the effect sits in (null: the calls on layers fail as before).
    ProjectServices* project = nullptr;
    // The effect's match name, as registered: the match name of its stream group.
    std::string effect_match_name;
    mutable std::recursive_mutex mutex;

private:
    // A new reference: a distinct address that is never dereferenced.
    void* NewToken();

    Ledger* ledger_;
    CallFailures* failures_;
    std::map<std::string, int> calls_;
    std::map<const void*, StreamRef> streams_;  // what each live stream reference names
    std::map<const void*, PF_Handle> values_;   // the record copy each live value owns, or null
    std::vector<Node> nodes_;
    std::vector<AEGP_PluginID> plugin_ids_;
    std::vector<A_long> deleted_keys_;
    int bad_refs_ = 0;
    int next_token_ = 1;
};

}  // namespace headless
