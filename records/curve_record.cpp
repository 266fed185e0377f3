/*
 * Keeps a curve of points over 0..1 in order, evaluates it as a piecewise cubic, and converts it
 * to and from text. Data must pass through NormaliseCurve first: the tangent table divides by the
 * distance between neighbouring points, and evaluation needs them sorted from 0 to 1. PrepareCurve
 * runs these steps in the required order, after which EvaluateCurve can be called repeatedly with
 * the same curve and table. A table is valid only for the curve it was computed from.
 */
#include "records/curve_record.h"

#include <cmath>
#include <cstring>

#include "records/record_math.h"
#include "records/record_text.h"

void InitDefaultCurve(CurveRecord* curve)
{
    *curve = {};
    curve->tag = kCurveTag;
    curve->version = kCurveVersion;
    curve->count = 2;
    curve->x[0] = 0.0f;
    curve->y[0] = 1.0f;
    curve->x[1] = 1.0f;
    curve->y[1] = 1.0f;
}

bool CurveAccepted(const CurveRecord& curve)
{
    return curve.tag == kCurveTag && curve.version == kCurveVersion;
}

// Puts the record into the form the other functions rely on. Tag and version are not checked but
// overwritten, so a caller that must reject foreign data calls CurveAccepted beforehand. With
// fewer than two points there is no segment, and the whole record becomes the default.
void NormaliseCurve(CurveRecord* c)
{
    if (c->count < 2) {
        InitDefaultCurve(c);
        return;
    }
    if (c->count > kCurveMaxPoints) c->count = kCurveMaxPoints;
    const unsigned n = c->count;

    for (unsigned i = 0; i < n; ++i) {
        // NaN has to go before the sort, because each comparison with it is false and would leave
        // the points out of order.
        if (std::isnan(c->x[i])) c->x[i] = 0.0f;
        if (std::isnan(c->y[i])) c->y[i] = 1.0f;
        c->x[i] = ClampRecordValue(c->x[i], 0.0f, 1.0f);
        c->y[i] = ClampRecordValue(c->y[i], 0.0f, 1.0f);
    }

    // Stable insertion sort by x, carrying y and the corner bit.
    bool corner[32];
    // The corner flags are unpacked so that they can move with their points; the array limits
    // kCurveMaxPoints to 32. Points at x 0.6 (a corner) and 0.2 have bits 1 before the sort and
    // bits 2 after it.
    for (unsigned i = 0; i < n; ++i) corner[i] = (c->corner_bits >> i) & 1u;
    for (unsigned i = 1; i < n; ++i) {
        const float x = c->x[i], y = c->y[i];
        const bool k = corner[i];
        unsigned j = i;
        // The strict comparison keeps points with equal x in their stored order.
        for (; j > 0 && c->x[j - 1] > x; --j) {
            c->x[j] = c->x[j - 1];
            c->y[j] = c->y[j - 1];
            corner[j] = corner[j - 1];
        }
        c->x[j] = x;
        c->y[j] = y;
        corner[j] = k;
    }
    A_u_long bits = 0;
    for (unsigned i = 0; i < n; ++i) bits |= A_u_long(corner[i]) << i;
    c->corner_bits = bits;  // bits at or above count are cleared with it

    // The ends are pinned only after sorting, when the first and last entries really are the
    // outermost points. Their y values stay as they are.
    c->x[0] = 0.0f;
    c->x[n - 1] = 1.0f;
    SpreadRecordPositions(c->x, n);

    c->tag = kCurveTag;
    c->version = kCurveVersion;
}

// Compares exact floats and ignores tag, version and unused points, so both curves should be
// normalised first.
bool CurvesEqual(const CurveRecord& a, const CurveRecord& b)
{
    if (a.count != b.count || a.corner_bits != b.corner_bits) return false;
    const unsigned n = a.count < kCurveMaxPoints ? a.count : kCurveMaxPoints;
    for (unsigned i = 0; i < n; ++i) {
        if (a.x[i] != b.x[i] || a.y[i] != b.y[i]) return false;
    }
    return true;
}

// Stores two slopes per segment, one for each end, because a corner point needs a different slope
// on either side. A smooth inner point takes the mean of the two neighbouring secants, and an end
// point takes its only secant.
void ComputeCurveTangents(const CurveRecord& c, CurveTangentTable* t)
{
    const unsigned n = c.count < 2 ? 2 : (c.count > kCurveMaxPoints ? kCurveMaxPoints : c.count);
    float d[32];  // secants
    float m[32];  // point slopes
    for (unsigned k = 0; k + 1 < n; ++k) d[k] = (c.y[k + 1] - c.y[k]) / (c.x[k + 1] - c.x[k]);
    m[0] = d[0];
    m[n - 1] = d[n - 2];
    for (unsigned k = 1; k + 1 < n; ++k) m[k] = (d[k - 1] + d[k]) / 2.0f;

    for (unsigned k = 0; k + 1 < n; ++k) {
        // A corner meets each neighbouring segment with that segment's secant.
        float s0 = ((c.corner_bits >> k) & 1u) ? d[k] : m[k];
        float s1 = ((c.corner_bits >> (k + 1)) & 1u) ? d[k] : m[k + 1];
        // Fritsch-Carlson limit: no overshoot within the segment.
        if (d[k] == 0.0f) {
            // A flat segment gets flat ends, which keeps it level and avoids dividing by zero
            // below.
            s0 = 0.0f;
            s1 = 0.0f;
        } else {
            float a = s0 / d[k];
            float b = s1 / d[k];
            if (a < 0.0f) a = 0.0f, s0 = 0.0f;
            if (b < 0.0f) b = 0.0f, s1 = 0.0f;
            const float r2 = a * a + b * b;
            // With a secant of 1 and both slopes 3, r2 is 18 and the scale 3 / sqrt(18) = 0.707,
            // which brings both slopes down to about 2.12.
            if (r2 > 9.0f) {
                const float scale = 3.0f / std::sqrt(r2);
                s0 *= scale;
                s1 *= scale;
            }
        }
        t->slope[k][0] = s0;
        t->slope[k][1] = s1;
    }
}

