// Gradient values from arbitrary flat data and text.
#include <cstring>

#include "record_fuzz.h"
#include "records/arb_callbacks.h"
#include "records/gradient_record.h"

namespace {

// Copies the bytes instead of casting the pointer, which need not be aligned for the record. At
// least sizeof(GradientRecord) bytes must be readable.
GradientRecord Read(const unsigned char* bytes)
{
    GradientRecord g;
    std::memcpy(&g, bytes, sizeof g);
    return g;
}

// NaN fails both comparisons, so it counts as outside the unit range.
bool InUnit(float v)
{
    return v >= 0.0f && v <= 1.0f;
}

bool IsNormalised(const unsigned char* bytes)
{
    const GradientRecord g = Read(bytes);
    GradientRecord n = g;
    NormaliseGradient(&n);
    // The byte comparison spans the whole record, so the slots past count must also be as the
    // normaliser leaves them.
    if (!GradientAccepted(g) || std::memcmp(&g, &n, sizeof g) != 0) return false;
    // The count is tested first because count - 1 is used as an index; zero would wrap around.
    if (g.count < 2 || g.count > 16 || g.position[0] != 0.0f || g.position[g.count - 1] != 1.0f) return false;
    for (unsigned i = 0; i < g.count; ++i) {
        if (!InUnit(g.red[i]) || !InUnit(g.green[i]) || !InUnit(g.blue[i])) return false;
        // Written as a negated range so that a NaN is refused too; the spacing test below has the
        // same form.
        if (!(g.midpoint[i] >= 0.05f && g.midpoint[i] <= 0.95f)) return false;
        if (i > 0 && !(g.position[i] - g.position[i - 1] >= 1.0f / 4096.0f)) return false;
    }
    GradientRecord prepared;
    GradientExponents e;
    bool one;
    PrepareGradient(bytes, &prepared, &e, &one);
    // Seventeen samples with both ends included: s = 0 gives 0, s = 4 gives 0.25, s = 16 gives 1.
    for (int s = 0; s <= 16; ++s) {
        float r, gr, b;
        EvaluateGradient(prepared, e, float(s) / 16.0f, &r, &gr, &b);
        if (!InUnit(r) || !InUnit(gr) || !InUnit(b)) return false;
    }
    return true;
}

bool TextTripClose(const unsigned char* printed, const unsigned char* scanned)
{
    const GradientRecord a = Read(printed), b = Read(scanned);
    if (a.count != b.count) return false;
    for (unsigned i = 0; i < a.count; ++i) {
        if (!CloseAfterText(a.position[i], b.position[i], 1.0f) || !CloseAfterText(a.midpoint[i], b.midpoint[i], 1.0f) ||
            !CloseAfterText(a.red[i], b.red[i], 1.0f) || !CloseAfterText(a.green[i], b.green[i], 1.0f) ||
            !CloseAfterText(a.blue[i], b.blue[i], 1.0f)) {
            return false;
        }
    }
    return true;
}

const FuzzRecordKind kKind = {"gradient",   GradientArbCallback, kGradientFlatSize, kGradientPrintSize,
                              IsNormalised, TextTripClose};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzRecord(kKind, data, size);
}
