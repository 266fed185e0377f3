// Frame preparation against the headless host's project: what it reads and
// builds, that nothing is left allocated on any failure, the guarded gathers
// that switch a feature off instead of failing, and records that depend on
// nothing but the frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "../params/params_fixture.h"
#include "host/entry.h"
#include "host/suite_holder.h"
#include "params/param_index.h"
#include "platform/aegp_project_suites.h"
#include "platform/aegp_stream_suites.h"
#include "scene/frame_state.h"
#include "scene/prepare_frame.h"

namespace {

using headless::Composition;
using headless::Layer;

// Prepares frames of a small fake project and checks the FrameState record that comes back. SetUp
// builds the composition and then notes how many handles are live; Prepare makes a record, a View
// keeps it locked while a test reads it, and DisposeFrameState frees it, after which the live
// count should be back at the noted number. Tests steer the result through host parameters, layer
// streams and injected failures. These stay set until changed, so the order of steps within a test
// matters. Bytes lets two records be compared without their buffer handles.
class PrepareFrameTest : public ParamReadingTest {
protected:
    void SetUp() override
    {
        ParamReadingTest::SetUp();
        ASSERT_EQ(host.MakeArbitraryValues(), PF_Err_NONE);
        UseHostBasicSuite();
        auto& p = host.project();
        comp = p.NewComposition("Main", 640, 360, 30, 1, 10);
        comp->shutter_angle = 0;
        solid = p.AddSolid(comp, "Emitter", 640, 360, {1, 1, 1, 1});
        parallel = p.AddLight(comp, "Sun", AEGP_LightType_PARALLEL);
        ambient = p.AddLight(comp, "Fill", AEGP_LightType_AMBIENT);
        spot = p.AddLight(comp, "Spot", AEGP_LightType_SPOT);
        camera = p.AddCamera(comp, "Camera 1");
        point = p.AddLight(comp, "Bulb", AEGP_LightType_POINT);
        // The tests that animate the camera start from this position, and the ambient light's
        // intensity of 50 is what later reads back as an ambient level of 0.5.
        headless::SetLayerStream(camera, AEGP_LayerStream_POSITION, 320, 180, -900);
        headless::SetLayerStream(ambient, AEGP_LayerStream_INTENSITY, 50);
        p.effect().comp = comp;
        p.effect().layer = solid->id;
        // Frame 15 of a composition without motion blur.
        host.params().SetNumber(MotionBlur, 0);
        // Taken last, so that handles made by the set-up itself are not counted as leaks of a
        // preparation.
        live_before_ = host.handles().Live();
    }
    PF_InData Frame(A_long frame) { return CompFrame(frame); }

    // Works on its own copy of the input data, so repeated calls share nothing but the host. The
    // error comes back as the result and the record through h.
    PF_Err Prepare(A_long frame, PF_Handle* h, A_long depth = 8)
    {
        PF_InData in = Frame(frame);
        return PrepareFrame(&in, depth, h);
    }

    // The record's bytes with its buffer handles set to 0.
    std::vector<uint8_t> Bytes(PF_Handle h)
    {
        // Copies total_size bytes, which covers the fixed part and the arrays behind it, so a
        // comparison also sees padding and unused fields.
        const auto* frame = static_cast<const FrameState*>(host.handles().Lock(h));
        std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(frame),
                                   reinterpret_cast<const uint8_t*>(frame) + frame->total_size);
        host.handles().Unlock(h);
        // The handles are taken out of the copy, not the record: h still owns its buffers and the
        // caller must still dispose of it. Two preparations hold different handles for equal
        // content, which would otherwise make equal frames compare as different.
        PF_Handle taken[kFrameStateHandles];
        TakeFrameStateHandles(reinterpret_cast<FrameState*>(bytes.data()), taken);
        return bytes;
    }

    // A locked view of a prepared record for the length of one test step.
    struct View {
        // The constructor locks and the destructor unlocks, so a View has to go out of scope
        // before its record is disposed of. That is why the tests put it in a block of its own.
        headless::HandleService* handles;
        PF_Handle h;
        const FrameState* f;
        View(headless::HandleService* s, PF_Handle handle)
            : handles(s), h(handle), f(static_cast<const FrameState*>(s->Lock(handle))) {}
        ~View() { handles->Unlock(h); }
        const FrameState* operator->() const { return f; }
    };

    // Shadows need both settings: lights taken from the composition and a shadow strength above
    // zero. With the first one off, the record has no lights and shadows_on stays 0.
    void EnableShadows()
    {
        host.params().SetNumber(UseCompLights, 1);
        host.params().SetNumber(VolumeShadow, 50);
    }

    Composition* comp = nullptr;
    Layer *solid = nullptr, *parallel = nullptr, *ambient = nullptr, *spot = nullptr, *camera = nullptr,
          *point = nullptr;
    // Live handles at the end of SetUp, the number a test expects again once its records are
    // freed.
    int live_before_ = 0;
};

