/*
 * Turns one fuzz input into a record value through the kind's arbitrary-data callback, then aborts
 * the process if any round trip or handle count breaks a rule. FuzzRecord drives the sequence, and
 * small helpers each fill one PF_ArbParamsExtra and pass it to Send. All of them share a single
 * host that outlives the input, so each run must dispose of its handles before the closing counts
 * are checked.
 */
#include "record_fuzz.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "headless/handle_suite.h"
#include "headless/suites.h"
#include "platform/pf_suites.h"

namespace {

// The host side: a basic suite serving the "PF Handle Suite" with accounting.
struct FuzzHost {
    headless::SuiteRegistry suites;
    headless::HandleService handles;
    PF_InData in_data{};
    PF_OutData out_data{};

    // The same HandleService backs both the suite and in_data.utils, so handles are accounted for
    // whichever way the callback reaches it.
    FuzzHost()
    {
        suites.Provide(kPFHandleSuite, kPFHandleSuiteVersion2, handles.suite());
        in_data.pica_basicP = suites.basic();
        in_data.utils = handles.utils();
    }
};

FuzzHost& Host()
{
    static FuzzHost* host = new FuzzHost;  // lives for the whole run
    return *host;
}

// Aborting makes the fuzzer treat a broken rule as a crash and keep the input. Unlike assert, it
// also works when NDEBUG is defined.
[[noreturn]] void Fail(const FuzzRecordKind& kind, const char* what)
{
    std::fprintf(stderr, "fuzz_%s: %s\n", kind.name, what);
    std::abort();
}

// Expects a variable called kind in the calling function, which is why each helper takes one even
// where it only passes it on.
#define FUZZ_CHECK(cond, what) \
    do {                        \
        if (!(cond)) Fail(kind, what); \
    } while (0)

// Parameters and output layer are null, so the callback has to work from in_data, out_data and
// extra alone.
PF_Err Send(const FuzzRecordKind& kind, PF_ArbParamsExtra* extra)
{
    FuzzHost& host = Host();
    return kind.callback(&host.in_data, &host.out_data, nullptr, nullptr, extra);
}

// Zeroing the whole structure leaves every field that a helper does not set at null or zero.
PF_ArbParamsExtra Extra(PF_FunctionSelector which)
{
    PF_ArbParamsExtra extra;
    std::memset(&extra, 0, sizeof extra);
    extra.which_function = which;
    return extra;
}

// Takes a copy while the handle is locked, so the result stays valid after the unlock and after
// the value is disposed.
std::vector<unsigned char> Bytes(PF_Handle h)
{
    headless::HandleService& handles = Host().handles;
    const auto* p = static_cast<const unsigned char*>(handles.Lock(h));
    std::vector<unsigned char> bytes(p, p + handles.Size(h));
    handles.Unlock(h);
    return bytes;
}

PF_Handle Unflatten(const FuzzRecordKind& kind, const void* data, size_t size)
{
    PF_ArbParamsExtra extra = Extra(PF_Arbitrary_UNFLATTEN_FUNC);
    PF_ArbitraryH h = nullptr;
    extra.u.unflatten_func_params.buf_sizeLu = A_u_long(size);
    extra.u.unflatten_func_params.flat_dataPV = data;
    extra.u.unflatten_func_params.arbPH = &h;
    // Success with a null handle is a failure as well. The caller owns the handle and must pass it
    // to Dispose.
    FUZZ_CHECK(Send(kind, &extra) == PF_Err_NONE && h, "UNFLATTEN failed");
    return static_cast<PF_Handle>(h);
}

// Arbitrary text must still give a value: an error from SCAN, even for an empty payload, ends the
// run.
PF_Handle Scan(const FuzzRecordKind& kind, const char* text, size_t size)
{
    PF_ArbParamsExtra extra = Extra(PF_Arbitrary_SCAN_FUNC);
    PF_ArbitraryH h = nullptr;
    extra.u.scan_func_params.bufPC = text;
    extra.u.scan_func_params.bytes_to_scanLu = A_u_long(size);
    extra.u.scan_func_params.arbPH = &h;
    FUZZ_CHECK(Send(kind, &extra) == PF_Err_NONE && h, "SCAN failed");
    return static_cast<PF_Handle>(h);
}

std::vector<unsigned char> Flatten(const FuzzRecordKind& kind, PF_Handle h)
{
    std::vector<unsigned char> flat(kind.flat_size);
    PF_ArbParamsExtra extra = Extra(PF_Arbitrary_FLATTEN_FUNC);
    extra.u.flatten_func_params.arbH = h;
    extra.u.flatten_func_params.buf_sizeLu = A_u_long(flat.size());
    extra.u.flatten_func_params.flat_dataPV = flat.data();
    FUZZ_CHECK(Send(kind, &extra) == PF_Err_NONE, "FLATTEN failed");
    return flat;
}

std::string Print(const FuzzRecordKind& kind, PF_Handle h)
{
    // Filled with a nonzero byte so that the terminator found by strlen is one that PRINT wrote.
    std::vector<char> buffer(kind.print_size, '\x7f');
    PF_ArbParamsExtra extra = Extra(PF_Arbitrary_PRINT_FUNC);
    extra.u.print_func_params.arbH = h;
    extra.u.print_func_params.print_sizeLu = A_u_long(buffer.size());
    extra.u.print_func_params.print_bufferPC = buffer.data();
    FUZZ_CHECK(Send(kind, &extra) == PF_Err_NONE, "PRINT failed");
    const size_t length = std::strlen(buffer.data());
    // At least one byte must stay unused after the terminator: with a print size of 100, the
    // longest accepted text has 98 characters.
    FUZZ_CHECK(length + 1 < buffer.size(), "PRINT filled the whole print size");
    return std::string(buffer.data(), length);
}

PF_ArbCompareResult Compare(const FuzzRecordKind& kind, PF_Handle a, PF_Handle b)
{
    // Starts at a value other than equal, so a callback that never writes its result cannot pass
    // the equality check.
    PF_ArbCompareResult result = -1;
    PF_ArbParamsExtra extra = Extra(PF_Arbitrary_COMPARE_FUNC);
    extra.u.compare_func_params.a_arbH = a;
    extra.u.compare_func_params.b_arbH = b;
    extra.u.compare_func_params.compareP = &result;
    FUZZ_CHECK(Send(kind, &extra) == PF_Err_NONE, "COMPARE failed");
    return result;
}

void Dispose(const FuzzRecordKind& kind, PF_Handle h)
{
    PF_ArbParamsExtra extra = Extra(PF_Arbitrary_DISPOSE_FUNC);
    extra.u.dispose_func_params.arbH = h;
    FUZZ_CHECK(Send(kind, &extra) == PF_Err_NONE, "DISPOSE failed");
}

}  // namespace

