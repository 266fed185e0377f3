// Stepped integration (see stepped_path.h).
#include "sim/stepped_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "flow/flow_jitter.h"
#include "scene/frame_state.h"
#include "sim/collider_set.h"
#include "sim/contact_step.h"
#include "sim/sliding_contact.h"
#include "sim/vec3.h"

namespace {

// A remainder this short takes no partial step; a step count this close
// below a whole number counts as that number.
constexpr double kLeastPartialStep = 1e-12;
// It serves in two units: as a fraction of a step where a quotient is floored, and in seconds
// where AdvanceToStep compares times.
constexpr double kStepTolerance = 1e-9;
// Keeps the step length positive, so that divisions by it stay finite and the stepping loop makes
// progress even with a zero maximum step.
constexpr double kLeastStep = 1e-6;
// Below this the fitted step's position factor counts as none.
constexpr double kLeastFitFactor = 1e-20;
// Room for the intermediate snapshots; the last place is the final one.
constexpr int32_t kIntermediateSnapshots = kSteppedSnapshots - 1;

double StepLength(const SimContext& c) { return std::max(c.max_step, kLeastStep); }

bool IsDead(const ParticleSimState& s) { return s.segment.state == SegmentDead; }

// Whole steps from the state until m whole steps lie behind it.
void AdvanceToStep(const SimContext& c, ParticleSimState* state, EventLog* log, double m)
{
    // A step is taken only while its end still fits. With s = 0.1 and m = 3, a state at 0.2
    // advances once and a state at 0.3 stays; the tolerance absorbs the rounding of the summed
    // times. A state already past m steps is left where it is.
    const double s = StepLength(c);
    while (!IsDead(*state) && m * s + kStepTolerance >= state->time + s) AdvanceSimState(c, state, log, s);
}

// Some collider among the first `count` can respond (is not Pass Through).
bool AnyColliderResponds(const SimContext& c, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (c.colliders[i].response != ResponsePassThrough) return true;
    return false;
}

// Used where AdvanceSimState replaces the free motion or does the step without CollisionAwareStep,
// so that no search start from an earlier motion remains.
void SetSearchStarts(ParticleSimState* s, double start)
{
    for (ImpactSearchCache& cache : s->impact_cache) cache.search_start = start;
}

// k·w + 2·g of a sample, in double precision, with the step's frozen k.
void DriveTerm(const MotionParams& m, double k, double out[3])
{
    // The acceleration is k·(w − v) + 2·g; this is the part that does not depend on the velocity.
    // With k = 2, w = 3 and a stored half acceleration of −4.9 it gives 6 − 9.8 = −3.8.
    for (int i = 0; i < 3; ++i) out[i] = k * double(m.target_velocity[i]) + 2.0 * double(m.half_acceleration[i]);
}

void ToFloat3(const double in[3], float out[3])
{
    for (int i = 0; i < 3; ++i) out[i] = float(in[i]);
}

void FillZoneForce(const SteppedPathStart& in, ZoneForceContext* z)
{
    const FrameState& frame = *in.frame;
    *z = ZoneForceContext{};
    // Zones, pin centre and world track are held by pointer, so what the start record points at
    // must outlive the context.
    z->zones = in.zones;
    // Clamped before use, because the count bounds both the variation call and the loop over the
    // zones below.
    z->zone_count = std::clamp(in.zone_count, 0, kZoneSlots);
    ZoneStrengthVariation(frame, in.zones, z->zone_count, in.id, z->movement_multipliers);
    z->inverse_mass = 1.0f / ParticleMass(frame, in.id);
    z->anchor = in.pin_centre;
    z->anchor_inverse_radius = in.summary->inverse_pin_radius;
    z->anchor_on = in.summary->pin_on;
    // The order is shutter open, frame time, shutter close. Without keyed times the three keep
    // their default values.
    if (in.keyed_times) {
        z->shutter_open = in.keyed_times[0];
        z->frame_time = in.keyed_times[1];
        z->shutter_close = in.keyed_times[2];
    }
    for (int32_t k = 0; k < z->zone_count; ++k) {
        // Two indices are in play: k is the zone's place in this list and indexes the samples,
        // slot is its place in the frame and indexes the frame's flags. The slot is range checked
        // before it is used.
        const int32_t slot = in.zones[k].zone_index;
        if (slot >= 0 && slot < kZoneSlots && frame.zone_sampled[slot] && frame.time_sample_count > 0)
            z->samples[k] = ZoneFrameSamplesOf(&frame, slot);
    }
    z->sample_count = frame.time_sample_count;
    z->first_sample_time = frame.time_sample_start;
    z->sample_interval = frame.time_sample_interval;
    if (in.colliders) {
        z->world_track = in.colliders->world_track.count > 0 ? &in.colliders->world_track : nullptr;
        Copy3(in.colliders->pivot, z->pivot);
    }
}

}  // namespace

