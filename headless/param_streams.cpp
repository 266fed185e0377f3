/*
 * Models the parameters of an effect for a headless host: declarations, values, keyframes,
 * expressions and outstanding checkouts. Install puts free callbacks into the effect's PF_InData,
 * and these reach one object through a global pointer. AddParam appends a stream per declaration,
 * the setters change it, and Checkout evaluates it at a time into the caller's PF_ParamDef, which
 * stays listed until Checkin gets the same address. Arbitrary-data values own handles, so
 * replacing one disposes of the old. The mutex is recursive because locked methods call one
 * another.
 */
#include "headless/param_streams.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace headless {

namespace {

// The callbacks carry only the effect reference: they reach the live host's streams.
std::atomic<ParamStreams*> g_streams{nullptr};

// Like the other callbacks, answers with an error when no ParamStreams is alive.
PF_Err CbAddParam(PF_ProgPtr, PF_ParamIndex index, PF_ParamDefPtr def)
{
    ParamStreams* s = g_streams.load();
    return s ? s->AddParam(index, def) : PF_Err_BAD_CALLBACK_PARAM;
}
PF_Err CbRegisterUi(PF_ProgPtr, PF_CustomUIInfo* info)
{
    ParamStreams* s = g_streams.load();
    return s ? s->RegisterUi(info) : PF_Err_BAD_CALLBACK_PARAM;
}
PF_Err CbCheckout(PF_ProgPtr, PF_ParamIndex index, A_long what_time, A_long time_step, A_u_long time_scale,
                  PF_ParamDef* param)
{
    ParamStreams* s = g_streams.load();
    return s ? s->Checkout(index, what_time, time_step, time_scale, param) : PF_Err_BAD_CALLBACK_PARAM;
}
PF_Err CbCheckin(PF_ProgPtr, PF_ParamDef* param)
{
    ParamStreams* s = g_streams.load();
    return s ? s->Checkin(param) : PF_Err_BAD_CALLBACK_PARAM;
}

// A zero denominator counts as full scale, so an unset ratio neither divides by zero nor collapses
// a point to 0.
double Ratio(const PF_RationalScale& r)
{
    return r.den == 0 ? 1.0 : double(r.num) / double(r.den);
}

// NaN becomes 0 and the range is clamped to 32 bits before the cast, which would otherwise
// overflow. Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
A_long RoundToLong(double v)
{
    if (!(v == v)) return 0;
    v = std::clamp(v, -2147483648.0, 2147483647.0);
    return A_long(std::llround(v));
}

// Rounds first and clamps after: 254.6 gives 255, 300 gives 255 and -3 gives 0.
A_u_char ToByte(double v)
{
    return A_u_char(std::clamp(std::lround(v), 0L, 255L));
}

// Groups and buttons carry no value, so SetValue, SetExpression and CanVaryOverTime refuse them.
bool HasData(PF_ParamType type)
{
    return type != PF_Param_GROUP_START && type != PF_Param_GROUP_END && type != PF_Param_BUTTON;
}

}  // namespace

// Types not listed step from key to key in ValueAt: a popup choice, a layer id or a record handle
// has no meaningful value in between.
bool InterpolatesLinearly(PF_ParamType type)
{
    switch (type) {
    case PF_Param_SLIDER:
    case PF_Param_FIX_SLIDER:
    case PF_Param_FLOAT_SLIDER:
    case PF_Param_ANGLE:
    case PF_Param_COLOR:
    case PF_Param_POINT:
    case PF_Param_POINT_3D: return true;
    default: return false;
    }
}

// The newest object takes over the callbacks. Clear also runs here because it creates the input
// layer at index 0, which the index check in AddParam counts on.
ParamStreams::ParamStreams(HandleService* handles, PF_InData* in_data) : handles_(handles), in_data_(in_data)
{
    g_streams.store(this);
    Clear();
}

ParamStreams::~ParamStreams()
{
    ParamStreams* self = this;
    // Gives up the global pointer only if it still names this object; one constructed later keeps
    // its place. The exchange writes the pointer it found into its first argument on failure,
    // hence the local copy.
    g_streams.compare_exchange_strong(self, nullptr);
    Clear();
}

void ParamStreams::Install(PF_InData* in_data)
{
    in_data->inter.add_param = CbAddParam;
    in_data->inter.register_ui = CbRegisterUi;
    in_data->inter.checkout_param = CbCheckout;
    in_data->inter.checkin_param = CbCheckin;
}

