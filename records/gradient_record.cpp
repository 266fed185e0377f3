/*
 * Turns any 336 bytes into a well-formed colour gradient and maps a position to a colour with it.
 * NormaliseGradient comes first on each path: it bounds the count, sorts the stops and pins the
 * ends, and the exponents and the evaluation lean on that form. PrepareGradient does this once on
 * a copy and adds the exponent table; EvaluateGradient then only reads the two. Printing, scanning
 * and parameter reading go through the same normalisation.
 */
#include "records/gradient_record.h"

#include <cmath>
#include <cstring>

#include "records/record_math.h"
#include "records/record_params.h"
#include "records/record_text.h"

void InitDefaultGradient(GradientRecord* g)
{
    *g = {};
    g->tag = kGradientTag;
    g->version = kGradientVersion;
    g->count = 2;
    g->position[1] = 1.0f;
    // Slots past the second stop get the fill that NormaliseGradient writes into unused slots:
    // position 0, midpoint 0.5, white.
    for (unsigned i = 0; i < kGradientMaxStops; ++i) {
        g->midpoint[i] = 0.5f;
        g->red[i] = g->green[i] = g->blue[i] = 1.0f;
    }
}

bool GradientAccepted(const GradientRecord& g)
{
    return g.tag == kGradientTag && g.version == kGradientVersion;
}

void NormaliseGradient(GradientRecord* g)
{
    // Fewer than two stops leave no segment, so the whole record becomes the default, tag and
    // version included. On the path below, tag and version stay as they came.
    if (g->count < 2) {
        InitDefaultGradient(g);
        return;
    }
    if (g->count > kGradientMaxStops) g->count = kGradientMaxStops;
    const unsigned n = g->count;

    // NaN is replaced before the sort, which could not place it: every > with a NaN is false.
    for (unsigned i = 0; i < n; ++i) {
        if (std::isnan(g->position[i])) g->position[i] = 0.0f;
        if (std::isnan(g->midpoint[i])) g->midpoint[i] = 0.5f;
        if (std::isnan(g->red[i])) g->red[i] = 1.0f;
        if (std::isnan(g->green[i])) g->green[i] = 1.0f;
        if (std::isnan(g->blue[i])) g->blue[i] = 1.0f;
        g->position[i] = ClampRecordValue(g->position[i], 0.0f, 1.0f);
        // Keeps the midpoint off 0 and 1, where ComputeGradientExponents would meet an infinite or
        // a zero logarithm. The exponents then run from about 0.23 (midpoint 0.05) to 13.5
        // (midpoint 0.95).
        g->midpoint[i] = ClampRecordValue(g->midpoint[i], 0.05f, 0.95f);
        g->red[i] = ClampRecordValue(g->red[i], 0.0f, 1.0f);
        g->green[i] = ClampRecordValue(g->green[i], 0.0f, 1.0f);
        g->blue[i] = ClampRecordValue(g->blue[i], 0.0f, 1.0f);
    }

    // Stable insertion sort by position, carrying midpoint and colour.
    for (unsigned i = 1; i < n; ++i) {
        const float p = g->position[i], mid = g->midpoint[i], r = g->red[i], gr = g->green[i], b = g->blue[i];
        unsigned j = i;
        // The strict > keeps stops at equal positions in their given order: of 0.5, 0.2, 0.5 the
        // 0.2 moves to the front and the first 0.5 stays ahead of the other.
        for (; j > 0 && g->position[j - 1] > p; --j) {
            g->position[j] = g->position[j - 1];
            g->midpoint[j] = g->midpoint[j - 1];
            g->red[j] = g->red[j - 1];
            g->green[j] = g->green[j - 1];
            g->blue[j] = g->blue[j - 1];
        }
        g->position[j] = p;
        g->midpoint[j] = mid;
        g->red[j] = r;
        g->green[j] = gr;
        g->blue[j] = b;
    }

    // Pinned after the sort, when the outermost stops are known: 0.2, 0.5, 0.8 become 0, 0.5, 1
    // before SpreadRecordPositions gets them.
    g->position[0] = 0.0f;
    g->position[n - 1] = 1.0f;
    SpreadRecordPositions(g->position, n);
    // No segment starts at the last stop, so its midpoint has no effect and takes a fixed value.
    g->midpoint[n - 1] = 0.5f;
    for (unsigned i = n; i < kGradientMaxStops; ++i) {
        g->position[i] = 0.0f;
        g->midpoint[i] = 0.5f;
        g->red[i] = g->green[i] = g->blue[i] = 1.0f;
    }
    g->reserved = 0;
}

bool GradientsEqual(const GradientRecord& a, const GradientRecord& b)
{
    if (a.count != b.count) return false;
    const unsigned n = a.count < kGradientMaxStops ? a.count : kGradientMaxStops;
    for (unsigned i = 0; i < n; ++i) {
        if (a.position[i] != b.position[i] || a.red[i] != b.red[i] || a.green[i] != b.green[i] ||
            a.blue[i] != b.blue[i]) {
            return false;
        }
        if (i + 1 < n && a.midpoint[i] != b.midpoint[i]) return false;
    }
    return true;
}

void ComputeGradientExponents(const GradientRecord& g, GradientExponents* e)
{
    const unsigned n = g.count < kGradientMaxStops ? g.count : kGradientMaxStops;
    for (unsigned i = 0; i < kGradientMaxStops; ++i) {
        const float mid = g.midpoint[i];
        const bool bent = i + 1 < n && mid != 0.5f && mid > 0.0f && mid < 1.0f;
        // Solves mid^e = 0.5: a midpoint of 0.25 gives ln 0.5 / ln 0.25 = 0.5, and 0.25^0.5 is one
        // half. Exactly 1 lets EvaluateGradient skip the power.
        e->exponent[i] = bent ? float(std::log(0.5) / std::log(double(mid))) : 1.0f;
    }
}