TEST_F(PrepareFrameTest, ADefaultFrameIsBuiltAndFreedWhole)
{
    EnableShadows();
    PF_Handle h = reinterpret_cast<PF_Handle>(1);
    ASSERT_EQ(Prepare(15, &h), PF_Err_NONE);
    ASSERT_NE(h, nullptr);
    {
        View f(&host.handles(), h);
        // Time is counted in frames here, not seconds: frame 15 reads 15.0, with 30 frames to the
        // second kept beside it in time_scale.
        EXPECT_EQ(f->frame_time, 15.0);
        EXPECT_EQ(f->time_scale, 30.0);
        EXPECT_EQ(f->time_step, 1);
        EXPECT_TRUE(f->emitters[0].active);
        EXPECT_TRUE(f->looks[0].texture.present);
        // With the shutter closed there is one camera sample, at the frame time itself.
        EXPECT_EQ(f->camera_sample_count, 1);
        EXPECT_NE(f->draw_list_handle, nullptr);
        EXPECT_GT(f->draw_list_capacity, 0);
        EXPECT_EQ(f->occluder_count, 0);
    }
    // The View has released its lock at the brace above, so a lock still held here would have been
    // left by PrepareFrame.
    EXPECT_EQ(host.handles().LockedNow(), 0);
    // Freeing the record must free the buffers whose handles it holds too, such as the draw list,
    // or the live count stays too high.
    DisposeFrameState(h);
    EXPECT_EQ(host.handles().Live(), live_before_);
    EXPECT_EQ(host.handles().BadCalls(), 0);
}

TEST_F(PrepareFrameTest, AFailingReadReturnsBeforeAnythingIsAllocated)
{
    // One parameter of each group of reads, in the order they are read.
    const A_long cases[] = {
        Seed,
        TimeMultiplier,
        VisibilityByDepth,
        RemovedEmitters,
        EmitterParamIndex(0, EmitterActivate),
        EmitterParamIndex(0, EmitterRate),
        EmitterParamIndex(0, EmitterSetParticles),
        LookParamIndex(3, LookMassVariation),
        WorldZRotation,
        DisplacementStrength,
        DisplacementActivate,
        TurbulenceStrength,
        FluidQuality,
        FlowZ,
        ZoneParamIndex(2, ZoneAffectedEmitters),
        FrictionModel,
        FluidActivate,
        ForceParamIndex(2, ForceZIntensity),
        ColliderParamIndex(3, ColliderGrowLayerBorders),
        FlowAroundReach,
        AddedModifiers,
        CameraFar,
        MotionBlurSegments,
        VolumeShadow,
    };
    // One failing parameter at a time. The error set for the checkout has to come back unchanged,
    // with no record and no checkout left open.
    for (A_long index : cases) {
        host.params().FailCheckout(index, PF_Err_INTERNAL_STRUCT_DAMAGED);
        // The count of allocations made is compared as well as the live count, because a handle
        // made and freed again before the return would leave the live count unchanged.
        const int allocations = host.handles().Allocations();
        // Starts as a non-null dummy, so the null check below proves that PrepareFrame itself
        // cleared the output on failure.
        PF_Handle h = reinterpret_cast<PF_Handle>(1);
        EXPECT_EQ(Prepare(15, &h), PF_Err_INTERNAL_STRUCT_DAMAGED) << "parameter " << index;
        EXPECT_EQ(h, nullptr) << "parameter " << index;
        EXPECT_EQ(host.handles().Live(), live_before_) << "parameter " << index;
        EXPECT_EQ(host.handles().Allocations(), allocations) << "parameter " << index;
        EXPECT_EQ(host.params().OutstandingCheckouts(), 0) << "parameter " << index;
        // Clears the failure again. Left in place, it would still be there for the next parameter,
        // whose own failure might then not be the one returned.
        host.params().FailCheckout(index, PF_Err_NONE);
    }
}

TEST_F(PrepareFrameTest, EveryAllocationOrLockThatFailsLeavesNothing)
{
    EnableShadows();
    // How many handles one preparation makes and locks.
    host.handles().ResetCounts();
    PF_Handle h = nullptr;
    // A clean run first, to learn how many allocations there are to fail.
    ASSERT_EQ(Prepare(15, &h), PF_Err_NONE);
    const int allocations = host.handles().Allocations();
    DisposeFrameState(h);
    ASSERT_GT(allocations, 1);
    // Index 0 counts the failed allocations that ended in an error, index 1 the failed locks.
    int out_of_memory[2] = {};
    // Records checked out for reading are locked too: locks are more than allocations.
    for (int n = 1; n <= 4 * allocations + 40; ++n) {
        // Each n is tried twice, once on the n-th allocation and once on the n-th lock. The loop
        // runs well past the number of allocations: with 5 of them it goes up to 60. A number
        // beyond the last call fails nothing, and that run has to succeed.
        for (int lock = 0; lock < 2; ++lock) {
            if (lock)
                host.handles().FailLock(n);
            else
                host.handles().FailAllocation(n);
            h = reinterpret_cast<PF_Handle>(1);
            const PF_Err err = Prepare(15, &h);
            // Both failures are switched off before the clean-up, so that DisposeFrameState and
            // the checks after it run against a host that works.
            host.handles().FailLock(0);
            host.handles().FailAllocation(0);
            // A record that cannot be had is 4; a buffer that cannot be had is left out.
            ASSERT_TRUE(err == PF_Err_NONE || err == PF_Err_OUT_OF_MEMORY) << n << " " << err;
            if (err) {
                ++out_of_memory[lock];
                EXPECT_EQ(h, nullptr);
            }
            // Called after an error too, when h is null, so disposing of a null record has to be
            // harmless.
            DisposeFrameState(h);
            EXPECT_EQ(host.handles().Live(), live_before_) << (lock ? "lock " : "allocation ") << n;
            EXPECT_EQ(host.handles().LockedNow(), 0) << (lock ? "lock " : "allocation ") << n;
        }
    }
    // The record's allocation and its lock at least.
    EXPECT_GE(out_of_memory[0], 1);
    // Without these two lower bounds the loop would also pass if no injected failure ever reached
    // the record.
    EXPECT_GE(out_of_memory[1], 1);
}

