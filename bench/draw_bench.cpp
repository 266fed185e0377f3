// Cost of drawing particles: rods (still and motion-blurred) and textured
// sprites under each filter, at 8, 16 and 32 bits; lighting and the
// self-shadow pass per particle.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/bench_world.h"
#include "render/lighting.h"
#include "render/raster.h"
#include "render/rods.h"
#include "render/shadow_maps.h"
#include "render/sprite_raster.h"

namespace {

// Centres spread over the world on a fixed low-discrepancy walk.
void Centre(uint32_t k, float* x, float* y)
{
    *x = float((k * 2654435761u) % 400u) + 56.37f;
    *y = float((k * 2246822519u) % 400u) + 56.61f;
}

// Arguments: bit depth, segments, motion-blur sub-samples.
void BM_Rod(benchmark::State& state)
{
    const int depth = int(state.range(0));
    const int segments = int(state.range(1));
    const int samples = int(state.range(2));
    // The world is built once per case and not cleared between iterations, so later rods blend
    // over earlier ones. Setup up to the loop stays outside the timing.
    BenchWorld w(depth);
    RodFrame frame{};
    frame.seed = 1;
    frame.projection.near = 1.0f;
    frame.projection.far = 1e5f;
    frame.downsample_x = frame.downsample_y = 1.0f;
    RodLook look{};
    look.segments = segments;
    look.length_factor = 12.0f;
    // A bend needs at least two segments to show, so the one-segment case is kept straight.
    look.bend = segments > 1 ? 0.5f : 0.0f;
    look.bend_evolution = 1.0f;
    look.no_rotation = 1;
    // An orthonormal frame turned in the screen plane: 0.8² + 0.6² = 1, u · v = 0 and u × v = n.
    // Edits must keep these relations.
    const float u[3] = {0.8f, 0.6f, 0.0f}, v[3] = {-0.6f, 0.8f, 0.0f}, n[3] = {0.0f, 0.0f, 1.0f};
    const RasterColours colours = BenchColours();
    CapsuleStrip strips[CapsuleStripsMax];
    uint32_t k = 0;
    for (auto _ : state) {
        float x, y;
        Centre(k, &x, &y);
        // Computed once per rod and shared by its sub-samples, so this cost does not grow with the
        // sample count.
        const RodShape shape = RodParameters(frame, look, k, 2.5f);
        int count = 0;
        for (int i = 0; i < samples; ++i) {
            // Subtracting 256 cancels the view centre, and zoom 800 at depth 800 gives a scale of
            // 1, so x and y act as pixels: 56.37 becomes -199.63 and projects back to 56.37. Each
            // sub-sample moves 1.5 pixels right, 22.5 in total for 16.
            const ViewPoint view{x - 256.0f + 1.5f * float(i), y - 256.0f, 800.0f, 800.0f, 256.0f, 256.0f, nullptr};
            // The count advances only on success. A rejected sub-sample leaves its slot to be
            // overwritten by the next one, so the strips stay packed for the raster call. Each
            // sub-sample is passed an equal share, 0.0625 with 16.
            if (BuildRodCapsules(frame, look, view, shape, u, v, n, false, 2.5f, 0.01f * float(i),
                                 1.0f / float(samples), &strips[count]))
                ++count;
        }
        // One call takes the strips of the whole rod, so its sub-samples are rasterised together
        // rather than blended as separate rods.
        RasterCapsuleStrips(w.world, strips, count, 0.2f, 0.8f, depth, BlendMode_Normal, colours);
        ++k;
    }
    benchmark::DoNotOptimize(w.pixels.data());
    // An item is a whole rod, not a sub-sample, so the 1 and 16 sample rates compare directly as
    // the price of blur.
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("rods");
}
BENCHMARK(BM_Rod)->ArgsProduct({{8, 16, 32}, {1, 8}, {1, 16}});

// A texture chain of `side` texels with `levels` levels, opaque disc content.
struct BenchTexture {
    MipTable table{};
    std::vector<PF_PixelFloat> texels;

