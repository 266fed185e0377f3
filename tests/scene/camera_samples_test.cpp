// The shutter, the camera sample count and times, the composition camera read
// at each sample (with a stand-in camera and with the headless host's answer
// of no camera), the camera's depth of field and the frame's timing fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless/host.h"
#include "scene/camera_samples.h"
#include "scene/frame_state.h"

namespace {

TEST(Shutter, FromMotionBlurAngleAndPhase)
{
    struct Case {
        const char* name;
        uint8_t on;
        double angle, phase;
        int32_t step;
        double duration, shutter_phase, start, end;
    } cases[] = {
        {"half a frame centred on the frame", 1, 0.5, -0.25, 100, 50, -25, -25, 25},
        {"whole frame opening after it", 1, 1.0, 0.5, 10, 10, 5, 0, 15},
        {"phase a full frame back: closes before the frame", 1, 0.25, -1.0, 40, 10, -40, -40, 0},
        {"motion blur off", 0, 0.5, -0.25, 100, 0, 0, 0, 0},
        {"angle 0 with motion blur on", 1, 0.0, 0.3, 100, 0, 0, 0, 0},
        {"negative angle", 1, -0.5, 0.0, 100, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Shutter s = ComputeShutter(c.on, c.angle, c.phase, c.step);
        EXPECT_DOUBLE_EQ(s.duration, c.duration);
        EXPECT_DOUBLE_EQ(s.phase, c.shutter_phase);
        EXPECT_DOUBLE_EQ(s.start_offset, c.start);
        EXPECT_DOUBLE_EQ(s.end_offset, c.end);
    }
}

// An open shutter cut into n segments needs n + 1 samples, one at each end and one at each cut; a
// closed one gets a single sample and 0 segments. The set number is clamped to 1..64, and the rod
// or texture flag replaces it with 16, so even 64 set gives 17 samples.
TEST(CameraSampleCount, ByShutterLooksAndSegments)
{
    struct Case {
        const char* name;
        double duration;
        uint8_t rod_or_texture;
        int32_t segments_param;
        int32_t segments, count;
    } cases[] = {
        {"no shutter", 0.0, 0, 8, 0, 1},
        {"no shutter with a rod look", 0.0, 1, 8, 0, 1},
        {"segments as set", 50.0, 0, 8, 8, 9},
        {"a used rod or textured look: 17 whatever is set", 50.0, 1, 8, 16, 17},
        {"a used rod or textured look with 64 set", 50.0, 1, 64, 16, 17},
        {"segments below 1", 50.0, 0, 0, 1, 2},
        {"segments above 64", 50.0, 0, 1000, 64, 65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CameraSampling s = CameraSampleCount(c.duration, c.rod_or_texture, c.segments_param);
        EXPECT_EQ(s.segments, c.segments);
        EXPECT_EQ(s.count, c.count);
    }
}

// A look counts when it is in use and has either shape 2, the rod, or its texture on. The first
// and last rows put rods and textures on unused looks, where they must not change the answer.
TEST(CameraSampleCount, RodOrTexturedLooksInUse)
{
    struct Case {
        const char* name;
        uint8_t used[4];
        int32_t shape[4];
        uint8_t texture[4];
        uint8_t expected;
    } cases[] = {
        {"discs without texture", {1, 1, 0, 0}, {1, 1, 2, 1}, {0, 0, 1, 1}, 0},
        {"a used rod", {0, 1, 0, 0}, {1, 2, 1, 1}, {0, 0, 0, 0}, 1},
        {"a used textured disc", {0, 0, 1, 0}, {1, 1, 1, 1}, {0, 0, 1, 0}, 1},
        {"a rod or texture on unused looks only", {1, 0, 0, 0}, {1, 2, 2, 1}, {0, 1, 1, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RodOrTextureUsed(c.used, c.shape, c.texture), c.expected);
    }
}

// The base multiplies times so that samples between whole units stay apart after rounding. It
// starts near 256 divided by the step, so 100 gives 3, and is halved while the furthest time
// multiplied by it exceeds 1e9: at 5e6, 256 would give 1.28e9 and 128 gives 6.4e8. It doesn't fall
// below 1.
TEST(CameraTimeBase, SubdividesShortStepsAndHalvesForFarTimes)
{
    struct Case {
        const char* name;
        int32_t step;
        // The offsets are added to the frame time: the fifth row reaches 1.01e8, so a base of 16
        // (1.616e9) is too much and 8 (8.08e8) fits.
        double start, frame_time, end;
        int32_t tc;
    } cases[] = {
        {"a time step of 1: 256", 1, 0, 100, 0, 256},
        {"a time step of 100: 3", 100, -25, 1000, 25, 3},
        {"a time step of 256 or more: 1", 1001, 0, 5e8, 0, 1},
        {"a time step of 1 far off: halved to 128", 1, 0, 5e6, 0, 128},
        {"halved until the span fits", 1, -1e6, 1e8, 1e6, 8},
        {"a time step below 1 counts as 1", 0, 0, 10, 0, 256},
        {"past 1e9 even at tc 1: stays 1", 2, 0, 3e9, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CameraTimeBase(c.step, c.start, c.frame_time, c.end), c.tc);
    }
}

TEST(CameraSampleTime, SpreadsTheSamplesOverTheShutter)
{
    // 24 frames a second at 2400 units: step 100, tc 3; a half-frame shutter
    // opening a quarter frame early, cut into 4 segments.
    const Shutter shutter = ComputeShutter(1, 0.5, -0.25, 100);
    const CameraSampling sampling = CameraSampleCount(shutter.duration, 0, 4);
    ASSERT_EQ(sampling.count, 5);
    const int32_t tc = CameraTimeBase(100, shutter.start_offset, 1000.0, shutter.end_offset);
    ASSERT_EQ(tc, 3);
    const A_long expected[5] = {2925, 2963, 3000, 3038, 3075};  // 975, 987.5, 1000, 1012.5, 1025 × 3
    for (int32_t i = 0; i < 5; ++i) {
        const A_Time t = CameraSampleTime(i, sampling, shutter, 1000.0, 2400.0, tc);
        EXPECT_EQ(t.value, expected[i]) << i;
        // The scale carries the same factor, 2400 × 3, so 3000/7200 is still the instant
        // 1000/2400.
        EXPECT_EQ(t.scale, 7200u) << i;
    }
}

TEST(CameraSampleTime, OneSampleAtTheFrameAndNegativeTimesBeforeIt)
{
    // A closed shutter has 0 segments, so there is no spacing to compute and sample 0 falls on the
    // frame: 100 × 256 over 30 × 256.
    const Shutter none = ComputeShutter(0, 0.5, 0.0, 1);
    const CameraSampling one = CameraSampleCount(none.duration, 0, 8);
    const A_Time t = CameraSampleTime(0, one, none, 100.0, 30.0, 256);
    EXPECT_EQ(t.value, 25600);
    EXPECT_EQ(t.scale, 7680u);

    // Frame 0 with the shutter opening half a frame before it.
    const Shutter early = ComputeShutter(1, 1.0, -0.5, 10);
    const CameraSampling two = CameraSampleCount(early.duration, 0, 2);
    const int32_t tc = CameraTimeBase(10, early.start_offset, 0.0, early.end_offset);
    // 256 / 10 = 25.6 becomes 26, and the opening of -5 units becomes -5 × 26 = -130.
    ASSERT_EQ(tc, 26);
    EXPECT_EQ(CameraSampleTime(0, two, early, 0.0, 300.0, tc).value, -130);
    EXPECT_EQ(CameraSampleTime(1, two, early, 0.0, 300.0, tc).value, 0);
    EXPECT_EQ(CameraSampleTime(2, two, early, 0.0, 300.0, tc).value, 130);
    // Rounding is half up, also below zero: −2.5 units → −2.
    EXPECT_EQ(CameraSampleTime(0, {1, 2}, ComputeShutter(1, 1.0, -0.5, 5), 0.0, 30.0, 1).value, -2);
}

// --- Reading the camera ---------------------------------------------------------------------

// A stand-in camera: translated to (10, 20, -500), zoom 800, plane 640 × 360;
// records the composition times asked for.
struct StandInCamera {
    // The times before conversion go here and those the matrix was asked for go below; comparing
    // the two shows whether the converted time was passed on.
    std::vector<A_Time> converted;
    std::vector<A_Time> matrix_times;
    // Switches for the two failures a camera read must survive: a matrix call that returns an
    // error, and a matrix that can't be inverted. They are looked up at call time, so a test can
    // flip them between reads.
    bool refuse_matrix = false;
    bool singular = false;
};
StandInCamera* g_camera = nullptr;

A_Err StandInConvert(PF_ProgPtr, A_long what_time, A_u_long time_scale, A_Time* comp)
{
    g_camera->converted.push_back({what_time, time_scale});
    *comp = A_Time{what_time + 1, time_scale};  // a layer starting one unit late
    return 0;
}
// These refuse with a nonzero error. The sampled records still come out valid, as they rest on the
// time conversion and the matrix call.
A_Err StandInEffectLayer(PF_ProgPtr, AEGP_LayerH*) { return 1; }
A_Err StandInEffectForEffect(AEGP_PluginID, PF_ProgPtr, AEGP_EffectRefH*) { return 1; }
A_Err StandInCameraLayer(PF_ProgPtr, const A_Time*, AEGP_LayerH* layer)
{
    *layer = nullptr;
    return 1;
}
A_Err StandInMatrix(PF_ProgPtr, const A_Time* t, A_Matrix4* m, A_FpLong* distance, A_short* w, A_short* h)
{
    g_camera->matrix_times.push_back(*t);
    if (g_camera->refuse_matrix) return 7;
    *m = A_Matrix4{};
    // A zero in the second diagonal place leaves that row all zeros, and such a matrix has no
    // inverse.
    for (int k = 0; k < 4; ++k) m->mat[k][k] = g_camera->singular && k == 1 ? 0.0 : 1.0;
    m->mat[3][0] = 10;
    m->mat[3][1] = 20;
    m->mat[3][2] = -500;
    *distance = 800;
    *w = 640;
    *h = 360;
    return 0;
}
// The entries are matched by position, so their order has to follow the suite's members.
const AEGP_PFInterfaceSuite1 kStandInInterface = {StandInEffectLayer, StandInEffectForEffect, StandInConvert,
                                                  StandInCameraLayer, StandInMatrix};

class CameraHost : public ::testing::Test {
protected:
    void SetUp() override { g_camera = &camera; }
    void TearDown() override { g_camera = nullptr; }
    void UseStandIn() { host.suites().Provide(kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1, &kStandInInterface); }

    headless::Host host;
    StandInCamera camera;
};

TEST_F(CameraHost, EachSampleReadsTheCameraAtItsCompositionTime)
{
    UseStandIn();
    const Shutter shutter = ComputeShutter(1, 0.5, -0.25, 100);
    const CameraSampling sampling = CameraSampleCount(shutter.duration, 0, 4);
    // SampleCameras gets a bare pointer and fills one record per sample, so the vector must have
    // sampling.count elements.
    std::vector<CameraRecord> records(sampling.count, CameraRecord{});
    {
        // The holder's block ends before Balanced() is asked, so that the suites it acquired have
        // been released by then.
        SuiteHolder suites(host.in_data().pica_basicP);
        SampleCameras(suites, host.in_data().effect_ref, sampling, shutter, 1000.0, 2400.0, 100, records.data());
    }
    EXPECT_TRUE(host.suites().Balanced());
    ASSERT_EQ(camera.converted.size(), 5u);
    ASSERT_EQ(camera.matrix_times.size(), 5u);
    EXPECT_EQ(camera.converted[1].value, 2963);
    EXPECT_EQ(camera.converted[1].scale, 7200u);
    EXPECT_EQ(camera.matrix_times[1].value, 2964);  // the converted time is the one asked for
    for (const CameraRecord& r : records) {
        EXPECT_EQ(r.valid, 1);
        EXPECT_DOUBLE_EQ(r.zoom, 800.0);
        EXPECT_FLOAT_EQ(r.plane_width, 640.0f);
        EXPECT_FLOAT_EQ(r.plane_height, 360.0f);
        EXPECT_FLOAT_EQ(r.position[2], -500.0f);
        // The view is the inverse: it takes the camera's position to the origin.
        EXPECT_DOUBLE_EQ(r.view[12], -10.0);
        // With no rotation the inverse just negates the translation, which sits in elements 12 to
        // 14, in the last row.
        EXPECT_DOUBLE_EQ(r.view[13], -20.0);
        EXPECT_DOUBLE_EQ(r.view[14], 500.0);
    }
}

TEST_F(CameraHost, WithoutACameraTheRecordsStayWithoutOne)
{
    const Shutter shutter = ComputeShutter(1, 1.0, 0.0, 10);
    const CameraSampling sampling = CameraSampleCount(shutter.duration, 1, 4);
    std::vector<CameraRecord> records(sampling.count, CameraRecord{});
    {
        // The headless host's project has no camera for the effect.
        SuiteHolder suites(host.in_data().pica_basicP);
        SampleCameras(suites, host.in_data().effect_ref, sampling, shutter, 0.0, 30.0, 10, records.data());
    }
    EXPECT_TRUE(host.suites().Balanced());
    for (const CameraRecord& r : records) EXPECT_EQ(r.valid, 0);

    // A refused or singular matrix leaves the record as it was.
    UseStandIn();
    SuiteHolder suites(host.in_data().pica_basicP);
    CameraRecord r{};
    // Marks the record, so the check at the end can tell that neither failed read wrote to it.
    r.zoom = 42;
    camera.refuse_matrix = true;
    EXPECT_FALSE(ReadEffectCamera(suites, host.in_data().effect_ref, 0, 30, &r));
    camera.refuse_matrix = false;
    camera.singular = true;
    EXPECT_FALSE(ReadEffectCamera(suites, host.in_data().effect_ref, 0, 30, &r));
    EXPECT_EQ(r.valid, 0);
    EXPECT_DOUBLE_EQ(r.zoom, 42.0);
}

TEST_F(CameraHost, MissingInterfaceSuiteThrows516)
{
    host.suites().Refuse(kAEGPPFInterfaceSuite);
    CameraRecord r{};
    try {
        // The holder lives inside the try block: the throw destroys it, and the suites can be
        // counted afterwards.
        SuiteHolder suites(host.in_data().pica_basicP);
        SampleCameras(suites, host.in_data().effect_ref, {0, 1}, Shutter{}, 0.0, 30.0, 1, &r);
        ADD_FAILURE() << "no failure thrown";
    } catch (PF_Err err) {
        EXPECT_EQ(err, PF_Err_BAD_CALLBACK_PARAM);
    }
    EXPECT_TRUE(host.suites().Balanced());
}

// --- Depth of field -------------------------------------------------------------------------

TEST(DepthOfFieldLens, FromTheCameraLens)
{
    CameraRecord record0{};
    record0.valid = 1;
    record0.zoom = 800;
    // The plane is taller than it is wide, so the expected limit of 900 can't be confused with the
    // width.
    record0.plane_width = 640;
    record0.plane_height = 900;
    struct Case {
        const char* name;
        // In order: the lens's own switch, focus distance, aperture and blur level. The aperture
        // is halved, 50 to 25, the blur level is divided by 1000, 150 to 0.15, and the focus
        // distance passes through.
        CameraLensValues lens;
        uint8_t on;
        float aperture, blur, focus;
    } cases[] = {
        {"on", {1, 1200, 50, 150}, 1, 25.0f, 0.15f, 1200.0f},
        {"the camera's depth of field off", {0, 1200, 50, 150}, 0, 0, 0, 0},
        {"aperture 0", {1, 1200, 0, 150}, 0, 0, 0, 0},
        {"blur level 0", {1, 1200, 50, 0}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CameraDepthOfField d = DepthOfFieldFromLens(c.lens, record0);
        EXPECT_EQ(d.on, c.on);
        EXPECT_FLOAT_EQ(d.aperture, c.aperture);
        EXPECT_FLOAT_EQ(d.blur, c.blur);
        EXPECT_FLOAT_EQ(d.focus, c.focus);
        EXPECT_FLOAT_EQ(d.max_blur, c.on ? 900.0f : 0.0f);
    }
}

TEST_F(CameraHost, DepthOfFieldIsOffWithoutCameraSwitchOrSuite)
{
    CameraRecord record0{};
    record0.valid = 1;
    record0.zoom = 800;
    const A_Time t{0, 30};
    SuiteHolder suites(host.in_data().pica_basicP);
    const PF_ProgPtr ref = host.in_data().effect_ref;

    // The effect's "Depth of Field" off, or no usable camera record: not asked.
    EXPECT_EQ(GatherDepthOfField(suites, ref, 1000, t, 0, record0).on, 0);
    CameraRecord no_camera{};
    EXPECT_EQ(GatherDepthOfField(suites, ref, 1000, t, 1, no_camera).on, 0);
    EXPECT_EQ(camera.matrix_times.size(), 0u);
    // The headless host gives no camera layer.
    EXPECT_EQ(GatherDepthOfField(suites, ref, 1000, t, 1, record0).on, 0);
    // A refused suite switches it off instead of failing.
    host.suites().Refuse(kAEGPPFInterfaceSuite);
    EXPECT_EQ(GatherDepthOfField(suites, ref, 1000, t, 1, record0).on, 0);
}

// --- Timing fields --------------------------------------------------------------------------

TEST(MotionBlurFields, WrittenFromTheShutterAndTiming)
{
    FrameTiming timing{};
    timing.time_step = 100;
    timing.time_scale = 2400;
    timing.current_time = 1200;
    timing.time_multiplier = 0.5;
    timing.downsample_x = 0.5f;
    timing.downsample_y = 0.25f;
    FrameState fs{};
    const Shutter on = ComputeShutter(1, 0.5, -0.25, 100);
    // The 80 is the segment setting and the 1 the time remapping flag; the setting is clamped to
    // 64 here just as in CameraSampleCount.
    FillMotionBlurFields(timing, on, 80, 1, CameraSampleCount(on.duration, 0, 80), &fs);
    EXPECT_EQ(fs.motion_blur, 1);
    EXPECT_EQ(fs.motion_blur_segments, 64);
    EXPECT_DOUBLE_EQ(fs.shutter_phase, -25.0);
    EXPECT_DOUBLE_EQ(fs.shutter_duration, 50.0);
    EXPECT_EQ(fs.camera_sample_count, 65);
    EXPECT_DOUBLE_EQ(fs.frame_time, 1200.0);
    EXPECT_DOUBLE_EQ(fs.time_scale, 2400.0);
    EXPECT_EQ(fs.time_step, 100);
    EXPECT_EQ(fs.time_remapped, 1);
    EXPECT_DOUBLE_EQ(fs.time_multiplier, 0.5);
    EXPECT_FLOAT_EQ(fs.downsample_x, 0.5f);
    EXPECT_FLOAT_EQ(fs.downsample_y, 0.25f);

    // "Motion Blur" on with a shutter angle of 0: one sample and no motion blur.
    const Shutter closed = ComputeShutter(1, 0.0, -0.25, 100);
    // The same state is filled again, so the values from the open shutter must be overwritten. The
    // segment setting 0 is stored as its lower limit 1, although the sampling itself has 0
    // segments.
    FillMotionBlurFields(timing, closed, 0, 0, CameraSampleCount(closed.duration, 0, 0), &fs);
    EXPECT_EQ(fs.motion_blur, 0);
    EXPECT_EQ(fs.motion_blur_segments, 1);
    EXPECT_DOUBLE_EQ(fs.shutter_phase, 0.0);
    EXPECT_DOUBLE_EQ(fs.shutter_duration, 0.0);
    EXPECT_EQ(fs.camera_sample_count, 1);
}

}  // namespace
