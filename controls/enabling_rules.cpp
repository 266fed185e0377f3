/*
 * Decides which controls are greyed out, from tables of rules. For each emitter, noise field,
 * collider, look and zone, a Read...Terms function condenses the current values into a small
 * struct, and ApplyRules runs each row's test on it and passes the answer to SetParamEnabled.
 * ApplyVisibilityAndEnabling is the full pass: it settles group visibility first, because the
 * emitter rules read which groups are hidden. SyncEmitterPositionEnabled is a narrower pass over
 * the emitters' "Position" alone, with a cache that remembers the last answer for each context.
 */
#include "controls/enabling_rules.h"

#include <cmath>
#include <initializer_list>
#include <iterator>

#include "controls/group_visibility.h"
#include "flow/flow_settings.h"
#include "params/param_index.h"
#include "params/param_reads.h"
#include "params/stream_queries.h"
#include "platform/pf_param_ui.h"

// Shared by the whole process: the last enable mask pushed for each context, and the slot the next
// new context will take.
PositionEnableCache PositionEnables = {};

namespace {

// A rule: the parameter (an offset in its block, or a flow table entry) and
// when it is enabled.
template <class Terms>
struct Rule {
    // What this number means depends on the table; the index_of function given to ApplyRules turns
    // it into a parameter index.
    A_long member;
    // A plain function pointer, so a rule's lambda cannot capture anything. Whatever a rule needs
    // must first be put into its terms.
    bool (*enabled)(const Terms&);
};

A_long Number(PF_ParamDef* const params[], A_long index)
{
    // The cast drops any fraction, which suits menu choices, checkboxes and whole counts.
    return A_long(ParamArrayNumber(params, index));
}

bool PointBoxOrSphere(A_long emits_from)
{
    // Choices 1 to 3 are Point, Box and Sphere. Both the rule table and SyncEmitterPositionEnabled
    // use this test, so they agree on which sources have a position of their own.
    return emits_from >= 1 && emits_from <= 3;
}

// --- Emitters ------------------------------------------------------------

struct EmitterTerms {
    A_long emits_from;  // 1 Point, 2 Box, 3 Sphere, 4 Lights, 5 Layer, 6 Particles
    bool offspring;
    // For an offspring, any trigger but 1; for other emitters, emission 2.
    bool burst;
    // Narrower than `burst` for an offspring, which needs trigger 2 exactly. With trigger 3,
    // "Burst Count" is enabled while the burst's start and repeat stay grey.
    bool burst_event;
    bool parent_ok;     // an offspring whose "Parent" names an emitter that is no offspring
    bool active;
    // Used by the "Position" rule alone; the other rows ignore whether the group is hidden.
    bool group_hidden;
    A_long aim;
    A_long pin;
};

// Each row depends on the terms alone and not on other rows, so a row can be moved without
// changing a result. Example: a Sphere emitter with emission 2 gets its radius, shell and burst
// controls, while width, height, depth and rate are greyed.
constexpr Rule<EmitterTerms> kEmitterRules[] = {
    {EmitterLayerSettingsGroup, [](const EmitterTerms& t) { return t.emits_from == 5; }},
    {EmitterNullControllerGroup, [](const EmitterTerms& t) { return !t.offspring; }},
    {EmitterBurstGroup, [](const EmitterTerms& t) { return t.burst; }},
    {EmitterWidth, [](const EmitterTerms& t) { return t.emits_from == 2; }},
    {EmitterHeight, [](const EmitterTerms& t) { return t.emits_from == 2; }},
    {EmitterDepth, [](const EmitterTerms& t) { return t.emits_from == 2; }},
    {EmitterSphereRadius, [](const EmitterTerms& t) { return t.emits_from == 3; }},
    {EmitterSphereShell, [](const EmitterTerms& t) { return t.emits_from == 3; }},
    {EmitterLayer, [](const EmitterTerms& t) { return t.emits_from == 5; }},
    {EmitterSample, [](const EmitterTerms& t) { return t.emits_from == 5; }},
    {EmitterLayerDepth, [](const EmitterTerms& t) { return t.emits_from == 5; }},
    {EmitterPosition,
     [](const EmitterTerms& t) { return t.active && PointBoxOrSphere(t.emits_from) && !t.group_hidden; }},
    {EmitterNullCreate, [](const EmitterTerms& t) { return PointBoxOrSphere(t.emits_from); }},
    {EmitterNullDelete, [](const EmitterTerms& t) { return !t.offspring; }},
    {EmitterResetPosition, [](const EmitterTerms& t) { return !t.offspring; }},
    {EmitterXRotation, [](const EmitterTerms& t) { return PointBoxOrSphere(t.emits_from); }},
    {EmitterYRotation, [](const EmitterTerms& t) { return PointBoxOrSphere(t.emits_from); }},
    {EmitterZRotation, [](const EmitterTerms& t) { return PointBoxOrSphere(t.emits_from); }},
    {EmitterEmitsFrom, [](const EmitterTerms& t) { return !t.offspring; }},
    {EmitterRate, [](const EmitterTerms& t) { return !t.burst; }},
    {EmitterBurstCount, [](const EmitterTerms& t) { return t.burst; }},
    {EmitterBurstStart, [](const EmitterTerms& t) { return t.burst_event; }},
    {EmitterBurstEvery, [](const EmitterTerms& t) { return t.burst_event; }},
    // "Outward" and "Inward" of an offspring aim along its parent's motion: no spread.
    {EmitterAimSpread, [](const EmitterTerms& t) { return t.aim != 1 && !(t.offspring && (t.aim == 5 || t.aim == 6)); }},
    {EmitterSetParticles, [](const EmitterTerms&) { return true; }},
    {EmitterOffspringGroup, [](const EmitterTerms& t) { return t.parent_ok; }},
    {EmitterParent, [](const EmitterTerms& t) { return t.offspring; }},
    {EmitterParentParticle, [](const EmitterTerms& t) { return t.parent_ok; }},
    {EmitterTrigger, [](const EmitterTerms& t) { return t.parent_ok; }},
    {EmitterParentShare, [](const EmitterTerms& t) { return t.parent_ok; }},
    {EmitterInheritModifiers, [](const EmitterTerms& t) { return t.offspring; }},
    {EmitterPinRadius, [](const EmitterTerms& t) { return t.pin != 0; }},
};
// Counts the rows, so adding or dropping one means changing this number too. It does not notice a
// parameter listed twice.
static_assert(std::size(kEmitterRules) == 32);

// Gathers what the emitter rules need for emitter `k`. The two masks cover all emitters and are
// passed in, so the caller works them out once for the whole loop.
EmitterTerms ReadEmitterTerms(PF_ParamDef* const params[], A_long k, A_long active_mask, A_long hidden_mask)
{
    auto value = [&](EmitterParam offset) { return Number(params, EmitterParamIndex(k, offset)); };
    EmitterTerms t{};
    t.emits_from = value(EmitterEmitsFrom);
    t.offspring = t.emits_from == 6;
    // The same question is answered by different controls: an offspring is started by its trigger,
    // any other emitter by its emission mode.
    t.burst = t.offspring ? value(EmitterTrigger) != 1 : value(EmitterEmission) == 2;
    t.burst_event = t.offspring ? value(EmitterTrigger) == 2 : value(EmitterEmission) == 2;
    const A_long c = value(EmitterParent);
    // With a choice outside 1 to 3, `parent_ok` keeps its false from the initialisation, and the
    // controls that depend on a parent are greyed.
    if (t.offspring && c >= 1 && c <= 3) {
        // The menu skips emitter `k` itself: for k = 2, choice 2 is emitter 1 and choice 3 is
        // emitter 3. RepairOffspringParent uses the same mapping, so the two must change together.
        const A_long parent = k < c ? c : c - 1;
        t.parent_ok = Number(params, EmitterParamIndex(parent, EmitterEmitsFrom)) != 6;
    }
    // The shift binds tighter than the `&`, so this tests bit `k`: a mask of 5 marks emitters 0
    // and 2.
    t.active = (active_mask >> k & 1) != 0;
    t.group_hidden = (hidden_mask >> k & 1) != 0;
    t.aim = value(EmitterAim);
    t.pin = value(EmitterPin);
    return t;
}

// --- Noise fields (displacement and the fluid's turbulence) -----------------

struct NoiseTerms {
    A_long model;  // 1 Legacy, 2 Curl, 3 Spectral, 4 fBm Direct
    // When set, the octave multiplier is greyed, even for models that otherwise use it.
    bool kolmogorov;
    A_long evolution_mode;
    A_long mask;      // 1 None
    A_long obstacle;  // 1 None, 2 Sphere, 3 Plane; None for the fluid
};

bool CurlOrFbm(const NoiseTerms& t)
{
    return t.model == 2 || t.model == 4;
}
bool NotLegacy(const NoiseTerms& t)
{
    // Has an upper bound as well, so a number outside the four known models enables none of the
    // rows that use this test.
    return t.model >= 2 && t.model <= 4;
}

// Members here are entries of a FlowParamTable and not parameter indices, so one set of rules
// serves both the displacement and the fluid. Rows for mask and obstacle details repeat the model
// test, because a mask chosen under Curl keeps its value after the model is changed.
constexpr Rule<NoiseTerms> kNoiseRules[] = {
    {FlowEntryDetail, [](const NoiseTerms& t) { return t.model != 3; }},
    {FlowEntryEvolutionMode, CurlOrFbm},
    {FlowEntryOctaveScale, CurlOrFbm},
    {FlowEntryOctaveMultiplier, [](const NoiseTerms& t) { return CurlOrFbm(t) && !t.kolmogorov; }},
    {FlowEntryKolmogorovGain, CurlOrFbm},
    {FlowEntryOctaveRotation, CurlOrFbm},
    {FlowEntryRateExponent, NotLegacy},
    {FlowEntryFlowAdvect, [](const NoiseTerms& t) { return CurlOrFbm(t) && t.evolution_mode == 3; }},
    {FlowEntryParticleJitter, NotLegacy},
    {FlowEntrySpectrum, [](const NoiseTerms& t) { return t.model == 3; }},
    {FlowEntryModes, [](const NoiseTerms& t) { return t.model == 3; }},
    {FlowEntryKRange, [](const NoiseTerms& t) { return t.model == 3; }},
    {FlowEntryMask, [](const NoiseTerms& t) { return t.model == 2; }},
    {FlowEntryMaskCenter, [](const NoiseTerms& t) { return t.model == 2 && t.mask != 1; }},
    {FlowEntryMaskRadius, [](const NoiseTerms& t) { return t.model == 2 && t.mask != 1; }},
    {FlowEntryMaskSoftness, [](const NoiseTerms& t) { return t.model == 2 && t.mask != 1; }},
    {FlowEntryObstacle, [](const NoiseTerms& t) { return t.model == 2; }},
    {FlowEntryObstacleCenter, [](const NoiseTerms& t) { return t.model == 2 && t.obstacle != 1; }},
    {FlowEntryObstacleRadius, [](const NoiseTerms& t) { return t.model == 2 && t.obstacle == 2; }},
    {FlowEntryObstacleNormalX, [](const NoiseTerms& t) { return t.model == 2 && t.obstacle == 3; }},
    {FlowEntryObstacleNormalY, [](const NoiseTerms& t) { return t.model == 2 && t.obstacle == 3; }},
    {FlowEntryObstacleNormalZ, [](const NoiseTerms& t) { return t.model == 2 && t.obstacle == 3; }},
    {FlowEntryObstacleSkin, [](const NoiseTerms& t) { return t.model == 2 && t.obstacle != 1; }},
    {FlowEntryDistort, [](const NoiseTerms& t) { return t.model != 1; }},
    {FlowEntryDistortScale, [](const NoiseTerms& t) { return t.model != 1; }},
};
static_assert(std::size(kNoiseRules) == 25);

// Reads one noise field through its table, which says where each control lives or, with a negative
// entry, that the field does not have it.
NoiseTerms ReadNoiseTerms(PF_ParamDef* const params[], const FlowParamTable& table)
{
    // An entry the field lacks reads as 0 and is never used as an index.
    auto value = [&](FlowParamEntry e) { return table.entry[e] < 0 ? 0 : Number(params, table.entry[e]); };
    NoiseTerms t{};
    // The model offset entry is a number to add and not a parameter index. It brings a field's
    // menu choice to the common numbering: with an offset of 1, choice 1 becomes model 2, Curl.
    t.model = table.entry[FlowEntryModelOffset] + value(FlowEntryModel);
    t.kolmogorov = value(FlowEntryKolmogorovGain) != 0;
    t.evolution_mode = value(FlowEntryEvolutionMode);
    t.mask = value(FlowEntryMask);
    // A missing obstacle menu must read as 1, None. The 0 that `value` gives would pass the
    // `obstacle != 1` tests and count as an obstacle.
    t.obstacle = table.entry[FlowEntryObstacle] < 0 ? 1 : value(FlowEntryObstacle);
    return t;
}

// --- Colliders -----------------------------------------------------------

struct ColliderTerms {
    bool active;
    A_long type;  // 1 Plane, 2 Sphere, 3 Layer
    // Each of these already includes `active`, and `ground` includes `plane`, so rules that use
    // them need no further test. `type` and `response` are raw and must be paired with `active`.
    bool plane, sphere, layer, ground;
    A_long response;  // 1 Reflect, 2 Slide, 3 Stick, 4 Kill, 5 Pass Through
};

bool Bounces(const ColliderTerms& t)
{
    // Reflect and Slide alone; Stick, Kill and Pass Through leave the restitution, scatter and
    // rest controls grey.
    return t.active && (t.response == 1 || t.response == 2);
}
bool Touches(const ColliderTerms& t)
{
    // Wider than Bounces: Stick counts too, so friction and the hit count stay available for it.
    return t.active && t.response != 4 && t.response != 5;
}
bool Turnable(const ColliderTerms& t)
{
    // A layer collider cannot be turned here, nor can a plane marked as ground, whose size is
    // greyed as well.
    return t.active && t.type != 3 && !t.ground;
}

// Example: an active ground plane that sticks keeps its type, ground switch, position, friction
// and hit count, while rotation, width, height and restitution are greyed.
constexpr Rule<ColliderTerms> kColliderRules[] = {
    {ColliderType, [](const ColliderTerms& t) { return t.active; }},
    {ColliderGround, [](const ColliderTerms& t) { return t.plane; }},
    {ColliderLayer, [](const ColliderTerms& t) { return t.layer; }},
    {ColliderLayerChannel, [](const ColliderTerms& t) { return t.layer; }},
    {ColliderInvertLayerChannel, [](const ColliderTerms& t) { return t.layer; }},
    {ColliderLayerThreshold, [](const ColliderTerms& t) { return t.layer; }},
    {ColliderLayerExtrude, [](const ColliderTerms& t) { return t.layer; }},
    {ColliderPosition, [](const ColliderTerms& t) { return t.active && t.type != 3; }},
    {ColliderXRotation, Turnable},
    {ColliderYRotation, Turnable},
    {ColliderZRotation, Turnable},
    {ColliderSphereRadius, [](const ColliderTerms& t) { return t.sphere; }},
    {ColliderWidth, [](const ColliderTerms& t) { return t.plane && !t.ground; }},
    {ColliderHeight, [](const ColliderTerms& t) { return t.plane && !t.ground; }},
    {ColliderGrowLayerBorders, [](const ColliderTerms& t) { return t.active && t.type != 2; }},
    {ColliderTwoSided, [](const ColliderTerms& t) { return t.plane; }},
    {ColliderResponseType, [](const ColliderTerms& t) { return t.active; }},
    {ColliderRestitution, Bounces},
    {ColliderRestitutionVariation, Bounces},
    {ColliderFriction, Touches},
    {ColliderScatter, Bounces},
    {ColliderRestThreshold, Bounces},
    {ColliderKillAfterHits, Touches},
};
static_assert(std::size(kColliderRules) == 23);

ColliderTerms ReadColliderTerms(PF_ParamDef* const params[], A_long k)
{
    auto value = [&](ColliderParam offset) { return Number(params, ColliderParamIndex(k, offset)); };
    ColliderTerms t{};
    // Read first because the type flags below are built on it: an inactive collider has all of
    // them false, whatever its type.
    t.active = value(ColliderActivate) != 0;
    t.type = value(ColliderType);
    t.plane = t.active && t.type == 1;
    t.sphere = t.active && t.type == 2;
    t.layer = t.active && t.type == 3;
    // The ground switch counts for a plane only. A switch left on when the type becomes Sphere has
    // no effect on the rules.
    t.ground = t.plane && value(ColliderGround) != 0;
    t.response = value(ColliderResponseType);
    return t;
}

// --- Looks ---------------------------------------------------------------

struct LookTerms {
    // `rod` and `textured` exclude each other, and `oriented` is true for either; all three
    // include `active`. `face` and `follow` are the bare switches, so rules pair them with
    // `oriented`.
    bool active, rod, textured, oriented, face, follow, bendable, gradient;
    A_long colour_source;  // 2, 3, 4 gradients; 6 Inherit
    A_long grid_cells;     // columns × rows
};

// With "Face Camera" on, turning and spinning about X and Y are greyed but Z stays, as does the
// angle variation. The reference axis also needs "Follow Motion".
constexpr Rule<LookTerms> kLookRules[] = {
    {LookTextureGroup, [](const LookTerms& t) { return t.active; }},
    {LookTextureLayer, [](const LookTerms& t) { return t.active; }},
    {LookTextureTimeSampling, [](const LookTerms& t) { return t.textured; }},
    {LookTextureGridColumns, [](const LookTerms& t) { return t.textured; }},
    {LookTextureGridRows, [](const LookTerms& t) { return t.textured; }},
    {LookTextureAspectRatio, [](const LookTerms& t) { return t.textured; }},
    {LookTextureCellPick, [](const LookTerms& t) { return t.textured && t.grid_cells > 1; }},
    {LookOverrideShape, [](const LookTerms& t) { return t.textured; }},
    {LookTextureTint, [](const LookTerms& t) { return t.textured; }},
    {LookRodGroup, [](const LookTerms& t) { return t.rod; }},
    {LookRodLength, [](const LookTerms& t) { return t.rod; }},
    {LookRodLengthVariation, [](const LookTerms& t) { return t.rod; }},
    {LookRodSegments, [](const LookTerms& t) { return t.rod; }},
    {LookRodBend, [](const LookTerms& t) { return t.bendable; }},
    {LookRodBendVariation, [](const LookTerms& t) { return t.bendable; }},
    {LookRodBendEvolution, [](const LookTerms& t) { return t.bendable; }},
    {LookRotationGroup, [](const LookTerms& t) { return t.oriented; }},
    {LookFaceCamera, [](const LookTerms& t) { return t.oriented; }},
    {LookFollowMotion, [](const LookTerms& t) { return t.oriented; }},
    {LookReferenceAxis, [](const LookTerms& t) { return t.oriented && t.follow && !t.face; }},
    {LookAngleVariation, [](const LookTerms& t) { return t.oriented; }},
    {LookRotateX, [](const LookTerms& t) { return t.oriented && !t.face; }},
    {LookRotateY, [](const LookTerms& t) { return t.oriented && !t.face; }},
    {LookRotateZ, [](const LookTerms& t) { return t.oriented; }},
    {LookSpinX, [](const LookTerms& t) { return t.oriented && !t.face; }},
    {LookSpinY, [](const LookTerms& t) { return t.oriented && !t.face; }},
    {LookSpinZ, [](const LookTerms& t) { return t.oriented; }},
    {LookMass, [](const LookTerms&) { return true; }},
    {LookMassVariation, [](const LookTerms&) { return true; }},
    {LookColorSource, [](const LookTerms& t) { return t.active; }},
    {LookColor, [](const LookTerms& t) { return t.active && !t.gradient && t.colour_source != 6; }},
    {LookColorGradient, [](const LookTerms& t) { return t.active && t.gradient; }},
    {LookColorVariation, [](const LookTerms& t) { return t.active; }},
    {LookOpacity, [](const LookTerms& t) { return t.active; }},
    {LookOpacityVariation, [](const LookTerms& t) { return t.active; }},
    {LookSize, [](const LookTerms& t) { return t.active; }},
    {LookSizeVariation, [](const LookTerms& t) { return t.active; }},
    {LookSoftness, [](const LookTerms& t) { return t.active; }},
    {LookParticleShape, [](const LookTerms& t) { return t.active; }},
};
static_assert(std::size(kLookRules) == 39);

LookTerms ReadLookTerms(PF_InData* in_data, PF_ParamDef* const params[], A_long k, A_long active_mask)
{
    auto value = [&](LookParam offset) { return Number(params, LookParamIndex(k, offset)); };
    LookTerms t{};
    t.active = (active_mask >> k & 1) != 0;
    const A_long shape = value(LookParticleShape);
    t.rod = t.active && shape == 2;
    // The layer is looked up last, and so only for an active look whose shape is not the rod.
    t.textured = t.active && shape != 2 && LayerParamIsSet(in_data, LookParamIndex(k, LookTextureLayer));
    t.oriented = t.rod || t.textured;
    t.face = value(LookFaceCamera) != 0;
    t.follow = value(LookFollowMotion) != 0;
    // Bending needs at least two segments; a rod of one keeps its length controls but not its bend
    // controls.
    t.bendable = t.rod && value(LookRodSegments) >= 2;
    t.colour_source = value(LookColorSource);
    t.gradient = t.colour_source >= 2 && t.colour_source <= 4;
    // The cell choice needs more than one cell: a 4 × 2 grid gives 8 and enables it, a 1 × 1 grid
    // gives 1 and does not.
    t.grid_cells = value(LookTextureGridColumns) * value(LookTextureGridRows);
    return t;
}

// --- Zones ---------------------------------------------------------------

struct ZoneTerms {
    // All five include `active`, and `vortex` and `force` include `moving` as well.
    bool active, moving, vortex, force, box;
    A_long movement;  // 1 Off, 4 Directional, 5 Vortex
    A_long colour;    // 1 Off, 2 Solid, 3 Gradient
};

bool ZoneActive(const ZoneTerms& t)
{
    return t.active;
}
bool ZoneMoving(const ZoneTerms& t)
{
    return t.moving;
}
bool ZoneBox(const ZoneTerms& t)
{
    return t.box;
}
bool ZoneTurnable(const ZoneTerms& t)
{
    // Rotation matters when the zone has a direction, an axis or box sides. Each of the three
    // cases already requires an active zone.
    return t.vortex || (t.moving && t.movement == 4) || t.box;
}

// Example: an active zone set to Vortex with influence type 2 has `force` set, so "Spin" is
// greyed, while the rotations stay enabled for the vortex's axis.
constexpr Rule<ZoneTerms> kZoneRules[] = {
    {ZoneMovement, ZoneActive},
    {ZoneInfluenceType, ZoneMoving},
    {ZoneMovementStrength, ZoneMoving},
    {ZoneMovementStrengthVariation, ZoneMoving},
    {ZoneColorSource, ZoneActive},
    {ZoneColor, [](const ZoneTerms& t) { return t.active && t.colour == 2; }},
    {ZoneColorGradient, [](const ZoneTerms& t) { return t.active && t.colour == 3; }},
    {ZoneColorBlendMode, [](const ZoneTerms& t) { return t.active && (t.colour == 2 || t.colour == 3); }},
    {ZoneChangesSize, ZoneActive},
    {ZoneOpacity, ZoneActive},
    {ZoneAppearanceStrength, ZoneActive},
    {ZoneAppearanceStrengthVariation, ZoneActive},
    {ZoneShape, ZoneActive},
    {ZonePosition, ZoneActive},
    {ZoneNullCreate, ZoneActive},
    {ZoneNullDelete, ZoneActive},
    {ZoneResetPosition, ZoneActive},
    {ZoneRadius, [](const ZoneTerms& t) { return t.active && !t.box; }},
    {ZoneWidth, ZoneBox},
    {ZoneHeight, ZoneBox},
    {ZoneDepth, ZoneBox},
    {ZoneFalloff, ZoneActive},
    {ZoneSpin, [](const ZoneTerms& t) { return t.vortex && !t.force; }},
    {ZoneXRotation, ZoneTurnable},
    {ZoneYRotation, ZoneTurnable},
    {ZoneZRotation, ZoneTurnable},
};
static_assert(std::size(kZoneRules) == 26);

ZoneTerms ReadZoneTerms(PF_ParamDef* const params[], A_long k)
{
    auto value = [&](ZoneParam offset) { return Number(params, ZoneParamIndex(k, offset)); };
    ZoneTerms t{};
    t.active = value(ZoneActivate) != 0;
    t.movement = value(ZoneMovement);
    // Any movement but Off counts, so strength and influence type are shared by all the movement
    // kinds.
    t.moving = t.active && t.movement != 1;
    t.vortex = t.moving && t.movement == 5;
    t.force = t.moving && value(ZoneInfluenceType) == 2;
    t.box = t.active && value(ZoneShape) == 2;
    t.colour = value(ZoneColorSource);
    return t;
}

// --- Single parameters ---------------------------------------------------

struct SingleTerms {
    bool reach_has_collider;  // a collider "Flow Around" names is on the board
    bool any_rod;             // an active look draws rods
    bool any_textured;        // an active look that is no rod draws a texture
    bool comp_lights;
    A_long occluders;  // 1 None, 2 Layer, 4 By Label
};

// These three short tables hold parameter indices directly and use Self to pass them through
// unchanged.
constexpr Rule<SingleTerms> kFlowAroundRules[] = {
    {FlowAroundReach, [](const SingleTerms& t) { return t.reach_has_collider; }},
};

bool UsesCompLights(const SingleTerms& t)
{
    return t.comp_lights;
}

// The motion blur segments are judged across all looks: one active rod or textured look is enough
// to grey them.
constexpr Rule<SingleTerms> kCompositeAndLightingRules[] = {
    {MotionBlurSegments, [](const SingleTerms& t) { return !t.any_rod && !t.any_textured; }},
    {Ambient, UsesCompLights},
    {Diffuse, UsesCompLights},
    {Directionality, UsesCompLights},
    {LightScatter, UsesCompLights},
    {VolumeShadow, UsesCompLights},
};

constexpr Rule<SingleTerms> kOccluderRules[] = {
    {OccluderLayer, [](const SingleTerms& t) { return t.occluders == 2; }},
    {OccluderLabel, [](const SingleTerms& t) { return t.occluders == 4; }},
    {OccluderChannel, [](const SingleTerms& t) { return t.occluders != 1; }},
};

// A collider "Flow Around" selects is on the board: its bit in "Added
// Modifiers", or its affected emitters meet the active ones.
bool FlowAroundReachesACollider(PF_ParamDef* const params[], A_long active_emitter_mask)
{
    const A_long around = Number(params, FlowAround);
    // The menu choice less 1 is a set of four bits, one per collider: choice 6 gives 5, which
    // selects colliders 0 and 2. A choice outside 1 to 16 selects none.
    const A_long selected = around >= 1 && around <= 16 ? around - 1 : 0;
    // Adding a half before the cast rounds a positive value to the nearest whole number: 255.9
    // becomes 256 and not 255.
    const double added_value = ParamArrayNumber(params, AddedModifiers) + 0.5;
    // Range and finiteness are checked before the cast, because converting a NaN or a value too
    // large for the integer type is undefined. Such values read as no modifiers added.
    const A_long added = std::isfinite(added_value) && added_value >= 1 && added_value < 2147483647.0
                             ? A_long(added_value)
                             : 0;
    for (A_long k = 0; k < MaxColliders; ++k) {
        if (!(selected >> k & 1)) continue;
        // Colliders take the bits from 8 upward, so collider 2 is bit 10, or 1024.
        if (added >> (8 + k) & 1) return true;
        // The same coding as above, for emitters: choice 4 gives 3, emitters 0 and 1. With only
        // emitter 2 active, mask 4, the two sets do not meet and the collider does not count.
        const A_long affected = Number(params, ColliderParamIndex(k, ColliderAffectedEmitters)) - 1;
        if (affected >= 0 && affected <= 15 && (affected & active_emitter_mask) != 0) return true;
    }
    return false;
}

// Applies the rows in order; the first error ends the table.
template <class Terms, size_t N, class IndexOf>
PF_Err ApplyRules(PF_InData* in_data, SuiteHolder& suites, PF_ParamDef* params[], const Rule<Terms> (&rules)[N],
                  const Terms& terms, IndexOf index_of)
{
    for (const Rule<Terms>& rule : rules) {
        const A_long index = index_of(rule.member);
        // A negative index marks a control this block lacks, as in a flow table entry, and its row
        // is skipped without an error.
        if (index < 0) continue;
        // SetParamEnabled pushes nothing for a control already in the right state, so running a
        // table again over settled controls costs no host updates.
        if (const PF_Err err = SetParamEnabled(in_data, suites, params, index, rule.enabled(terms))) return err;
    }
    return PF_Err_NONE;
}

A_long Self(A_long index)
{
    // Stands in for the index lookup when a table already holds whole parameter indices.
    return index;
}

PF_Err ApplyEnablingRules(PF_InData* in_data, SuiteHolder& suites, PF_ParamDef* params[])
{
    const A_long emitters = A_long(ActiveEmitterMask(params));
    // Read after the caller has hidden the unused groups, so the "Position" rule sees the groups
    // as this update leaves them.
    const A_long hidden = HiddenEmitterGroupsMask(in_data, suites);
    PF_Err err = PF_Err_NONE;
    // The loop tests `err` as well, so the first refused update ends the whole pass and is
    // returned.
    for (A_long k = 0; k < MaxEmitters && !err; ++k) {
        err = ApplyRules(in_data, suites, params, kEmitterRules, ReadEmitterTerms(params, k, emitters, hidden),
                         [k](A_long member) { return EmitterParamIndex(k, EmitterParam(member)); });
    }
    if (err) return err;

    const A_long looks = A_long(ActiveLookMask(params));
    // Kept for all looks because they are needed twice: now, to find out whether any look draws
    // rods or textures, and later for the look rules themselves.
    LookTerms look_terms[MaxLooks];
    SingleTerms single{};
    for (A_long k = 0; k < MaxLooks; ++k) {
        // This loop must finish before the single parameters are judged, since a later look can
        // still set `any_rod` or `any_textured`.
        look_terms[k] = ReadLookTerms(in_data, params, k, looks);
        single.any_rod = single.any_rod || look_terms[k].rod;
        single.any_textured = single.any_textured || look_terms[k].textured;
    }
    single.reach_has_collider = FlowAroundReachesACollider(params, emitters);
    single.comp_lights = Number(params, UseCompLights) != 0;
    single.occluders = Number(params, Occluders);

    // "Opacity by Age" and "Size by Age" apply to every look.
    for (A_long k = 0; k < MaxLooks; ++k) {
        // Enabled whether or not the look is active, unlike the other look controls, so they have
        // no row in the table.
        for (const LookParam member : {LookOpacityByAge, LookSizeByAge}) {
            if ((err = SetParamEnabled(in_data, suites, params, LookParamIndex(k, member), true))) return err;
        }
    }
    // The same rules run twice, once per field; only the table that maps entries to parameters
    // differs.
    for (const FlowParamTable* table : {&DisplacementParamTable, &FluidParamTable}) {
        err = ApplyRules(in_data, suites, params, kNoiseRules, ReadNoiseTerms(params, *table),
                         [table](A_long entry) { return A_long(table->entry[entry]); });
        if (err) return err;
    }
    if ((err = ApplyRules(in_data, suites, params, kFlowAroundRules, single, Self))) return err;
    for (A_long k = 0; k < MaxColliders && !err; ++k) {
        err = ApplyRules(in_data, suites, params, kColliderRules, ReadColliderTerms(params, k),
                         [k](A_long member) { return ColliderParamIndex(k, ColliderParam(member)); });
    }
    if (err) return err;
    if ((err = ApplyRules(in_data, suites, params, kCompositeAndLightingRules, single, Self))) return err;
    for (A_long k = 0; k < MaxLooks && !err; ++k) {
        // Uses the terms gathered above, which saves asking for each texture layer a second time.
        err = ApplyRules(in_data, suites, params, kLookRules, look_terms[k],
                         [k](A_long member) { return LookParamIndex(k, LookParam(member)); });
    }
    if (err) return err;
    for (A_long k = 0; k < MaxZones && !err; ++k) {
        err = ApplyRules(in_data, suites, params, kZoneRules, ReadZoneTerms(params, k),
                         [k](A_long member) { return ZoneParamIndex(k, ZoneParam(member)); });
    }
    if (err) return err;
    return ApplyRules(in_data, suites, params, kOccluderRules, single, Self);
}

}  // namespace