// Disposes of values and keys before the declared defaults, then leaves just the input layer. The
// observer is not told, and a default that is no longer live is skipped so that it is not disposed
// of twice.
void ParamStreams::Clear()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (ParamStream& p : params_) {
        DisposeValue(&p.value);
        for (ParamKeyframe& k : p.keys) DisposeValue(&k.value);
    }
    for (PF_Handle h : owned_defaults_) {
        if (handles_->IsLive(h)) handles_->Dispose(h);
    }
    owned_defaults_.clear();
    params_.clear();
    ui_updates_.clear();
    // Index 0: the host's own input layer.
    ParamStream input;
    input.def.param_type = PF_Param_LAYER;
    std::strcpy(input.def.name, "Input Layer");
    params_.push_back(input);
}

// Ends the ownership of a value's handle and nulls it, so a second call on the same value does
// nothing. Adopted records go to the record disposer when one is set, others back to the handle
// service. Values that merely borrow a handle, such as those ValueAt returns, must not come here.
void ParamStreams::DisposeValue(ParamValue* v)
{
    if (auto it = adopted_.find(v->arb); v->arb && it != adopted_.end()) {
        // The effect made it: the effect disposes of it.
        const PF_ParamIndex index = it->second;
        // Off the list before the disposer runs, so a new record that gets the same handle can be
        // adopted again.
        adopted_.erase(it);
        if (record_disposer_) record_disposer_(index, v->arb);
        else if (handles_->IsLive(v->arb)) handles_->Dispose(v->arb);
        v->arb = nullptr;
        return;
    }
    if (v->arb && handles_->IsLive(v->arb)) handles_->Dispose(v->arb);
    v->arb = nullptr;
}

void ParamStreams::SetLayerSource(LayerCheckoutFn checkout, LayerCheckinFn checkin)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    layer_checkout_ = std::move(checkout);
    layer_checkin_ = std::move(checkin);
}

void ParamStreams::SetFrameScale(FrameScaleFn scale)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    frame_scale_ = std::move(scale);
}

// Gives 0 for index 0, for a stream that is not a layer and for an id of zero or less. Layer
// streams do not interpolate, so a time between two keys yields the earlier key's id.
AEGP_LayerIDVal ParamStreams::LayerIdAt(int index, double seconds) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const ParamStream* p = param(index);
    if (!p || index == 0 || p->def.param_type != PF_Param_LAYER) return 0;
    const double id = ValueAt(index, seconds).v[0];
    return id > 0 ? AEGP_LayerIDVal(std::llround(id)) : 0;
}

bool ParamStreams::IsSet(int index) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const ParamStream* p = param(index);
    return p && (p->has_value || !p->keys.empty());
}

void ParamStreams::SetRecordDisposer(RecordDisposer disposer)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    record_disposer_ = std::move(disposer);
}

// Takes over the record itself, where SetValue would copy it. On false the ownership stays with
// the caller. A record already adopted is refused, since two values holding one handle would
// dispose of it twice.
bool ParamStreams::AdoptRecord(int index, PF_Handle record)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ParamStream* p = param(index);
    if (!p || !record || p->def.param_type != PF_Param_ARBITRARY_DATA || adopted_.count(record)) return false;
    NoteChange(index);
    DisposeValue(&p->value);
    p->value = ParamValue{};
    p->value.arb = record;
    p->has_value = true;
    adopted_[record] = index;
    return true;
}

bool ParamStreams::IsAdopted(PF_Handle record) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return adopted_.count(record) != 0;
}

int ParamStreams::AdoptedRecords() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return int(adopted_.size());
}

// Returns the streams to their declared defaults without dropping the declarations. Flags changed
// by UpdateParamUi and the hidden state remain.
void ParamStreams::ResetValues()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (ParamStream& p : params_) {
        DisposeValue(&p.value);
        for (ParamKeyframe& k : p.keys) DisposeValue(&k.value);
        p.value = ParamValue{};
        p.has_value = false;
        p.keys.clear();
        p.expression.clear();
        p.expression_enabled = false;
    }
}

// Gives arbitrary data a handle of its own; other types are plain numbers and copy as they are.
// The copy's handle is null when the source is not live or the allocation fails.
ParamValue ParamStreams::CopyValue(PF_ParamType type, const ParamValue& v)
{
    ParamValue copy = v;
    if (type == PF_Param_ARBITRARY_DATA) copy.arb = CopyHandle(v.arb);
    return copy;
}