// With a scale of 1 the tolerance is 0.000054. A NaN on either side makes the comparison false.
bool CloseAfterText(float a, float b, float scale)
{
    // Half of the last printed decimal, float rounding of the value, and the
    // one-step nudges of the position spreading.
    return std::fabs(a - b) <= 0.00005f + 4e-6f * scale;
}

int FuzzRecord(const FuzzRecordKind& kind, const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    FuzzHost& host = Host();
    // Only the lowest bit of the mode byte counts: 0x41 selects text, 0x30 selects flat data.
    const bool as_text = data[0] & 1;
    // An exact copy of the payload, so that a read past its end is caught.
    const size_t payload_size = size - 1;
    std::unique_ptr<char[]> payload(new char[payload_size ? payload_size : 1]);
    if (payload_size) std::memcpy(payload.get(), data + 1, payload_size);

    PF_Handle value = as_text ? Scan(kind, payload.get(), payload_size) : Unflatten(kind, payload.get(), payload_size);
    const std::vector<unsigned char> bytes = Bytes(value);
    // The size has to be settled before is_normalised, which reads a whole record from the
    // pointer.
    FUZZ_CHECK(bytes.size() == kind.flat_size, "value of the wrong size");
    FUZZ_CHECK(kind.is_normalised(bytes.data()), "value is not an accepted, normalised record");

    // Flat round trip: byte for byte.
    const std::vector<unsigned char> flat = Flatten(kind, value);
    FUZZ_CHECK(flat == bytes, "FLATTEN changed a normalised record");
    PF_Handle reloaded = Unflatten(kind, flat.data(), flat.size());
    FUZZ_CHECK(Bytes(reloaded) == bytes, "FLATTEN then UNFLATTEN changed the record");
    FUZZ_CHECK(Compare(kind, value, reloaded) == PF_ArbCompare_EQUAL, "a reloaded value compares unequal");

    // Text round trip: the same record within the text's four decimals, twice over.
    const std::string text = Print(kind, value);
    PF_Handle rescanned = Scan(kind, text.data(), text.size());
    const std::vector<unsigned char> scanned = Bytes(rescanned);
    FUZZ_CHECK(kind.is_normalised(scanned.data()), "scanned text is not an accepted, normalised record");
    FUZZ_CHECK(kind.text_trip_close(bytes.data(), scanned.data()), "PRINT then SCAN moved the record");
    // The second trip is measured against the first scan and not the original value, so each trip
    // gets the full tolerance and errors do not add up.
    const std::string text2 = Print(kind, rescanned);
    PF_Handle rescanned2 = Scan(kind, text2.data(), text2.size());
    FUZZ_CHECK(kind.text_trip_close(scanned.data(), Bytes(rescanned2).data()), "a second text trip moved the record");

    // Disposal goes through the callback as well, so the counts below judge its DISPOSE code
    // together with everything before it.
    for (PF_Handle h : {value, reloaded, rescanned, rescanned2}) Dispose(kind, h);
    FUZZ_CHECK(host.handles.Live() == 0, "handles left behind");
    FUZZ_CHECK(host.handles.LockedNow() == 0, "a handle stayed locked");
    FUZZ_CHECK(host.handles.BadCalls() == 0, "a call on a bad handle");
    FUZZ_CHECK(host.suites.Balanced(), "a suite was not released");
    return 0;
}
