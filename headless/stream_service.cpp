// The stream service (see stream_suites.h): the references and values it hands
// out, on the host's shared ledger, and the test stream groups.
#include "headless/stream_calls.h"

#include <atomic>
#include <cstdint>

namespace headless {

namespace {

// The service that the suites' plain functions reach. It is atomic because BoundStreamService
// reads it before any service mutex is held.
std::atomic<StreamService*> g_service{nullptr};

// The ledger's kinds of what the stream suites hand out.
constexpr char kEffectKind[] = "effect reference";
constexpr char kStreamKind[] = "stream reference";
constexpr char kValueKind[] = "stream value";

}  // namespace

StreamService* BoundStreamService() { return g_service.load(); }

// The newest service becomes the bound one, even if an older one is still alive. The pointers are
// kept, not owned; params must outlive the service because the destructor still calls it.
StreamService::StreamService(ParamStreams* p, PF_InData* in, Ledger* ledger, CallFailures* failures)
    : params(p), in_data(in), ledger_(ledger), failures_(failures)
{
    g_service.store(this);
}

StreamService::~StreamService()
{
    StreamService* self = this;
    // Unbinds only if this service is still the bound one: when B was built after A, destroying A
    // leaves B in place.
    g_service.compare_exchange_strong(self, nullptr);
    // The ledger may be gone already; only the records copied into values
    // not disposed of are this service's to free.
    for (auto& [value, owned] : values_) params->DisposeRecord(owned);
}

const AEGP_PFInterfaceSuite1* StreamService::pf_interface_suite() const { return PFInterfaceSuiteTable(); }
const AEGP_EffectSuite4* StreamService::effect_suite() const { return EffectSuiteTable(); }
const AEGP_StreamSuite10* StreamService::stream_suite() const { return StreamSuiteTable(); }
const AEGP_DynamicStreamSuite5* StreamService::dynamic_stream_suite() const { return DynamicStreamSuiteTable(); }
const AEGP_KeyframeSuite5* StreamService::keyframe_suite() const { return KeyframeSuiteTable(); }

void StreamService::FailCall(const std::string& call, A_Err err)
{
    // An error of PF_Err_NONE lifts the failure set earlier for that call name.
    if (err == PF_Err_NONE) failures_->Clear(call);
    else failures_->Fail(call, err);
}

// The returned number is the node's index in nodes_, to which nodes are only appended here: the
// first node is 0, the next 1.
int StreamService::NewLeafNode(bool time_varying)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    Node n;
    n.time_varying = time_varying;
    nodes_.push_back(n);
    return int(nodes_.size()) - 1;
}

int StreamService::NewGroupNode(const std::vector<int>& members)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    Node n;
    n.is_group = true;
    n.members = members;
    nodes_.push_back(n);
    return int(nodes_.size()) - 1;
}

// Null for a number with no node, including the -1 that a layer or parameter reference carries.
const StreamService::Node* StreamService::NodeOf(int node) const
{
    return node >= 0 && node < int(nodes_.size()) ? &nodes_[size_t(node)] : nullptr;
}

AEGP_StreamRefH StreamService::RefForNode(int node)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return NodeOf(node) ? NewStream({-1, node}) : nullptr;
}

int StreamService::LiveEffects() const { return ledger_->Outstanding(kEffectKind); }
int StreamService::LiveStreams() const { return ledger_->Outstanding(kStreamKind); }
int StreamService::LiveValues() const { return ledger_->Outstanding(kValueKind); }

int StreamService::Calls(const std::string& call) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto it = calls_.find(call);
    return it == calls_.end() ? 0 : it->second;
}

int StreamService::TotalCalls() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    int n = 0;
    for (const auto& [name, count] : calls_) n += count;
    return n;
}

int StreamService::BadRefs() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return bad_refs_;
}

std::vector<AEGP_PluginID> StreamService::plugin_ids() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return plugin_ids_;
}

std::vector<A_long> StreamService::deleted_keys() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return deleted_keys_;
}

// Clears the counters only: references, values and injected failures stay as they are.
void StreamService::ResetCounts()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    calls_.clear();
    plugin_ids_.clear();
    deleted_keys_.clear();
    bad_refs_ = 0;
}

// Must run with the mutex held, as the SERVICE_OR_FAIL macros do, since it takes no lock itself.
// The call is counted before the failure check, so a call that is made to fail still counts.
A_Err StreamService::Enter(const char* call)
{
    ++calls_[call];
    return failures_->Check(call);
}

A_Err StreamService::Enter(const char* call, AEGP_PluginID plugin_id)
{
    plugin_ids_.push_back(plugin_id);
    return Enter(call);
}

// The number goes up with each token, so a stale handle does not match a newer reference. Count 3
// gives address 48. Tokens serve as keys and must not be dereferenced.
void* StreamService::NewToken()
{
    // Aligned like a real allocation, and never zero.
    return reinterpret_cast<void*>(std::uintptr_t(next_token_++) * 16u);
}

bool StreamService::IsLiveEffect(AEGP_EffectRefH effect) const
{
    return effect && ledger_->IsOut(kEffectKind, effect);
}

// Looks a handle up and counts an unknown or disposed one in bad_refs_.
StreamService::StreamRef* StreamService::Stream(AEGP_StreamRefH stream)
{
    auto it = streams_.find(stream);
    if (it == streams_.end()) {
        ++bad_refs_;
        return nullptr;
    }
    return &it->second;
}

AEGP_EffectRefH StreamService::NewEffect()
{
    void* token = NewToken();
    ledger_->Issue(kEffectKind, token);
    return static_cast<AEGP_EffectRefH>(token);
}

A_Err StreamService::DisposeEffect(AEGP_EffectRefH effect)
{
    if (!IsLiveEffect(effect)) {
        ++bad_refs_;
        return kErrGeneric;
    }
    ledger_->Return(kEffectKind, effect);
    return A_Err(PF_Err_NONE);
}

AEGP_StreamRefH StreamService::NewStream(const StreamRef& ref)
{
    void* token = NewToken();
    streams_[token] = ref;
    ledger_->Issue(kStreamKind, token);
    return static_cast<AEGP_StreamRefH>(token);
}

A_Err StreamService::DisposeStream(AEGP_StreamRefH stream)
{
    auto it = streams_.find(stream);
    // After a first dispose the handle is no longer in streams_, so a second one is refused and
    // counted.
    if (!stream || it == streams_.end()) {
        ++bad_refs_;
        return kErrGeneric;
    }
    ledger_->Return(kStreamKind, stream);
    streams_.erase(it);
    return A_Err(PF_Err_NONE);
}

// Values are keyed by the address of the caller's struct. With live set, owned is the record copy
// to free later, or null when the value has none; without it the copy is freed and the entry
// dropped, and an address that was not noted is ignored.
void StreamService::NoteValue(AEGP_StreamValue2* value, bool live, PF_Handle owned)
{
    if (live) {
        values_[value] = owned;
        ledger_->Issue(kValueKind, value);
        return;
    }
    auto it = values_.find(value);
    if (it == values_.end()) return;
    params->DisposeRecord(it->second);
    values_.erase(it);
    ledger_->Return(kValueKind, value);
}

bool StreamService::IsLiveValue(const AEGP_StreamValue2* value) const
{
    return values_.count(value) != 0;
}

void StreamService::NoteDeleted(A_long key)
{
    deleted_keys_.push_back(key);
}

}  // namespace headless