// The result owns its handles and must go to DisposeContent. An unset value is not copied, so that
// restoring it brings the default back into effect.
ParamStreams::Content ParamStreams::CopyContent(int index)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Content c;
    const ParamStream* p = param(index);
    if (!p) return c;
    c.has_value = p->has_value;
    if (p->has_value) c.value = CopyValue(p->def.param_type, p->value);
    for (const ParamKeyframe& k : p->keys) {
        ParamKeyframe copy = k;
        copy.value = CopyValue(p->def.param_type, k.value);
        c.keys.push_back(copy);
    }
    c.expression = p->expression;
    c.expression_enabled = p->expression_enabled;
    return c;
}

bool ParamStreams::RestoreContent(int index, const Content& content)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ParamStream* p = param(index);
    if (!p) return false;
    NoteChange(index);
    // This plain copy still shares the caller's handles; the next two lines replace them with new
    // ones. That happens before the old values are disposed of, and the caller keeps its content
    // and can restore it again.
    Content fresh = content;
    if (content.has_value) fresh.value = CopyValue(p->def.param_type, content.value);
    for (ParamKeyframe& k : fresh.keys) k.value = CopyValue(p->def.param_type, k.value);
    DisposeValue(&p->value);
    for (ParamKeyframe& k : p->keys) DisposeValue(&k.value);
    p->has_value = fresh.has_value;
    p->value = fresh.has_value ? fresh.value : ParamValue{};
    p->keys = std::move(fresh.keys);
    p->expression = fresh.expression;
    p->expression_enabled = fresh.expression_enabled;
    return true;
}

void ParamStreams::DisposeContent(Content* content)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    DisposeValue(&content->value);
    for (ParamKeyframe& k : content->keys) DisposeValue(&k.value);
    content->keys.clear();
    content->has_value = false;
}

void ParamStreams::SetChangeObserver(ChangeObserver observer)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    change_observer_ = std::move(observer);
}

// Setters call this before they touch the stream, so the observer can still take the old state
// with CopyContent. It runs with the mutex held; calling back from the same thread works because
// the mutex is recursive.
void ParamStreams::NoteChange(int index)
{
    if (change_observer_) change_observer_(index);
}

void ParamStreams::DisposeRecord(PF_Handle h)
{
    if (h && handles_->IsLive(h)) handles_->Dispose(h);
}

// Copies the bytes only, so a pointer inside the record would be shared. Each handle is unlocked
// only if its lock succeeded. The caller owns the result.
PF_Handle ParamStreams::CopyHandle(PF_Handle h)
{
    if (!h || !handles_->IsLive(h)) return nullptr;
    const size_t size = handles_->Size(h);
    PF_Handle copy = handles_->New(size);
    if (!copy) return nullptr;
    void* dst = handles_->Lock(copy);
    void* src = handles_->Lock(h);
    if (dst && src) std::memcpy(dst, src, size);
    if (src) handles_->Unlock(h);
    if (dst) handles_->Unlock(copy);
    return copy;
}

// Arms one failure, counted from the next call: with nth 2, the first AddParam goes through and
// the second returns err. Zero or less disarms it.
void ParamStreams::FailAddParam(int nth, PF_Err err)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    fail_add_param_in_ = nth > 0 ? nth : 0;
    fail_add_param_err_ = err;
}

