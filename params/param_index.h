// The parameter index scheme: every parameter's number, the repeated blocks
// (emitters, looks, forces, zones, colliders) with their bases, strides and
// member offsets, the modifier slots, and the popups that hold bit masks.
//
// A project stores parameter values by these numbers: they never change.
// A parameter's index, its position in the host's array and its disk id agree.
#pragma once

#include "platform/ae_base.h"

// Offsets of an emitter block member.
enum EmitterParam : A_long {
    // Offset 0 opens the block's group and EmitterEnd closes it. Both markers take an index of
    // their own, as do those of the groups nested inside.
    EmitterGroup = 0,
    EmitterActivate = 1,
    EmitterSetParticles = 2,
    EmitterSetModifiers = 3,
    EmitterEmitsFrom = 4,
    // Opens a nested group that runs to EmitterLayerSettingsEnd, offsets 5 to 9. Other nested
    // groups here pair up the same way, for example 16 to 22 for offspring.
    EmitterLayerSettingsGroup = 5,
    EmitterLayer = 6,
    EmitterSample = 7,
    EmitterLayerDepth = 8,
    EmitterLayerSettingsEnd = 9,
    EmitterEmission = 10,
    EmitterBurstGroup = 11,
    EmitterBurstCount = 12,
    EmitterBurstStart = 13,
    EmitterBurstEvery = 14,
    EmitterBurstEnd = 15,
    EmitterOffspringGroup = 16,
    EmitterParent = 17,
    EmitterParentParticle = 18,
    EmitterTrigger = 19,
    EmitterParentShare = 20,
    EmitterInheritModifiers = 21,
    EmitterOffspringEnd = 22,
    EmitterRate = 23,
    EmitterLifetime = 24,
    EmitterLifeCycles = 25,
    EmitterCycleOffset = 26,
    EmitterNullControllerGroup = 27,
    EmitterNullCreate = 28,
    EmitterNullDelete = 29,
    EmitterResetPosition = 30,
    EmitterNullControllerEnd = 31,
    EmitterPosition = 32,
    EmitterWidth = 33,
    EmitterHeight = 34,
    EmitterDepth = 35,
    EmitterSphereRadius = 36,
    EmitterSphereShell = 37,
    EmitterXRotation = 38,
    EmitterYRotation = 39,
    EmitterZRotation = 40,
    EmitterAim = 41,
    EmitterAimSpread = 42,
    EmitterLaunchSpeed = 43,
    EmitterLaunchSpeedVariation = 44,
    EmitterInheritMotion = 45,
    EmitterInheritFluidMotion = 46,
    EmitterPin = 47,
    EmitterPinRadius = 48,
    EmitterLook = 49,
    // The last offset, so the block holds 51 parameters; EmitterBlockStride must be this value
    // plus one.
    EmitterEnd = 50,
};

// Offsets of a look block member.
enum LookParam : A_long {
    LookGroup = 0,
    LookParticleShape = 1,
    // The rod settings sit between this marker and LookRodEnd, offsets 2 to 9.
    LookRodGroup = 2,
    LookRodLength = 3,
    LookRodLengthVariation = 4,
    LookRodSegments = 5,
    LookRodBend = 6,
    LookRodBendVariation = 7,
    LookRodBendEvolution = 8,
    LookRodEnd = 9,
    LookSoftness = 10,
    LookTextureGroup = 11,
    LookTextureLayer = 12,
    LookTextureTimeSampling = 13,
    LookTextureTint = 14,
    LookTextureGridColumns = 15,
    LookTextureGridRows = 16,
    LookTextureAspectRatio = 17,
    LookTextureCellPick = 18,
    LookOverrideShape = 19,
    LookTextureEnd = 20,
    LookColorSource = 21,
    LookColor = 22,
    LookColorGradient = 23,
    LookColorVariation = 24,
    LookBlendMode = 25,
    LookOpacity = 26,
    LookOpacityByAge = 27,
    LookOpacityVariation = 28,
    LookSize = 29,
    LookSizeByAge = 30,
    LookSizeVariation = 31,
    LookRotationGroup = 32,
    LookFaceCamera = 33,
    LookFollowMotion = 34,
    LookReferenceAxis = 35,
    LookRotateX = 36,
    LookRotateY = 37,
    LookRotateZ = 38,
    LookAngleVariation = 39,
    LookSpinX = 40,
    LookSpinY = 41,
    LookSpinZ = 42,
    LookRotationEnd = 43,
    LookPhysicsGroup = 44,
    LookMass = 45,
    LookMassVariation = 46,
    LookPhysicsEnd = 47,
    // Offset 48 makes a block of 49, the value of LookBlockStride.
    LookEnd = 48,
};

