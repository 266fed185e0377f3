// The block declarations on their own: one emitter, one look, the WORLD group.
#include <gtest/gtest.h>

#include <string>

#include "headless/host.h"
#include "params/param_index.h"
#include "params/param_setup.h"

namespace {

// Gives the indices of one block: base plus slot times stride, then counting up by member. Emitter
// slot 2 with base 6 and stride 51 starts at 6 + 102 = 108 and ends at 158.
std::vector<A_long> BlockIndices(A_long base, A_long stride, A_long slot, A_long size)
{
    std::vector<A_long> v;
    for (A_long k = 0; k < size; ++k) v.push_back(base + slot * stride + k);
    return v;
}

TEST(BlockDeclaration, EmitterBlockTakesItsIndicesNamesAndParentChoices)
{
    headless::Host host;
    // Clear leaves one entry at position 0, so block member k is declared at position k + 1 and 51
    // members make a count of 52.
    host.params().Clear();
    const auto indices = BlockIndices(EmitterBlockBase, EmitterBlockStride, 2, 51);
    ASSERT_EQ(AddEmitterParams(&host.in_data(), &host.out_data(), indices.data(), "Emitter 3", "E3", 3,
                               "Emitter 1|Emitter 2|Emitter 4"),
              PF_Err_NONE);
    ASSERT_EQ(host.params().count(), 52);
    // The id carries the fixed parameter index, which here differs from the position in the list:
    // position 1 holds id 108.
    for (int k = 0; k < 51; ++k) EXPECT_EQ(host.params().param(k + 1)->def.uu.id, indices[size_t(k)]);
    EXPECT_STREQ(host.params().param(1)->def.name, "Emitter 3");
    // The short tag goes onto member names such as Rate, while Look keeps its bare name.
    EXPECT_STREQ(host.params().param(1 + EmitterRate)->def.name, "Rate [E3]");
    EXPECT_STREQ(host.params().param(1 + EmitterLook)->def.name, "Look");
    EXPECT_STREQ(host.params().param(1 + EmitterParent)->def.u.pd.namesptr, "Emitter 1|Emitter 2|Emitter 4");
    EXPECT_EQ(host.handles().Live(), 1);  // its mix record

    // A choice count that does not match the choices declares nothing.
    host.params().Clear();
    // Passes 2 for a list of three choices. The check comes ahead of the first declaration, so the
    // count stays at 1.
    EXPECT_EQ(AddEmitterParams(&host.in_data(), &host.out_data(), indices.data(), "Emitter 3", "E3", 2,
                               "Emitter 1|Emitter 2|Emitter 4"),
              PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(host.params().count(), 1);
}

TEST(BlockDeclaration, LookBlockWithAFailingRecordDeclaresTheRestAndReportsIt)
{
    headless::Host host;
    host.params().Clear();
    const auto indices = BlockIndices(LookBlockBase, LookBlockStride, 1, 49);
    // With record allocation failing, the other 46 members are still declared and the error is
    // returned at the end, which leaves 47 entries.
    host.handles().FailAllocation(1);
    EXPECT_EQ(AddLookParams(&host.in_data(), &host.out_data(), indices.data(), "Particle 2", "P2"),
              PF_Err_OUT_OF_MEMORY);
    // All but its three records.
    EXPECT_EQ(host.params().count(), 1 + 49 - 3);
    EXPECT_STREQ(host.params().param(1)->def.name, "Particle 2");
    // Mass is declared after the three missing records, so its position moves up the list by
    // three.
    EXPECT_EQ(host.params().Find("Mass [P2]"), 1 + LookMass - 3);
    EXPECT_EQ(host.handles().Live(), 0);
}

TEST(BlockDeclaration, WorldGroup)
{
    headless::Host host;
    host.params().Clear();
    ASSERT_EQ(AddWorldParams(&host.in_data()), PF_Err_NONE);
    ASSERT_EQ(host.params().count(), 10);
    EXPECT_EQ(host.params().param(1)->def.uu.id, WorldGroup);
    EXPECT_STREQ(host.params().param(1)->def.name, "WORLD");
    EXPECT_EQ(host.params().param(9)->def.uu.id, WorldEnd);
    // The group is added again without clearing, and the third addition fails. Two entries go in,
    // 10 + 2 = 12, and then it stops at once, unlike the look block, which carries on past a
    // failing record.
    host.params().FailAddParam(3, PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(AddWorldParams(&host.in_data()), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(host.params().count(), 12);
}

}  // namespace