TEST_F(PrepareFrameTest, ASuiteRefusedAfterTheAllocationEndsWith516AndFreesEverything)
{
    // "Developer Mode" is read for "Legacy Advect" once the record exists.
    EnableShadows();
    // This setting is what makes the preparation ask for the refused suite. By then the record
    // exists, so the error path has something to free.
    host.params().SetNumber(TurbulenceLegacyAdvect, 1);
    host.suites().Refuse(kAEGPPersistentDataSuite);
    // Counting from zero here lets the check below show that this one call did allocate before it
    // failed.
    host.handles().ResetCounts();
    PF_Handle h = reinterpret_cast<PF_Handle>(1);
    EXPECT_EQ(Prepare(15, &h), PF_Err_BAD_CALLBACK_PARAM);
    host.suites().AllowAll();
    EXPECT_EQ(h, nullptr);
    EXPECT_GE(host.handles().Allocations(), 1);  // the record was made, then freed
    EXPECT_EQ(host.handles().Live(), live_before_);
    EXPECT_EQ(host.handles().LockedNow(), 0);
    // Suites acquired before the failure must be released on the error path as well, just like
    // handles.
    EXPECT_TRUE(host.suites().Balanced());

    // Allowed again, the same frame is made.
    ASSERT_EQ(Prepare(15, &h), PF_Err_NONE);
    DisposeFrameState(h);
    EXPECT_EQ(host.handles().Live(), live_before_);
}

TEST_F(PrepareFrameTest, CompositionLightsGatheredThroughTheHost)
{
    EnableShadows();
    PF_Handle h = nullptr;
    ASSERT_EQ(Prepare(15, &h), PF_Err_NONE);
    {
        View f(&host.handles(), h);
        EXPECT_EQ(f->shading_on, 1);
        // The composition has four lights, but the ambient one has no direction or position to
        // shade from and so takes no slot in the array.
        ASSERT_EQ(f->light_count, 3);
        // Layer order: the sun, the spot, the bulb; the ambient light adds to comp_ambient.
        const int32_t types[3] = {1, 2, 3};
        const int32_t projections[3] = {2, 0, 1};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(f->lights[i].type, types[i]);
            // All three lights cast shadows, so the shadow slots run in step with the light slots:
            // 0, 1, 2.
            EXPECT_EQ(f->lights[i].shadow_index, i);
            EXPECT_EQ(f->lights[i].shadow_map_kind, projections[i]);
        }
        EXPECT_EQ(f->shadow_light_count, 3);
        EXPECT_EQ(f->shadows_on, 1);
        // The ambient light's intensity of 50 is a percentage, so it adds 0.5 to each channel.
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(f->comp_ambient[k], 0.5f);
        // The stored cosine belongs to half the cone angle: 90° gives 45°, a cosine of about
        // 0.7071.
        EXPECT_NEAR(f->lights[1].cone_outer_cos, std::cos(M_PI / 4), 1e-6);  // the spot's 90° cone
    }
    DisposeFrameState(h);

    // Without "Use Comp Lights": no light, no shadows.
    host.params().SetNumber(UseCompLights, 0);
    // The lights are still in the composition; the parameter alone has to keep them out, and
    // shadows go with them although their strength is still 50.
    ASSERT_EQ(Prepare(15, &h), PF_Err_NONE);
    {
        View f(&host.handles(), h);
        EXPECT_EQ(f->shading_on, 0);
        EXPECT_EQ(f->light_count, 0);
        EXPECT_EQ(f->shadows_on, 0);
    }
    DisposeFrameState(h);
    EXPECT_EQ(host.handles().Live(), live_before_);
}

TEST_F(PrepareFrameTest, DepthOfFieldFromTheProjectCamera)
{
    // These streams belong to the project's camera, so the values checked below must have come
    // through the host and not from the effect's parameters.
    headless::SetLayerStream(camera, AEGP_LayerStream_DEPTH_OF_FIELD, 1);
    headless::SetLayerStream(camera, AEGP_LayerStream_FOCUS_DISTANCE, 700);
    headless::SetLayerStream(camera, AEGP_LayerStream_APERTURE, 40);
    headless::SetLayerStream(camera, AEGP_LayerStream_BLUR_LEVEL, 150);
    PF_Handle h = nullptr;
    ASSERT_EQ(Prepare(15, &h), PF_Err_NONE);
    {
        View f(&host.handles(), h);
        const CameraRecord& c0 = CameraRecordsOf(f.f)[0];
        ASSERT_EQ(c0.valid, 1);
        EXPECT_EQ(f->dof_on, 1);
        EXPECT_FLOAT_EQ(f->dof_focus, 700.0f);
        // The record keeps half the aperture, a radius instead of a diameter: 40 becomes 20.
        EXPECT_FLOAT_EQ(f->dof_aperture, 20.0f);
        // A blur level of 150 is stored as 0.15, that is, divided by 1000.
        EXPECT_FLOAT_EQ(f->dof_blur, 0.15f);
        // The largest blur allowed is the longer side of the camera's picture plane, so the limit
        // follows the camera record instead of being a constant.
        EXPECT_FLOAT_EQ(f->dof_max_blur, std::max(c0.plane_width, c0.plane_height));
    }
    DisposeFrameState(h);

    // "Depth of Field" off, or the camera lens off: none.
    host.params().SetNumber(DepthOfField, 0);
    ASSERT_EQ(Prepare(15, &h), PF_Err_NONE);
    // The unnamed View lasts until the end of the comparison, so the record is unlocked again
    // before the next line frees it.
    EXPECT_EQ(View(&host.handles(), h)->dof_on, 0);
    DisposeFrameState(h);
}

