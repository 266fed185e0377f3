// Reading a record from an arbitrary-data parameter of a parameter array.
#pragma once

#include <cstddef>

#include "platform/ae_effect.h"

// Copies `size` bytes of parameter `index`'s value handle over `*record` when
// the handle is there, holds at least `size` bytes and locks through
// in_data's handle callbacks (then unlocks it). Leaves `*record` unchanged
// otherwise; reports nothing.
void ReadRecordParam(PF_InData* in_data, PF_ParamDef* params[], PF_ParamIndex index, void* record, size_t size);