void PrepareGradient(const void* raw, GradientRecord* gradient, GradientExponents* exponents, bool* one_colour)
{
    std::memcpy(gradient, raw, sizeof *gradient);
    NormaliseGradient(gradient);
    ComputeGradientExponents(*gradient, exponents);
    bool one = true;
    for (unsigned i = 1; i < gradient->count; ++i) {
        one = one && gradient->red[i] == gradient->red[0] && gradient->green[i] == gradient->green[0] &&
              gradient->blue[i] == gradient->blue[0];
    }
    *one_colour = one;
}

void EvaluateGradient(const GradientRecord& g, const GradientExponents& e, float x, float* red, float* green,
                      float* blue)
{
    const unsigned n = g.count < 2 ? 2 : (g.count > kGradientMaxStops ? kGradientMaxStops : g.count);
    unsigned i0 = 0, i1 = 0;
    float t = 0.0f;
    if (!(x > 0.0f)) {  // NaN included
        i0 = i1 = 0;
    } else if (x >= 1.0f) {
        i0 = i1 = n - 1;
    } else {
        // Finds the first segment whose right end is at or beyond x, going no further than the
        // last one. With stops at 0, 0.4 and 1, x = 0.7 lands in segment 1 with t = 0.3 / 0.6 =
        // 0.5, while x = 0.4 stays in segment 0 with t = 1. The segment's width is the divisor, so
        // neighbouring positions must differ.
        unsigned i = 0;
        while (i + 2 < n && !(x <= g.position[i + 1])) ++i;
        i0 = i;
        i1 = i + 1;
        t = ClampRecordValue((x - g.position[i]) / (g.position[i + 1] - g.position[i]), 0.0f, 1.0f);
        if (e.exponent[i] != 1.0f) t = std::pow(t, e.exponent[i]);
    }
    *red = ClampRecordValue((1.0f - t) * g.red[i0] + t * g.red[i1], 0.0f, 1.0f);
    *green = ClampRecordValue((1.0f - t) * g.green[i0] + t * g.green[i1], 0.0f, 1.0f);
    *blue = ClampRecordValue((1.0f - t) * g.blue[i0] + t * g.blue[i1], 0.0f, 1.0f);
}

size_t PrintGradient(const GradientRecord& source, char* buffer, size_t size)
{
    GradientRecord g = source;
    NormaliseGradient(&g);
    TextWriter w{buffer, size, 0};
    TextPiece header{};
    PieceAppend(&header, "QPG1 n=");
    PieceAppendU32(&header, g.count);
    WritePiece(&w, header);
    for (unsigned i = 0; i < g.count && w.length > 0 && w.length < size; ++i) {
        TextPiece item{};
        PieceAppend(&item, " (");
        PieceAppendF4(&item, g.position[i]);
        PieceAppend(&item, ",");
        PieceAppendF4(&item, g.midpoint[i]);
        PieceAppend(&item, ",");
        PieceAppendF4(&item, g.red[i]);
        PieceAppend(&item, ",");
        PieceAppendF4(&item, g.green[i]);
        PieceAppend(&item, ",");
        PieceAppendF4(&item, g.blue[i]);
        PieceAppend(&item, ")");
        WritePiece(&w, item);
    }
    // The last byte is zero whatever the pieces wrote; the test also keeps size - 1 from wrapping
    // at size 0.
    if (buffer && size > 0) buffer[size - 1] = 0;
    return w.length;
}

namespace {

// " (%f,%f,%f,%f,%f)": one stop.
bool ScanGradientItem(TextCursor* c, GradientRecord* g, unsigned i)
{
    SkipBlanks(c);
    return ReadLiteral(c, "(") && ReadF32(c, &g->position[i]) && ReadLiteral(c, ",") &&
           ReadF32(c, &g->midpoint[i]) && ReadLiteral(c, ",") && ReadF32(c, &g->red[i]) && ReadLiteral(c, ",") &&
           ReadF32(c, &g->green[i]) && ReadLiteral(c, ",") && ReadF32(c, &g->blue[i]) && ReadLiteral(c, ")");
}

}  // namespace

bool ScanGradient(const char* text, size_t max_bytes, GradientRecord* gradient)
{
    // Set first so that every early return leaves the default. Stops are read into a local record,
    // so a half-read gradient never reaches the caller.
    InitDefaultGradient(gradient);
    TextCursor c = MakeTextCursor(text, max_bytes);
    if (!c.at) return false;
    uint32_t count = 0;
    if (!ReadLiteral(&c, "QPG1")) return false;
    SkipBlanks(&c);
    if (!ReadLiteral(&c, "n=") || !ReadU32(&c, &count)) return false;
    if (count < 2 || count > kGradientMaxStops) return false;

    GradientRecord parsed;
    InitDefaultGradient(&parsed);
    parsed.count = count;
    for (unsigned i = 0; i < count; ++i) {
        if (!ScanGradientItem(&c, &parsed, i)) return false;
    }
    // Stops listed out of order or out of range are sorted and clamped here, not refused.
    NormaliseGradient(&parsed);
    *gradient = parsed;
    return true;
}

void ReadGradientParam(PF_InData* in_data, PF_ParamDef* params[], PF_ParamIndex index, GradientRecord* gradient)
{
    // Stands as the result if ReadRecordParam copies nothing.
    InitDefaultGradient(gradient);
    ReadRecordParam(in_data, params, index, gradient, sizeof *gradient);
    NormaliseGradient(gradient);
}