// Each guarded gather, refused by the host, switches its feature off and the
// frame is still made.
TEST_F(PrepareFrameTest, GuardedGathersSwitchTheirFeatureOff)
{
    // Every feature a case may lose has to be on beforehand, or a 0 in the record would say
    // nothing about the refusal. Depth of field, shading, shadows and lights as emitter sources
    // are therefore all set up here.
    EnableShadows();
    headless::SetLayerStream(camera, AEGP_LayerStream_DEPTH_OF_FIELD, 1);
    headless::SetLayerStream(camera, AEGP_LayerStream_FOCUS_DISTANCE, 700);
    headless::SetLayerStream(camera, AEGP_LayerStream_APERTURE, 40);
    headless::SetLayerStream(camera, AEGP_LayerStream_BLUR_LEVEL, 150);
    // Emitter 2 emits from the composition's lights.
    host.params().SetNumber(EmitterCount, 2);
    host.params().SetNumber(EmitterParamIndex(1, EmitterActivate), 1);
    host.params().SetNumber(EmitterParamIndex(1, EmitterEmitsFrom), EmitsFromLights);
    // How often one preparation asks for the effect's camera.
    PF_Handle h = nullptr;
    host.failures().ClearAll();
    // Taken as a difference, so calls made before this point do not count.
    const int calls_before = host.failures().Calls("AEGP_GetEffectCamera");
    ASSERT_EQ(Prepare(15, &h), PF_Err_NONE);
    DisposeFrameState(h);
    // The number of camera requests is measured, not written down, so the last case still hits the
    // final request if the number of samples changes. With 2 requests, for example, 1 is let
    // through and the second fails.
    const int camera_calls = host.failures().Calls("AEGP_GetEffectCamera") - calls_before;
    ASSERT_GE(camera_calls, 1);
    struct Case {
        const char* what;
        std::function<void(headless::Host&)> refuse;
        // What should survive the refusal: depth of field, and whatever depends on the
        // composition's lights.
        bool dof, lights;
    } cases[] = {
        {"nothing refused", [](headless::Host&) {}, true, true},
        {"Light suite", [](headless::Host& h) { h.suites().Refuse(kAEGPLightSuite); }, true, false},
        {"layer by index", [](headless::Host& h) { h.failures().Fail("AEGP_GetCompLayerByIndex", 1); }, true, false},
        {"effect camera",
         [camera_calls](headless::Host& h) {
             // Every camera the samples ask for is given; the depth of field's (the last) is not.
             h.failures().Fail("AEGP_GetEffectCamera", 1, camera_calls - 1);
         },
         false, true},
    };
    for (const Case& c : cases) {
        // Failures from the previous case are cleared first, so each row tests its own refusal
        // alone.
        host.failures().ClearAll();
        c.refuse(host);
        ASSERT_EQ(Prepare(15, &h), PF_Err_NONE) << c.what;
        // The host works normally again before the record is checked and freed.
        host.suites().AllowAll();
        host.failures().ClearAll();
        {
            View f(&host.handles(), h);
            EXPECT_EQ(f->dof_on, c.dof ? 1 : 0) << c.what;
            EXPECT_EQ(f->shading_on, c.lights ? 1 : 0) << c.what;
            EXPECT_EQ(f->light_count, c.lights ? 3 : 0) << c.what;
            // Shadows have no refusal of their own here; they go off because no light is left to
            // cast them.
            EXPECT_EQ(f->shadows_on, c.lights ? 1 : 0) << c.what;
            EXPECT_EQ(f->shadow_light_count, c.lights ? 3 : 0) << c.what;
            EXPECT_EQ(f->emitters[1].light_count, c.lights ? 3 : 0) << c.what;  // the lights as sources
            EXPECT_EQ(f->occluder_count, 0) << c.what;
            // The camera samples are independent of the features being refused. Even when the
            // depth of field's request fails, the first sample has its camera.
            EXPECT_EQ(CameraRecordsOf(f.f)[0].valid, 1) << c.what;
        }
        DisposeFrameState(h);
        EXPECT_EQ(host.handles().Live(), live_before_) << c.what;
    }
}

TEST_F(PrepareFrameTest, CameraSamplesFollowAMovingCameraAcrossTheShutter)
{
    headless::Stream& position = headless::SetLayerStream(camera, AEGP_LayerStream_POSITION, 320, 180, -900);
    // The x position runs from 0 to 3000 in 10 seconds, a steady 300 pixels a second, so the
    // sampled position tells the exact time of the sample.
    headless::AddKeyframe(&position, 0.0, headless::StreamValue{{0, 180, -900, 0}});
    headless::AddKeyframe(&position, 10.0, headless::StreamValue{{3000, 180, -900, 0}});
    comp->shutter_angle = 180;
    comp->shutter_phase = -90;
    host.params().SetNumber(MotionBlur, 1);
    host.params().SetNumber(MotionBlurSegments, 4);
    PF_Handle h = nullptr;
    ASSERT_EQ(Prepare(15, &h), PF_Err_NONE);
    {
        View f(&host.handles(), h);
        EXPECT_EQ(f->motion_blur, 1);
        // Shutter angles become fractions of a frame by dividing by 360: 180 gives 0.5 and -90
        // gives -0.25, so the shutter is centred on the frame.
        EXPECT_DOUBLE_EQ(f->shutter_duration, 0.5);
        EXPECT_DOUBLE_EQ(f->shutter_phase, -0.25);
        // Four segments have five ends, and both ends of the shutter are sampled.
        ASSERT_EQ(f->camera_sample_count, 5);
        const CameraRecord* c = CameraRecordsOf(f.f);
        // 300 pixels a second: the shutter runs from frame 14.75 to 15.25 (seconds 0.4917..0.5083).
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(c[i].valid, 1) << i;
            // For i = 0 this is 14.75 / 30 = 0.4917 s, or x = 147.5; for i = 4 it is 15.25 / 30 =
            // 0.5083 s, or x = 152.5. Neighbouring samples lie 1.25 pixels apart, far more than
            // the tolerance of 0.05.
            const double seconds = (15.0 - 0.25 + 0.5 * i / 4.0) / 30.0;
            EXPECT_NEAR(c[i].position[0], 300.0 * seconds, 0.05) << i;
        }
        EXPECT_LT(c[0].position[0], c[2].position[0]);
        EXPECT_LT(c[2].position[0], c[4].position[0]);
    }
    DisposeFrameState(h);

    // The same frame with the shutter closed has one sample at the frame time.
    comp->shutter_angle = 0;
    ASSERT_EQ(Prepare(15, &h), PF_Err_NONE);
    {
        View f(&host.handles(), h);
        ASSERT_EQ(f->camera_sample_count, 1);
        EXPECT_EQ(f->motion_blur, 0);
        EXPECT_NEAR(CameraRecordsOf(f.f)[0].position[0], 300.0 * 0.5, 0.05);
    }
    DisposeFrameState(h);
}

