#include "scene/look_atlases.h"

void BakeLookTexture(PF_InData*, LookTextureRecord*, A_long, uint64_t, uint16_t, uint8_t)
{
}
