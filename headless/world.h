// Pixel worlds the host owns: 8 bits (0..255), 16 bits (0..32768) or 32-bit
// float per channel, alpha first, rows padded to a multiple of 16 bytes.
#pragma once

#include <memory>
#include <vector>

#include "headless/accounting.h"
#include "platform/ae_effect.h"

namespace headless {

struct World {
    PF_EffectWorld def{};
    PixelVector<unsigned char> bytes;
    // A world that shows pixels of another one (a window of a shared solid)
    // keeps that world alive here and owns no bytes of its own.
    std::shared_ptr<const World> shown;
};

// A zeroed world; `depth` is 8, 16 or 32 (anything else gives 8).
std::unique_ptr<World> NewWorld(A_long width, A_long height, int depth);
// A world whose pixels are as the pixel pool left them, for a caller that
// writes every one of them (or clears it).
std::unique_ptr<World> NewUnclearedWorld(A_long width, A_long height, int depth);
// Sets every pixel of the world to 0.
void ClearPixels(PF_EffectWorld& world);

int WorldDepth(const PF_EffectWorld& world);  // 8, 16 or 32, from the pixel format
int BytesPerPixel(int depth);

// Reads and writes one pixel as floats in 0..1 (16 bits: 32768 is 1). Writes
// round to the nearest step and clamp at 8 and 16 bits.
PF_PixelFloat ReadPixel(const PF_EffectWorld& world, A_long x, A_long y);
void WritePixel(PF_EffectWorld& world, A_long x, A_long y, const PF_PixelFloat& p);

}  // namespace headless
