/*
 * Holds a fixed set of 16 weights as a record, with its default, comparison, text form and
 * parameter reading. The count never varies, so normalising rewrites the header outright and the
 * loops run over all the slots. Printing normalises a copy, and scanning and parameter reading
 * normalise their result before handing it over.
 */
#include "records/mix_record.h"

#include <cmath>

#include "records/record_math.h"
#include "records/record_params.h"
#include "records/record_text.h"

void InitDefaultMix(MixRecord* mix)
{
    *mix = {};
    mix->tag = kMixTag;
    mix->version = kMixVersion;
    mix->count = kMixWeights;
    mix->weight[0] = 1.0f;
}

bool MixAccepted(const MixRecord& mix)
{
    return mix.tag == kMixTag && mix.version == kMixVersion;
}

PF_Err NormaliseMix(MixRecord* mix)
{
    // The header is overwritten, not checked, so MixAccepted is true of any record after this
    // call; a caller that cares about the tag has to ask before normalising.
    mix->tag = kMixTag;
    mix->version = kMixVersion;
    mix->count = kMixWeights;
    mix->reserved = 0;
    // The NaN test comes before the clamp and yields 1; a weight of -3 becomes 0 and one of 5000
    // becomes 1000.
    for (float& w : mix->weight) w = std::isnan(w) ? 1.0f : ClampRecordValue(w, 0.0f, kMixMaxWeight);
    return PF_Err_NONE;
}

bool MixesEqual(const MixRecord& a, const MixRecord& b)
{
    for (unsigned k = 0; k < kMixWeights; ++k) {
        if (a.weight[k] != b.weight[k]) return false;
    }
    return true;
}

size_t PrintMix(const MixRecord& source, char* buffer, size_t size)
{
    MixRecord mix = source;
    NormaliseMix(&mix);
    TextWriter w{buffer, size, 0};
    TextPiece header{};
    PieceAppend(&header, "QMX1 n=");
    PieceAppendU32(&header, kMixWeights);
    WritePiece(&w, header);
    for (unsigned k = 0; k < kMixWeights && w.length > 0 && w.length < size; ++k) {
        TextPiece item{};
        PieceAppend(&item, " (");
        PieceAppendF4(&item, mix.weight[k]);
        PieceAppend(&item, ")");
        WritePiece(&w, item);
    }
    if (buffer && size > 0) buffer[size - 1] = 0;
    return w.length;
}

bool ScanMix(const char* text, size_t max_bytes, MixRecord* mix)
{
    InitDefaultMix(mix);
    TextCursor c = MakeTextCursor(text, max_bytes);
    if (!c.at) return false;
    uint32_t count = 0;
    if (!ReadLiteral(&c, "QMX1")) return false;
    SkipBlanks(&c);
    // The count has to be exactly 16: a text with just the four used weights is refused.
    if (!ReadLiteral(&c, "n=") || !ReadU32(&c, &count) || count != kMixWeights) return false;

    MixRecord parsed;
    // Parsing goes into a separate record, so a failure at a later weight leaves the caller with
    // the default set above.
    InitDefaultMix(&parsed);
    for (unsigned k = 0; k < kMixWeights; ++k) {
        SkipBlanks(&c);
        if (!ReadLiteral(&c, "(") || !ReadF32(&c, &parsed.weight[k]) || !ReadLiteral(&c, ")")) return false;
    }
    NormaliseMix(&parsed);
    *mix = parsed;
    return true;
}

void ReadMixParam(PF_InData* in_data, PF_ParamDef* params[], PF_ParamIndex index, MixRecord* mix)
{
    InitDefaultMix(mix);
    ReadRecordParam(in_data, params, index, mix, sizeof *mix);
    NormaliseMix(mix);
}
