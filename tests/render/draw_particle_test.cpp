// Drawing one evaluated particle with its look: colour by each source,
// rotation, size, opacity, texture, rod or disc, motion blur and depth of
// field, lit and self-shadowed, into worlds of all three depths; golden
// pictures of the main cases; damaged inputs never write outside the world.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include "render/draw_particle.h"
#include "scene/frame_state.h"
#include "sim/particle_identity.h"
#include "tests/render/golden_image.h"
#include "tests/render/sprite_test_texture.h"
#include "tests/render/test_world.h"

namespace {

// Worlds are square, and this one number also gives the particle its place in the middle. Several
// tests read the middle pixel as the literal (32, 32) and give paths in pixels of this picture, so
// another size needs those numbers changed too.
constexpr int kSide = 64;
constexpr double kTimeScale = 2400.0;  // host units per second
constexpr int32_t kTimeStep = 100;     // host units per frame (24 frames per second)
// Size of the camera array and also the sample count that MotionBlur asks for, so the two must
// stay together: a larger sample count would reach past the array.
constexpr int kCameras = 9;

// One particle of emitter 0 with look 0 at the picture's centre, seen by the
// fixed perspective (or a camera at the same place), so that one world unit
// at depth 0 is one pixel.
struct Scene {
    // A unique_ptr makes a Scene impossible to copy, so a test that needs the same particle
    // several times builds several scenes and runs one setup on each.
    std::unique_ptr<FrameState> frame;
    CameraRecord cameras[kCameras]{};
    DrawItem item{};
    TestTexture texture{16, 16, 1};
    // All four start null. Texture() fills slot 0 with a pointer into this scene's own texel
    // storage, so the pointer is good only while the scene lives and its texture is not replaced.
    // A look that names a texture while its slot is null draws nothing.
    const float* atlases[4] = {nullptr, nullptr, nullptr, nullptr};

    Scene() : frame(std::make_unique<FrameState>())
    {
        // Every field not set below is zero, so motion blur, depth of field, shading and zone
        // colour stay off until a setup turns them on, and light positions and directions need
        // only their non-zero parts.
        std::memset(frame.get(), 0, sizeof(FrameState));
        FrameState& f = *frame;
        f.seed = 7;
        f.frame_time = 1000.0;
        f.time_scale = kTimeScale;
        f.time_step = kTimeStep;
        f.time_multiplier = 1.0;
        f.downsample_x = f.downsample_y = 1.0f;
        f.camera_sample_count = 1;
        f.near = 1.0f;
        f.far = 100000.0f;
        // One look with a cumulative weight of 1 takes the whole range, so whatever random value a
        // particle has, the choice falls on look 0, the only look this constructor fills in.
        for (EmitterSummary& e : f.emitters) {
            e.look_count = 1;
            e.cumulative_weights[0] = 1.0f;
        }
        LookBlock& look = f.looks[0];
        look.texture.shape = LookShapeDisc;
        look.texture.columns = look.texture.rows = look.texture.cells = 1;
        look.texture.time_sampling = TextureCompTime;
        look.rod_segments = 1;
        // Alpha comes first, then red, green and blue. The colour tests rely on this order: they
        // expect 240/255 for red, 160/255 for green and 60/255 for blue.
        look.colour[0] = 255;
        look.colour[1] = 240;
        look.colour[2] = 160;
        look.colour[3] = 60;
        look.colour_source = ColourSolid;
        look.softness = 0.3f;
        look.blend_mode = LookBlendNormal;
        look.reference_axis = 1;
        // The exponents are worked out from the gradient, so this call has to come before the one
        // that computes them.
        InitDefaultGradient(&look.gradient);
        ComputeGradientExponents(look.gradient, &look.gradient_exponents);

        item.position[0] = item.position[1] = kSide / 2.0f;
        item.size = 8.0f;
        item.opacity = 1.0f;
        // The three age values must agree with each other: 1000 - 760 = 240 host units, and 240 /
        // 2400 = 0.1 seconds. The lifetime of 4800 units is 2 seconds, so the particle is a
        // twentieth of the way through its life.
        item.birth_time = 760.0;  // 0.1 s old
        item.age = 240.0f;
        item.age_seconds = 0.1f;
        item.lifetime = 4800.0;
        item.life_cycles = 1.0f;
        // The start stays at zero from the initialiser above, so the particle is present for the
        // whole shutter interval, written as fractions from 0 to 1.
        item.shutter_end = 1.0f;
    }

    LookBlock& Look() { return frame->looks[0]; }

    // A camera where the fixed perspective is: 800 units in front, zoom 800.
    void UseCamera()
    {
        // Every sample gets the same camera, so blur can come only from the particle. The diagonal
        // is 1 and the translation sits in elements 12 to 14: the centre (32, 32, 0) becomes (0,
        // 0, 800), and zoom 800 over depth 800 is a scale of 1.
        for (CameraRecord& c : cameras) {
            c = CameraRecord{};
            for (int k = 0; k < 4; ++k) c.view[5 * k] = 1.0;
            c.view[12] = -kSide / 2.0;
            c.view[13] = -kSide / 2.0;
            c.view[14] = 800.0;
            c.zoom = 800.0;
            c.plane_width = c.plane_height = float(kSide);
            c.position[0] = c.position[1] = kSide / 2.0f;
            c.position[2] = -800.0f;
            c.valid = 1;
        }
    }

    // Moving at (vx, vy) pixels per second, at (x, y) when the shutter
    // opens (its age then is 0.1 s).
    void Moving(float x, float y, float vx, float vy)
    {
        // The stored position is where the particle was born, and drawing moves it on by velocity
        // times age. The start is therefore stepped back: for x = 16 and vx = 1600 it is 16 - 1600
        // · 0.1 = -144. A setup that changes age_seconds has to do so before this call.
        item.velocity[0] = vx;
        item.velocity[1] = vy;
        item.position[0] = x - vx * item.age_seconds;
        item.position[1] = y - vy * item.age_seconds;
    }

    // The shutter stays open for 50 / 2400 = 1/48 second, so a particle moving at 1600 pixels per
    // second covers about 33 pixels. Paths passed to Moving are chosen to fit that length inside
    // the picture.
    void MotionBlur()
    {
        frame->motion_blur = 1;
        frame->shutter_duration = 50.0;  // half a frame
        frame->camera_sample_count = kCameras;
    }

