// The effect instance's parameters: the definitions the effect gave at
// PARAMS_SETUP (add_param, register_ui) and one stream per parameter holding
// its value over time, read back by the effect through checkout_param and
// checkin_param.
//
// A stream is constant or keyframed: numbers, colours and points are linear
// between keyframes; popups, checkboxes, layers, buttons and arbitrary data
// hold each keyframe's value until the next. A stream may carry an expression
// text with an enabled flag; this host stores it and its value is the
// stream's own. Parameters declared CANNOT_TIME_VARY refuse keyframes.
//
// A layer parameter's stream value is a layer id of the composition (0: none).
// With a layer source installed, checking a layer parameter out (index 0 is
// the effect's input layer) gives that layer's pixels at the time, held until
// the checkin. An arbitrary-data value the effect made (AdoptRecord) is
// disposed of through the record disposer, that is through the effect.
//
// Values are kept as the user sets them: angles in degrees, colours 0..255
// per channel (alpha, red, green, blue), 3-D points in full-resolution layer
// pixels. A 3-D point that was never set is its default taken as percent of
// the layer size (in_data's width and height) for x and y; checkout scales
// points by the downsample factors of the frame being rendered (the frame
// scale, when one is installed and answers), else by in_data's (x
// horizontal, y and z vertical).
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "headless/handle_suite.h"
#include "platform/ae_effect.h"
#include "platform/aegp_stream_suites.h"
#include "platform/aegp_types.h"

namespace headless {

// One parameter's value at one time.
struct ParamValue {
    double v[4] = {0, 0, 0, 0};  // one number, a colour (a, r, g, b) or a point (x, y, z)
    PF_Handle arb = nullptr;     // arbitrary data: a host handle owned by the stream
};

struct ParamKeyframe {
    A_long time;        // host time units at `scale`
    A_u_long scale;
    ParamValue value;
    bool hold = false;  // the value stays until the next key
};

// A parameter as declared and its stream.
struct ParamStream {
    PF_ParamDef def{};              // as the effect gave it; string pointers point into `choices`
    std::string choices;            // popup choices or button label, copied
    bool has_value = false;         // false: the value is the declared default
    ParamValue value;               // the constant value when has_value
    std::vector<ParamKeyframe> keys;  // in increasing time
    std::string expression;
    bool expression_enabled = false;
    bool hidden = false;  // the dynamic stream flag HIDDEN
};

class ParamStreams {
public:
    ParamStreams(HandleService* handles, PF_InData* in_data);
    ~ParamStreams();
    ParamStreams(const ParamStreams&) = delete;
    ParamStreams& operator=(const ParamStreams&) = delete;

    // Installs the callbacks in in_data.inter.
    void Install(PF_InData* in_data);

    // The callbacks' work.
    PF_Err AddParam(PF_ParamIndex index, const PF_ParamDef* def);
    PF_Err RegisterUi(const PF_CustomUIInfo* info);
    PF_Err Checkout(PF_ParamIndex index, A_long what_time, A_long time_step, A_u_long time_scale, PF_ParamDef* param);
    PF_Err Checkin(PF_ParamDef* param);

    // Failure injection: the nth add_param from now fails with `err`
    // (0 turns it off); register_ui fails with `err` while it is not 0;
    // checkout of `index` fails with `err` while it is not 0.
    void FailAddParam(int nth, PF_Err err = PF_Err_OUT_OF_MEMORY);
    void FailRegisterUi(PF_Err err) { fail_register_ui_ = err; }
    void FailCheckout(PF_ParamIndex index, PF_Err err) { fail_checkout_[index] = err; }
    // The nth checkout from now (1 = the next one), of any parameter, fails
    // with `err`; 0 turns it off.
    void FailNthCheckout(int nth, PF_Err err);

    // What the effect did.
    int add_param_calls() const { return add_param_calls_; }
    const std::vector<PF_ParamIndex>& add_param_indices() const { return add_param_indices_; }
    int register_ui_calls() const { return register_ui_calls_; }
    const PF_CustomUIInfo& custom_ui() const { return custom_ui_; }
    int checkouts() const { return checkouts_; }
    int checkins() const { return checkins_; }
    int OutstandingCheckouts() const { return checkouts_ - checkins_; }
    int bad_checkins() const { return bad_checkins_; }

