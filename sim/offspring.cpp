// Offspring (see offspring.h).
#include "sim/offspring.h"

#include <algorithm>
#include <cmath>

#include "scene/frame_state.h"
#include "scene/look_choice.h"
#include "sim/birth.h"
#include "sim/collider_set.h"
#include "sim/path_trace.h"
#include "sim/sampling.h"
#include "sim/stepped_path.h"
#include "sim/vec3.h"

namespace {

// Time multiplier of the frame's ages: the remapped one, else 1.
double AgeMultiplier(const FrameState& frame) { return frame.time_remapped ? frame.time_multiplier : 1.0; }

// A child emitter's settings at its parent's birth: every field interpolated
// between the two steps but the burst count, which is step k's.
OffspringRecord LerpOffspring(const OffspringRecord& a, const OffspringRecord& b, float u)
{
    // This form returns exactly x when u is 0. Rates of 10 and 30 with u = 0.25 give 15.
    auto lerp = [u](float x, float y) { return x + (y - x) * u; };
    OffspringRecord o;
    o.rate = lerp(a.rate, b.rate);
    o.lifetime = lerp(a.lifetime, b.lifetime);
    o.launch_speed = lerp(a.launch_speed, b.launch_speed);
    o.speed_variation = lerp(a.speed_variation, b.speed_variation);
    o.inherit_motion = lerp(a.inherit_motion, b.inherit_motion);
    o.inherit_fluid_motion = lerp(a.inherit_fluid_motion, b.inherit_fluid_motion);
    o.aim_lower_cosine = lerp(a.aim_lower_cosine, b.aim_lower_cosine);
    o.aim_upper_cosine = lerp(a.aim_upper_cosine, b.aim_upper_cosine);
    o.aim_both_ways = lerp(a.aim_both_ways, b.aim_both_ways);
    o.life_cycles = lerp(a.life_cycles, b.life_cycles);
    o.burst_start = lerp(a.burst_start, b.burst_start);
    o.burst_every = lerp(a.burst_every, b.burst_every);
    o.parent_share = lerp(a.parent_share, b.parent_share);
    // The count is a whole number that multiplies into child indices, so it is taken from one step
    // and not blended.
    o.burst_count = a.burst_count;
    return o;
}

// What every trigger needs to emit children of one child emitter.
struct ChildBatch {
    // The batch only borrows its pointers. `offspring` refers to a record local to one turn of the
    // loop in EmitFromParents, so a batch must not be kept beyond that turn.
    const OffspringWalk* walk;
    const OffspringSource* source;
    const EmitterSummary* child;
    const OffspringRecord* offspring;
    int32_t child_emitter;
    int32_t per_burst;   // b_n
};

// b_n children with indices first_index + j, all born at `birth`.
void EmitGroup(const ChildBatch& batch, int64_t first_index, double birth, const CollisionEvent* event)
{
    for (int32_t j = 0; j < batch.per_burst; ++j) {
        // The index comes from the group's number, not from how many children were emitted so far,
        // so a child keeps its id, and the random draws keyed by it, as older groups leave the
        // window. With three per burst, group 4 has indices 12, 13 and 14. The sum is 64-bit and
        // wraps before it is narrowed; first_index must not be negative, or the remainder would be
        // too.
        const int32_t index = int32_t((first_index + j) % kMaxChildrenPerParent);
        const ParticleId id = MakeChildParticleId(batch.child_emitter, batch.source->parent_id, index);
        SpawnChildParticle(*batch.walk, *batch.source, *batch.child, *batch.offspring, id, birth, event);
    }
}

}  // namespace

// --- 1. OffspringSource --------------------------------------------------------

OffspringSource MakeOffspringSource(const EmitterSummary& summary, int32_t index, ParticleId id, int32_t look,
                                    const BirthRecord& birth)
{
    OffspringSource s{};
    s.parent_summary = &summary;
    s.parent_index = index;
    s.parent_id = id;
    // −1 stands for a parent without a look. EmitFromParents tests the number against the child's
    // look mask and emits nothing for −1.
    s.parent_look = summary.no_look_in_use ? -1 : look;
    Copy3(birth.path_start, s.path_start);
    Copy3(birth.launch_velocity, s.launch_velocity);
    Copy3(birth.birth_position, s.birth_position);
    s.birth_time = birth.birth_time;
    s.age = birth.age;
    s.lifetime = birth.lifetime;
    s.life_cycles = birth.life_cycles;
    s.step_k = birth.step_k;
    s.step_k1 = birth.step_k1;
    s.step_fraction = birth.step_fraction;
    // The steps and the path view are shared with the birth record, not copied, so whatever they
    // point to must stay alive while the source is in use.
    s.path_view = birth.path_view;
    return s;
}