PF_Err SetParamEnabled(PF_InData* in_data, SuiteHolder& suites, PF_ParamDef* params[], A_long index, bool enabled)
{
    // A missing or out-of-range parameter is passed over as success, so it does not end the table
    // being applied.
    if (!params || index < 0 || index >= ParamCount || !params[index]) return PF_Err_NONE;
    // The change is made on a copy and handed to the host; the caller's array stays as it was, and
    // the comparison below depends on that.
    PF_ParamDef copy = *params[index];
    if (enabled) {
        // Only the disabled bit is touched, so the control's other interface flags survive.
        copy.ui_flags &= ~PF_PUI_DISABLED;
    } else {
        copy.ui_flags |= PF_PUI_DISABLED;
    }
    if (copy.ui_flags == params[index]->ui_flags) return PF_Err_NONE;
    return PushParamUi(in_data, suites, index, copy);
}

PF_Err ApplyVisibilityAndEnabling(PF_InData* in_data, PF_ParamDef* params[])
{
    if (!in_data || !params) return PF_Err_BAD_CALLBACK_PARAM;
    SuiteHolder suites(in_data->pica_basicP);
    HideInactiveLookGroups(in_data, suites, A_long(ActiveLookMask(params)));
    EnforceFixedVisibility(in_data, suites);
    SyncDeveloperGroups(in_data, params, suites);
    HideInapplicableSubgroups(in_data, params, suites);
    HideInactiveEmitterGroups(in_data, suites, A_long(ActiveEmitterMask(params)));
    HideUnusedModifierGroups(in_data, params, suites);
    // Comes last, because the rules read the group visibility that the calls above have just
    // settled.
    return ApplyEnablingRules(in_data, suites, params);
}