    // The parameters: index 0 is the host's input layer, 1.. what add_param gave.
    int count() const { return int(params_.size()); }
    const ParamStream* param(int index) const;
    ParamStream* param(int index);
    // The index of the parameter with this declared name (the first one), or -1.
    int Find(const std::string& name) const;
    // Forgets every declaration (as before a new PARAMS_SETUP).
    void Clear();

    // Setting values as a user would. Each returns false when the parameter
    // does not exist or cannot take the value (keyframes on a parameter that
    // cannot vary over time, a value on a group or a button).
    bool SetValue(int index, const ParamValue& value);
    bool SetNumber(int index, double value);
    bool SetColor(int index, double a, double r, double g, double b);
    bool SetPoint(int index, double x, double y, double z);
    // Arbitrary data: the stream takes a copy of `bytes` in a new host handle.
    bool SetArbitrary(int index, const void* bytes, size_t size);
    bool AddKeyframe(int index, A_long time, A_u_long scale, const ParamValue& value, bool hold = false);
    bool ClearKeyframes(int index);
    bool DeleteKeyframe(int index, int key_index);
    bool SetExpression(int index, const std::string& text, bool enabled);

    // Dynamic stream flags: HIDDEN as set (by the effect or a test), ELIDED for
    // a parameter whose definition carries PF_PUI_INVISIBLE. Hiding an elided
    // stream is accepted and recorded.
    AEGP_DynStreamFlags DynamicFlags(int index) const;
    bool SetHidden(int index, bool hidden);

    // PF_UpdateParamUI: the parameter takes the flags and UI flags of `def`
    // (collapse and disabled state live there, so the next parameter array
    // shows them); every call is logged, accepted or not. False for an index
    // that names no parameter.
    struct ParamUiUpdate {
        int index;
        A_long flags;
        A_long ui_flags;
    };
    bool UpdateParamUi(int index, const PF_ParamDef& def);
    std::vector<ParamUiUpdate> ui_updates() const;
    void ClearUiUpdates();

    // What the effect sees: the parameter checked out (and checked back in)
    // at `time` / `scale` seconds with in_data's layer size and downsampling.
    PF_ParamDef EffectView(int index, A_long time, A_u_long scale);
    // The same setters by declared name (the first parameter of that name).
    bool SetNumber(const std::string& name, double value) { return SetNumber(Find(name), value); }
    bool SetValue(const std::string& name, const ParamValue& value) { return SetValue(Find(name), value); }
    bool AddKeyframe(const std::string& name, A_long time, A_u_long scale, const ParamValue& value)
    {
        return AddKeyframe(Find(name), time, scale, value);
    }

    // Layer parameters: `checkout` fills `param` with the pixels of the layer
    // parameter `index` at `time` / `scale` seconds; `checkin` gives them back.
    using LayerCheckoutFn = std::function<PF_Err(PF_ParamIndex index, A_long time, A_u_long scale, PF_ParamDef* param)>;
    using LayerCheckinFn = std::function<PF_Err(PF_ParamDef* param)>;
    void SetLayerSource(LayerCheckoutFn checkout, LayerCheckinFn checkin);
    // The downsample factors of the frame the calling thread renders; false
    // outside a render.
    using FrameScaleFn = std::function<bool(PF_RationalScale* x, PF_RationalScale* y)>;
    void SetFrameScale(FrameScaleFn scale);
    // The layer id a layer parameter names at `seconds` (0: none, or not a layer parameter).
    AEGP_LayerIDVal LayerIdAt(int index, double seconds) const;
    // True when the stream was given a value or keyframes (it is not at its default).
    bool IsSet(int index) const;