// --- 2. Limits per parent ------------------------------------------------------

void ChildParticleLimits(EmitterSummary summaries[kEmitterSlots])
{
    for (int32_t e = 0; e < kEmitterSlots; ++e) {
        EmitterSummary& s = summaries[e];
        // An emitter without a valid parent is not a child emitter and gets no allowance.
        if (s.parent < 0 || s.parent >= kEmitterSlots) {
            s.children_per_parent = 0;
            continue;
        }
        const EmitterSummary& p = summaries[s.parent];
        // The index range includes both ends, hence the + 1, and is widened first so that extreme
        // indices cannot overflow. Only the parents' index ranges are read and only
        // children_per_parent is written, so the order of the emitters does not matter, but the
        // ranges must be filled in before this runs.
        const int64_t n = int64_t(p.last_index) - int64_t(p.first_index) + 1;
        if (n <= 0 || n <= 976) {
            s.children_per_parent = kMaxChildrenPerParent;
        } else {
            // Many parents share the particle budget evenly, rounded down. The minimum of 1 keeps
            // a very large parent count from switching its children off altogether.
            s.children_per_parent = int32_t(std::max<int64_t>(1, int64_t(kMaxAliveParticles) / n));
        }
    }
}

// --- 3. Emission ----------------------------------------------------------------