// Offsets of a force block member.
enum ForceParam : A_long {
    ForceGroup = 0,
    ForceActivate = 1,
    ForceAffectedEmitters = 2,
    ForceXIntensity = 3,
    ForceYIntensity = 4,
    ForceZIntensity = 5,
    // Offset 6 makes a block of 7, the value of ForceBlockStride.
    ForceEnd = 6,
};

// Offsets of a zone block member.
enum ZoneParam : A_long {
    ZoneGroup = 0,
    ZoneActivate = 1,
    ZoneAffectedEmitters = 2,
    ZoneShape = 3,
    ZoneNullControllerGroup = 4,
    ZoneNullCreate = 5,
    ZoneNullDelete = 6,
    ZoneResetPosition = 7,
    ZoneNullControllerEnd = 8,
    ZonePosition = 9,
    ZoneWidth = 10,
    ZoneHeight = 11,
    ZoneDepth = 12,
    ZoneRadius = 13,
    ZoneFalloff = 14,
    ZoneSpin = 15,
    ZoneXRotation = 16,
    ZoneYRotation = 17,
    ZoneZRotation = 18,
    // Unlike the null-controller group, which closes at offset 8, this one runs almost to the end
    // of the block, from 19 to 32.
    ZoneInfluenceGroup = 19,
    ZoneInfluenceType = 20,
    ZoneMovement = 21,
    ZoneMovementStrength = 22,
    ZoneMovementStrengthVariation = 23,
    ZoneColorSource = 24,
    ZoneColor = 25,
    ZoneColorGradient = 26,
    ZoneColorBlendMode = 27,
    ZoneChangesSize = 28,
    ZoneOpacity = 29,
    ZoneAppearanceStrength = 30,
    ZoneAppearanceStrengthVariation = 31,
    ZoneInfluenceEnd = 32,
    // Offset 33 makes a block of 34, the value of ZoneBlockStride.
    ZoneEnd = 33,
};

// Offsets of a collider block member.
enum ColliderParam : A_long {
    ColliderGroup = 0,
    ColliderActivate = 1,
    ColliderAffectedEmitters = 2,
    ColliderType = 3,
    ColliderGround = 4,
    ColliderLayerControlsGroup = 5,
    ColliderLayer = 6,
    ColliderLayerChannel = 7,
    ColliderInvertLayerChannel = 8,
    ColliderLayerThreshold = 9,
    ColliderGrowLayerBorders = 10,
    ColliderLayerExtrude = 11,
    ColliderLayerControlsEnd = 12,
    ColliderPosition = 13,
    ColliderXRotation = 14,
    ColliderYRotation = 15,
    ColliderZRotation = 16,
    ColliderSphereRadius = 17,
    ColliderWidth = 18,
    ColliderHeight = 19,
    ColliderTwoSided = 20,
    ColliderResponseGroup = 21,
    ColliderResponseType = 22,
    ColliderRestitution = 23,
    ColliderRestitutionVariation = 24,
    ColliderFriction = 25,
    ColliderScatter = 26,
    ColliderKillAfterHits = 27,
    ColliderRestThreshold = 28,
    ColliderResponseEnd = 29,
    // Offset 30 makes a block of 31, the value of ColliderBlockStride.
    ColliderEnd = 30,
};

