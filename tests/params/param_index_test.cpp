// The parameter index scheme: block formulas against the fixed numbers,
// the modifier slot table, the developer ranges and the mask encodings.
#include <gtest/gtest.h>

#include <limits>

#include "params/param_index.h"

namespace {

TEST(ParamIndex, BlockMembersLandOnTheirFixedIndices)
{
    struct Case {
        const char* what;
        A_long index;
        A_long expected;
    };
    // The expected numbers are written out by hand so that the formula is not checked against
    // itself. Each index is base + slot * stride + member: emitter 3 end is 6 + 3 * 51 + 50 = 209,
    // zone 2 group is 515 + 2 * 34 = 583, and collider 3 group is 617 + 3 * 31 = 710.
    const Case cases[] = {
        {"emitter 0 group", EmitterParamIndex(0, EmitterGroup), 6},
        {"emitter 0 end", EmitterParamIndex(0, EmitterEnd), 56},
        {"emitter 1 group", EmitterParamIndex(1, EmitterGroup), 57},
        {"emitter 3 group", EmitterParamIndex(3, EmitterGroup), 159},
        {"emitter 3 end", EmitterParamIndex(3, EmitterEnd), 209},
        {"emitter 0 look", EmitterParamIndex(0, EmitterLook), 55},
        {"look 0 group", LookParamIndex(0, LookGroup), 214},
        {"look 0 end", LookParamIndex(0, LookEnd), 262},
        {"look 3 group", LookParamIndex(3, LookGroup), 361},
        {"look 3 end", LookParamIndex(3, LookEnd), 409},
        {"force 0 group", ForceParamIndex(0, ForceGroup), 494},
        {"force 2 end", ForceParamIndex(2, ForceEnd), 514},
        {"zone 0 group", ZoneParamIndex(0, ZoneGroup), 515},
        {"zone 2 group", ZoneParamIndex(2, ZoneGroup), 583},
        {"zone 2 end", ZoneParamIndex(2, ZoneEnd), 616},
        {"collider 0 group", ColliderParamIndex(0, ColliderGroup), 617},
        {"collider 3 group", ColliderParamIndex(3, ColliderGroup), 710},
        {"collider 3 end", ColliderParamIndex(3, ColliderEnd), 740},
    };
    for (const Case& c : cases) EXPECT_EQ(c.index, c.expected) << c.what;

    // Each block ends one before what follows it.
    EXPECT_EQ(EmitterParamIndex(MaxEmitters - 1, EmitterEnd) + 1, EmittersEnd);
    EXPECT_EQ(LookParamIndex(MaxLooks - 1, LookEnd) + 1, ParticlesEnd);
    EXPECT_EQ(ForceParamIndex(MaxForces - 1, ForceEnd) + 1, ZoneBlockBase);
    EXPECT_EQ(ZoneParamIndex(MaxZones - 1, ZoneEnd) + 1, ColliderBlockBase);
    // The last collider block ends at 740, so the collider developer group starts at 741, the
    // start of the last range in DeveloperParamRanges.
    EXPECT_EQ(ColliderParamIndex(MaxColliders - 1, ColliderEnd) + 1, ColliderDevGroup);
    EXPECT_EQ(DisplacementEnd + 1, ForceBlockBase);
    EXPECT_EQ(FluidEnd + 1, DisplacementGroup);
    // 6 + 4 * 51 = 210, so changing the emitter maximum or the stride without moving EmittersEnd
    // fails here.
    EXPECT_EQ(EmitterBlockBase + MaxEmitters * EmitterBlockStride, EmittersEnd);
    // Members count from 0 at the group, so the last member plus one must equal the stride: 50 + 1
    // = 51 for emitters. A member added to a block without widening its stride would run into the
    // next slot.
    EXPECT_EQ(EmitterEnd + 1, EmitterBlockStride);
    EXPECT_EQ(LookEnd + 1, LookBlockStride);
    EXPECT_EQ(ForceEnd + 1, ForceBlockStride);
    EXPECT_EQ(ZoneEnd + 1, ZoneBlockStride);
    EXPECT_EQ(ColliderEnd + 1, ColliderBlockStride);
}

TEST(ParamIndex, FixedGroupsAndSingleParameters)
{
    struct Case {
        const char* what;
        A_long index;
        A_long expected;
    };
    // Pins absolute positions across the whole list. A parameter inserted in the middle shifts
    // everything behind it and shows up here. ParamCount is one past the last index, 778 + 1.
    const Case cases[] = {
        {"input layer", InputLayer, 0},          {"board", AssemblyBoard, 1},
        {"seed", Seed, 2},                       {"emitters group", EmittersGroup, 3},
        {"removed emitters", RemovedEmitters, 5}, {"emitters end", EmittersEnd, 210},
        {"look count", LookCount, 212},          {"removed looks", RemovedLooks, 213},
        {"modifiers group", ModifiersGroup, 411}, {"added modifiers", AddedModifiers, 412},
        {"fluid group", FluidGroup, 413},        {"fluid end", FluidEnd, 456},
        {"mask center", TurbulenceMaskCenter, 449}, {"displacement group", DisplacementGroup, 457},
        {"obstacle skin", DisplacementObstacleSkin, 489}, {"displacement end", DisplacementEnd, 493},
        {"modifiers end", ModifiersEnd, 745},    {"world group", WorldGroup, 746},
        {"world end", WorldEnd, 754},            {"lighting group", LightingGroup, 755},
        {"lighting end", LightingEnd, 762},      {"camera group", CameraGroup, 763},
        {"visibility by depth", VisibilityByDepth, 766}, {"size by depth", SizeByDepth, 767},
        {"camera end", CameraEnd, 773},          {"composite group", CompositeGroup, 774},
        {"composite end", CompositeEnd, 778},    {"count", ParamCount, 779},
    };
    for (const Case& c : cases) EXPECT_EQ(c.index, c.expected) << c.what;
}

TEST(ParamIndex, ModifierSlotTable)
{
    // The columns are group first, group last, activate, affected emitters and kind. In each row
    // activate is first + 1 and affected emitters is first + 2. The twelve slots are one fluid,
    // one displacement, three forces, three zones and four colliders, and slots of the same sort
    // share a kind number.
    const A_long expected[ModifierSlotCount][5] = {
        {413, 456, 414, 415, 0}, {457, 493, 458, 459, 1}, {494, 500, 495, 496, 2}, {501, 507, 502, 503, 2},
        {508, 514, 509, 510, 2}, {515, 548, 516, 517, 3}, {549, 582, 550, 551, 3}, {583, 616, 584, 585, 3},
        {617, 647, 618, 619, 4}, {648, 678, 649, 650, 4}, {679, 709, 680, 681, 4}, {710, 740, 711, 712, 4},
    };
    for (int s = 0; s < ModifierSlotCount; ++s) {
        SCOPED_TRACE(s);
        const ModifierSlotInfo& info = ModifierSlotTable[s];
        EXPECT_EQ(info.group_first, expected[s][0]);
        EXPECT_EQ(info.group_last, expected[s][1]);
        EXPECT_EQ(info.activate, expected[s][2]);
        EXPECT_EQ(info.affected_emitters, expected[s][3]);
        EXPECT_EQ(info.kind, expected[s][4]);
    }
}

TEST(ParamIndex, DeveloperRanges)
{
    // The ranges are not in ascending order, and the test compares them by position. The first
    // stops one short of DisplacementEnd (493), the second and third lie inside the fluid group,
    // and the last stops one short of ModifiersEnd (745).
    const A_long expected[4][2] = {{468, 492}, {435, 454}, {422, 425}, {741, 744}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(DeveloperParamRanges[i].first, expected[i][0]);
        EXPECT_EQ(DeveloperParamRanges[i].last, expected[i][1]);
    }
}

TEST(MaskPopups, ValueAndMask)
{
    struct Case {
        A_long value;
        A_u_long mask;
    };
    // A popup counts from 1, so the mask is value - 1 cut to four bits: 9 gives 0x8, 17 gives 16
    // and so 0x0, 18 gives 17 and so 0x1. Values below 1 must be caught before the cut, because -5
    // - 1 = -6 would leave 0xA in the low four bits.
    const Case cases[] = {{1, 0x0}, {2, 0x1}, {3, 0x2}, {4, 0x3}, {9, 0x8}, {16, 0xF}, {0, 0x0}, {-5, 0x0},
                          {17, 0x0}, {18, 0x1}};
    for (const Case& c : cases) EXPECT_EQ(MaskFromPopupValue(c.value), c.mask) << c.value;
    for (A_u_long mask = 0; mask < 16; ++mask) {
        EXPECT_EQ(PopupValueFromMask(mask), A_long(mask + 1));
        // Going to the popup value and back must return every one of the sixteen masks unchanged.
        EXPECT_EQ(MaskFromPopupValue(PopupValueFromMask(mask)), mask);
    }
    // The sixteen choices, in mask order.
    int bars = 0;
    // Choices are separated by '|', so there is one more choice than there are bars. A popup whose
    // count disagrees with its text would offer the wrong number of entries.
    for (const char* p = kMaskPopupChoices; *p; ++p) bars += *p == '|';
    EXPECT_EQ(bars + 1, MaskPopupChoiceCount);
}

TEST(MaskPopups, ActiveSlots)
{
    struct Case {
        A_long count;
        A_long removed;
        A_u_long active;
    };
    // The count is clamped to 1..4 and sets that many low bits; the removed popup value is decoded
    // as value - 1 and its bits are cleared. For {3, 3} that is 0b0111 without 0b0010, giving
    // 0b0101. If nothing would be left, as with {3, 8}, the removal is ignored, so the result is
    // never empty.
    const Case cases[] = {
        {3, 1, 0b0111},   // nothing removed
        {3, 3, 0b0101},   // slot 1 removed
        {3, 8, 0b0111},   // every counted slot removed: all counted stay
        {0, 1, 0b0001},   // count below 1 counts one
        {9, 1, 0b1111},   // count above 4 counts four
        {4, 0, 0b1111},   // removed value 0 removes nothing
        {4, -3, 0b1111},  // negative removes nothing
        {2, 9, 0b0011},   // removed bits above the count do nothing
        {4, 16, 0b1111},  // all removed
        {4, 15, 0b0001},  // slots 1-3 removed
        {4, 9, 0b0111},   // slot 3 removed
        {1, 2, 0b0001},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ActiveSlotMask(c.count, c.removed), c.active) << c.count << " " << c.removed;
    }
}

TEST(AddedModifiers, RoundedTwelveBitMask)
{
    struct Case {
        double stored;
        A_u_long mask;
    };
    // The stored double is rounded to the nearest whole number and cut to twelve bits: 0.5 gives
    // 1, 2.49 gives 2, and 4096 has only bit 12 set and gives 0. Negative values give 0 and 1e300
    // gives the full mask. C++ leaves the conversion of an out-of-range double to an integer
    // undefined, so such values need bounding before the conversion.
    const Case cases[] = {{4095.0, 0xFFF}, {0.0, 0},     {-3.0, 0},      {0.4, 0},   {0.5, 1},
                          {2.49, 2},       {4096.0, 0},  {8191.0, 0xFFF}, {1e300, 0xFFF}, {-1e300, 0}};
    for (const Case& c : cases) EXPECT_EQ(AddedModifiersMask(c.stored), c.mask) << c.stored;
    // NaN compares false with every number, so a plain range check does not catch it by itself; it
    // has to end as an empty mask.
    EXPECT_EQ(AddedModifiersMask(std::numeric_limits<double>::quiet_NaN()), 0u);
}

}  // namespace