// Brings the four "Position" controls up to date for one context without the full pass. Returns
// true when at least one update was pushed, and false for missing arguments or when nothing needed
// pushing.
bool SyncEmitterPositionEnabled(PF_InData* in_data, PF_ParamDef* params[], PF_ContextH context)
{
    if (!in_data || !params) return false;
    SuiteHolder suites(in_data->pica_basicP);
    // Acquired before the cache is touched, so if this does not return normally, no mask is
    // recorded for controls that were never updated.
    AcquireSuite<PF_ParamUtilsSuite3>(suites, kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3);
    const A_long active = A_long(ActiveEmitterMask(params));
    const A_long hidden = HiddenEmitterGroupsMask(in_data, suites);
    A_long enabled = 0;
    for (A_long k = 0; k < MaxEmitters; ++k) {
        const A_long emits_from = Number(params, EmitterParamIndex(k, EmitterEmitsFrom));
        // The same condition as the EmitterPosition row in kEmitterRules; if they differed, the
        // two passes would switch the control back and forth. With emitters 0 and 2 qualifying,
        // `enabled` is 5.
        if ((active >> k & 1) && PointBoxOrSphere(emits_from) && !(hidden >> k & 1)) enabled |= 1 << k;
    }

    PositionEnableEntry* entry = nullptr;
    for (PositionEnableEntry& e : PositionEnables.entries) {
        if (e.context == context) {
            entry = &e;
            break;
        }
    }
    // A context not seen before has no earlier mask to compare with, so all four emitters count as
    // changed.
    A_long changed = 0xF;
    if (entry) {
        // The exclusive or leaves the bits that differ: a new mask of 5 against an old 1 gives 4,
        // so only emitter 2 has changed.
        changed = enabled ^ entry->mask;
    } else {
        entry = &PositionEnables.entries[PositionEnables.next];
        // Slots are reused in turn: after eight new contexts the ninth takes the first slot again.
        // Finding a known context does not move this position, and a context that lost its slot is
        // treated as new when it returns.
        PositionEnables.next = (PositionEnables.next + 1) % 8;
        entry->context = context;
    }
    entry->mask = enabled;

    bool pushed = false;
    for (A_long k = 0; k < MaxEmitters; ++k) {
        const A_long index = EmitterParamIndex(k, EmitterPosition);
        if (!params[index]) continue;
        PF_ParamDef copy = *params[index];
        if (enabled >> k & 1) {
            copy.ui_flags &= ~PF_PUI_DISABLED;
        } else {
            copy.ui_flags |= PF_PUI_DISABLED;
        }
        // Unlike SetParamEnabled, matching flags alone do not skip the push: the mask must also be
        // unchanged for this context. A new context therefore gets all its present "Position"
        // controls pushed once.
        if (copy.ui_flags == params[index]->ui_flags && !(changed >> k & 1)) continue;
        PushParamUi(in_data, suites, index, copy);
        pushed = true;
    }
    return pushed;
}

void ResetPositionEnableCache()
{
    // Forgets every context and starts again at the first slot, so the next sync for any real
    // context pushes all its positions.
    PositionEnables = PositionEnableCache{};
}