// --- 2. Tracing ------------------------------------------------------------------------

bool TraceSteppedPath(const SteppedPathStart& in, SimContext* out)
{
    SimContext& c = *out;
    const FrameState& frame = *in.frame;
    const EmitterColliderSet* set = in.colliders;
    // Must come first: the fluid test below reads the drag rate this fills in.
    BuildMotionParams(frame, *in.summary, set, in.id, &c.base_params);
    // The fluid acts only through the drag term k·w, so without drag it cannot move the particle.
    const bool fluid = in.fluid_drives && c.base_params.drag_rate > 0.0f;
    const bool zones = in.summary->force_zone_movement && in.zone_count > 0 && in.zones;
    // On this return only the base parameters of the context have been written.
    if (!fluid && !zones) return false;

    // Forces.
    c.fluid_data = ParticleFluidData(frame, *in.summary, set, in.id, in.pin_centre);
    // Several pointers set here and below (base motion, fluid data, zone data, random state) point
    // into the context itself. A context copied or moved elsewhere would still refer to the old
    // one.
    c.base_motion = &c.base_params;
    c.velocity_callback = fluid ? FluidVelocityCallback : nullptr;
    c.velocity_data = &c.fluid_data;
    c.zone_callback = nullptr;
    c.zone_data = &c.zone_force;
    c.zone_force = ZoneForceContext{};
    if (zones) {
        FillZoneForce(in, &c.zone_force);
        c.zone_callback = ZoneForceCallback;
    }

    // Colliders, clock, step and randomness.
    c.colliders = set && set->count > 0 ? set->colliders : nullptr;
    c.collider_count = c.colliders ? set->count : 0;
    // Host times are divided by the scale to give seconds: a birth time of 50 at scale 25 becomes
    // an offset of 2 s. A scale that is not positive counts as 1.
    const double scale = in.time_scale > 0.0 ? in.time_scale : 1.0;
    c.time_offset = in.birth_time / scale;
    c.max_step = double(frame.max_step);
    // Every order other than 2 selects the fourth-order scheme.
    c.order = frame.integrator_order == 2 ? 2 : 4;
    c.random = ParticleRandomCallback;
    c.random_pair = RandomState{frame.seed, in.id};
    c.random_state = &c.random_pair;

    // The state at birth.
    ParticleSimState& s0 = c.initial;
    std::memset(static_cast<void*>(&s0), 0, sizeof s0);
    // Zero is a valid collider index, so the cleared record needs an explicit −1 for no collider,
    // here and for the last collider.
    s0.segment.collider = -1;
    Copy3(in.start_position, s0.position);
    Copy3(in.start_position, s0.segment.position);
    Copy3(in.start_velocity, s0.velocity);
    Copy3(in.start_velocity, s0.segment.velocity);
    s0.step_params.mass = -1.0f;  // differs from every sampled set
    s0.last_collider = -1;
    std::memset(static_cast<void*>(&c.events), 0, sizeof c.events);
    // Zero would be a kill at birth, hence −1 for none.
    c.events.kill_time = -1.0;
    c.current = s0;
    c.snapshot_count = 0;

    // Snapshots up to the earliest time of the frame, then on to the latest
    // for the events.
    const double latest = in.latest_age > 0.0 ? in.latest_age / scale : 0.0;
    const double earliest = in.earliest_age > 0.0 ? in.earliest_age / scale : 0.0;
    const double target = std::min(earliest, latest);
    ParticleSimState W = s0;
    const double s = StepLength(c);
    if (in.keep_snapshots && c.max_step > 0.0) {
        // The spacing is n over the number of places, rounded up. With 8 places and n = 20 it is
        // 3, giving snapshots at 3, 6, … 18; with n = 16 it is 2, giving seven, which leaves the
        // last place for the final one.
        const int64_t n = int64_t(std::floor(target / c.max_step));
        const int64_t interval = (n + kSteppedSnapshots - 1) / kSteppedSnapshots;
        for (int64_t j = interval; interval > 0 && j < n && c.snapshot_count < kIntermediateSnapshots; j += interval) {
            // Converts the snapshot's time to steps of length s, which is longer than max_step
            // when the least step length applies.
            AdvanceToStep(c, &W, &c.events, std::floor(c.max_step * double(j) / s + kStepTolerance));
            c.snapshots[c.snapshot_count++] = W;
        }
    }
    AdvanceToStep(c, &W, &c.events, std::floor(target / s + kStepTolerance));
    // Stored even when no intermediate snapshots are kept, and before the evaluation below moves W
    // onward.
    c.snapshots[c.snapshot_count++] = W;

    float p[3], v[3];
    // Run for its log entries, including those of a last partial step; the position and velocity
    // are not used.
    EvaluateSteppedStateAt(c, &W, &c.events, latest, p, v);
    return true;
}