// Indices of the single parameters and of the fixed groups.
enum ParamIndex : A_long {
    // Top and counts
    InputLayer = 0,
    AssemblyBoard = 1,
    Seed = 2,
    EmittersGroup = 3,
    EmitterCount = 4,
    RemovedEmitters = 5,
    // The gap after RemovedEmitters is filled by the emitter blocks: 6 + 4 * 51 = 210, so the
    // closing marker comes directly after the last one.
    EmittersEnd = 210,
    ParticlesGroup = 211,
    LookCount = 212,
    RemovedLooks = 213,
    // Follows the last look block: 214 + 4 * 49 = 410.
    ParticlesEnd = 410,
    ModifiersGroup = 411,
    AddedModifiers = 412,
    // Listed beside its opening marker, but its number comes after the fluid, displacement, force,
    // zone and collider parameters, which all lie inside this group.
    ModifiersEnd = 745,
    // Fluid
    FluidGroup = 413,
    FluidActivate = 414,
    FluidAffectedEmitters = 415,
    FluidDensity = 416,
    FlowGroup = 417,
    FlowX = 418,
    FlowY = 419,
    FlowZ = 420,
    FlowEnd = 421,
    // Starts after FlowEnd, so it is a neighbour of the flow group and not nested in it.
    FlowDevGroup = 422,
    FlowAround = 423,
    FlowAroundReach = 424,
    FlowDevEnd = 425,
    TurbulenceGroup = 426,
    TurbulenceModel = 427,
    TurbulenceStrength = 428,
    TurbulenceScale = 429,
    TurbulenceDetail = 430,
    TurbulenceEvolution = 431,
    TurbulenceEvolutionMode = 432,
    TurbulenceOctaveScale = 433,
    TurbulenceOctaveMultiplier = 434,
    TurbulenceDevGroup = 435,
    TurbulenceReference = 436,
    TurbulenceFieldPreview = 437,
    // Despite its name this lies inside the turbulence developer group, 435 to 454, and so shares
    // that group's visibility.
    FluidQuality = 438,
    TurbulenceLegacyAdvect = 439,
    TurbulenceKolmogorovGain = 440,
    TurbulenceOctaveRotation = 441,
    TurbulenceRateExponent = 442,
    TurbulenceFlowAdvect = 443,
    TurbulenceParticleJitter = 444,
    TurbulenceSpectrum = 445,
    TurbulenceModes = 446,
    TurbulenceKRange = 447,
    TurbulenceMask = 448,
    TurbulenceMaskCenter = 449,
    TurbulenceMaskRadius = 450,
    TurbulenceMaskSoftness = 451,
    TurbulenceDistort = 452,
    TurbulenceDistortScale = 453,
    TurbulenceDevEnd = 454,
    TurbulenceEnd = 455,
    FluidEnd = 456,
    // Displacement
    DisplacementGroup = 457,
    DisplacementActivate = 458,
    DisplacementAffectedEmitters = 459,
    DisplacementModel = 460,
    DisplacementStrength = 461,
    DisplacementScale = 462,
    DisplacementDetail = 463,
    // Mode comes before evolution here, while the turbulence parameters have them the other way
    // round, so one group's index cannot be turned into the other's by adding a constant.
    DisplacementEvolutionMode = 464,
    DisplacementEvolution = 465,
    DisplacementOctaveScale = 466,
    DisplacementOctaveMultiplier = 467,
    DisplacementDevGroup = 468,
    DisplacementReference = 469,
    DisplacementFieldPreview = 470,
    DisplacementKolmogorovGain = 471,
    DisplacementOctaveRotation = 472,
    DisplacementRateExponent = 473,
    DisplacementFlowAdvect = 474,
    DisplacementParticleJitter = 475,
    DisplacementSpectrum = 476,
    DisplacementModes = 477,
    DisplacementKRange = 478,
    DisplacementMask = 479,
    DisplacementMaskCenter = 480,
    DisplacementMaskRadius = 481,
    DisplacementMaskSoftness = 482,
    DisplacementObstacle = 483,
    DisplacementObstacleCenter = 484,
    DisplacementObstacleRadius = 485,
    DisplacementObstacleNormalX = 486,
    DisplacementObstacleNormalY = 487,
    DisplacementObstacleNormalZ = 488,
    DisplacementObstacleSkin = 489,
    DisplacementDistort = 490,
    DisplacementDistortScale = 491,
    DisplacementDevEnd = 492,
    DisplacementEnd = 493,
    // Collider developer group
    ColliderDevGroup = 741,
    FrictionModel = 742,
    SdfResolution = 743,
    ColliderDevEnd = 744,
    // WORLD
    WorldGroup = 746,
    TimeMultiplier = 747,
    WorldXPosition = 748,
    WorldYPosition = 749,
    WorldZPosition = 750,
    WorldXRotation = 751,
    WorldYRotation = 752,
    WorldZRotation = 753,
    WorldEnd = 754,
    // LIGHTING
    LightingGroup = 755,
    UseCompLights = 756,
    Ambient = 757,
    Diffuse = 758,
    Directionality = 759,
    LightScatter = 760,
    VolumeShadow = 761,
    LightingEnd = 762,
    // CAMERA
    CameraGroup = 763,
    CameraNear = 764,
    CameraFar = 765,
    VisibilityByDepth = 766,
    SizeByDepth = 767,
    DepthOfField = 768,
    Occluders = 769,
    OccluderLayer = 770,
    OccluderLabel = 771,
    OccluderChannel = 772,
    CameraEnd = 773,
    // COMPOSITE
    CompositeGroup = 774,
    Background = 775,
    MotionBlur = 776,
    MotionBlurSegments = 777,
    CompositeEnd = 778,
    // One past CompositeEnd, so it counts every index from the input layer at 0 up to 778. It must
    // grow with any parameter added at the end.
    ParamCount = 779,
};
// Repeated blocks: index = base + slot * stride + offset.
enum : A_long {
    EmitterBlockBase = 6,
    EmitterBlockStride = 51,
    // A fifth emitter does not fit: its block would start at 6 + 4 * 51 = 210, which is
    // EmittersEnd.
    MaxEmitters = 4,
    LookBlockBase = 214,
    LookBlockStride = 49,
    MaxLooks = 4,
    // The force, zone and collider blocks lie end to end: 494 + 3 * 7 = 515 and 515 + 3 * 34 =
    // 617. A larger count or stride would run into the next base.
    ForceBlockBase = 494,
    ForceBlockStride = 7,
    MaxForces = 3,
    ZoneBlockBase = 515,
    ZoneBlockStride = 34,
    MaxZones = 3,
    ColliderBlockBase = 617,
    ColliderBlockStride = 31,
    MaxColliders = 4,
};