void EmitFromParents(const OffspringWalk& walk, const OffspringSource& source)
{
    const FrameState& frame = *walk.frame_state;
    const EmitterSummary& parent = *source.parent_summary;
    if (!source.step_k || !source.step_k1) return;
    const double m = AgeMultiplier(frame);
    // The shutter's width measured in parent age. The absolute value keeps it a width when time is
    // remapped to run backwards.
    const double f = std::fabs(m) * (walk.shutter_hi - walk.shutter_lo);
    // One draw per parent serves all its child emitters, so their shares are nested and not
    // independent: with shares of 0.3 and 0.6, a parent that draws 0.5 feeds only the second.
    const float share_value = ParticleRandom(frame.seed, source.parent_id, StreamParentShare);
    const double time_scale = walk.time_scale > 0.0 ? walk.time_scale : 1.0;

    const int32_t child_count = std::clamp(parent.child_count, 0, 3);
    for (int32_t n = 0; n < child_count; ++n) {
        const int32_t c = parent.children[n];
        if (c < 0 || c >= kEmitterSlots) continue;
        const EmitterSummary& child = frame.emitters[c];
        if (child.no_look_in_use) continue;
        // The look number is used as a shift count on the next line, so it must be in range before
        // the mask is tested.
        if (source.parent_look < 0 || source.parent_look > 29) continue;
        if (!((child.parent_look_mask >> source.parent_look) & 1)) continue;
        const OffspringRecord o =
            LerpOffspring(source.step_k->offspring[c], source.step_k1->offspring[c], source.step_fraction);
        if (!(share_value < o.parent_share)) continue;
        const double D = o.lifetime;
        if (!(D > 0.0)) continue;

        // The parent ages whose children can be seen in the shutter: [H, G].
        const double E = source.age;
        // A child born at parent age t is now E − t old, so births older than E − D are over, and
        // f widens the window at both ends. With E = 5, D = 2, f = 0.1 and a long-lived parent,
        // the window is 2.9 to 5.1. Capping G at F stops births at the parent's death.
        // SpawnChildParticle makes the finer test at the shutter's two ends.
        const double F = source.lifetime;
        const double G = std::min(F, E + f);
        const double H = E - D - f;
        // A parent past its death can still have living children, so it is dropped only when the
        // last possible birth is too old: F = 4, E = 7, D = 2 and f = 0 give H = 5 > G = 4.
        if (G < 0.0 || H > G) continue;

        const int32_t K = std::max(1, child.children_per_parent);
        const int32_t per_burst = std::clamp(o.burst_count, 1, K);
        // Only whole bursts are counted: K = 10 with four per burst allows two bursts, eight
        // children. As per_burst is at most K, at least one burst is allowed.
        const int32_t bursts_allowed = K / per_burst;
        const ChildBatch batch{&walk, &source, &child, &o, c, per_burst};

        switch (child.trigger) {
        case TriggerBurst: {
            const double B = o.burst_every, S0 = o.burst_start;
            if (B > 0.0) {
                int32_t emitted = 0;
                // The range is one burst wider at each end than the division gives, so rounding
                // cannot lose a burst, and the tests on t decide exactly. With B = 2, S0 = 1, H =
                // 2.5 and G = 6, q runs down from 3: t = 7 is skipped, 5 and 3 are emitted, and 1
                // ends the loop.
                const int64_t newest = int64_t(std::floor((G - S0) / B)) + 1;
                const int64_t oldest = std::max<int64_t>(0, int64_t(std::floor((H - S0) / B)) - 1);
                // Going from newest to oldest means that the limit drops the oldest bursts first.
                for (int64_t q = newest; q >= oldest && emitted < bursts_allowed; --q) {
                    const double t = double(q) * B + S0;
                    if (t > G) continue;
                    if (t < H) break;
                    EmitGroup(batch, q * per_burst, t, nullptr);
                    ++emitted;
                }
            } else if (H <= S0 && S0 <= G) {
                // Without a repeat interval there is a single burst, at S0.
                EmitGroup(batch, 0, S0, nullptr);
            }
            break;
        }
        case TriggerAtDeath:
            // G is capped at F, so F <= G holds only once E + f has reached the parent's death.
            if (H <= F && F <= G) EmitGroup(batch, 0, F, nullptr);
            break;
        case TriggerAtCycle: {
            const double Q = source.life_cycles;
            // With less than one cycle none is ever completed. This also keeps the division by Q
            // below valid.
            if (Q < 1.0 || F <= 0.0) break;
            int32_t emitted = 0;
            for (int64_t k = int64_t(std::floor(Q)); k >= 1 && emitted < bursts_allowed; --k) {
                // The parent age at which cycle k ends. F = 10 and Q = 2.5 give births at 8 and 4;
                // the unfinished half cycle gives none. With a whole Q the last one falls at the
                // parent's death.
                const double t = double(k) * F / Q;
                if (t > G) continue;
                if (t < H) break;
                EmitGroup(batch, (k - 1) * per_burst, t, nullptr);
                ++emitted;
            }
            break;
        }
        case TriggerAtCollision: {
            const PathView* view = source.path_view;
            if (!view || !view->events) break;
            int32_t emitted = 0;
            for (int32_t e = std::min(view->event_count, kPathMaxEvents) - 1; e >= 0 && emitted < bursts_allowed;
                 --e) {
                const CollisionEvent& event = view->events[e];
                // Event times are in the path's seconds, while G and H are in host units. The
                // `break` below relies on the events being in time order.
                const double t = time_scale * event.time;
                if (t > G) continue;
                if (t < H) break;
                // The group is numbered by the event's place in the list, and the event goes along
                // so that the children start from its contact position and velocity.
                EmitGroup(batch, int64_t(e) * per_burst, t, &event);
                ++emitted;
            }
            break;
        }
        default: {
            // Continuous: one child per slot of length N, only the slots whose
            // children can be alive in the shutter, at most the newest K.
            if (!(o.rate > 0.0f)) break;
            const double N = time_scale / double(o.rate);
            const int64_t last = int64_t(std::floor(G / N));
            // Slot i covers births from i·N to (i + 1)·N, so the slot holding H is the first that
            // matters; one more is taken as a margin for rounding.
            int64_t first = std::max<int64_t>(0, int64_t(std::floor(H / N)) - 1);
            if (first > last) break;
            // Capping the slot numbers before the loop bounds the work for very high rates.
            if (last - first + 1 > K) first = last - K + 1;
            for (int64_t i = first; i <= last; ++i) {
                const int32_t index = int32_t(i % kMaxChildrenPerParent);
                const ParticleId id = MakeChildParticleId(c, source.parent_id, index);
                // The offset is drawn from the child's own id, so births are scattered within
                // their slots yet each stays at the same moment from frame to frame.
                const double birth = (double(ParticleRandom(frame.seed, id, StreamBirthOffset)) + double(i)) * N;
                // The last slot can begin before the parent's death and still place its birth
                // after it.
                if (birth > F) continue;
                SpawnChildParticle(walk, source, child, o, id, birth, nullptr);
            }
            break;
        }
        }
    }
}