PathView SteppedPathView(SimContext& context)
{
    // The view borrows the context's event array but copies the count and the kill data, so it
    // must not outlive the context and does not reflect events logged afterwards.
    PathView view{};
    view.path = nullptr;
    view.context = &context;
    view.event_count = context.events.count;
    view.killed = context.events.killed;
    view.kill_time = context.events.kill_time;
    view.events = context.events.events;
    return view;
}

// --- 3. Evaluation ------------------------------------------------------------------------

void AdvanceWholeSteps(const SimContext& c, ParticleSimState* state, EventLog* log, double t)
{
    // The tolerance matters on exact multiples: 0.3 / 0.1 gives 2.9999999999999996 in double
    // precision, which would floor to 2 instead of 3.
    AdvanceToStep(c, state, log, std::floor(t / StepLength(c) + kStepTolerance));
}

bool EvaluateSteppedStateAt(const SimContext& c, ParticleSimState* state, EventLog* log, double t, float position[3],
                            float velocity[3])
{
    AdvanceWholeSteps(c, state, log, t);
    // The partial step runs on a copy, so the caller's state stays on the grid of whole steps and
    // later reads do not depend on the times read before. A state already later than t is returned
    // as it is, never stepped back, so callers must start from an earlier one.
    ParticleSimState C = *state;
    if (!IsDead(C)) {
        const double r = t - C.time;
        if (r > kLeastPartialStep) AdvanceSimState(c, &C, log, r);
    }
    Copy3(C.position, position);
    Copy3(C.velocity, velocity);
    return !IsDead(C);
}

bool SteppedPathStateAt(SimContext* c, double t, float position[3], float velocity[3])
{
    // Snapshots are stored in increasing time, so the backward scan finds the latest one at or
    // before t; with none, the path is stepped from birth.
    const ParticleSimState* from = &c->initial;
    for (int32_t k = std::min(c->snapshot_count, kSteppedSnapshots) - 1; k >= 0; --k) {
        if (c->snapshots[k].time <= t) {
            from = &c->snapshots[k];
            break;
        }
    }
    // Reads that move forward continue from the working state. With a snapshot at 1 and the
    // working state at 1.5, a read at 1.8 goes on from 1.5, while one at 1.2 restarts from 1.
    // Since this writes to the context, two threads must not read through the same one at once.
    if (!(c->current.time >= from->time && c->current.time <= t)) c->current = *from;
    // No log is passed: the events were recorded while tracing, and would otherwise be entered
    // again with each read.
    return EvaluateSteppedStateAt(*c, &c->current, nullptr, t, position, velocity);
}