    // Arbitrary data made by the effect: the stream takes `record` as the
    // parameter's value and disposes of it through `disposer` (given the
    // parameter's index) when the value is replaced or the streams cleared.
    using RecordDisposer = std::function<void(PF_ParamIndex index, PF_Handle record)>;
    void SetRecordDisposer(RecordDisposer disposer);
    bool AdoptRecord(int index, PF_Handle record);
    bool IsAdopted(PF_Handle record) const;
    int AdoptedRecords() const;
    // Every stream back to its declared default (values, keys, expressions).
    void ResetValues();

    // What a stream holds besides its declaration, for the host's undo: a
    // copy owns its record handles (a fresh copy of each) until disposed of.
    struct Content {
        bool has_value = false;
        ParamValue value;
        std::vector<ParamKeyframe> keys;
        std::string expression;
        bool expression_enabled = false;
    };
    Content CopyContent(int index);
    // The stream takes a fresh copy of `content`; the caller keeps its own.
    bool RestoreContent(int index, const Content& content);
    void DisposeContent(Content* content);
    // Called with the parameter's index before any of the setters above
    // (values, arbitrary data, keyframes, expressions) changes its stream.
    using ChangeObserver = std::function<void(int index)>;
    void SetChangeObserver(ChangeObserver observer);

    // The parameter array the host passes with a command, every parameter's
    // value at `time` / `scale` seconds: `defs` holds the records, `ptrs` the
    // array itself (index 0 the input layer).
    void BuildParamArray(A_long time, A_u_long scale, std::vector<PF_ParamDef>* defs,
                         std::vector<PF_ParamDef*>* ptrs);

    // A host-owned copy of a record handle (null when `h` is not live), and
    // its disposal: the values handed out by the stream suites.
    PF_Handle CopyRecord(PF_Handle h) { return CopyHandle(h); }
    void DisposeRecord(PF_Handle h);

    // The value at `seconds` in full-resolution units (angles in degrees).
    ParamValue ValueAt(int index, double seconds) const;
    // The value without keyframes: the constant one or the default.
    ParamValue StaticValue(int index) const;
    bool CanVaryOverTime(int index) const;
    bool IsTimeVarying(int index) const;

private:
    PF_Err CheckoutValue(PF_ParamIndex index, A_long what_time, A_u_long time_scale, bool pixels, PF_ParamDef* param);
    ParamValue DefaultValue(const ParamStream& p) const;
    PF_Handle CopyHandle(PF_Handle h);
    void DisposeValue(ParamValue* v);
    ParamValue CopyValue(PF_ParamType type, const ParamValue& v);
    void NoteChange(int index);

    HandleService* handles_;
    PF_InData* in_data_;
    std::deque<ParamStream> params_;  // stable addresses: defs point into their strings
    std::vector<PF_Handle> owned_defaults_;  // default records the host took at add_param
    std::map<PF_ParamIndex, PF_Err> fail_checkout_;
    int fail_nth_checkout_ = 0;
    PF_Err fail_nth_checkout_err_ = PF_Err_NONE;
    int fail_add_param_in_ = 0;
    PF_Err fail_add_param_err_ = PF_Err_NONE;
    PF_Err fail_register_ui_ = PF_Err_NONE;
    int add_param_calls_ = 0;
    std::vector<PF_ParamIndex> add_param_indices_;
    int register_ui_calls_ = 0;
    PF_CustomUIInfo custom_ui_{};
    std::vector<ParamUiUpdate> ui_updates_;
    int checkouts_ = 0;
    int checkins_ = 0;
    int bad_checkins_ = 0;
    std::vector<PF_ParamDef*> checked_out_;
    std::vector<PF_ParamDef*> layers_out_;  // checked out with pixels
    LayerCheckoutFn layer_checkout_;
    LayerCheckinFn layer_checkin_;
    FrameScaleFn frame_scale_;
    RecordDisposer record_disposer_;
    ChangeObserver change_observer_;
    std::map<PF_Handle, PF_ParamIndex> adopted_;  // records the effect made, by parameter
    mutable std::recursive_mutex mutex_;
};

// The kinds whose values interpolate linearly between keyframes.
bool InterpolatesLinearly(PF_ParamType type);

}  // namespace headless