TEST_F(PrepareFrameTest, ArrayOffsetsAndTotalSizeFollowTheFramesCounts)
{
    // An open shutter, three emitters and one that emits from lights give several arrays more than
    // their smallest size, so a wrong offset cannot hide behind empty arrays.
    comp->shutter_angle = 180;
    host.params().SetNumber(MotionBlur, 1);
    host.params().SetNumber(MotionBlurSegments, 6);
    host.params().SetNumber(EmitterCount, 3);
    host.params().SetNumber(EmitterParamIndex(1, EmitterActivate), 1);
    host.params().SetNumber(EmitterParamIndex(2, EmitterActivate), 1);
    host.params().SetNumber(EmitterParamIndex(2, EmitterEmitsFrom), EmitsFromLights);
    PF_Handle h = nullptr;
    ASSERT_EQ(Prepare(15, &h), PF_Err_NONE);
    {
        View f(&host.handles(), h);
        // The counts are read back from the finished record and laid out afresh. If the builder
        // had used other counts for its offsets than those it stored, readers of the record would
        // look in the wrong place.
        FrameStateCounts counts{};
        for (int e = 0; e < kEmitterSlots; ++e) {
            counts.emitter_steps[e] = f->emitters[e].step_count;
            counts.emitter_lights[e] = f->emitters[e].light_count;
            counts.emitter_layer_samples[e] = uint8_t(f->emitters[e].layer_samples);
        }
        counts.camera_samples = f->camera_sample_count;
        counts.time_samples = f->time_sample_count;
        counts.track_samples = f->track_sample_count;
        // Six segments give seven samples, one more than the segments.
        EXPECT_EQ(counts.camera_samples, 7);
        EXPECT_GT(counts.emitter_steps[2], 0);
        EXPECT_EQ(counts.emitter_lights[2], 3);  // parallel, spot and point
        const FrameStateLayout layout = ComputeFrameStateLayout(counts);
        for (int e = 0; e < kEmitterSlots; ++e) {
            EXPECT_EQ(f->emitters[e].step_records_offset, layout.step_records_offset[e]) << e;
            EXPECT_EQ(f->emitters[e].light_records_offset, layout.light_records_offset[e]) << e;
            EXPECT_EQ(f->emitters[e].layer_samples_offset, layout.layer_samples_offset[e]) << e;
        }
        EXPECT_EQ(f->camera_offset, layout.camera_offset);
        EXPECT_EQ(f->collider_samples_offset, layout.collider_samples_offset);
        EXPECT_EQ(f->zone_samples_offset, layout.zone_samples_offset);
        EXPECT_EQ(f->track_area_offset, layout.track_area_offset);
        EXPECT_EQ(f->total_size, layout.total_size);
        // A total that is a multiple of 8 matches the rounding of the arrays inside, which Align8
        // keeps on 8-byte boundaries.
        EXPECT_EQ(f->total_size % 8, 0u);
        // The variable part begins directly behind the fixed one, with the step records of the
        // first emitter.
        EXPECT_EQ(f->emitters[0].step_records_offset, kFrameStateFixedBytes);
        // The steps of emitter 0 are followed by emitter 1's.
        EXPECT_EQ(f->emitters[1].step_records_offset,
                  Align8(kFrameStateFixedBytes + uint64_t(std::max(1, counts.emitter_steps[0])) * 336));
        // Slot 3 lies beyond the emitter count and has no steps, yet it still takes one record of
        // 336 bytes. The camera records start right behind it.
        EXPECT_EQ(f->camera_offset, f->emitters[3].step_records_offset + 336);  // emitter 3: one record
    }
    DisposeFrameState(h);
}

TEST_F(PrepareFrameTest, TwoPreparationsOfOneFrameAreByteIdentical)
{
    EnableShadows();
    comp->shutter_angle = 180;
    host.params().SetNumber(MotionBlur, 1);
    host.params().SetNumber(EmitterParamIndex(0, EmitterPin), 1);
    host.params().SetNumber(TurbulenceStrength, 40);
    // Both records are alive at once, so they cannot share buffers, and a handle or address left
    // in the compared bytes would differ.
    PF_Handle a = nullptr, b = nullptr;
    ASSERT_EQ(Prepare(15, &a), PF_Err_NONE);
    ASSERT_EQ(Prepare(15, &b), PF_Err_NONE);
    // Equality down to the byte also covers padding: memory that was not cleared before filling
    // would show up here.
    EXPECT_EQ(Bytes(a), Bytes(b));
    DisposeFrameState(a);
    DisposeFrameState(b);
}