// --- 4. One step -------------------------------------------------------------------------------

void SampleForces(const SimContext& c, const float point[3], double time, MotionParams* out)
{
    // Zeroed so that an absent callback adds nothing. The time here is absolute, that is, the
    // context's offset plus the path time.
    float u[3] = {0.0f, 0.0f, 0.0f};
    float g[3] = {0.0f, 0.0f, 0.0f};
    if (c.velocity_callback) c.velocity_callback(c.velocity_data, point, time, u);
    if (c.zone_callback) c.zone_callback(c.zone_data, point, time, g);
    *out = *c.base_motion;
    // Fluid velocity adds to the velocity the drag pulls towards; zone acceleration is halved to
    // match the stored half acceleration, so −9.8 adds −4.9.
    for (int i = 0; i < 3; ++i) {
        out->target_velocity[i] += u[i];
        out->half_acceleration[i] += 0.5f * g[i];
    }
}

void IntegrateStep(const SimContext& c, float position[3], float velocity[3], double t, double dt,
                   MotionParams* params)
{
    const double tau = c.time_offset + t;
    float p1[3], v1[3];
    if (c.order == 4) {
        MotionParams m;
        // A nonzero result means constant forces, for which the sampled parameters already
        // describe the step exactly. Otherwise a closed form is fitted, so that the returned
        // parameters still lead to the scheme's end point.
        if (ExponentialRk4Step(c, position, velocity, tau, dt, p1, v1, &m)) {
            *params = m;
        } else {
            FitMotionParamsToStep(m, position, velocity, dt, p1, params);
        }
    } else {
        // Midpoint: the drag over the whole step is exact, the forces are
        // taken at the estimated midpoint.
        MotionParams m0;
        SampleForces(c, position, tau, &m0);
        float half_p[3], half_v[3];
        BallisticMotion(m0, position, velocity, dt / 2.0, half_p, half_v);
        SampleForces(c, half_p, tau + dt / 2.0, params);
        BallisticMotion(*params, position, velocity, dt, p1, v1);
    }
    // Written last, because the start position and velocity are read from these same arrays until
    // here.
    Copy3(p1, position);
    Copy3(v1, velocity);
}

