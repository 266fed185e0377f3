// Mix values from arbitrary flat data and text.
#include <cstring>

#include "record_fuzz.h"
#include "records/arb_callbacks.h"
#include "records/mix_record.h"

namespace {

MixRecord Read(const unsigned char* bytes)
{
    MixRecord m;
    std::memcpy(&m, bytes, sizeof m);
    return m;
}

bool IsNormalised(const unsigned char* bytes)
{
    const MixRecord m = Read(bytes);
    MixRecord n = m;
    NormaliseMix(&n);
    // Every record must carry exactly 16 weights, and normalising it again must not change a
    // single byte.
    if (!MixAccepted(m) || m.count != 16 || std::memcmp(&m, &n, sizeof m) != 0) return false;
    for (float w : m.weight) {
        // The negated range also refuses NaN, which a plain test for w < 0 or w > 1000 would let
        // through.
        if (!(w >= 0.0f && w <= 1000.0f)) return false;
    }
    return true;
}

bool TextTripClose(const unsigned char* printed, const unsigned char* scanned)
{
    const MixRecord a = Read(printed), b = Read(scanned);
    for (unsigned k = 0; k < 16; ++k) {
        // With a scale of 1000 the tolerance is 0.00005 + 0.004 = 0.00405, since a large weight
        // loses more to float rounding.
        if (!CloseAfterText(a.weight[k], b.weight[k], 1000.0f)) return false;
    }
    return true;
}

const FuzzRecordKind kKind = {"mix", MixArbCallback, kMixFlatSize, kMixPrintSize, IsNormalised, TextTripClose};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzRecord(kKind, data, size);
}