    // Lays the levels end to end in one array, each half the side of the one before. For side 64
    // and 7 levels the offsets are 0, 4096, 5120, 5376, 5440, 5456 and 5460.
    BenchTexture(int side, int levels)
    {
        table.levels = levels;
        int s = side, offset = 0;
        for (int l = 0; l < levels; ++l) {
            table.offsets[l] = offset;
            table.widths[l] = table.heights[l] = s;
            offset += s * s;
            // The side stops at 1 so that surplus levels still hold one texel. Side 8 with 7
            // levels gives 8, 4, 2, 1, 1, 1, 1.
            s = s > 1 ? s / 2 : 1;
        }
        // After the loop the offset equals the total texel count, 5461 for side 64 with 7 levels.
        table.texels_per_cell = offset;
        texels.resize(size_t(offset));
        for (size_t i = 0; i < texels.size(); ++i) {
            // 7919 leaves remainder 4 on division by 5, so the product is a multiple of 5 only at
            // indexes 0, 5, 10 and so on. Those texels get 0.5 and the rest 1, with the colours
            // scaled by the same factor.
            const float a = (i * 7919u) % 5u ? 1.0f : 0.5f;
            texels[i] = PF_PixelFloat{a, a * 0.8f, a * 0.5f, a * 0.3f};
        }
    }
};

// The values serve both as benchmark arguments and as indexes into the label table in BM_Sprite,
// so both must keep the same order.
enum SpriteFilterCase { Bilinear = 0, Mitchell = 1, MipBilinear = 2, MipBSpline = 3 };

// Arguments: bit depth, filter case, motion-blur sub-samples.
void BM_Sprite(benchmark::State& state)
{
    const int depth = int(state.range(0));
    const int filter = int(state.range(1));
    const int samples = int(state.range(2));
    BenchWorld w(depth);
    // Texels and on-screen half size per case: 1:1, magnified 4x, minified
    // 4x, minified with a wide depth-of-field blur.
    const int side = filter == Mitchell ? 8 : 64;
    // Half sizes give the scale: 64 texels over 64 pixels for bilinear, 8 over 32 for Mitchell, 64
    // over 16 for the two mip cases.
    const float half = filter == MipBilinear || filter == MipBSpline ? 8.0f : filter == Mitchell ? 16.0f : 32.0f;
    const float blur = filter == MipBSpline ? 8.0f : 0.0f;
    // No filter value is passed to RasterTexturedSprites. The cases differ only in texture side,
    // level count, half size and blur, so changing one of these may change which path is measured.
    const BenchTexture texture(side, filter == Bilinear ? 1 : 7);
    const SpriteColour colour{1.0f, 1.0f, 1.0f, 0.9f, 0.7f, 0.4f, 0.2f};
    SpriteFalloff falloff{};
    SpriteFalloffSetup(1, half, blur, 0.2f, 1.0f, &falloff);
    // The loop below does not check the index, so the sample argument must not exceed
    // SpriteQuadsMax.
    SpriteQuad quads[SpriteQuadsMax];
    uint32_t k = 0;
    for (auto _ : state) {
        float x, y;
        Centre(k, &x, &y);
        for (int i = 0; i < samples; ++i) {
            SpriteQuad& q = quads[i];
            // The slots are reused between iterations; the reset clears the fields not assigned
            // below.
            q = SpriteQuad{};
            q.view_x = x - 256.0f + 1.5f * float(i);
            q.view_y = y - 256.0f;
            q.view_z = 800.0f;
            q.zoom = 800.0f;
            q.centre_x = q.centre_y = 256.0f;
            // The sprite turns 0.02 radians per sub-sample, from 0.3 to 0.6 over 16. The two axes
            // stay unit length and perpendicular.
            const float a = 0.3f + 0.02f * float(i);
            q.axis_u[0] = std::cos(a), q.axis_u[1] = std::sin(a);
            q.axis_v[0] = -std::sin(a), q.axis_v[1] = std::cos(a);
            q.blur_px = blur;
            // Borrowed from the texture, which must stay alive and unresized while the quads are
            // drawn.
            q.texels = texture.texels.data();
        }
        RasterTexturedSprites(w.world, &texture.table, quads, samples, half, half, 0.8f, 1.0f, 1.0f, 0, 0, depth,
                              BlendMode_Normal, colour, &falloff);
        ++k;
    }
    benchmark::DoNotOptimize(w.pixels.data());
    state.SetItemsProcessed(state.iterations());
    static const char* const names[] = {"bilinear", "mitchell", "mip bilinear", "mip b-spline"};
    state.SetLabel(names[filter]);
}
BENCHMARK(BM_Sprite)->ArgsProduct({{8, 16, 32}, {Bilinear, Mitchell, MipBilinear, MipBSpline}, {1, 16}});

void BM_LightParticle(benchmark::State& state)
{
    ShadingLight lights[4]{};
    for (int i = 0; i < 4; ++i) {
        // Gives types 1, 2, 3, 1, so the measured cost is a mix of three light types.
        lights[i].type = 1 + i % 3;
        lights[i].position[0] = 100.0f * float(i);
        lights[i].position[2] = -300.0f;
        lights[i].direction[2] = 1.0f;
        lights[i].colour[0] = lights[i].colour[1] = lights[i].colour[2] = 0.8f;
        lights[i].cone_inner_cos = 0.9f;
        lights[i].cone_outer_cos = 0.7f;
        lights[i].falloff = 3;
        lights[i].falloff_radius = 200.0f;
        lights[i].shadow_index = i;
    }
    LightingInputs in{0.2f, 1.0f, 0.8f, 0.5f, 0.225f, {0.1f, 0.1f, 0.1f}, 4, lights};
    CameraRecord camera{};
    camera.position[2] = -1000.0f;
    // Four entries, as many as the shadow_index values 0 to 3 set above.
    const float row[4] = {1.0f, 0.5f, 0.8f, 0.9f};
    uint32_t k = 0;
    for (auto _ : state) {
        // The pair of remainders repeats after 600 particles, the least common multiple of 300 and
        // 200.
        const float p[3] = {float(k % 300u), float(k % 200u), 0.0f};
        benchmark::DoNotOptimize(LightParticle(in, camera, p, nullptr, row));
        ++k;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LightParticle);

// Argument: queued items; one spot light casting self-shadows.
void BM_BuildShadowMaps(benchmark::State& state)
{
    const int count = int(state.range(0));
    ShadingLight light{};
    light.type = 2;
    light.position[2] = -500.0f;
    light.direction[2] = 1.0f;
    light.shadow_index = 0;
    light.shadow_tan = 0.6f;
    ShadowInputs in{};
    in.lights = &light;
    in.light_count = 1;
    in.shadow_light_count = 1;
    in.shadow_strength = 0.8f;
    std::vector<DrawItem> items(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        DrawItem& it = items[size_t(i)];
        // The multipliers share no factor with their moduli, so x and y step through all 200
        // values and z through all 400. Positions repeat every 400 items, which puts 250 items on
        // each position at a count of 100000.
        it.position[0] = float((i * 37) % 200) - 100.0f;
        it.position[1] = float((i * 91) % 200) - 100.0f;
        it.position[2] = float((i * 13) % 400);
        it.size = 3.0f;
        it.opacity = 0.5f;
        it.shutter_end = 1.0f;
    }
    // Working buffers are allocated before the loop and reused, so allocation is not timed. The
    // order and factors need one entry per item; the histogram and map have fixed sizes.
    std::vector<int32_t> order(static_cast<size_t>(count)), histogram(DrawListHistogramSize);
    std::vector<float> map(ShadowMapSide * ShadowMapSide), factors(static_cast<size_t>(count));
    for (auto _ : state)
        BuildShadowMaps(in, items.data(), count, order.data(), histogram.data(), map.data(), factors.data());
    // One iteration handles the whole list, so multiplying by the count gives a per-item rate
    // comparable between the two list sizes.
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BuildShadowMaps)->Arg(1000)->Arg(100000);

}  // namespace