PF_Err ParamStreams::AddParam(PF_ParamIndex index, const PF_ParamDef* def)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Counted and noted before any check, so refused calls show up too.
    ++add_param_calls_;
    add_param_indices_.push_back(index);
    if (fail_add_param_in_ > 0 && --fail_add_param_in_ == 0) return fail_add_param_err_;
    if (!def) return PF_Err_BAD_CALLBACK_PARAM;
    // Only appending is offered, as the effect declares in order.
    if (index != -1 && index != int(params_.size())) return PF_Err_BAD_CALLBACK_PARAM;

    ParamStream p;
    p.def = *def;
    // The name came from the effect and may fill its buffer; Find compares it as a C string.
    p.def.name[sizeof p.def.name - 1] = 0;
    const char* text = nullptr;
    if (def->param_type == PF_Param_POPUP) text = def->u.pd.namesptr;
    if (def->param_type == PF_Param_BUTTON) text = def->u.button_d.namesptr;
    if (def->param_type == PF_Param_CHECKBOX) text = def->u.bd.nameptr;
    // The effect's text may not outlive the call, so the stream keeps its own copy.
    p.choices = text ? text : "";
    params_.push_back(std::move(p));
    // The pointers are set only once the stream is in place, because moving a short string can
    // move its characters and leave an earlier c_str() dangling.
    ParamStream& added = params_.back();
    if (def->param_type == PF_Param_POPUP) added.def.u.pd.namesptr = text ? added.choices.c_str() : nullptr;
    if (def->param_type == PF_Param_BUTTON) added.def.u.button_d.namesptr = text ? added.choices.c_str() : nullptr;
    if (def->param_type == PF_Param_CHECKBOX) added.def.u.bd.nameptr = text ? added.choices.c_str() : nullptr;
    if (def->param_type == PF_Param_ARBITRARY_DATA) {
        // The host owns the declared default from now on.
        if (PF_Handle h = static_cast<PF_Handle>(def->u.arb_d.dephault)) owned_defaults_.push_back(h);
        added.def.u.arb_d.value = nullptr;
    }
    return PF_Err_NONE;
}

// Keeps the info even when it returns the configured error.
PF_Err ParamStreams::RegisterUi(const PF_CustomUIInfo* info)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ++register_ui_calls_;
    if (info) custom_ui_ = *info;
    return fail_register_ui_;
}

// Takes no lock, so callers in this class hold the mutex while they use the pointer. It becomes
// invalid when Clear rebuilds the list.
const ParamStream* ParamStreams::param(int index) const
{
    return index >= 0 && index < int(params_.size()) ? &params_[index] : nullptr;
}

ParamStream* ParamStreams::param(int index)
{
    return index >= 0 && index < int(params_.size()) ? &params_[index] : nullptr;
}

int ParamStreams::Find(const std::string& name) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Starts at 1, so the input layer is not found by name. The first of several equal names wins.
    for (int i = 1; i < int(params_.size()); ++i) {
        if (name == params_[i].def.name) return i;
    }
    return -1;
}

// Converts a declaration to the units the streams store. Angles are 16.16 fixed point: 5898240 /
// 65536 is 90 degrees. Colours go in the order alpha, red, green, blue. An arbitrary default is
// lent, not copied; it still belongs to owned_defaults_.
ParamValue ParamStreams::DefaultValue(const ParamStream& p) const
{
    ParamValue v;
    const PF_ParamDefUnion& u = p.def.u;
    switch (p.def.param_type) {
    case PF_Param_SLIDER: v.v[0] = u.sd.dephault; break;
    case PF_Param_FLOAT_SLIDER: v.v[0] = u.fs_d.dephault; break;
    case PF_Param_ANGLE: v.v[0] = u.ad.dephault / 65536.0; break;
    case PF_Param_CHECKBOX: v.v[0] = u.bd.dephault ? 1 : 0; break;
    case PF_Param_POPUP: v.v[0] = u.pd.dephault; break;
    case PF_Param_LAYER: v.v[0] = u.ld.dephault; break;
    case PF_Param_COLOR:
        v.v[0] = u.cd.dephault.alpha;
        v.v[1] = u.cd.dephault.red;
        v.v[2] = u.cd.dephault.green;
        v.v[3] = u.cd.dephault.blue;
        break;
    case PF_Param_POINT_3D:
        // x and y defaults are percent of the layer; z is pixels.
        v.v[0] = u.point3d_d.x_dephault / 100.0 * in_data_->width;
        v.v[1] = u.point3d_d.y_dephault / 100.0 * in_data_->height;
        v.v[2] = u.point3d_d.z_dephault;
        break;
    case PF_Param_ARBITRARY_DATA: v.arb = static_cast<PF_Handle>(u.arb_d.dephault); break;
    default: break;
    }
    return v;
}

ParamValue ParamStreams::StaticValue(int index) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const ParamStream* p = param(index);
    if (!p) return {};
    return p->has_value ? p->value : DefaultValue(*p);
}