// Slots count from 0 and are not checked. The third emitter's rate is 6 + 2 * 51 + 23 = 131. The
// typed offset keeps members of other blocks from being passed by mistake.
constexpr A_long EmitterParamIndex(A_long slot, EmitterParam offset)
{
    return EmitterBlockBase + slot * EmitterBlockStride + offset;
}
// The second look's color is 214 + 1 * 49 + 22 = 285.
constexpr A_long LookParamIndex(A_long slot, LookParam offset)
{
    return LookBlockBase + slot * LookBlockStride + offset;
}
// The third force's Z intensity is 494 + 2 * 7 + 5 = 513.
constexpr A_long ForceParamIndex(A_long slot, ForceParam offset)
{
    return ForceBlockBase + slot * ForceBlockStride + offset;
}
// The second zone's position is 515 + 1 * 34 + 9 = 558.
constexpr A_long ZoneParamIndex(A_long slot, ZoneParam offset)
{
    return ZoneBlockBase + slot * ZoneBlockStride + offset;
}
// The fourth collider's closing marker is 617 + 3 * 31 + 30 = 740, directly before
// ColliderDevGroup.
constexpr A_long ColliderParamIndex(A_long slot, ColliderParam offset)
{
    return ColliderBlockBase + slot * ColliderBlockStride + offset;
}

// Group names and name tags of each block's slots.
inline constexpr const char* kEmitterGroupNames[MaxEmitters] = {"Emitter 1", "Emitter 2", "Emitter 3", "Emitter 4"};
// Indexed by slot from 0 while the text counts from 1, so slot 0 is "E1".
inline constexpr const char* kEmitterTags[MaxEmitters] = {"E1", "E2", "E3", "E4"};
inline constexpr const char* kLookGroupNames[MaxLooks] = {"Particle 1", "Particle 2", "Particle 3", "Particle 4"};
inline constexpr const char* kLookTags[MaxLooks] = {"P1", "P2", "P3", "P4"};
inline constexpr const char* kForceGroupNames[MaxForces] = {"Force 1", "Force 2", "Force 3"};
inline constexpr const char* kZoneGroupNames[MaxZones] = {"Zone 1", "Zone 2", "Zone 3"};
inline constexpr const char* kColliderGroupNames[MaxColliders] = {"Collider 1", "Collider 2", "Collider 3",
                                                                    "Collider 4"};