// --- Phases of a child's spawn ------------------------------------------------------

namespace {

// A child's ages, host units: at the frame time, at the shutter's ends, and
// clamped to its life.
struct ChildAges {
    double age;        // v: the parent's age less the child's birth in it
    double at_open;    // m·s0 + v
    double at_close;   // m·s1 + v
    double clamped;    // [0, lifetime] (≥ 0 when the lifetime is not positive)
};

ChildAges ChildAgesOf(const OffspringWalk& walk, const OffspringSource& source, double lifetime, double birth)
{
    const double m = AgeMultiplier(*walk.frame_state);
    ChildAges ages{};
    ages.age = source.age - birth;
    // With a negative multiplier the opening age is the larger one, so users of these two fields
    // take their minimum and maximum and do not assume an order.
    ages.at_open = m * walk.shutter_lo + ages.age;
    ages.at_close = m * walk.shutter_hi + ages.age;
    ages.clamped = std::max(0.0, ages.age);
    if (lifetime > 0.0) ages.clamped = std::min(ages.clamped, lifetime);
    return ages;
}

// The parent's position and velocity at the child's birth, `beta` seconds
// into its life: at the collision event that made the child, on the parent's
// path, or on its plain closed form. False when the path has no state there.
bool ParentStateAtBirth(const OffspringWalk& walk, const OffspringSource& source, const CollisionEvent* event,
                        double beta, double time_scale, float position[3], float velocity[3])
{
    const FrameState& frame = *walk.frame_state;
    const int32_t parent_emitter = ParticleEmitter(source.parent_id);
    if (event) {
        Copy3(event->position, position);
        // A killed particle does not leave the surface, so its arriving velocity is the one to
        // inherit.
        Copy3(event->response == ResponseKill ? event->velocity_in : event->velocity_out, velocity);
        return true;
    }
    if (source.path_view) {
        const ColliderRecord* colliders =
            walk.collider_sets ? walk.collider_sets[parent_emitter].colliders : nullptr;
        // The path's clock is in seconds, so the origin is divided by the scale just as it is when
        // a path is traced. The collider set must be the parent's, because the pieces of a path
        // refer to their colliders by index.
        return ParticlePathAt(*source.path_view, colliders, source.birth_time / time_scale, beta, position, velocity);
    }
    // The same parabola as BallisticMotion without drag: g is half the acceleration, hence the
    // factor 2 in the velocity.
    const float b = float(beta);
    const float* g = frame.emitters[parent_emitter].half_acceleration;
    for (int i = 0; i < 3; ++i) {
        position[i] = source.path_start[i] + source.launch_velocity[i] * b + g[i] * b * b;
        velocity[i] = source.launch_velocity[i] + 2.0f * g[i] * b;
    }
    return true;
}

// The launch: inherited motion plus a direction in the aim cone about the
// parent's heading.
void ChildLaunchVelocity(uint32_t seed, const OffspringRecord& offspring, ParticleId child_id,
                         const float parent_velocity[3], float velocity[3])
{
    for (int i = 0; i < 3; ++i) velocity[i] = offspring.inherit_motion * parent_velocity[i];
    // Without a launch speed the child only inherits motion, and no direction is drawn.
    if (!(offspring.launch_speed > 0.0f)) return;
    float heading[3];
    Copy3(parent_velocity, heading);
    float frame_rows[9];
    const bool moving = Normalize3(heading) > 0.0f;
    // A parent at rest has no heading to build a basis from. The rows then stay unset, and a null
    // is passed in their place so that they are not read.
    if (moving) BasisAboutAxis(heading, frame_rows, frame_rows + 3, frame_rows + 6);
    float dir[3];
    AimDirection(seed, child_id, offspring.aim_lower_cosine, offspring.aim_upper_cosine, offspring.aim_both_ways,
                 moving ? frame_rows : nullptr, dir);
    float speed = offspring.launch_speed;
    if (offspring.speed_variation > 0.0f) {
        // The draw is mapped to −1..1 around the base speed: speed 100, variation 0.2 and a draw
        // of 0.75 give 110.
        speed *= 1.0f + (2.0f * ParticleRandom(seed, child_id, StreamLaunchSpeed) - 1.0f) * offspring.speed_variation;
    }
    for (int i = 0; i < 3; ++i) velocity[i] += speed * dir[i];
}

// Inherited fluid motion: the drag target of the child's colliders, with the
// fluid's own velocity at the child's birth when it drives the child's emitter.
void InheritChildFluidMotion(const FrameState& frame, const OffspringSource& source,
                             const EmitterSummary& child_summary, const OffspringRecord& offspring,
                             ParticleId child_id, const EmitterColliderSet* child_colliders, bool fluid_drives,
                             double birth_seconds, const float position[3], float velocity[3])
{
    const float phi = offspring.inherit_fluid_motion;
    if (!(frame.closed_form_needed != 0 && phi != 0.0f && !std::isnan(phi) && child_colliders)) return;
    float base[3];
    // BuildMotionParams uses this same vector as the drag target, so with phi = 1 and no fluid the
    // child starts with the full target velocity on top of its launch.
    Copy3(child_colliders->emitter_vector, base);
    if (fluid_drives) {
        const FluidCallbackData fluid =
            ParticleFluidData(frame, child_summary, child_colliders, child_id, source.birth_position);
        float u[3];
        FluidVelocityCallback(&fluid, position, birth_seconds, u);
        for (int i = 0; i < 3; ++i) base[i] += u[i];
    }
    for (int i = 0; i < 3; ++i) velocity[i] += phi * base[i];
}

// Where a child's path is kept while the renderer evaluates it.
struct ChildPath {
    // For a closed-form path, `view` points at the `path` beside it, so a ChildPath must not be
    // copied or moved once it has been traced.
    PathRecord path;
    SimContext stepped;
    PathView view;
};

// The path from the child's birth to the latest age the shutter needs:
// stepped when the fluid or a Force zone drives the child, else closed-form.
// Null when the frame needs no paths or none could be traced.
const PathView* TraceChildPath(const OffspringWalk& walk, const OffspringSource& source,
                               const EmitterSummary& child_summary, ParticleId child_id, const ChildAges& ages,
                               double lifetime, double birth_time, double time_scale,
                               const EmitterColliderSet* child_colliders, bool fluid_drives, const float position[3],
                               const float velocity[3], ChildPath* out)
{
    const FrameState& frame = *walk.frame_state;
    if (frame.closed_form_needed == 0) return nullptr;
    const double m = AgeMultiplier(frame);
    const double s0 = walk.shutter_lo, s1 = walk.shutter_hi;
    const int32_t child_emitter = ParticleEmitter(child_id);
    // The path must reach the oldest age that can be asked for, and either end of the shutter can
    // be the older one. For age 1, multiplier 1 and a shutter from −0.25 to 0.25, the ends give
    // 0.75 and 1.25 and the last term 1.5, so 1.5 is traced unless the lifetime is shorter.
    double t_end = std::max({ages.at_open, ages.at_close, ages.age + std::fabs(m) * (s1 - s0)});
    if (lifetime > 0.0) t_end = std::min(t_end, lifetime);
    t_end = std::max(t_end, 0.0);
    if (fluid_drives || child_summary.force_zone_movement) {
        SteppedPathStart in{};
        in.frame = &frame;
        in.summary = &child_summary;
        in.colliders = child_colliders;
        // The zone lists of all emitters lie in one flat array with kZoneSlots entries each, while
        // the counts have one entry per emitter.
        in.zones = walk.zone_lists ? walk.zone_lists + child_emitter * kZoneSlots : nullptr;
        in.zone_count = walk.zone_counts ? walk.zone_counts[child_emitter] : 0;
        in.keyed_times = walk.shutter_times;
        in.id = child_id;
        in.start_position = position;
        in.start_velocity = velocity;
        in.pin_centre = source.birth_position;
        in.fluid_drives = fluid_drives ? 1 : 0;
        in.birth_time = birth_time;
        // The clamped age is included because the renderer also receives it in the request, so the
        // kept part of the path has to cover it as well.
        in.earliest_age = std::max(0.0, std::min({ages.at_open, ages.at_close, ages.clamped}));
        in.latest_age = t_end;
        in.time_scale = time_scale;
        in.keep_snapshots = 0;
        // If stepping fails, control falls through to the closed form, so the child still gets a
        // path when that one applies.
        if (TraceSteppedPath(in, &out->stepped)) {
            out->view = SteppedPathView(out->stepped);
            return &out->view;
        }
    }
    if (TraceClosedFormPath(frame, child_summary, child_colliders, child_id, position, velocity, birth_time, t_end,
                            time_scale, &out->path)) {
        out->view = ClosedFormPathView(out->path);
        return &out->view;
    }
    return nullptr;
}

}  // namespace