// Before the first key and after the last, the nearest key's value holds. Expressions are not
// evaluated here. A returned handle still belongs to the stream and must be copied to outlive the
// next change.
ParamValue ParamStreams::ValueAt(int index, double seconds) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const ParamStream* p = param(index);
    if (!p) return {};
    if (p->keys.empty()) return StaticValue(index);
    auto key_seconds = [](const ParamKeyframe& k) { return k.scale ? double(k.time) / double(k.scale) : 0.0; };
    if (seconds <= key_seconds(p->keys.front())) return p->keys.front().value;
    if (seconds >= key_seconds(p->keys.back())) return p->keys.back().value;
    // The time now lies strictly between the first and last key, so the search stops at a key with
    // both neighbours present. A time exactly on a key makes that key the earlier one.
    size_t i = 1;
    while (i < p->keys.size() && key_seconds(p->keys[i]) <= seconds) ++i;
    const ParamKeyframe& a = p->keys[i - 1];
    const ParamKeyframe& b = p->keys[i];
    if (!InterpolatesLinearly(p->def.param_type) || a.hold) return a.value;
    const double t0 = key_seconds(a), t1 = key_seconds(b);
    // With keys of 10 at 1 s and 20 at 3 s, 1.5 s gives f = 0.25 and a value of 12.5.
    const double f = t1 > t0 ? (seconds - t0) / (t1 - t0) : 0.0;
    ParamValue v;
    for (int c = 0; c < 4; ++c) v.v[c] = a.value.v[c] + (b.value.v[c] - a.value.v[c]) * f;
    return v;
}

bool ParamStreams::CanVaryOverTime(int index) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const ParamStream* p = param(index);
    return p && index > 0 && HasData(p->def.param_type) && !(p->def.flags & PF_ParamFlag_CANNOT_TIME_VARY);
}

// An expression counts only while enabled; keys count even if they hold equal values.
bool ParamStreams::IsTimeVarying(int index) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const ParamStream* p = param(index);
    if (!p || !CanVaryOverTime(index)) return false;
    return !p->keys.empty() || (!p->expression.empty() && p->expression_enabled);
}

bool ParamStreams::SetValue(int index, const ParamValue& value)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ParamStream* p = param(index);
    if (!p || index == 0 || !HasData(p->def.param_type)) return false;
    NoteChange(index);
    ParamValue v = value;
    if (p->def.param_type == PF_Param_ARBITRARY_DATA) {
        // Copied before the old value is disposed of, so passing in the stream's own handle works
        // and a failed copy leaves the old value in place.
        v.arb = CopyHandle(value.arb);
        if (!v.arb) return false;
    }
    DisposeValue(&p->value);
    p->value = v;
    p->has_value = true;
    return true;
}

bool ParamStreams::SetNumber(int index, double value)
{
    ParamValue v;
    v.v[0] = value;
    return SetValue(index, v);
}

// Components are on the 0 to 255 scale that Checkout rounds and clamps to, alpha first.
bool ParamStreams::SetColor(int index, double a, double r, double g, double b)
{
    ParamValue v;
    v.v[0] = a;
    v.v[1] = r;
    v.v[2] = g;
    v.v[3] = b;
    return SetValue(index, v);
}

// Coordinates are full-size pixels; Checkout applies the downsampling.
bool ParamStreams::SetPoint(int index, double x, double y, double z)
{
    ParamValue v;
    v.v[0] = x;
    v.v[1] = y;
    v.v[2] = z;
    return SetValue(index, v);
}

// Makes a record from raw bytes. The handle comes from the host's service and is not adopted, so
// the host disposes of it later. A size of 0 skips the copy, and bytes may then be null.
bool ParamStreams::SetArbitrary(int index, const void* bytes, size_t size)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ParamStream* p = param(index);
    if (!p || p->def.param_type != PF_Param_ARBITRARY_DATA) return false;
    NoteChange(index);
    PF_Handle h = handles_->New(size);
    if (!h) return false;
    if (void* dst = handles_->Lock(h)) {
        if (size) std::memcpy(dst, bytes, size);
        handles_->Unlock(h);
    }
    DisposeValue(&p->value);
    p->value = ParamValue{};
    p->value.arb = h;
    p->has_value = true;
    return true;
}

// Keeps the keys sorted by time in seconds, which ValueAt relies on. Times compare across scales:
// 1/2 and 15/30 are both 0.5, so the later call replaces the earlier key.
bool ParamStreams::AddKeyframe(int index, A_long time, A_u_long scale, const ParamValue& value, bool hold)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ParamStream* p = param(index);
    if (!p || scale == 0 || !CanVaryOverTime(index)) return false;
    NoteChange(index);
    ParamKeyframe k{time, scale, value, hold};
    if (p->def.param_type == PF_Param_ARBITRARY_DATA) {
        k.value.arb = CopyHandle(value.arb);
        if (!k.value.arb) return false;
    }
    const double t = double(time) / double(scale);
    auto at = p->keys.begin();
    while (at != p->keys.end() && double(at->time) / double(at->scale) < t) ++at;
    if (at != p->keys.end() && double(at->time) / double(at->scale) == t) {
        DisposeValue(&at->value);
        *at = k;
    } else {
        p->keys.insert(at, k);
    }
    return true;
}