inline constexpr const char* kColliderTags[MaxColliders] = {"Col1", "Col2", "Col3", "Col4"};

// The twelve modifier slots in board order.
enum ModifierSlot : A_long {
    // A slot number is both the row in ModifierSlotTable and the bit position in the
    // added-modifiers mask: ModifierSlotZone1 is row 5 and bit 32.
    ModifierSlotFluid = 0,
    ModifierSlotDisplacement = 1,
    ModifierSlotForce1 = 2,
    ModifierSlotForce2 = 3,
    ModifierSlotForce3 = 4,
    ModifierSlotZone1 = 5,
    ModifierSlotZone2 = 6,
    ModifierSlotZone3 = 7,
    ModifierSlotCollider1 = 8,
    ModifierSlotCollider2 = 9,
    ModifierSlotCollider3 = 10,
    ModifierSlotCollider4 = 11,
    // Tied to the 0xFFF in AddedModifiersMask, which keeps exactly twelve bits; another slot would
    // need a wider mask there.
    ModifierSlotCount = 12,
};

// Several slots share a kind, so a kind alone does not identify a slot.
enum ModifierKind : A_long {
    ModifierKindFluid = 0,
    ModifierKindDisplacement = 1,
    ModifierKindForce = 2,
    ModifierKindZone = 3,
    ModifierKindCollider = 4,
};

// One row of ModifierSlotTable: the slot's group range, its "Activate"
// checkbox, its affected-emitters popup and its kind.
struct ModifierSlotInfo {
    A_long group_first;
    // Inclusive: this is the index of the closing marker itself.
    A_long group_last;
    A_long activate;
    A_long affected_emitters;
    // Holds a ModifierKind value as a plain number.
    A_long kind;
};

// Rows must stay in ModifierSlot order, since nothing in a row names its slot. Row 6, the second
// zone, works out as group 549 to 582, activate 550 and affected emitters 551.
inline constexpr ModifierSlotInfo ModifierSlotTable[ModifierSlotCount] = {
    {FluidGroup, FluidEnd, FluidActivate, FluidAffectedEmitters, ModifierKindFluid},
    {DisplacementGroup, DisplacementEnd, DisplacementActivate, DisplacementAffectedEmitters,
     ModifierKindDisplacement},
    {ForceParamIndex(0, ForceGroup), ForceParamIndex(0, ForceEnd), ForceParamIndex(0, ForceActivate),
     ForceParamIndex(0, ForceAffectedEmitters), ModifierKindForce},
    {ForceParamIndex(1, ForceGroup), ForceParamIndex(1, ForceEnd), ForceParamIndex(1, ForceActivate),
     ForceParamIndex(1, ForceAffectedEmitters), ModifierKindForce},
    {ForceParamIndex(2, ForceGroup), ForceParamIndex(2, ForceEnd), ForceParamIndex(2, ForceActivate),
     ForceParamIndex(2, ForceAffectedEmitters), ModifierKindForce},
    {ZoneParamIndex(0, ZoneGroup), ZoneParamIndex(0, ZoneEnd), ZoneParamIndex(0, ZoneActivate),
     ZoneParamIndex(0, ZoneAffectedEmitters), ModifierKindZone},
    {ZoneParamIndex(1, ZoneGroup), ZoneParamIndex(1, ZoneEnd), ZoneParamIndex(1, ZoneActivate),
     ZoneParamIndex(1, ZoneAffectedEmitters), ModifierKindZone},
    {ZoneParamIndex(2, ZoneGroup), ZoneParamIndex(2, ZoneEnd), ZoneParamIndex(2, ZoneActivate),
     ZoneParamIndex(2, ZoneAffectedEmitters), ModifierKindZone},
    {ColliderParamIndex(0, ColliderGroup), ColliderParamIndex(0, ColliderEnd), ColliderParamIndex(0, ColliderActivate),
     ColliderParamIndex(0, ColliderAffectedEmitters), ModifierKindCollider},
    {ColliderParamIndex(1, ColliderGroup), ColliderParamIndex(1, ColliderEnd), ColliderParamIndex(1, ColliderActivate),
     ColliderParamIndex(1, ColliderAffectedEmitters), ModifierKindCollider},
    {ColliderParamIndex(2, ColliderGroup), ColliderParamIndex(2, ColliderEnd), ColliderParamIndex(2, ColliderActivate),
     ColliderParamIndex(2, ColliderAffectedEmitters), ModifierKindCollider},
    {ColliderParamIndex(3, ColliderGroup), ColliderParamIndex(3, ColliderEnd), ColliderParamIndex(3, ColliderActivate),
     ColliderParamIndex(3, ColliderAffectedEmitters), ModifierKindCollider},
};

