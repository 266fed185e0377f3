// Curve values from arbitrary flat data and text.
#include <cstring>

#include "record_fuzz.h"
#include "records/arb_callbacks.h"
#include "records/curve_record.h"

namespace {

CurveRecord Read(const unsigned char* bytes)
{
    CurveRecord c;
    std::memcpy(&c, bytes, sizeof c);
    return c;
}

bool IsNormalised(const unsigned char* bytes)
{
    const CurveRecord c = Read(bytes);
    // Normalising an already normalised curve must change nothing, byte for byte.
    CurveRecord n = c;
    NormaliseCurve(&n);
    if (!CurveAccepted(c) || std::memcmp(&c, &n, sizeof c) != 0) return false;
    // The invariants every reader relies on.
    if (c.count < 2 || c.count > 32 || c.x[0] != 0.0f || c.x[c.count - 1] != 1.0f) return false;
    for (unsigned i = 0; i < c.count; ++i) {
        // Written as a negated range test so that NaN, which fails every comparison, is rejected
        // too.
        if (!(c.y[i] >= 0.0f && c.y[i] <= 1.0f)) return false;
        if (i > 0 && !(c.x[i] - c.x[i - 1] >= 1.0f / 4096.0f)) return false;
    }
    // Bits at and above count must be clear: with 5 points, only bits 0 to 4 may be set. A full
    // curve is skipped because shifting a 32-bit value by 32 is undefined.
    if (c.count < 32 && (c.corner_bits >> c.count) != 0) return false;
    // Evaluation stays in [0, 1].
    CurveTangentTable t;
    ComputeCurveTangents(c, &t);
    for (int s = 0; s <= 16; ++s) {
        const float v = EvaluateCurve(c, t, float(s) / 16.0f);
        if (!(v >= 0.0f && v <= 1.0f)) return false;
    }
    return true;
}

// Count and corner bits must match exactly; the coordinates only within CloseAfterText. Comparing
// the counts first lets one loop bound serve both curves.
bool TextTripClose(const unsigned char* printed, const unsigned char* scanned)
{
    const CurveRecord a = Read(printed), b = Read(scanned);
    if (a.count != b.count || a.corner_bits != b.corner_bits) return false;
    for (unsigned i = 0; i < a.count; ++i) {
        if (!CloseAfterText(a.x[i], b.x[i], 1.0f) || !CloseAfterText(a.y[i], b.y[i], 1.0f)) return false;
    }
    return true;
}

const FuzzRecordKind kKind = {"curve", CurveArbCallback, kCurveFlatSize, kCurvePrintSize, IsNormalised, TextTripClose};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzRecord(kKind, data, size);
}