bool ParamStreams::ClearKeyframes(int index)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ParamStream* p = param(index);
    if (!p) return false;
    NoteChange(index);
    // Clearing the list alone would leak the handles of arbitrary keys. The static value is
    // untouched and takes effect again.
    for (ParamKeyframe& k : p->keys) DisposeValue(&k.value);
    p->keys.clear();
    return true;
}

bool ParamStreams::DeleteKeyframe(int index, int key_index)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ParamStream* p = param(index);
    if (!p || key_index < 0 || key_index >= int(p->keys.size())) return false;
    NoteChange(index);
    // The stream keeps the value it had at the last remaining key.
    if (p->keys.size() == 1) {
        DisposeValue(&p->value);
        // The key's handle passes to the static value, so the key must not be disposed of before
        // the list is cleared.
        p->value = p->keys[0].value;
        p->has_value = true;
        p->keys.clear();
        return true;
    }
    DisposeValue(&p->keys[key_index].value);
    p->keys.erase(p->keys.begin() + key_index);
    return true;
}

bool ParamStreams::SetExpression(int index, const std::string& text, bool enabled)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ParamStream* p = param(index);
    if (!p || index == 0 || !HasData(p->def.param_type)) return false;
    NoteChange(index);
    p->expression = text;
    // An empty text is stored as disabled, whatever the caller asked for.
    p->expression_enabled = enabled && !text.empty();
    return true;
}

// Two separate sources: SetHidden drives the hidden flag, while the elided flag follows the
// declaration's ui_flags, which UpdateParamUi can change.
AEGP_DynStreamFlags ParamStreams::DynamicFlags(int index) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const ParamStream* p = param(index);
    if (!p) return 0;
    AEGP_DynStreamFlags flags = 0;
    if (p->hidden) flags |= AEGP_DynStreamFlag_HIDDEN;
    if (p->def.ui_flags & PF_PUI_INVISIBLE) flags |= AEGP_DynStreamFlag_ELIDED;
    return flags;
}

bool ParamStreams::SetHidden(int index, bool hidden)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ParamStream* p = param(index);
    if (!p) return false;
    p->hidden = hidden;
    return true;
}

// Takes over just the two flag fields; a value or name in def is ignored. The request is logged
// even when the index is refused.
bool ParamStreams::UpdateParamUi(int index, const PF_ParamDef& def)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ui_updates_.push_back({index, def.flags, def.ui_flags});
    ParamStream* p = index > 0 ? param(index) : nullptr;
    if (!p) return false;
    p->def.flags = def.flags;
    p->def.ui_flags = def.ui_flags;
    return true;
}

std::vector<ParamStreams::ParamUiUpdate> ParamStreams::ui_updates() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return ui_updates_;
}

void ParamStreams::ClearUiUpdates()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ui_updates_.clear();
}

// Arms one failure: with nth 3, two checkouts pass and the third returns err. Those made by
// EffectView and BuildParamArray count as well.
void ParamStreams::FailNthCheckout(int nth, PF_Err err)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    fail_nth_checkout_ = nth;
    fail_nth_checkout_err_ = err;
}

PF_Err ParamStreams::Checkout(PF_ParamIndex index, A_long what_time, A_long, A_u_long time_scale, PF_ParamDef* param)
{
    return CheckoutValue(index, what_time, time_scale, true, param);
}