TEST_F(PrepareFrameTest, AFrameDependsOnNothingPreparedBefore)
{
    EnableShadows();
    comp->shutter_angle = 180;
    host.params().SetNumber(MotionBlur, 1);
    host.params().SetNumber(TurbulenceStrength, 40);
    // Frames 15 and 3 come up twice, after different neighbours, and the order runs backwards as
    // well as forwards. A value carried over from the previous frame would change one of them.
    const A_long frames[] = {3, 15, 27, 15, 8, 3};
    // Each frame alone, first.
    std::vector<std::vector<uint8_t>> alone;
    for (A_long frame : {3, 8, 15, 27}) {
        PF_Handle h = nullptr;
        ASSERT_EQ(Prepare(frame, &h), PF_Err_NONE);
        alone.push_back(Bytes(h));
        DisposeFrameState(h);
    }
    // Finds the reference for a frame: they were stored in the order 3, 8, 15, 27, so frame 15 is
    // at index 2.
    auto expected = [&](A_long frame) -> const std::vector<uint8_t>& {
        return alone[frame == 3 ? 0 : frame == 8 ? 1 : frame == 15 ? 2 : 3];
    };
    // Different frames must give different bytes, or the comparisons below would pass whatever was
    // prepared.
    EXPECT_NE(alone[0], alone[2]);

    // In sequence, after other frames.
    for (A_long frame : frames) {
        PF_Handle h = nullptr;
        ASSERT_EQ(Prepare(frame, &h), PF_Err_NONE);
        EXPECT_EQ(Bytes(h), expected(frame)) << "frame " << frame;
        DisposeFrameState(h);
    }

    // On several threads at once, each with its own in_data.
    const int kThreads = 6;
    // The inputs and result slots are filled in before the threads start and the vectors are not
    // resized while they run, so each thread can use its own element without a lock.
    std::vector<PF_InData> ins;
    for (int t = 0; t < kThreads; ++t) ins.push_back(Frame(frames[t]));
    std::vector<PF_Handle> handles(kThreads, nullptr);
    std::vector<PF_Err> errs(kThreads, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Repeating the work makes the threads overlap more. The first two records are freed
            // inside the thread, which mixes allocation and freeing across threads; the last is
            // kept for the main thread to compare.
            for (int round = 0; round < 3; ++round) {
                PF_Handle h = nullptr;
                errs[t] = PrepareFrame(&ins[t], 8, &h);
                if (round < 2)
                    DisposeFrameState(h);
                else
                    handles[t] = h;
            }
        });
    // The results may be read only after the join. The assertions are made here as well, on the
    // main thread.
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(errs[t], PF_Err_NONE) << t;
        EXPECT_EQ(Bytes(handles[t]), expected(frames[t])) << "thread " << t;
        DisposeFrameState(handles[t]);
    }
    // Each thread's early records and the kept ones must all be gone by now.
    EXPECT_EQ(host.handles().Live(), live_before_);
}

TEST_F(PrepareFrameTest, DisplacementOffAndFluidFlags)
{
    host.params().SetNumber(DisplacementStrength, 30);
    // The strength of 30 and the affected emitters stay set, so the zeros checked below can come
    // only from the feature being switched off.
    host.params().SetNumber(DisplacementActivate, 0);
    host.params().SetNumber(DisplacementAffectedEmitters, MaskPopupAll);
    host.params().SetNumber(TurbulenceStrength, 25);
    host.params().SetNumber(FluidAffectedEmitters, MaskPopupAll);
    host.params().SetNumber(FluidQuality, 3);
    host.params().SetNumber(FlowX, 5);
    PF_Handle h = nullptr;
    ASSERT_EQ(Prepare(15, &h), PF_Err_NONE);
    {
        View f(&host.handles(), h);
        EXPECT_EQ(f->legacy_strength, 0.0f);
        EXPECT_EQ(f->displacement_field.strength, 0.0f);
        EXPECT_EQ(f->emitters[0].displacement_affects, 0);
        // The two flags name alternative ways to apply the fluid: as a step of the integration, or
        // when a particle is evaluated. Here it is stepped, and they swap at the end of this test.
        EXPECT_EQ(f->fluid_stepped, 1);
        EXPECT_EQ(f->fluid_advects, 0);
        EXPECT_EQ(f->fluid_field.model, 2);
        EXPECT_FLOAT_EQ(f->fluid_field.strength, 25.0f);
        EXPECT_GT(f->fluid_field.field.base_frequency, 0.0f);
        EXPECT_EQ(f->integrator_order, 4);
        // Steps are at most one frame long, in seconds: 1/30 at 30 frames a second.
        EXPECT_FLOAT_EQ(f->max_step, float(1.0 / 30.0));
        EXPECT_EQ(f->emitters[0].fluid_affects, 1);
        EXPECT_EQ(f->emitters[0].drag_on, 1);
        // The Curl field carries the flow: no drag target.
        EXPECT_EQ(f->emitters[0].drag_target[0], 0.0f);
        EXPECT_EQ(f->closed_form_needed, 1);
        // The flow reaches the record as its own vector, although the drag target above stays at
        // 0; adding it in both places would count it twice.
        EXPECT_FLOAT_EQ(f->flow_vector[0], 5.0f);
    }
    DisposeFrameState(h);

    // "Legacy Advect" without "Developer Mode": as without it.
    host.params().SetNumber(TurbulenceLegacyAdvect, 1);
    // The parameter alone must not change the mode. It needs the application setting as well,
    // which is written further down.
    ASSERT_EQ(Prepare(15, &h), PF_Err_NONE);
    {
        View f(&host.handles(), h);
        EXPECT_EQ(f->fluid_advects, 0);
        EXPECT_EQ(f->fluid_stepped, 1);
    }
    DisposeFrameState(h);

    // With "Developer Mode" on: the fluid moves particles at evaluation time.
    {
        // This holder lives just for the block, so its suites are released before the next
        // preparation acquires its own.
        SuiteHolder suites(host.in_data().pica_basicP);
        const auto* data = AcquireSuite<AEGP_PersistentDataSuite4>(suites, kAEGPPersistentDataSuite,
                                                                   kAEGPPersistentDataSuiteVersion4);
        AEGP_PersistentBlobH blob = nullptr;
        ASSERT_EQ(data->AEGP_GetApplicationBlob(AEGP_PersistentType_MACHINE_SPECIFIC, &blob), 0);
        // Written through the same suite the preparation reads it from. The setting stays in the
        // host from here on, so the checks that need it off have to come earlier.
        ASSERT_EQ(data->AEGP_SetLong(blob, "TALO", "Developer Mode", 1), 0);
    }
    ASSERT_EQ(Prepare(15, &h), PF_Err_NONE);
    {
        View f(&host.handles(), h);
        // Both conditions are now met, and the flags have changed places: the fluid is no longer
        // stepped.
        EXPECT_EQ(f->fluid_advects, 1);
        EXPECT_EQ(f->fluid_stepped, 0);
    }
    DisposeFrameState(h);
}

}  // namespace