void AdvanceSimState(const SimContext& c, ParticleSimState* S, EventLog* log, double dt)
{
    const double T = S->time;
    if (IsDead(*S)) {
        // A dead particle's clock still runs, but its place and velocity stay frozen.
        S->time = T + dt;
        return;
    }

    // Nothing can respond: a free step, with the crossings recorded.
    const int32_t N = std::min(c.collider_count, kSteppedColliders);
    if (N <= 0 || !AnyColliderResponds(c, N)) {
        // IntegrateStep overwrites the state, while the crossing search needs the start of the
        // step. This branch does not write the segment: position and velocity carry the motion.
        float p0[3], v0[3];
        Copy3(S->position, p0);
        Copy3(S->velocity, v0);
        MotionParams m;
        IntegrateStep(c, S->position, S->velocity, T, dt, &m);
        if (N > 0) {
            SetSearchStarts(S, T);
            PassThroughCrossings(c, S, log, m, p0, v0, T, T + dt);
        }
        S->time = T + dt;
        return;
    }

    // The step's parameters by the contact state, then the step through
    // every contact.
    const double tau = c.time_offset + T;
    PathSegment& seg = S->segment;
    MotionParams m;
    // Zeroed in full, since it is compared byte by byte after the step.
    MotionParams fitted{};
    float p1[3], v1[3];
    bool fitted_step = false;
    if (seg.state == SegmentFree) {
        if (c.order == 4) {
            if (!ExponentialRk4Step(c, S->position, S->velocity, tau, dt, p1, v1, &m)) {
                // The segment follows the step's fitted closed form, which
                // lands where the scheme does.
                FitMotionParamsToStep(m, S->position, S->velocity, dt, p1, &fitted);
                seg.start = T;
                Copy3(S->position, seg.position);
                Copy3(S->velocity, seg.velocity);
                seg.motion = fitted;
                // The stored parameters match the m handed to CollisionAwareStep, while the
                // segment itself keeps the fitted motion.
                S->step_params = m;
                SetSearchStarts(S, T);
                fitted_step = true;
            }
        } else {
            // The half step only finds where to sample the forces; the step itself is left to
            // CollisionAwareStep.
            MotionParams m0;
            SampleForces(c, S->position, tau, &m0);
            float half_p[3], half_v[3];
            BallisticMotion(m0, S->position, S->velocity, dt / 2.0, half_p, half_v);
            SampleForces(c, half_p, tau + dt / 2.0, &m);
        }
    } else if (seg.state == SegmentSliding) {
        float half_p[3], half_v[3];
        // The midpoint comes from the segment in its collider's frame, so it follows a moving
        // collider. This call takes path time, the force sample below absolute time.
        PathSegmentStateAt(seg, c.colliders, c.time_offset, T + dt / 2.0, half_p, half_v);
        SampleForces(c, half_p, tau + dt / 2.0, &m);
    } else {
        SampleForces(c, S->position, tau, &m);
    }
    CollisionAwareStep(c, S, log, m, T, T + dt);

    // A step no contact changed ends exactly where the scheme put it.
    if (fitted_step && seg.state == SegmentFree && seg.start == T &&
        std::memcmp(&seg.motion, &fitted, sizeof fitted) == 0) {
        // An unchanged start and motion show that no contact replaced the piece. The fit matches
        // the scheme's end position but not necessarily its velocity, so the piece is restarted at
        // the end of the step with both.
        seg.start = T + dt;
        Copy3(p1, seg.position);
        Copy3(v1, seg.velocity);
    }
    S->time = T + dt;
    // On this route the segment is the primary record, and position and velocity are read back
    // from it. After the restart above no time has elapsed on it, so they equal p1 and v1.
    PathSegmentStateAt(seg, c.colliders, c.time_offset, T + dt, S->position, S->velocity);
}

// --- 5. The exponential scheme -----------------------------------------------------------------

void PhiFunctions(double z, double out[5])
{
    // The closed forms below lose digits to cancellation at small z and divide by zero at 0. The
    // series gives 1, 1, 1/2, 1/6, 1/24 there, and at 0.5 its first omitted term is about 7e-16
    // for j = 0. Callers pass z ≥ 0.
    if (z < 0.5) {
        // φⱼ = Σₙ yⁿ/(n + j)!, y = −z, n = 0..13, by Horner.
        constexpr int kTerms = 14;
        double factorial[kTerms + 5];
        factorial[0] = 1.0;
        for (int n = 1; n < kTerms + 5; ++n) factorial[n] = factorial[n - 1] * double(n);
        const double y = -z;
        for (int j = 0; j < 5; ++j) {
            double sum = 1.0 / factorial[kTerms - 1 + j];
            for (int n = kTerms - 2; n >= 0; --n) sum = sum * y + 1.0 / factorial[n + j];
            out[j] = sum;
        }
        return;
    }
    out[0] = std::exp(-z);
    // Each later value follows from the one before as (1/j! − φⱼ) / z. At z = 1 this gives about
    // 0.632, 0.368, 0.132 and 0.0345.
    out[1] = -std::expm1(-z) / z;
    out[2] = (1.0 - out[1]) / z;
    out[3] = (0.5 - out[2]) / z;
    out[4] = (1.0 / 6.0 - out[3]) / z;
}