void SpawnChildParticle(const OffspringWalk& walk, const OffspringSource& source,
                        const EmitterSummary& child_summary, const OffspringRecord& offspring, ParticleId child_id,
                        double birth, const CollisionEvent* event)
{
    const FrameState& frame = *walk.frame_state;
    const double lifetime = offspring.lifetime;
    const double time_scale = walk.time_scale > 0.0 ? walk.time_scale : 1.0;

    // The child's ages; children outside the shutter are dropped.
    const ChildAges ages = ChildAgesOf(walk, source, lifetime, birth);
    // Dropped only if both ends of the shutter lie before the birth or both lie after the death.
    // With lifetime 2, ages of −0.1 and 0.3 are kept because the child appears while the shutter
    // is open. Testing here saves the launch and the path for children that cannot be seen.
    if (std::max(ages.at_open, ages.at_close) < 0.0 || std::min(ages.at_open, ages.at_close) > lifetime) return;

    // The parent's state at the child's birth, β seconds into its life, and the launch.
    const double beta = std::max(0.0, birth / time_scale);
    float position[3], parent_velocity[3];
    if (!ParentStateAtBirth(walk, source, event, beta, time_scale, position, parent_velocity)) return;
    float velocity[3];
    ChildLaunchVelocity(frame.seed, offspring, child_id, parent_velocity, velocity);

    // Inherited fluid motion and the path.
    const int32_t child_emitter = ParticleEmitter(child_id);
    const int32_t look = PickParticleLook(frame, child_id);
    const double birth_time = source.birth_time + birth;
    const EmitterColliderSet* child_colliders = walk.collider_sets ? &walk.collider_sets[child_emitter] : nullptr;
    const bool fluid_drives = frame.fluid_stepped && child_summary.fluid_affects;
    // This has to come after the launch, which overwrites the velocity, and before the trace, so
    // that the path starts with the inherited fluid motion included.
    InheritChildFluidMotion(frame, source, child_summary, offspring, child_id, child_colliders, fluid_drives,
                            birth_time / time_scale, position, velocity);
    // The path lives on this stack frame and the request only points into it, so `evaluate` must
    // finish with the path before it returns.
    ChildPath path;
    const PathView* view = TraceChildPath(walk, source, child_summary, child_id, ages, lifetime, birth_time,
                                          time_scale, child_colliders, fluid_drives, position, velocity, &path);

    // Hand the child to the renderer.
    ParticleRequest request{};
    request.particle_id = child_id;
    request.look_block = &frame.looks[look];
    request.emitter = &child_summary;
    Copy3(position, request.position);
    Copy3(velocity, request.velocity);
    Copy3(source.birth_position, request.pin_centre);
    request.birth_time = birth_time;
    request.age = ages.age;
    request.age_clamped = ages.clamped;
    request.age_seconds = float(ages.clamped / time_scale);
    request.lifetime = lifetime;
    request.life_cycles = offspring.life_cycles;
    request.half_acceleration = frame.emitters[ParticleEmitter(source.parent_id)].half_acceleration;
    // The start of the parent's path and its launch velocity, not its state at the child's birth.
    // Together with parent_span, in seconds, they tell how far along its path the parent was.
    Copy3(source.path_start, request.parent_position);
    Copy3(source.launch_velocity, request.parent_velocity);
    request.parent_id = source.parent_id;
    request.parent_span = beta;
    request.path = view;
    request.shutter_start = 0.0f;
    request.shutter_end = 1.0f;
    if (walk.evaluate) walk.evaluate(walk.evaluate_context, request);
}
