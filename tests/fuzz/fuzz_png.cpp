// PNG layer images from arbitrary bytes, decoded as the headless host reads
// an image layer's file: the decoder refuses the bytes with a message or
// gives a picture of the size its header says at 8 or 16 bits, whose pixels
// read premultiplied, every value in 0..1. Nothing may crash, leak, hang or size a buffer from an unchecked
// header.
#include <cmath>
#include <cstdint>
#include <string>

#include "headless/image_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    headless::Picture picture;
    std::string error;
    if (!headless::DecodePng(data, size, "fuzz.png", &picture, &error)) {
        if (error.empty()) __builtin_trap();  // a refusal always says why
        return 0;
    }
    const size_t n = size_t(picture.width) * size_t(picture.height);
    if (picture.width <= 0 || picture.height <= 0 || (picture.depth != 8 && picture.depth != 16) ||
        picture.samples.size() != n * size_t(picture.depth / 2)) {
        __builtin_trap();
    }
    for (size_t i = 0; i < n; ++i) {
        const PF_PixelFloat p = headless::PicturePixel(picture, i);
        const bool in_range = p.alpha >= 0 && p.alpha <= 1 && p.red >= 0 && p.green >= 0 && p.blue >= 0;
        const bool premultiplied = p.red <= p.alpha && p.green <= p.alpha && p.blue <= p.alpha;
        if (!in_range || !premultiplied) __builtin_trap();
    }
    return 0;
}
