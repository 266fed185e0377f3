// Golden images for the drawing primitives: a float world is quantised to
// 8 bits per channel and compared, channel by channel, with a reference kept
// in tests/render/golden/ as an 8-bit RGBA PNG (premultiplied as drawn).
//
// The tolerance is 2 levels of 255 per channel: the references are exact
// renders, and the slack only absorbs floating-point differences between
// compilers and optimisation levels.
//
// To regenerate the references deliberately (after a change meant to alter
// the pictures), run the render tests with ONDRAVELL_UPDATE_GOLDEN=1 and
// look at the new files before committing them, e.g.
//   ONDRAVELL_UPDATE_GOLDEN=1 build/tests/test_render --gtest_filter='Golden*'
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ae_effect.h"

constexpr int GoldenTolerance = 2;

struct GoldenPixels {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;  // row by row, R, G, B, A
};

inline unsigned char GoldenChannel(float c)
{
    if (!(c > 0.0f)) return 0;
    if (c >= 1.0f) return 255;
    return static_cast<unsigned char>(c * 255.0f + 0.5f);
}

template <typename World>
GoldenPixels QuantiseWorld(World& world)
{
    GoldenPixels g;
    g.width = world.width;
    g.height = world.height;
    g.rgba.reserve(size_t(g.width) * g.height * 4);
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            const PF_PixelFloat& p = world.At(x, y);
            for (float c : {p.red, p.green, p.blue, p.alpha}) g.rgba.push_back(GoldenChannel(c));
        }
    return g;
}

inline std::string GoldenPath(const std::string& name)
{
    return std::string(ONDRAVELL_SOURCE_DIR) + "/tests/render/golden/" + name + ".png";
}

inline bool WriteGolden(const std::string& path, const GoldenPixels& g)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(g.width);
    image.height = png_uint_32(g.height);
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, g.rgba.data(), 0, nullptr) != 0;
}

inline bool ReadGolden(const std::string& path, GoldenPixels* g)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096) {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    g->width = int(image.width);
    g->height = int(image.height);
    g->rgba.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, g->rgba.data(), 0, nullptr) != 0;
}

// Compares a float world with its reference, or writes the reference when
// ONDRAVELL_UPDATE_GOLDEN is set.
template <typename World>
void ExpectMatchesGolden(World& world, const std::string& name)
{
    const GoldenPixels actual = QuantiseWorld(world);
    const std::string path = GoldenPath(name);
    const char* update = std::getenv("ONDRAVELL_UPDATE_GOLDEN");
    if (update != nullptr && update[0] != '\0' && update[0] != '0') {
        ASSERT_TRUE(WriteGolden(path, actual)) << "cannot write " << path;
        std::printf("wrote %s\n", path.c_str());
        return;
    }
    GoldenPixels expected;
    ASSERT_TRUE(ReadGolden(path, &expected))
        << "no reference image " << path << " (run with ONDRAVELL_UPDATE_GOLDEN=1 to create it)";
    ASSERT_EQ(expected.width, actual.width);
    ASSERT_EQ(expected.height, actual.height);
    int differing = 0, worst = 0;
    for (size_t i = 0; i < actual.rgba.size(); ++i) {
        const int d = std::abs(int(actual.rgba[i]) - int(expected.rgba[i]));
        worst = std::max(worst, d);
        if (d > GoldenTolerance) ++differing;
    }
    EXPECT_EQ(differing, 0) << name << ": " << differing << " channels differ by more than " << GoldenTolerance
                            << " (worst " << worst << ")";
}