    // Paints a hard-edged disc with a colour ramp and describes it to look 0 as a texture with a
    // single mip level. With more than one frame the same picture is repeated down the chain, so a
    // test that must tell frames apart repaints some of them.
    void Texture(int frames = 1)
    {
        LookBlock& look = Look();
        texture = TestTexture(16, 16 * frames, 1);  // frames stacked as one tall chain
        for (int j = 0; j < 16 * frames; ++j)
            for (int i = 0; i < 16; ++i) {
                // Texel centres run from -0.9375 to 0.9375 across a tile, and the remainder of j
                // starts the vertical range afresh in each frame.
                const float x = (i + 0.5f) / 8.0f - 1.0f, y = (j % 16 + 0.5f) / 8.0f - 1.0f;
                const float a = x * x + y * y < 0.8f ? 1.0f : 0.0f;
                // Colour is multiplied by alpha, as premultiplied texels need. Red rises to the
                // right and blue rises downwards, so a turned or mirrored sprite gives a different
                // picture. Near the middle red is about 0.5, which the cell and frame test uses to
                // tell this tile from a fully red one.
                texture.At(0, i, j) = PF_PixelFloat{a, a * (0.5f + 0.5f * x), a * 0.8f, a * (0.5f + 0.5f * y)};
            }
        MipTable& t = look.texture.mips;
        t = MipTable{};
        t.levels = 1;
        t.texels_per_cell = 256;
        // Must match the 16 by 16 tile painted above, and texels_per_cell is their product, 256.
        t.widths[0] = t.heights[0] = 16;
        look.texture.texture = 1;
        look.texture.frames_kept = frames;
        look.texture.tile_width = look.texture.tile_height = 16;
        // Taken after the texture has been assigned, because the assignment may move the texel
        // storage and leave an earlier pointer dangling.
        atlases[0] = reinterpret_cast<const float*>(texture.texels.data());
    }

    template <typename P>
    void Draw(CanvasWorld<P>& w, const float* shadow_row = nullptr, const ZoneRecord* zones = nullptr,
              const int32_t* zone_counts = nullptr)
    {
        // The contexts are built anew for each draw, after the setup has run, so they reflect
        // every change a test made to the look or the frame. The inputs come first, since the
        // contexts are built from them, and DrawParticle then reads the contexts. The origin here
        // is (0, 0); the test of an offset output makes these calls itself.
        const LookFrameInputs inputs = LookFrameInputsOf(*frame, &w.world, int16_t(DepthOf<P>()), 0, 0, kSide, kSide);
        LookDrawContext contexts[4];
        BuildLookDrawContexts(*frame, inputs, atlases, contexts);
        DrawParticle(*frame, cameras, contexts, item, shadow_row, zones, zone_counts);
    }
};

using SceneSetup = std::function<void(Scene&)>;

// The float world of a scene, and the same particle at 8 and 16 bits
// compared with it within the integer formats' rounding.
CanvasWorld<PF_PixelFloat> DrawAtEveryDepth(const SceneSetup& setup)
{
    // Each depth has a scene of its own, so nothing a draw might leave behind can reach the next
    // one. The setup therefore runs three times and must give the same scene each time.
    Scene s8, s16, sf;
    setup(s8);
    setup(s16);
    setup(sf);
    CanvasWorld<PF_Pixel8> w8(kSide, kSide);
    CanvasWorld<PF_Pixel16> w16(kSide, kSide);
    CanvasWorld<PF_PixelFloat> wf(kSide, kSide);
    s8.Draw(w8);
    s16.Draw(w16);
    sf.Draw(wf);
    EXPECT_TRUE(w8.BorderIntact());
    EXPECT_TRUE(w16.BorderIntact());
    EXPECT_TRUE(wf.BorderIntact());
    float worst8 = 0.0f, worst16 = 0.0f;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const PF_PixelFloat& f = wf.At(x, y);
            const PF_Pixel8& a = w8.At(x, y);
            const PF_Pixel16& b = w16.At(x, y);
            const float ff[4] = {f.alpha, f.red, f.green, f.blue};
            const float f8[4] = {a.alpha / 255.0f, a.red / 255.0f, a.green / 255.0f, a.blue / 255.0f};
            const float f16[4] = {b.alpha / 32768.0f, b.red / 32768.0f, b.green / 32768.0f, b.blue / 32768.0f};
            for (int c = 0; c < 4; ++c) {
                // The float world keeps light above 1 while the integer worlds stop at full scale,
                // so a red of 1.3 is compared as 1.0. Without this a bright lit sprite would count
                // as a rounding error.
                const float ref = std::min(1.0f, ff[c]);
                worst8 = std::max(worst8, std::fabs(f8[c] - ref));
                worst16 = std::max(worst16, std::fabs(f16[c] - ref));
            }
        }
    // About 0.014 for 8 bits and 0.00024 for 16 bits: a few steps of each format, which leaves
    // room for more than one rounding on the way to a pixel.
    EXPECT_LE(worst8, 3.5f / 255.0f);
    EXPECT_LE(worst16, 8.0f / 32768.0f);
    return wf;
}

// Columns and rows the drawing touched.
struct Extent {
    int changed = 0;
    // The limits start inside out, so the first touched pixel sets all four. When nothing was
    // touched, max - min is -65, which fails every check that asks for a minimum width; checks for
    // a maximum width need another check beside them.
    int min_x = kSide, max_x = -1, min_y = kSide, max_y = -1;
};

Extent ExtentOf(CanvasWorld<PF_PixelFloat>& w)
{
    Extent e;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // Very faint edge pixels do not count, so a soft rim widens the extent only as far as
            // it can be seen. Written as a negated comparison, the test also skips a pixel whose
            // alpha is not a number.
            if (!(w.At(x, y).alpha > 0.01f)) continue;
            ++e.changed;
            e.min_x = std::min(e.min_x, x);
            e.max_x = std::max(e.max_x, x);
            e.min_y = std::min(e.min_y, y);
            e.max_y = std::max(e.max_y, y);
        }
    return e;
}

// ---------------------------------------------------------------------------
// The main cases at every depth, each with its golden picture.

