// Look texture atlases: the pictures of a look's "Texture Layer", cut into
// its grid of cells and kept over time in one atlas per look.
//
// For now no atlas is baked, as with a host that gives no texture layer: the
// look keeps its record as preparation filled it, without an atlas.
#pragma once

#include <cstdint>

#include "platform/ae_effect.h"
#include "scene/look_block.h"

// Bakes the atlas of one look from layer parameter `texture_layer_index`
// within `budget` bytes; `single_frame` keeps only the frame at the current
// time. Now: leaves `look` without an atlas.
void BakeLookTexture(PF_InData* in_data, LookTextureRecord* look, A_long texture_layer_index, uint64_t budget,
                     uint16_t bit_depth, uint8_t single_frame);
