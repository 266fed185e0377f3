// Closed-form motion (see ballistic.h).
#include "sim/ballistic.h"

#include <algorithm>
#include <cmath>

#include "scene/frame_state.h"
#include "scene/look_choice.h"
#include "sim/collider_set.h"
#include "sim/vec3.h"

// --- 2. The closed form ------------------------------------------------------

double DragVelocityFactor(double x)
{
    // At x = 0 the quotient is 0/0, so tiny arguments use the first two series terms instead.
    if (x < 1e-6) return 1.0 - x * 0.5;
    // expm1 avoids the cancellation that 1 − exp(−x) suffers when x is small.
    return -std::expm1(-x) / x;
}

double DragPositionFactor(double x)
{
    // The numerator below shrinks like x²/2 while its terms stay near 1, so small x would lose
    // most digits. At 0.1 the first dropped term, x⁶/40320, is about 2.5e-11.
    if (x < 0.1) {
        // 1/2 − x/6 + x²/24 − x³/120 + x⁴/720 − x⁵/5040, by Horner.
        return 0.5 + x * (-1.0 / 6.0 + x * (1.0 / 24.0 + x * (-1.0 / 120.0 + x * (1.0 / 720.0 + x * (-1.0 / 5040.0)))));
    }
    return (std::exp(-x) + x - 1.0) / (x * x);
}

// --- 3. Mass and life-cycle phase -------------------------------------------

float ParticleMass(const FrameState& frame, ParticleId id)
{
    const LookBlock& block = frame.looks[PickParticleLook(frame, id)];
    // The floor keeps the mass positive, because BuildMotionParams divides by it.
    const float m = std::max(block.mass, 0.01f);
    const float v = block.mass_variation;
    if (!(v > 0.0f)) return m;
    const float c = v * (2.0f * ParticleRandom(frame.seed, id, StreamMass) - 1.0f);
    // With v = 0.5, c = 0.5 gives 1.5·m and c = −0.5 gives m/1.5. Dividing for negative c keeps
    // the mass above zero however large v is.
    return c >= 0.0f ? m * (1.0f + c) : m / (1.0f - c);
}

void BuildMotionParams(const FrameState& frame, const EmitterSummary& summary, const EmitterColliderSet* colliders,
                       ParticleId id, MotionParams* out)
{
    *out = MotionParams{};
    out->drag_rate = summary.drag_rate > 0.0f ? summary.drag_rate / ParticleMass(frame, id) : 0.0f;
    // Without a collider set the target stays zero from the reset, so drag slows the particle
    // towards rest.
    if (colliders) Copy3(colliders->emitter_vector, out->target_velocity);
    Copy3(summary.half_acceleration, out->half_acceleration);
    out->radius = 0.0f;
    out->mass = 1.0f;
}

float LifeCyclePhase(double age, double lifetime, double life_cycles, double cycle_offset)
{
    if (!(lifetime > 0.0)) return 0.0f;
    // clamp would let a NaN age through, so it becomes 0 first.
    const double a = std::clamp(std::isnan(age) ? 0.0 : age, 0.0, lifetime);
    if (cycle_offset == 0.0) {
        if (life_cycles <= 1.0) return float(a / lifetime);
        // 2.5 cycles end at 0.5, 3 cycles at 1.
        if (a >= lifetime) {
            // The end of life shows the last cycle's phase: 1 after a whole number of cycles, not 0.
            const double frac = life_cycles - std::floor(life_cycles);
            return frac == 0.0 ? 1.0f : float(frac);
        }
    }
    // A nonzero offset wraps even at the end of life: 2 cycles offset by 0.25 end at 0.25. floor
    // also wraps negative offsets upwards.
    const double x = a * life_cycles / lifetime + cycle_offset;
    return float(x - std::floor(x));
}

// --- 4. Path records --------------------------------------------------------

bool InsertCollisionEvent(PathRecord* path, const CollisionEvent& event)
{
    if (path->event_count >= kPathMaxEvents) return false;
    int32_t at = path->event_count;
    // Inserting 2 into 1, 3, 3 shifts both 3s.
    while (at > 0 && path->events[at - 1].time > event.time) {
        path->events[at] = path->events[at - 1];
        --at;
    }
    path->events[at] = event;
    ++path->event_count;
    return true;
}

// The view points into the record, which must outlive it; the counts are copies, so take it after
// the last event is inserted.
PathView ClosedFormPathView(const PathRecord& path)
{
    PathView view{};
    view.path = &path;
    view.context = nullptr;
    view.event_count = path.event_count;
    view.killed = path.killed;
    view.kill_time = path.kill_time;
    view.events = path.events;
    return view;
}

namespace {

// The sliding piece's closed form with the position kept on its contact plane.
void SlideOnPlane(const PathSegment& segment, double t, float position[3], float velocity[3])
{
    BallisticMotion(segment.motion, segment.position, segment.velocity, t, position, velocity);
    const float* n = segment.contact_normal;
    // This is a distance only for a unit normal; subtracting it removes rounding drift and leaves
    // velocity untouched.
    const float above = Dot3(n, position) - segment.plane_offset;
    for (int i = 0; i < 3; ++i) position[i] -= n[i] * above;
}

}  // namespace

void SlidingSegmentLocalState(const PathSegment& segment, double time_origin, double time, float out_position[3],
                              float out_velocity[3])
{
    if (segment.state == SegmentSliding) {
        // Origin 10, start 2 and time 12.5 give 0.5 s into the piece.
        SlideOnPlane(segment, time - time_origin - segment.start, out_position, out_velocity);
        return;
    }
    Copy3(segment.position, out_position);
    out_velocity[0] = out_velocity[1] = out_velocity[2] = 0.0f;
}