struct MainCase {
    // Names the case in failure messages and also selects its golden picture, so renaming a case
    // means renaming the picture.
    const char* name;
    SceneSetup setup;
};

// Each setup changes only what its case needs on top of the constructor's plain disc. The moving
// cases stay inside the picture: the disc trail runs from (16, 26) by 1600/48 = 33.3 and 600/48 =
// 12.5 pixels, to about (49.3, 38.5).
const MainCase kMainCases[] = {
    {"particle_disc", [](Scene&) {}},
    {"particle_disc_dof",
     [](Scene& s) {
         s.UseCamera();
         s.frame->dof_on = 1;
         s.frame->dof_aperture = 40.0f;  // 5 pixels of blur
         s.frame->dof_blur = 0.1f;
         s.frame->dof_focus = 400.0f;
         // Well above the blur of this case, so the limit does not cut it down.
         s.frame->dof_max_blur = 64.0f;
     }},
    {"particle_disc_trail",
     [](Scene& s) {
         s.MotionBlur();
         s.Moving(16.0f, 26.0f, 1600.0f, 600.0f);
     }},
    {"particle_rod",
     [](Scene& s) {
         s.Look().texture.shape = LookShapeRod;
         s.Look().rod_length_factor = 5.0f;
         s.Look().rotate[2] = 0.5f;
         s.item.size = 3.0f;
     }},
    {"particle_rod_motion",
     [](Scene& s) {
         s.MotionBlur();
         s.Look().texture.shape = LookShapeRod;
         s.Look().rod_length_factor = 5.0f;
         s.Look().spin[2] = 20.0f;
         s.item.size = 3.0f;
         s.Moving(32.0f, 22.0f, 0.0f, 900.0f);
     }},
    {"particle_sprite",
     [](Scene& s) {
         s.Texture();
         s.Look().rotate[2] = 0.6f;
         s.Look().texture_tint = 0.3f;
         s.item.size = 12.0f;
     }},
    {"particle_sprite_motion",
     [](Scene& s) {
         s.Texture();
         s.MotionBlur();
         s.Look().spin[2] = 30.0f;
         s.item.size = 9.0f;
         s.Moving(14.0f, 32.0f, 1700.0f, 0.0f);
     }},
    {"particle_sprite_lit",
     [](Scene& s) {
         s.Texture();
         // Tilts the sprite out of the image plane, so its surface no longer faces the eye
         // squarely and the direction to the light matters.
         s.Look().rotate[0] = 0.7f;
         s.item.size = 12.0f;
         FrameState& f = *s.frame;
         f.shading_on = 1;
         f.ambient = 0.2f;
         f.diffuse = 1.0f;
         f.light_count = 1;
         ShadingLight& l = f.lights[0];
         l.type = ShadingLight_Point;
         l.position[0] = 200.0f;
         l.position[2] = -300.0f;
         l.colour[0] = 1.5f;
         l.colour[1] = l.colour[2] = 1.0f;
         l.cone_inner_cos = 1.0f;
         l.cone_outer_cos = -1.0f;
         l.falloff = LightFalloff_None;
         // -1 ties the light to no shadow entry, so this case can be drawn without a shadow row.
         // The self-shadow test uses index 0 and passes a row.
         l.shadow_index = -1;
     }},
};

TEST(DrawParticle, MainCasesAtEveryDepthMatchTheirPictures)
{
    for (const MainCase& c : kMainCases) {
        SCOPED_TRACE(c.name);
        CanvasWorld<PF_PixelFloat> w = DrawAtEveryDepth(c.setup);
        // Catches an empty drawing before the comparison, with a clearer message than a picture
        // mismatch. Only the float world is held to the golden picture; the other two depths were
        // already held to the float world.
        EXPECT_GT(ExtentOf(w).changed, 20);
        ExpectMatchesGolden(w, c.name);
    }
}

// ---------------------------------------------------------------------------
// Shape, size, opacity, rotation, blur

TEST(DrawParticle, SizeOpacityAndDepthOfFieldShapeTheDisc)
{
    // Gives back both the touched area and the middle pixel, so one drawing answers for size and
    // for strength. Each call starts from a fresh scene, so no case inherits another's changes.
    auto extent = [](const SceneSetup& setup) {
        Scene s;
        setup(s);
        CanvasWorld<PF_PixelFloat> w(kSide, kSide);
        s.Draw(w);
        return std::make_pair(ExtentOf(w), w.At(32, 32));
    };
    const auto [plain, plain_centre] = extent([](Scene&) {});
    EXPECT_NEAR(plain.max_x - plain.min_x, 16, 2);  // a radius of 8 pixels
    EXPECT_NEAR(plain_centre.alpha, 1.0f, 0.01f);
    // The drawing holds premultiplied colour, so the look's own red appears only after dividing by
    // alpha.
    EXPECT_NEAR(plain_centre.red / plain_centre.alpha, 240.0f / 255.0f, 1e-3f);

    const auto [big, big_centre] = extent([](Scene& s) { s.item.size = 16.0f; });
    EXPECT_NEAR(big.max_x - big.min_x, 32, 2);

    const auto [faint, faint_centre] = extent([](Scene& s) { s.item.opacity = 0.5f; });
    EXPECT_NEAR(faint_centre.alpha, 0.5f, 0.01f);

    // Out of focus: wider, fainter in the middle.
    const auto [blurred, blurred_centre] = extent([](Scene& s) {
        s.UseCamera();
        s.frame->dof_on = 1;
        s.frame->dof_aperture = 40.0f;  // 5 pixels of blur
        s.frame->dof_blur = 0.1f;
        s.frame->dof_focus = 400.0f;
        s.frame->dof_max_blur = 64.0f;
    });
    // A blur of 5 pixels would add up to 10 to the width. Asking for only 4 allows for the faint
    // outer rim that ExtentOf leaves out.
    EXPECT_GT(blurred.max_x - blurred.min_x, plain.max_x - plain.min_x + 4);
    EXPECT_LT(blurred_centre.alpha, 0.99f);

    // Under motion blur the disc is spread along its path.
    const auto [trail, trail_centre] = extent([](Scene& s) {
        s.MotionBlur();
        s.Moving(12.0f, 32.0f, 1600.0f, 0.0f);
    });
    // The path is 1600/48 = 33 pixels and the disc adds its width of 16, about 49 in all. Starting
    // at x = 12, the trail ends near x = 53, so the picture's edge does not shorten it. Across the
    // path the disc keeps its plain height.
    EXPECT_GT(trail.max_x - trail.min_x, 45);
    EXPECT_NEAR(trail.max_y - trail.min_y, plain.max_y - plain.min_y, 3);
}