namespace {

TEST_F(PrepareFrameTest, WithoutAnActiveEmitterTheRecordIsStillBuilt)
{
    // The default frame has just this emitter active, so nothing is left to emit. That must give a
    // valid record and not an error.
    host.params().SetNumber(EmitterParamIndex(0, EmitterActivate), 0);
    PF_Handle h = nullptr;
    ASSERT_EQ(Prepare(15, &h), PF_Err_NONE);
    {
        View f(&host.handles(), h);
        for (int e = 0; e < kEmitterSlots; ++e) {
            EXPECT_EQ(f->emitters[e].active, 0) << e;
            // One step record per slot all the same.
            EXPECT_EQ(f->emitters[e].step_records_offset, kFrameStateFixedBytes + uint64_t(e) * 336) << e;
            // An unused slot still counts one look, with no_look_in_use telling that it is not a
            // real one. Code that loops over looks must check that flag and not the count.
            EXPECT_EQ(f->emitters[e].look_count, 1) << e;
            EXPECT_EQ(f->emitters[e].no_look_in_use, 1) << e;
        }
        // Four slots of one record each: 4 × 336 = 1344 bytes behind the fixed part.
        EXPECT_EQ(f->camera_offset, kFrameStateFixedBytes + 4 * 336);
        EXPECT_EQ(f->looks[0].texture.present, 1);
        for (int l = 1; l < kLookSlots; ++l) EXPECT_EQ(f->looks[l].texture.present, 0) << l;
        // With nothing to draw, the buffer is not allocated at all. A null handle together with a
        // capacity of 0 is therefore a regular state of the record, not a failed allocation.
        EXPECT_EQ(f->draw_list_handle, nullptr);
        EXPECT_EQ(f->draw_list_capacity, 0);
    }
    DisposeFrameState(h);
}

TEST_F(PrepareFrameTest, ChildEmittersAreLinkedToActiveParentsOnly)
{
    host.params().SetNumber(EmitterCount, 3);
    struct Case {
        const char* what;
        // The value counts the other emitters from 1 and skips the child itself. For slot 1, value
        // 1 means slot 0 and value 2 means slot 2.
        int parent_value;        // "Parent" of emitter 2 (slot 1)
        bool slot2_active;
        bool slot0_from_particles;
        int32_t parent;          // expected parent slot
    } cases[] = {
        {"first of the others", 1, true, false, 0},
        {"second of the others", 2, true, false, 2},
        {"an inactive parent", 2, false, false, -1},
        {"a parent that emits from particles", 1, true, true, -1},
    };
    for (const Case& c : cases) {
        // Every setting a case depends on is written again each time, since parameters keep their
        // values from the case before.
        host.params().SetNumber(EmitterParamIndex(1, EmitterActivate), 1);
        host.params().SetNumber(EmitterParamIndex(1, EmitterEmitsFrom), EmitsFromParticles);
        host.params().SetNumber(EmitterParamIndex(1, EmitterParent), c.parent_value);
        host.params().SetNumber(EmitterParamIndex(2, EmitterActivate), c.slot2_active ? 1 : 0);
        host.params().SetNumber(EmitterParamIndex(0, EmitterEmitsFrom),
                                c.slot0_from_particles ? EmitsFromParticles : EmitsFromPoint);
        PF_Handle h = nullptr;
        ASSERT_EQ(Prepare(15, &h), PF_Err_NONE) << c.what;
        {
            View f(&host.handles(), h);
            const EmitterSummary& child = f->emitters[1];
            EXPECT_EQ(child.parent, c.parent) << c.what;
            // A link is stored on both sides and the two must agree: the child names its parent,
            // and the parent lists the child's slot.
            if (c.parent >= 0) {
                const EmitterSummary& parent = f->emitters[c.parent];
                ASSERT_EQ(parent.child_count, 1) << c.what;
                EXPECT_EQ(parent.children[0], 1) << c.what;
                // A parent with a child needs a reach above zero.
                EXPECT_GT(parent.child_reach, 0.0) << c.what;
                EXPECT_EQ(child.children_per_parent, 1024) << c.what;
            } else {
                // An unusable parent leaves the child at -1 with no children per parent, and no
                // slot may list it. A parent that itself emits from particles is refused, so links
                // are one level deep.
                EXPECT_EQ(child.children_per_parent, 0) << c.what;
                for (int e = 0; e < kEmitterSlots; ++e) EXPECT_EQ(f->emitters[e].child_count, 0) << c.what;
            }
        }
        DisposeFrameState(h);
    }
}

TEST_F(PrepareFrameTest, ForcesGiveHalfTheirSumTurnedByTheWorld)
{
    // Three different values with mixed signs, so that a swapped axis or a lost sign cannot go
    // unnoticed.
    host.params().SetNumber(ForceParamIndex(0, ForceActivate), 1);
    host.params().SetNumber(ForceParamIndex(0, ForceAffectedEmitters), MaskPopupAll);
    host.params().SetNumber(ForceParamIndex(0, ForceXIntensity), 10);
    host.params().SetNumber(ForceParamIndex(0, ForceYIntensity), -20);
    host.params().SetNumber(ForceParamIndex(0, ForceZIntensity), 30);
    // A second force that is off adds nothing.
    host.params().SetNumber(ForceParamIndex(1, ForceActivate), 0);
    host.params().SetNumber(ForceParamIndex(1, ForceAffectedEmitters), MaskPopupAll);
    // Large enough to be obvious: if the inactive force were counted, x would be off by 500.
    host.params().SetNumber(ForceParamIndex(1, ForceXIntensity), 1000);
    struct Case {
        double world_z_rotation;  // degrees
        // Half the force, as in the ½at² of motion under constant acceleration: (10, -20, 30)
        // gives (5, -10, 15). A turn of 90° about z maps (x, y) to (-y, x), so (5, -10) becomes
        // (10, 5) and z stays 15.
        float expected[3];
    } cases[] = {
        {0, {5, -10, 15}},
        {90, {10, 5, 15}},  // x onto y
    };
    for (const Case& c : cases) {
        host.params().SetNumber(WorldZRotation, c.world_z_rotation);
        PF_Handle h = nullptr;
        ASSERT_EQ(Prepare(15, &h), PF_Err_NONE);
        {
            View f(&host.handles(), h);
            // A rotation of 0 leaves the world transform marked as inactive.
            EXPECT_EQ(f->world_active, c.world_z_rotation != 0 ? 1 : 0);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(f->emitters[0].half_acceleration[k], c.expected[k], 1e-4) << c.world_z_rotation << " " << k;
        }
        DisposeFrameState(h);
    }
}

}  // namespace

