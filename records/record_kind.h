// The four record kinds as the arbitrary-data protocol sees them: sizes,
// default, accept test, normaliser, compared fields and text forms. One
// constant table per kind; the protocol code is shared.
#pragma once

#include <bit>
#include <cstddef>

#include "platform/ae_effect.h"
#include "records/board_record.h"
#include "records/curve_record.h"
#include "records/gradient_record.h"
#include "records/mix_record.h"

// The stored forms are the records' bytes as they lie in memory.
static_assert(std::endian::native == std::endian::little, "records are stored little-endian");

// Room for any one record.
union AnyRecord {
    BoardRecord board;
    CurveRecord curve;
    GradientRecord gradient;
    MixRecord mix;
    unsigned char bytes[sizeof(GradientRecord)];
};

struct RecordKind {
    size_t flat_size;
    A_u_long print_size;
    void (*init_default)(AnyRecord* record);
    bool (*accepted)(const AnyRecord& record);   // tag and version of the stored form
    void (*normalise)(AnyRecord* record);        // the board's: reset unless accepted
    bool (*equal)(const AnyRecord& a, const AnyRecord& b);  // compared fields, both normalised
    size_t (*print)(const AnyRecord& record, char* buffer, size_t size);
    void (*scan)(const char* text, size_t max_bytes, AnyRecord* record);  // the final record, default on failure
};

extern const RecordKind kBoardKind;
extern const RecordKind kCurveKind;
extern const RecordKind kGradientKind;
extern const RecordKind kMixKind;