// Errors set for an index come first and do not use up the countdown. A failed checkout is neither
// counted nor listed, so it must not be checked in. The address of param identifies the checkout,
// so the caller has to keep it in place until Checkin.
PF_Err ParamStreams::CheckoutValue(PF_ParamIndex index, A_long what_time, A_u_long time_scale, bool pixels,
                                   PF_ParamDef* param)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!param) return PF_Err_BAD_CALLBACK_PARAM;
    auto fail = fail_checkout_.find(index);
    if (fail != fail_checkout_.end() && fail->second != PF_Err_NONE) return fail->second;
    if (fail_nth_checkout_ > 0 && --fail_nth_checkout_ == 0) return fail_nth_checkout_err_;
    const ParamStream* p = this->param(index);
    if (!p || time_scale == 0) return PF_Err_BAD_CALLBACK_PARAM;

    *param = p->def;
    const ParamValue v = ValueAt(index, double(what_time) / double(time_scale));
    PF_ParamDefUnion& u = param->u;
    switch (p->def.param_type) {
    case PF_Param_SLIDER: u.sd.value = RoundToLong(v.v[0]); break;
    case PF_Param_FLOAT_SLIDER: u.fs_d.value = v.v[0]; break;
    // Back to 16.16 fixed point: 90 degrees gives 5898240.
    case PF_Param_ANGLE: u.ad.value = RoundToLong(v.v[0] * 65536.0); break;
    case PF_Param_CHECKBOX: u.bd.value = v.v[0] != 0 ? 1 : 0; break;
    case PF_Param_POPUP: u.pd.value = RoundToLong(v.v[0]); break;
    case PF_Param_COLOR:
        u.cd.value = PF_Pixel{ToByte(v.v[0]), ToByte(v.v[1]), ToByte(v.v[2]), ToByte(v.v[3])};
        break;
    case PF_Param_POINT_3D: {
        // In the pixels of the frame being rendered, as the effect reads them.
        PF_RationalScale dx{}, dy{};
        // The scale of the frame being rendered wins; without one, the factors in in_data apply.
        // At half size, an x of 960 is handed out as 480. Depth follows the vertical ratio.
        if (!frame_scale_ || !frame_scale_(&dx, &dy)) dx = in_data_->downsample_x, dy = in_data_->downsample_y;
        u.point3d_d.x_value = v.v[0] * Ratio(dx);
        u.point3d_d.y_value = v.v[1] * Ratio(dy);
        u.point3d_d.z_value = v.v[2] * Ratio(dy);
        break;
    }
    // Lends the stream's own handle, so the effect must not free it.
    case PF_Param_ARBITRARY_DATA: u.arb_d.value = v.arb; break;
    case PF_Param_LAYER:
        if (pixels && layer_checkout_) {
            // The layer the stream names at that time, as pixels held until the checkin.
            if (PF_Err err = layer_checkout_(index, what_time, time_scale, param)) return err;
            // Listed separately so that Checkin knows which parameters have pixels to give back
            // through layer_checkin_.
            layers_out_.push_back(param);
            break;
        }
        // No pixels are attached here; the layer's id is the stream's value.
        std::memset(&u.ld, 0, sizeof u.ld);
        u.ld.dephault = p->def.u.ld.dephault;
        break;
    default: break;
    }
    ++checkouts_;
    checked_out_.push_back(param);
    return PF_Err_NONE;
}

// Checks the value in again at once, while def still has the address it was checked out under, so
// nothing stays listed. Both counters rise by one. If the checkout fails, the result is all zero.
PF_ParamDef ParamStreams::EffectView(int index, A_long time, A_u_long scale)
{
    PF_ParamDef def{};
    if (CheckoutValue(index, time, scale, false, &def) == PF_Err_NONE) Checkin(&def);
    return def;
}

void ParamStreams::BuildParamArray(A_long time, A_u_long scale, std::vector<PF_ParamDef>* defs,
                                   std::vector<PF_ParamDef*>* ptrs)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Sized in full before any pointer is taken: ptrs points into defs, so the caller must not
    // resize defs while using them.
    defs->assign(params_.size(), PF_ParamDef{});
    ptrs->assign(params_.size(), nullptr);
    for (size_t i = 0; i < params_.size(); ++i) {
        (*defs)[i] = EffectView(int(i), time, scale);
        (*ptrs)[i] = &(*defs)[i];
    }
}

// An address that is not checked out, including one checked in twice, is counted as bad and
// refused.
PF_Err ParamStreams::Checkin(PF_ParamDef* param)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = std::find(checked_out_.begin(), checked_out_.end(), param);
    if (it == checked_out_.end()) {
        ++bad_checkins_;
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    checked_out_.erase(it);
    ++checkins_;
    if (auto l = std::find(layers_out_.begin(), layers_out_.end(), param); l != layers_out_.end()) {
        // Off the list before the pixels are released, so a release that fails is reported once
        // and not repeated.
        layers_out_.erase(l);
        if (layer_checkin_) return layer_checkin_(param);
    }
    return PF_Err_NONE;
}

}  // namespace headless