int32_t ExponentialRk4Step(const SimContext& c, const float p0[3], const float v0[3], double t, double h, float p1[3],
                           float v1[3], MotionParams* params)
{
    const double b = h / 2.0;
    MotionParams m1, m2, m3, m4;
    SampleForces(c, p0, t, &m1);
    // The drag rate is frozen at its value at the start of the step, and a negative one counts as
    // none. The linear drag is then integrated exactly and only the remaining drive is
    // approximated.
    const double k = m1.drag_rate > 0.0f ? double(m1.drag_rate) : 0.0;
    double F[5], G[5];
    // F belongs to the whole step, G to the half step used by the stages.
    PhiFunctions(k * h, F);
    PhiFunctions(k * b, G);
    double N1[3], N2[3], N3[3], N4[3];
    DriveTerm(m1, k, N1);

    double x2[3], x3[3], x4[3];
    float stage[3];
    // Without drag G[1] = 1 and G[2] = 1/2, which reduces this to the familiar b·v + b²·N/2.
    for (int i = 0; i < 3; ++i) x2[i] = p0[i] + b * G[1] * v0[i] + b * b * G[2] * N1[i];
    ToFloat3(x2, stage);
    SampleForces(c, stage, t + b, &m2);
    DriveTerm(m2, k, N2);

    for (int i = 0; i < 3; ++i) x3[i] = p0[i] + b * G[1] * v0[i] + b * b * G[2] * N2[i];
    ToFloat3(x3, stage);
    SampleForces(c, stage, t + b, &m3);
    DriveTerm(m3, k, N3);

    for (int i = 0; i < 3; ++i) {
        // The last stage goes on from x2 for a second half step, with the midpoint velocity
        // reached under N1 and the drive 2·N3 − N1.
        const double v2 = double(float(G[0] * v0[i] + b * G[1] * N1[i]));
        x4[i] = x2[i] + b * G[1] * v2 + b * b * G[2] * (2.0 * N3[i] - N1[i]);
    }
    ToFloat3(x4, stage);
    SampleForces(c, stage, t + h, &m4);
    DriveTerm(m4, k, N4);

    // Forces that do not vary over the step: the exact closed form.
    if (std::memcmp(&m1, &m2, sizeof m1) == 0 && std::memcmp(&m1, &m3, sizeof m1) == 0 &&
        std::memcmp(&m1, &m4, sizeof m1) == 0) {
        *params = m1;
        BallisticMotion(m1, p0, v0, h, p1, v1);
        return 1;
    }
    for (int i = 0; i < 3; ++i) {
        // C1 and C2 shape a parabola N1 + C2·θ + C1·θ² over the step that meets N1 at the start,
        // the mean of N2 and N3 midway and N4 at the end. For N1 = 0, N2 = N3 = 1, N4 = 4 they are
        // C1 = 4 and C2 = 0: 1 at the middle, 4 at the end.
        const double S = 2.0 * (N2[i] + N3[i]);
        const double C1 = 2.0 * N1[i] - S + 2.0 * N4[i];
        const double C2 = S - 3.0 * N1[i] - N4[i];
        p1[i] = float(p0[i] + h * F[1] * v0[i] + h * h * (F[2] * N1[i] + F[3] * C2 + 2.0 * F[4] * C1));
        v1[i] = float(F[0] * v0[i] + h * (F[1] * N1[i] + F[2] * C2 + 2.0 * F[3] * C1));
    }
    *params = m3;
    // Zero tells the caller that the parameters are just a midpoint sample, whose closed form need
    // not end at p1.
    return 0;
}