// The developer-only groups, shown only while "Developer Mode" is on.
struct ParamRange {
    A_long first;
    // Inclusive, so the closing marker belongs to the range with the parameters before it.
    A_long last;
};
// Each range covers a whole group with both markers, for example 468 to 492 for displacement.
inline constexpr ParamRange DeveloperParamRanges[4] = {
    {DisplacementDevGroup, DisplacementDevEnd},
    {TurbulenceDevGroup, TurbulenceDevEnd},
    {FlowDevGroup, FlowDevEnd},
    {ColliderDevGroup, ColliderDevEnd},
};

// Mask popups ("none|1|2|1+2|...|1+2+3+4") hold a 4-bit mask as value - 1.
enum : A_long { MaskPopupChoiceCount = 16, MaskPopupNone = 1, MaskPopupAll = 16 };
// The order is that of counting in binary: choice 13 is "3+4", and 13 - 1 = 12 has bits 4 and 8
// set. Reordering the texts would change what stored values mean.
inline constexpr char kMaskPopupChoices[] =
    "none|1|2|1+2|3|1+3|2+3|1+2+3|4|1+4|2+4|1+2+4|3+4|1+3+4|2+3+4|1+2+3+4";

// Popup value to mask. A value below 1 holds no mask; above 16 only the low
// four bits of value - 1 stand for items.
constexpr A_u_long MaskFromPopupValue(A_long value)
{
    // Value 6 gives 5, binary 0101, so items 1 and 3. Value 17 gives 16, whose low four bits are
    // empty, so no item.
    return value < 1 ? 0u : A_u_long(value - 1) & 0xFu;
}
// The inverse of MaskFromPopupValue for values 1 to 16: mask 5 gives 6. Higher bits are dropped
// first, so the result stays a valid choice.
constexpr A_long PopupValueFromMask(A_u_long mask)
{
    return A_long(mask & 0xFu) + 1;
}

// "Added Modifiers" holds a 12-bit mask of modifier slots as a float: round
// by adding 0.5 and truncating; a result of 0 or less (or not a number) means no slot.
constexpr A_u_long AddedModifiersMask(double stored)
{
    // Written as a negated comparison because any comparison with NaN is false, which sends NaN
    // here too. 0.4 gives 0.9 and so no slot, while 0.5 just reaches 1.
    if (!(stored + 0.5 >= 1.0)) return 0;
    // Caught before the cast, because converting a double beyond the 32-bit range is undefined.
    // Such a value counts as all twelve slots.
    if (stored + 0.5 >= 4294967296.0) return 0xFFFu;
    // A stored 35 is 32 + 2 + 1: fluid, displacement and the first zone. Bits above the twelfth
    // are dropped, so 4096 gives no slot.
    return A_u_long(stored + 0.5) & 0xFFFu;
}

// The active slots of a count popup (1..4, clamped) and a removed-mask popup:
// the counted slots without the removed ones, or all counted slots when that
// would leave none.
constexpr A_u_long ActiveSlotMask(A_long count_value, A_long removed_value)
{
    const A_long n = count_value < 1 ? 1 : (count_value > 4 ? 4 : count_value);
    // Sets the lowest n bits: a count of 3 gives binary 111.
    const A_u_long full = (1u << n) - 1u;
    // With three slots and removed value 3, the removed mask is 2 and 101 remains, the first and
    // third slots. Removing a slot beyond the count changes nothing.
    const A_u_long active = full & ~MaskFromPopupValue(removed_value);
    // The result is never 0: a count of 1 with removed value 2 would clear the only slot, so the
    // full mask 1 is returned.
    return active == 0 ? full : active;
}