namespace {

// Any checkout the host refuses: a read of the frame's parameters ends the
// preparation with its error before anything is allocated; a value asked for
// later (at the shutter's ends, at the emitters' steps) falls back, and the
// frame is still made. Nothing is left either way.
TEST_F(PrepareFrameTest, TheNthCheckoutFailingEndsBeforeTheRecordOrNotAtAll)
{
    EnableShadows();
    // The open shutter adds reads at other times than the frame's, which are the later checkouts
    // that may fail without an error.
    comp->shutter_angle = 180;
    host.params().SetNumber(MotionBlur, 1);
    const int before = host.params().checkouts();
    PF_Handle h = nullptr;
    ASSERT_EQ(Prepare(15, &h), PF_Err_NONE);
    DisposeFrameState(h);
    // Counts the checkouts of one clean run, so the loop below fails each of them exactly once.
    const int checkouts = host.params().checkouts() - before;
    int errors = 0, last_error = 0, successes_after = 0;
    for (int n = 1; n <= checkouts; ++n) {
        host.params().FailNthCheckout(n, PF_Err_INTERNAL_STRUCT_DAMAGED);
        const int allocations = host.handles().Allocations();
        h = reinterpret_cast<PF_Handle>(1);
        const PF_Err err = Prepare(15, &h);
        // Switched off before the checks, so that nothing after this point meets the injected
        // failure.
        host.params().FailNthCheckout(0, PF_Err_NONE);
        ASSERT_TRUE(err == PF_Err_NONE || err == PF_Err_INTERNAL_STRUCT_DAMAGED) << n << ": " << err;
        if (err) {
            EXPECT_EQ(h, nullptr) << n;
            EXPECT_EQ(host.handles().Allocations(), allocations) << n;  // nothing was allocated
            ++errors;
            last_error = n;
        } else {
            ASSERT_NE(h, nullptr) << n;
            DisposeFrameState(h);
            // Counts successes after the first error seen so far, so the flow centres that keep
            // their defaults can be among them.
            if (last_error > 0) ++successes_after;
        }
        EXPECT_EQ(host.handles().Live(), live_before_) << n;
        EXPECT_EQ(host.params().OutstandingCheckouts(), 0) << n;
    }
    // The reads come first and each one's failure is an error, except the
    // three flow centres (the fluid's and the displacement's mask centres and
    // the displacement's obstacle centre), which keep their defaults.
    EXPECT_GT(errors, 300);
    // Up to last_error each n was either an error or a success, so the difference is the number of
    // failures that were tolerated among the early reads. If the last error came at 400, for
    // example, there must have been 397 errors.
    EXPECT_EQ(last_error - errors, 3);
    EXPECT_LT(last_error, checkouts);  // later checkouts are not errors
    // More than three, because the three flow centres may already be in this count; at least one
    // more must come from the later reads.
    EXPECT_GT(successes_after, 3);
}

}  // namespace