void FitMotionParamsToStep(const MotionParams& m, const float p0[3], const float v0[3], double h, const float p1[3],
                           MotionParams* out)
{
    const double k = m.drag_rate > 0.0f ? double(m.drag_rate) : 0.0;
    // This factor turns the initial acceleration into displacement beyond v0·h. With k = 0, h = 2,
    // p0 = 0, v0 = 1 and p1 = 6 it is 2, so d = (6 − 2) / 2 = 2 and the half acceleration is 1: 2
    // + 1·4 = 6.
    const double c = h * h * (k > 0.0 ? DragPositionFactor(k * h) : 0.5);
    *out = m;
    for (int i = 0; i < 3; ++i) {
        const double d = c > kLeastFitFactor ? (double(p1[i]) - double(p0[i]) - double(v0[i]) * h) / c : 0.0;
        // The end position fixes one unknown per axis, so the target velocity is folded into the
        // acceleration; k·v0 makes up for the drag at the start.
        out->target_velocity[i] = 0.0f;
        out->half_acceleration[i] = float((k * double(v0[i]) + d) / 2.0);
    }
}

// --- 6. The force callbacks -----------------------------------------------------------------------

FluidCallbackData ParticleFluidData(const FrameState& frame, const EmitterSummary& summary,
                                    const EmitterColliderSet* colliders, ParticleId id, const float* pin_centre)
{
    // Filled by position, so the order must follow the struct's declaration. The frame and pin
    // centre are referenced, not copied.
    return FluidCallbackData{&frame,
                             id,
                             pin_centre,
                             summary.inverse_pin_radius,
                             summary.fluid_pin_term,
                             summary.pin_on,
                             colliders ? colliders->flow_query : nullptr,
                             colliders ? colliders->flow_context : nullptr,
                             0};
}

void FluidVelocityCallback(const void* data, const float x[3], double time, float u[3])
{
    const FluidCallbackData& D = *static_cast<const FluidCallbackData*>(data);
    const FrameState& frame = *D.frame;
    const FlowFieldBlock& block = frame.fluid_field;
    const bool curl = block.model == FlowModelCurl;
    const float t = float(time);
    // Cleared first, because with no strength and no uniform field nothing is sampled and the
    // steps below scale or add to u.
    u[0] = u[1] = u[2] = 0.0f;

    // A pinned Curl fluid holds still at the pin centre itself.
    if (D.pinned && curl && D.pin_centre) {
        SampleFlowWithJitterAt(frame.seed, block, x, t, D.particle_id, D.pin_centre, D.pin_field_inverse_radius, u,
                               D.flow_query);
    } else {
        if (block.strength > 0.0f || block.field.uniform_on)
            SampleFlowWithJitter(frame.seed, block, x, t, D.particle_id, u, D.flow_query, D.no_jitter ? 0 : 1);
        if (D.pinned && D.pin_centre) {
            // Zero at the pin centre, full strength from one Pin Radius on.
            const float r[3] = {x[0] - D.pin_centre[0], x[1] - D.pin_centre[1], x[2] - D.pin_centre[2]};
            // With a Pin Radius of 4, a point 1 away has f = 0.25 and w = 0.156, and one 2 away
            // has f = 0.5 and w = 0.5.
            const float f = std::min(1.0f, Length3(r) * D.pin_inverse_radius);
            const float w = (3.0f - 2.0f * f) * f * f;
            for (int i = 0; i < 3; ++i) u[i] *= w;
        }
    }
    if (curl) {
        // Here the flow vector is handed to the call, not added to u as it is for the other
        // models.
        PushFlowOutOfColliders(D.flow_query, x, t, D.flow_vector, block.strength, u);
        return;
    }
    if (D.flow_vector)
        for (int i = 0; i < 3; ++i) u[i] += D.flow_vector[i];
    // Comes last so that it acts on the sum of field and flow vector; the vector was added after
    // the pin weight and so does not fade near the pin.
    FlowAroundColliders(D.flow_query, x, t, u);
}

void ZoneForceCallback(const void* data, const float point[3], double time, float acceleration[3])
{
    ZoneForceField(*static_cast<const ZoneForceContext*>(data), point, time, acceleration);
}