TEST(DrawParticle, RodFollowsItsRotation)
{
    auto extent = [](float angle) {
        Scene s;
        s.Look().texture.shape = LookShapeRod;
        s.Look().rod_length_factor = 8.0f;
        s.Look().rotate[2] = angle;
        s.item.size = 2.0f;
        CanvasWorld<PF_PixelFloat> w(kSide, kSide);
        s.Draw(w);
        return ExtentOf(w);
    };
    // At angle 0 the rod lies along x, and a quarter turn stands it along y. The long side has a
    // lower limit and the short side an upper one, so neither a round blob nor an empty picture
    // can pass.
    const Extent across = extent(0.0f);
    const Extent upright = extent(1.5707964f);
    EXPECT_GT(across.max_x - across.min_x, 12);
    EXPECT_LT(across.max_y - across.min_y, 8);
    EXPECT_GT(upright.max_y - upright.min_y, 12);
    EXPECT_LT(upright.max_x - upright.min_x, 8);
}

TEST(DrawParticle, AgeOutsideTheLifeOrAMissingTextureDrawsNothing)
{
    // The life is closed at both ends: a particle is drawn at age 0 and at exactly its lifetime,
    // but not one host unit outside either. These cases move birth_time alone and leave the stored
    // age as it was, so birth_time has to be what decides.
    const struct {
        const char* name;
        SceneSetup setup;
        bool drawn;
    } cases[] = {
        {"age 0", [](Scene& s) { s.item.birth_time = s.frame->frame_time; }, true},
        {"age = lifetime", [](Scene& s) { s.item.birth_time = s.frame->frame_time - s.item.lifetime; }, true},
        {"not yet born", [](Scene& s) { s.item.birth_time = s.frame->frame_time + 1.0; }, false},
        {"dead", [](Scene& s) { s.item.birth_time = s.frame->frame_time - s.item.lifetime - 1.0; }, false},
        {"texture layer not baked", [](Scene& s) { s.Look().texture.texture = 1; }, false},
        {"behind the eye", [](Scene& s) { s.item.position[2] = -900.0f; }, false},
        {"a trail whose second half passes behind the eye",
         [](Scene& s) {
             s.MotionBlur();
             // 76800 units per second cover the 800 units to the eye in 1/96 second, half of the
             // 1/48 second shutter. The birth position on the next line puts the particle at depth
             // 0 when the shutter opens, so the first half of the trail must still be drawn.
             s.item.velocity[2] = -800.0f * 96.0f;  // reaches the eye half way through the shutter
             s.item.position[2] = -s.item.velocity[2] * s.item.age_seconds;
         },
         true},
        {"once, past the last frame",
         [](Scene& s) {
             s.Texture(2);
             s.Look().texture.time_sampling = TextureFromBirthOnce;
             // An age of 2.5 frames gives frame index 2, one past the last of two frames, and a
             // texture played once then shows nothing. In the next case 1.5 frames gives index 1,
             // which still exists.
             s.item.birth_time = s.frame->frame_time - 2.5 * kTimeStep;
         },
         false},
        {"once, second frame",
         [](Scene& s) {
             s.Texture(2);
             s.Look().texture.time_sampling = TextureFromBirthOnce;
             s.item.birth_time = s.frame->frame_time - 1.5 * kTimeStep;
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        c.setup(s);
        CanvasWorld<PF_PixelFloat> w(kSide, kSide);
        s.Draw(w);
        EXPECT_EQ(ExtentOf(w).changed > 0, c.drawn);
    }
}

// Screen positions become output pixels through the downsample factors and
// the output origin; radii scale with the horizontal factor.
TEST(DrawParticle, DownsampledOutputWithAnOrigin)
{
    const SceneSetup shapes[] = {
        [](Scene&) {},
        [](Scene& s) {
            s.Look().texture.shape = LookShapeRod;
            s.Look().rod_length_factor = 6.0f;
        },
        [](Scene& s) { s.Texture(); },
    };
    for (const SceneSetup& shape : shapes) {
        Scene s;
        shape(s);
        s.frame->downsample_x = s.frame->downsample_y = 0.5f;
        s.item.position[0] = s.item.position[1] = 64.0f;  // the centre of a 128-pixel composition
        CanvasWorld<PF_PixelFloat> w(kSide, kSide);
        // Called directly because Scene::Draw has a fixed origin. Position 64 at half resolution
        // is 32; taking off the origin (-8, 4) gives the expected centre 32 + 8 = 40 across and 32
        // - 4 = 28 down.
        const LookFrameInputs inputs = LookFrameInputsOf(*s.frame, &w.world, 32, -8, 4, kSide, kSide);
        LookDrawContext contexts[4];
        BuildLookDrawContexts(*s.frame, inputs, s.atlases, contexts);
        DrawParticle(*s.frame, s.cameras, contexts, s.item, nullptr, nullptr, nullptr);
        const Extent e = ExtentOf(w);
        ASSERT_GT(e.changed, 0);
        EXPECT_NEAR((e.min_x + e.max_x) / 2.0f, 40.0f, 1.0f);
        EXPECT_NEAR((e.min_y + e.max_y) / 2.0f, 28.0f, 1.0f);
        EXPECT_LE(e.max_y - e.min_y, 10);  // radius 8 at half resolution
    }
}

// The texture cell and frame pick the texels drawn.
TEST(DrawParticle, TextureCellAndFrameChooseTheTexels)
{
    // One chain of two tiles is read in two ways: as two cells of a single frame, or as two frames
    // of a single cell. The second tile is painted solid red, so red at the centre tells which
    // tile was drawn.
    auto centre = [](uint32_t id, int32_t pick_columns, double age_frames) {
        Scene s;
        s.Texture(2);
        for (int j = 16; j < 32; ++j)
            for (int i = 0; i < 16; ++i) s.texture.At(0, i, j) = PF_PixelFloat{1.0f, 1.0f, 0.0f, 0.0f};
        LookBlock& l = s.Look();
        if (pick_columns > 1) {  // two cells of one frame, by index
            l.texture.columns = pick_columns;
            l.texture.cell_pick = 3;
            // Texture(2) has set this to 2, so it must be lowered after that call; the second tile
            // then belongs to the same frame as the first.
            l.texture.frames_kept = 1;
        } else {  // two frames of one cell, looping
            l.texture.time_sampling = TextureFromBirthLoop;
        }
        s.item.particle_id = id;
        s.item.birth_time = s.frame->frame_time - age_frames * kTimeStep;
        CanvasWorld<PF_PixelFloat> w(kSide, kSide);
        s.Draw(w);
        return w.At(32, 32);
    };
    // By index, id 0 takes the first cell and id 1 the second. By age, 0.5, 1.5 and 2.5 frames
    // give indices 0, 1 and 2, and the loop of two frames turns the last into 0.
    EXPECT_LT(centre(0, 2, 0.5).red, 0.9f);
    EXPECT_GT(centre(1, 2, 0.5).red, 0.9f);
    EXPECT_LT(centre(0, 1, 0.5).red, 0.9f);
    EXPECT_GT(centre(0, 1, 1.5).red, 0.9f);
    EXPECT_LT(centre(0, 1, 2.5).red, 0.9f);  // looped back to the first frame
}

// ---------------------------------------------------------------------------
// Colour

TEST(DrawParticle, ColourBySource)
{
    const struct {
        const char* name;
        SceneSetup setup;
        float red, green, blue;
    } cases[] = {
        {"the look's colour", [](Scene&) {}, 240.0f / 255.0f, 160.0f / 255.0f, 60.0f / 255.0f},
        // Black to white by age: a third of the way through the life.
        {"gradient by age",
         [](Scene& s) {
             LookBlock& l = s.Look();
             l.colour_source = ColourGradientByAge;
             l.colour_varies = 1;
             l.gradient.red[0] = l.gradient.green[0] = l.gradient.blue[0] = 0.0f;
             // The age of 240 units over 720 is one third, and on a gradient from black to white
             // that position is also the grey value.
             s.item.lifetime = 720.0;
         },
         1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f},
        {"gradient by depth",
         [](Scene& s) {
             LookBlock& l = s.Look();
             l.colour_source = ColourGradientByDepth;
             l.colour_varies = 1;
             l.gradient.red[0] = l.gradient.green[0] = l.gradient.blue[0] = 0.0f;
             s.frame->near = 0.0f;
             // Depth maps to a gradient position as (250 - 0) · 1/1000 = 0.25. The near distance
             // is set to 0 here because the constructor's value of 1 would shift the result.
             s.frame->inv_depth_range = 1.0f / 1000.0f;
             s.item.depth = 250.0f;
         },
         0.25f, 0.25f, 0.25f},
        {"light without lights falls back to the look's colour",
         [](Scene& s) {
             s.Look().colour_source = ColourLight;
             s.Look().colour_varies = 1;
         },
         240.0f / 255.0f, 160.0f / 255.0f, 60.0f / 255.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        c.setup(s);
        CanvasWorld<PF_PixelFloat> w(kSide, kSide);
        s.Draw(w);
        const PF_PixelFloat p = w.At(32, 32);
        // The expected values hold only where the particle fully covers the pixel, so coverage is
        // checked before dividing by alpha.
        ASSERT_GT(p.alpha, 0.99f);
        EXPECT_NEAR(p.red / p.alpha, c.red, 2e-3f);
        EXPECT_NEAR(p.green / p.alpha, c.green, 2e-3f);
        EXPECT_NEAR(p.blue / p.alpha, c.blue, 2e-3f);
    }
}

// The zones of the particle's emitter blend their colours into its own, by
// their blend modes and weights.
TEST(DrawParticle, ZoneColourBlendsIntoTheParticle)
{
    const float r = 240.0f / 255.0f, g = 160.0f / 255.0f, b = 60.0f / 255.0f;
    // The zone's solid colour is pure blue. Overlay depends on the particle's channel: red and
    // green are above one half and give 1 - 2(1 - r) and 1 - 2(1 - g), while blue at 0.235 is
    // below it and gives 2b. In the add case blue would be 1.235 and is held at 1.
    const struct {
        const char* name;
        int32_t shape, source, mode;
        float strength, inner, offset;
        float red, green, blue;
    } cases[] = {
        {"normal", ZoneShapeSphere, ZoneColourSolid, 1, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f, 1.0f},
        {"multiply", ZoneShapeSphere, ZoneColourSolid, 2, 1.0f, 100.0f, 0.0f, 0.0f, 0.0f, b},
        {"add", ZoneShapeSphere, ZoneColourSolid, 3, 1.0f, 100.0f, 0.0f, r, g, 1.0f},
        {"screen", ZoneShapeSphere, ZoneColourSolid, 4, 1.0f, 100.0f, 0.0f, r, g, 1.0f},
        {"overlay", ZoneShapeSphere, ZoneColourSolid, 5, 1.0f, 100.0f, 0.0f, 1.0f - 2.0f * (1.0f - r),
         1.0f - 2.0f * (1.0f - g), 2.0f * b},
        {"half strength", ZoneShapeSphere, ZoneColourSolid, 1, 0.5f, 100.0f, 0.0f, r / 2, g / 2, (b + 1.0f) / 2},
        {"half way through the rim", ZoneShapeSphere, ZoneColourSolid, 1, 1.0f, 0.0f, 50.0f, r / 2, g / 2,
         (b + 1.0f) / 2},
        {"outside", ZoneShapeSphere, ZoneColourSolid, 1, 1.0f, 100.0f, 150.0f, r, g, b},
        {"gradient deep in a box", ZoneShapeBox, ZoneColourGradient, 1, 1.0f, 100.0f, 0.0f, 1.0f, 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        s.frame->zone_colour_on = 1;
        s.Look().colour_varies = 1;
        // Zones lie in runs of kZoneSlots for each of four emitters, with one count per emitter.
        // The particle belongs to emitter 0, so its zone is the first record.
        ZoneRecord zones[4 * kZoneSlots]{};
        const int32_t counts[4] = {1, 0, 0, 0};
        ZoneRecord& z = zones[0];
        z.shape = c.shape;
        z.colour_source = c.source;
        z.colour_blend_mode = c.mode;
        z.colour[2] = 1.0f;
        z.appearance_strength = c.strength;
        InitDefaultGradient(&z.gradient);
        z.gradient.red[0] = z.gradient.green[0] = z.gradient.blue[0] = 0.0f;
        ComputeGradientExponents(z.gradient, &z.gradient_exponents);
        ZoneSample& state = z.frame;
        // The zone moves and the particle stays, so the same middle pixel can be read in every
        // case. With radius 100 and inner radius 0, an offset of 50 gives a weight of one half,
        // and 150 lies outside.
        state.position[0] = s.item.position[0] + c.offset;
        state.position[1] = s.item.position[1];
        state.axis_x[0] = state.axis_y[1] = state.axis_z[2] = 1.0f;
        state.radius = 100.0f;
        state.inner_radius = c.inner;
        // Sphere and box sizes are both filled in, so the shape alone decides which are used. At
        // the box's centre the depth equals the smallest half extent, which is the gradient's
        // white end.
        state.half_width = state.half_height = state.half_depth = state.smallest_half_extent = 50.0f;
        CanvasWorld<PF_PixelFloat> w(kSide, kSide);
        s.Draw(w, nullptr, zones, counts);
        const PF_PixelFloat p = w.At(32, 32);
        ASSERT_GT(p.alpha, 0.99f);
        EXPECT_NEAR(p.red / p.alpha, c.red, 2e-3f);
        EXPECT_NEAR(p.green / p.alpha, c.green, 2e-3f);
        EXPECT_NEAR(p.blue / p.alpha, c.blue, 2e-3f);
    }
}

TEST(SampleLookColour, RandomGradientAndVariation)
{
    Scene s;
    LookBlock& l = s.Look();
    float rgb[3];

    // Variation 0 is exactly the base colour; 1 an independent random colour.
    SampleLookColour(*s.frame, l, 5, 0.0f, 0.0f, nullptr, rgb);
    // An exact comparison: with no variation the base colour must come through without even a
    // rounding difference.
    EXPECT_EQ(rgb[0], 240.0f / 255.0f);
    l.colour_variation = 1.0f;
    SampleLookColour(*s.frame, l, 5, 0.0f, 0.0f, nullptr, rgb);
    // The random value depends on the seed 7, the particle id and the stream, so the test can work
    // out the same number itself. Red and blue use separate streams, so the channels vary
    // independently.
    EXPECT_EQ(rgb[0], ParticleRandom(7, 5, StreamColourR));
    EXPECT_EQ(rgb[2], ParticleRandom(7, 5, StreamColourB));

    // A given colour replaces the source.
    l.colour_variation = 0.0f;
    const float given[3] = {0.1f, 0.2f, 0.3f};
    SampleLookColour(*s.frame, l, 5, 0.0f, 0.0f, given, rgb);
    EXPECT_EQ(rgb[1], 0.2f);

    // Gradient at random: black to white, so the grey is the particle's value.
    l.colour_source = ColourGradientRandom;
    l.gradient.red[0] = l.gradient.green[0] = l.gradient.blue[0] = 0.0f;
    SampleLookColour(*s.frame, l, 9, 0.0f, 0.0f, nullptr, rgb);
    EXPECT_NEAR(rgb[0], ParticleRandom(7, 9, StreamGradientRandom), 1e-5f);
}

// ---------------------------------------------------------------------------
// Lighting

TEST(DrawParticle, LitAndSelfShadowed)
{
    auto setup = [](Scene& s) {
        FrameState& f = *s.frame;
        f.shading_on = 1;
        f.ambient = 0.1f;
        f.diffuse = 1.0f;
        f.light_count = 1;
        f.shadow_light_count = 1;
        ShadingLight& l = f.lights[0];
        l.type = ShadingLight_Parallel;
        // The light shines along +z, away from the eye, and so falls on the side of the particle
        // that is seen.
        l.direction[2] = 1.0f;
        l.position[2] = -1000.0f;
        l.colour[0] = l.colour[1] = l.colour[2] = 4.0f;  // strong enough to pass 1
        l.cone_inner_cos = 1.0f;
        l.cone_outer_cos = -1.0f;
        l.falloff = LightFalloff_None;
        l.shadow_index = 0;
    };
    // One value per shadow light: 1 lets all its light through and 0 none. At 0 the ambient part
    // still remains, so the dark particle is not black.
    const float open[1] = {1.0f}, shadowed[1] = {0.0f};
    Scene lit_scene, shadow_scene, lit8_scene;
    setup(lit_scene);
    setup(shadow_scene);
    setup(lit8_scene);
    CanvasWorld<PF_PixelFloat> lit(kSide, kSide), dark(kSide, kSide);
    CanvasWorld<PF_Pixel8> lit8(kSide, kSide);
    lit_scene.Draw(lit, open);
    shadow_scene.Draw(dark, shadowed);
    lit8_scene.Draw(lit8, open);

    // A float world keeps channels above 1; 8 bits clamp to full.
    EXPECT_GT(lit.At(32, 32).red, 1.0f);
    EXPECT_GE(lit8.At(32, 32).red, lit8.At(32, 32).alpha);
    EXPECT_LT(dark.At(32, 32).red, 0.5f * lit.At(32, 32).red);
    EXPECT_GT(dark.At(32, 32).alpha, 0.99f);  // shadow darkens, never thins
}

// ---------------------------------------------------------------------------
// Texture frame and cell, orientation

TEST(PickTextureFrame, BySampling)
{
    Scene s;
    LookBlock& l = s.Look();
    // Frames are counted from 0 and -1 means that there is nothing to draw. Once ends at exactly
    // 10 frames, while the loop takes the remainder, 13.2 giving 3. In the loop a negative or
    // undefined age gives frame 0, and an endless age played once gives -1.
    const struct {
        int32_t sampling;
        double age;
        int32_t frame;
    } cases[] = {
        {TextureFromBirthOnce, 0.0, 0},
        {TextureFromBirthOnce, 9.5 * kTimeStep, 9},
        {TextureFromBirthOnce, 10.0 * kTimeStep, -1},
        {TextureFromBirthLoop, 13.2 * kTimeStep, 3},
        {TextureFromBirthLoop, -4.0, 0},
        {TextureFromBirthLoop, std::numeric_limits<double>::quiet_NaN(), 0},
        {TextureFromBirthOnce, std::numeric_limits<double>::infinity(), -1},
        {TextureCompTime, 55.0 * kTimeStep, 0},
    };
    for (const auto& c : cases) {
        l.texture.time_sampling = c.sampling;
        EXPECT_EQ(PickTextureFrame(*s.frame, l, 3, c.age, 10), c.frame) << c.sampling << " at " << c.age;
    }
    // Random Frame, Held keeps one frame for the particle's whole life.
    l.texture.time_sampling = TextureRandomFrameHeld;
    const int32_t held = PickTextureFrame(*s.frame, l, 3, 0.0, 10);
    EXPECT_EQ(PickTextureFrame(*s.frame, l, 3, 77.0 * kTimeStep, 10), held);
    EXPECT_EQ(held, int32_t(ParticleRandom(7, 3, StreamRandomFrame) * 10.0f));
    // With no frames kept there is nothing to pick, so even a held random frame gives -1.
    EXPECT_EQ(PickTextureFrame(*s.frame, l, 3, 0.0, 0), -1);
}

TEST(PickTextureCell, ByPick)
{
    Scene s;
    LookBlock& l = s.Look();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Pick 3 takes the id's remainder, 14 giving 4. An id with its top bit set is read as
    // negative, and adding 10 brings a remainder of, say, -3 to 7. Pick 2 scales the fraction,
    // 0.55 giving 5; a fraction of 1.0 is held at the last cell, 9, and negative or undefined
    // fractions give 0.
    const struct {
        int32_t pick;
        uint32_t id;
        float fraction;
        int32_t cell;
    } cases[] = {
        {3, 14, 0.0f, 4},
        {3, MakeParticleId(2, 5), 0.0f, (10 + (int32_t(MakeParticleId(2, 5)) % 10)) % 10},  // read as negative
        {2, 1, 0.55f, 5},
        {2, 1, 1.0f, 9},
        {2, 1, nan, 0},
        {2, 1, -3.0f, 0},
    };
    for (const auto& c : cases) {
        l.texture.cell_pick = c.pick;
        EXPECT_EQ(PickTextureCell(*s.frame, l, c.id, c.fraction, 10), c.cell) << c.pick << " " << c.fraction;
    }
    l.texture.cell_pick = 1;
    EXPECT_EQ(PickTextureCell(*s.frame, l, 1, 0.0f, 10), int32_t(ParticleRandom(7, 1, StreamTextureCell) * 10.0f));
    EXPECT_EQ(PickTextureCell(*s.frame, l, 1, 0.0f, 1), 0);
}

TEST(ParticleOrientation, Cases)
{
    Scene s;
    LookBlock& l = s.Look();
    const float still[3] = {0.0f, 0.0f, 0.0f};
    float u[3], v[3];

    // With the first flag true the angles are not applied: an offset of 1 radian about z leaves u
    // on the x axis and v on the y axis.
    ParticleOrientation(l, true, true, false, nullptr, still, 1.0f, AngleOffsets{0, 0, 1}, u, v);
    EXPECT_EQ(u[0], 1.0f);
    EXPECT_EQ(v[1], 1.0f);

    // In the plane: offset + rotate + spin x τ about z.
    l.rotate[2] = 0.25f;
    l.spin[2] = 0.5f;
    // The three parts add up to 0.25 + 0.25 + 0.5 · 1 = 1 radian. Leaving any of them out would
    // give a different sine and cosine.
    ParticleOrientation(l, false, true, false, nullptr, still, 1.0f, AngleOffsets{0, 0, 0.25f}, u, v);
    EXPECT_NEAR(u[0], std::cos(1.0f), 1e-6f);
    EXPECT_NEAR(u[1], std::sin(1.0f), 1e-6f);
    EXPECT_NEAR(v[0], -std::sin(1.0f), 1e-6f);

    // Following the motion in 3-D: the local x axis along the velocity.
    l.follow_motion = 1;
    l.reference_axis = 3;
    // The length is 5, not 1, so the result also shows that the velocity is normalised before it
    // becomes an axis.
    const float up[3] = {0.0f, 0.0f, 5.0f};
    ParticleOrientation(l, true, true, false, nullptr, up, 0.0f, AngleOffsets{}, u, v);
    EXPECT_NEAR(u[2], 1.0f, 1e-6f);
    // Along the reference axis Z, the side axis falls back to X.
    EXPECT_NEAR(std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]), 1.0f, 1e-5f);

    // Facing the camera, the turn stays in the image plane.
    const float diagonal[3] = {1.0f, 1.0f, 7.0f};
    // The depth part, 7, is dropped before normalising: (1, 1) becomes (√0.5, √0.5), and u has no
    // z at all.
    ParticleOrientation(l, true, true, true, nullptr, diagonal, 0.0f, AngleOffsets{}, u, v);
    EXPECT_NEAR(u[0], std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(u[1], std::sqrt(0.5f), 1e-6f);
    EXPECT_EQ(u[2], 0.0f);
}

TEST(OrientToDirection, ParallelToTheReferenceFallsBack)
{
    const struct {
        int32_t reference;
        float direction[3];
        float side[3];  // where the local z axis goes
    } cases[] = {
        {1, {3.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        {2, {0.0f, 2.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
        {3, {0.0f, 0.0f, -1.0f}, {1.0f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        // Both vectors are turned in place. Here u begins as the local z axis, so after the call
        // it holds the side direction, which has no natural choice when the direction lies along
        // the reference axis.
        float u[3] = {0.0f, 0.0f, 1.0f}, v[3] = {1.0f, 0.0f, 0.0f};
        OrientToDirection(false, c.reference, c.direction, u, v);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(u[k], c.side[k], 1e-6f) << c.reference;
    }
    float u[3] = {1.0f, 0.0f, 0.0f}, v[3] = {0.0f, 1.0f, 0.0f};
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    // A zero direction names no orientation, so the vectors must come back as they went in, not as
    // the result of a division by zero.
    OrientToDirection(false, 1, zero, u, v);
    EXPECT_EQ(u[0], 1.0f);
}

TEST(LifeCyclePhase, Cases)
{
    // A zero lifetime gives 0 without dividing. Otherwise the phase is the fraction of age /
    // lifetime · cycles plus the offset: 0.4 · 3 = 1.2 gives 0.2. Exactly three cycles at the end
    // of life give 1, not 0, so a gradient finishes on its last colour.
    EXPECT_EQ(LifeCyclePhase(5.0, 0.0, 1.0, 0.0), 0.0f);
    EXPECT_FLOAT_EQ(LifeCyclePhase(25.0, 100.0, 1.0, 0.0), 0.25f);
    EXPECT_FLOAT_EQ(LifeCyclePhase(100.0, 100.0, 2.5, 0.0), 0.5f);
    EXPECT_FLOAT_EQ(LifeCyclePhase(100.0, 100.0, 3.0, 0.0), 1.0f);
    EXPECT_FLOAT_EQ(LifeCyclePhase(40.0, 100.0, 3.0, 0.0), 0.2f);
    EXPECT_FLOAT_EQ(LifeCyclePhase(25.0, 100.0, 1.0, 0.5), 0.75f);
    EXPECT_EQ(LifeCyclePhase(std::numeric_limits<double>::quiet_NaN(), 100.0, 1.0, 0.0), 0.0f);
}

TEST(ProjectedDepth, WithAndWithoutCamera)
{
    Scene s;
    s.item.position[2] = 10.0f;
    s.item.velocity[2] = 4.0f;
    const float accel[3] = {0.0f, 0.0f, 1.0f};
    // The acceleration enters as a · τ², here 1 · 4, without a further half. The camera has not
    // been marked valid yet, so the fixed eye distance of 800 is added.
    EXPECT_FLOAT_EQ(ProjectedDepth(accel, s.cameras[0], s.item, 2.0f), 10.0f + 8.0f + 4.0f + 800.0f);
    s.UseCamera();
    // Makes the homogeneous divisor 2, so the camera's depth of 822 must come out halved, as 411.
    s.cameras[0].view[15] = 2.0;
    EXPECT_FLOAT_EQ(ProjectedDepth(accel, s.cameras[0], s.item, 2.0f), (22.0f + 800.0f) / 2.0f);
}

// ---------------------------------------------------------------------------
// Damaged inputs

TEST(DrawParticle, NonFiniteInputsNeverWriteOutsideTheWorld)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const SceneSetup shapes[] = {
        [](Scene&) {},
        [](Scene& s) { s.MotionBlur(); },
        [](Scene& s) { s.Look().texture.shape = LookShapeRod; s.Look().rod_length_factor = 4.0f; },
        [](Scene& s) {
            s.MotionBlur();
            s.Look().texture.shape = LookShapeRod;
            s.Look().rod_length_factor = 4.0f;
        },
        [](Scene& s) { s.Texture(3); s.Look().texture.time_sampling = TextureFromBirthLoop; },
        [](Scene& s) {
            s.Texture(6);  // three frames of two cells
            // Overrides the six frames set by Texture(6), so the order matters: three frames of
            // two cells use up the six tiles in the chain exactly.
            s.Look().texture.frames_kept = 3;
            s.MotionBlur();
            s.Look().texture.time_sampling = TextureFromBirthOnce;
            s.Look().texture.columns = 2;
            s.Look().texture.cell_pick = 2;
        },
    };
    // Mostly undefined or infinite values, plus a shutter interval that is finite but runs
    // backwards. Some entries also switch on the feature that reads the damaged value, such as the
    // gradient by depth or depth of field.
    const std::function<void(Scene&)> damage[] = {
        [&](Scene& s) { s.item.position[0] = nan; },
        [&](Scene& s) { s.item.position[2] = inf; },
        [&](Scene& s) { s.item.velocity[1] = nan; },
        [&](Scene& s) { s.item.size = nan; },
        [&](Scene& s) { s.item.size = inf; },
        [&](Scene& s) { s.item.opacity = nan; },
        [&](Scene& s) { s.item.birth_time = nan; },
        [&](Scene& s) { s.item.age = nan; s.frame->time_remapped = 1; },
        [&](Scene& s) { s.item.lifetime = nan; },
        [&](Scene& s) { s.item.lifetime = inf; s.item.birth_time = -inf; },
        [&](Scene& s) { s.item.shutter_start = nan; s.item.shutter_end = nan; },
        [&](Scene& s) { s.item.shutter_start = 0.8f; s.item.shutter_end = 0.2f; },
        [&](Scene& s) { s.item.depth = nan; s.Look().colour_source = ColourGradientByDepth; s.Look().colour_varies = 1; },
        [&](Scene& s) { s.frame->downsample_x = nan; },
        [&](Scene& s) { s.frame->time_scale = nan; },
        [&](Scene& s) { s.frame->shutter_duration = nan; },
        [&](Scene& s) { s.Look().rotate[2] = nan; s.Look().follow_motion = 1; },
        [&](Scene& s) { s.Look().spin[0] = inf; },
        [&](Scene& s) { s.UseCamera(); s.cameras[0].view[14] = nan; s.frame->dof_on = 1; s.frame->dof_focus = nan; },
    };
    for (size_t shape = 0; shape < std::size(shapes); ++shape) {
        for (size_t d = 0; d < std::size(damage); ++d) {
            SCOPED_TRACE(testing::Message() << "shape " << shape << ", damage " << d);
            Scene s8, s16, sf;
            for (Scene* s : {&s8, &s16, &sf}) {
                shapes[shape](*s);
                // Applied after the shape, so the damage is not overwritten by the shape's own
                // setup. What is drawn inside the picture is left open; only the border around
                // each world is checked.
                damage[d](*s);
            }
            CanvasWorld<PF_Pixel8> w8(kSide, kSide);
            CanvasWorld<PF_Pixel16> w16(kSide, kSide);
            CanvasWorld<PF_PixelFloat> wf(kSide, kSide);
            s8.Draw(w8);
            s16.Draw(w16);
            sf.Draw(wf);
            EXPECT_TRUE(w8.BorderIntact());
            EXPECT_TRUE(w16.BorderIntact());
            EXPECT_TRUE(wf.BorderIntact());
        }
    }
}

}  // namespace
