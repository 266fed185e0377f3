// The shared body of the record fuzz targets. One input is a mode byte and a
// payload: an even mode loads the payload as flat data (UNFLATTEN), an odd
// mode takes it as text (SCAN, with the payload's length as the byte count and
// no terminating zero). The value made must be an accepted, normalised record
// whose flat form loads back byte for byte and whose text scans back to the
// same record within the four decimals of the text. Every handle is disposed
// again, none stays locked, and no call touches a bad handle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ae_effect.h"

struct FuzzRecordKind {
    const char* name;
    PF_Err (*callback)(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*, PF_ArbParamsExtra*);
    size_t flat_size;
    size_t print_size;
    // True when the bytes are an accepted record that the normaliser leaves as it is.
    bool (*is_normalised)(const unsigned char* bytes);
    // True when `scanned` is `printed` after a trip through its text.
    bool (*text_trip_close)(const unsigned char* printed, const unsigned char* scanned);
};

int FuzzRecord(const FuzzRecordKind& kind, const uint8_t* data, size_t size);

// Values within the four decimals of the text (with room for float rounding).
bool CloseAfterText(float a, float b, float scale);