// `raw` must hold a full record; it is copied, so the source is never modified. `constant_one` is
// set only when each y is exactly 1 after normalising.
void PrepareCurve(const void* raw, CurveRecord* curve, CurveTangentTable* tangents, bool* constant_one)
{
    std::memcpy(curve, raw, sizeof *curve);
    NormaliseCurve(curve);
    ComputeCurveTangents(*curve, tangents);
    bool one = true;
    for (unsigned i = 0; i < curve->count; ++i) one = one && curve->y[i] == 1.0f;
    *constant_one = one;
}

float EvaluateCurve(const CurveRecord& c, const CurveTangentTable& t, float x)
{
    const unsigned n = c.count < 2 ? 2 : (c.count > kCurveMaxPoints ? kCurveMaxPoints : c.count);
    // Written as a negation so that NaN takes this branch and never reaches the segment search.
    if (!(x > 0.0f)) return c.y[0];  // NaN included
    if (x >= 1.0f) return c.y[n - 1];
    unsigned i = 0;
    while (i + 2 < n && !(x <= c.x[i + 1])) ++i;

    // Cubic Hermite form on the segment, with u running from 0 to 1. The slopes are per unit of x,
    // so they are multiplied by the segment width h. At u = 0 the sum is the left y, at u = 1 the
    // right y.
    const float h = c.x[i + 1] - c.x[i];
    const float u = (x - c.x[i]) / h;
    const float u2 = u * u, u3 = u2 * u;
    const float s0 = t.slope[i][0], s1 = t.slope[i][1];
    const float value = (2 * u3 - 3 * u2 + 1) * c.y[i] + (u3 - 2 * u2 + u) * h * s0 + (3 * u2 - 2 * u3) * c.y[i + 1] +
                        (u3 - u2) * h * s1;
    return ClampRecordValue(value, 0.0f, 1.0f);
}

size_t PrintCurve(const CurveRecord& source, char* buffer, size_t size)
{
    CurveRecord c = source;
    NormaliseCurve(&c);
    TextWriter w{buffer, size, 0};
    TextPiece header{};
    PieceAppend(&header, "QPC1 n=");
    PieceAppendU32(&header, c.count);
    PieceAppend(&header, " c=");
    PieceAppendU32(&header, c.corner_bits);
    WritePiece(&w, header);
    // Stops adding points once the text has reached the buffer size. With a size of 0 no point is
    // written.
    for (unsigned i = 0; i < c.count && w.length > 0 && w.length < size; ++i) {
        TextPiece item{};
        PieceAppend(&item, " (");
        PieceAppendF4(&item, c.x[i]);
        PieceAppend(&item, ",");
        PieceAppendF4(&item, c.y[i]);
        PieceAppend(&item, ")");
        WritePiece(&w, item);
    }
    if (buffer && size > 0) buffer[size - 1] = 0;
    return w.length;
}

namespace {

// "QPC1 n=%u c=%u": the count and the corner bits.
bool ScanCurveHeader(TextCursor* c, uint32_t* count, uint32_t* corners)
{
    if (!ReadLiteral(c, "QPC1")) return false;
    SkipBlanks(c);
    if (!ReadLiteral(c, "n=") || !ReadU32(c, count)) return false;
    SkipBlanks(c);
    return ReadLiteral(c, "c=") && ReadU32(c, corners);
}

// "QPC1 n=%u": the count alone.
bool ScanCurveShortHeader(TextCursor* c, uint32_t* count)
{
    if (!ReadLiteral(c, "QPC1")) return false;
    SkipBlanks(c);
    return ReadLiteral(c, "n=") && ReadU32(c, count);
}

// " (%f,%f)": one point.
bool ScanCurveItem(TextCursor* c, float* x, float* y)
{
    SkipBlanks(c);
    return ReadLiteral(c, "(") && ReadF32(c, x) && ReadLiteral(c, ",") && ReadF32(c, y) && ReadLiteral(c, ")");
}

}  // namespace

// Parses into a separate record, so any failure on the way leaves the default curve in `*curve`.
// Text after the last counted point is ignored.
bool ScanCurve(const char* text, size_t max_bytes, CurveRecord* curve)
{
    InitDefaultCurve(curve);
    const TextCursor all = MakeTextCursor(text, max_bytes);
    if (!all.at) return false;

    TextCursor c = all;
    uint32_t count = 0, corners = 0;
    if (!ScanCurveHeader(&c, &count, &corners)) {
        // The failed attempt has moved the cursor and may have set `corners`, so both are reset
        // before trying the form without corner bits.
        c = all;
        corners = 0;
        if (!ScanCurveShortHeader(&c, &count)) return false;
    }
    // The count is checked before the loop because it decides how many array entries are written.
    if (count < 2 || count > kCurveMaxPoints) return false;

    CurveRecord parsed;
    InitDefaultCurve(&parsed);
    parsed.count = count;
    parsed.corner_bits = corners;
    for (unsigned i = 0; i < count; ++i) {
        if (!ScanCurveItem(&c, &parsed.x[i], &parsed.y[i])) return false;
    }
    NormaliseCurve(&parsed);
    *curve = parsed;
    return true;
}
