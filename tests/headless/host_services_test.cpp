// The headless host's own services: the basic suite's accounting and
// refusals, and memory handles with their failure injection and the reuse
// of large blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

#include "headless/host.h"
#include "platform/pf_suites.h"

namespace {

// Every test here builds its own headless::Host, so its counts start from nothing, and then drives
// it through the function tables an effect would use: the basic suite in in_data, the handle suite
// or the utility callbacks. The host's own accessors show what those calls did to its accounts. A
// test body is one ordered script, because each expected count includes the calls before it.
TEST(SuiteRegistry, RefusesByNameOrVersionAndCounts)
{
    headless::Host host;
    SPBasicSuite* basic = host.in_data().pica_basicP;
    const void* suite = nullptr;
    EXPECT_EQ(basic->AcquireSuite(kPFANSISuite, 1, &suite), kSPNoError);
    EXPECT_NE(suite, nullptr);
    EXPECT_EQ(host.suites().Outstanding(), 1);
    EXPECT_NE(basic->AcquireSuite(kPFANSISuite, 2, &suite), kSPNoError);  // unknown version
    EXPECT_NE(basic->AcquireSuite("No Such Suite", 1, &suite), kSPNoError);

    // The suite acquired above is still held here. Refusing stops new acquisitions only, and the
    // held one is released normally below.
    host.suites().Refuse(kPFANSISuite, 1);
    EXPECT_NE(basic->AcquireSuite(kPFANSISuite, 1, &suite), kSPNoError);
    EXPECT_EQ(suite, nullptr);
    host.suites().Allow(kPFANSISuite);
    EXPECT_EQ(basic->AcquireSuite(kPFANSISuite, 1, &suite), kSPNoError);

    // Two acquisitions succeeded, one before the refusal and one after Allow, so exactly two
    // releases balance. The failed ones add nothing to release.
    EXPECT_EQ(basic->ReleaseSuite(kPFANSISuite, 1), kSPNoError);
    EXPECT_EQ(basic->ReleaseSuite(kPFANSISuite, 1), kSPNoError);
    EXPECT_TRUE(host.suites().Balanced());
    EXPECT_NE(basic->ReleaseSuite(kPFANSISuite, 1), kSPNoError);  // one release too many
    EXPECT_EQ(host.suites().UnmatchedReleases(), 1);
    EXPECT_FALSE(host.suites().Balanced());
    // The two are the request for version 2 and the one made under Refuse. The surplus release is
    // counted separately, as unmatched.
    EXPECT_EQ(host.suites().Refusals(kPFANSISuite), 2);
}

TEST(HandleService, AccountsForEveryHandle)
{
    headless::Host host;
    // The fill byte must be set before the allocation, or the check of the last byte, p[15], would
    // have nothing to rely on.
    host.handles().FillNewHandles(0);
    const PF_HandleSuite2* suite = host.handles().suite();
    PF_Handle h = suite->host_new_handle(16);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(suite->host_get_handle_size(h), 16u);
    auto* p = static_cast<unsigned char*>(suite->host_lock_handle(h));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*h, p);  // a handle points at its block's pointer
    EXPECT_EQ(p[15], 0);
    EXPECT_EQ(host.handles().LockedNow(), 1);
    suite->host_unlock_handle(h);
    EXPECT_EQ(host.handles().LockedNow(), 0);
    suite->host_unlock_handle(h);  // unbalanced unlock
    EXPECT_EQ(host.handles().BadCalls(), 1);
    EXPECT_EQ(host.handles().Live(), 1);
    suite->host_dispose_handle(h);
    EXPECT_EQ(host.handles().Live(), 0);
    suite->host_dispose_handle(h);  // disposed twice
    // BadCalls accumulates: one from the surplus unlock and one from the second disposal.
    EXPECT_EQ(host.handles().BadCalls(), 2);
}

TEST(HandleService, FailsTheNthAllocationOrLock)
{
    headless::Host host;
    PF_UtilCallbacks* utils = host.in_data().utils;
    // The count starts at this call and the failure happens once: a succeeds, b is null, c
    // succeeds.
    host.handles().FailAllocation(2);
    PF_Handle a = utils->host_new_handle(8);
    PF_Handle b = utils->host_new_handle(8);
    PF_Handle c = utils->host_new_handle(8);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(c, nullptr);
    host.handles().FailLock(1);
    EXPECT_EQ(utils->host_lock_handle(a), nullptr);
    // A failed lock leaves the depth at 0, so it must not be paired with an unlock.
    EXPECT_EQ(host.handles().LockDepth(a), 0);
    EXPECT_NE(utils->host_lock_handle(a), nullptr);
    utils->host_unlock_handle(a);
    utils->host_dispose_handle(a);
    utils->host_dispose_handle(c);
    EXPECT_EQ(host.handles().Live(), 0);
    // Three handles were asked for, but the failed one is not counted, so allocations and
    // disposals match at 2.
    EXPECT_EQ(host.handles().Allocations(), 2);
    EXPECT_EQ(host.handles().Disposals(), 2);
}

TEST(HandleService, ALargeBlockGivenBackComesAgainFilledAsAsked)
{
    headless::Host host;
    const PF_HandleSuite2* suite = host.handles().suite();
    constexpr size_t kBig = size_t(16) << 20;
    PF_Handle first = suite->host_new_handle(kBig);
    auto* p = static_cast<unsigned char*>(suite->host_lock_handle(first));
    ASSERT_NE(p, nullptr);
    // These stale bytes differ from the 0x5A asked for later, so a reused block that was not
    // refilled would fail the count.
    std::fill(p, p + kBig, 0xA5);
    suite->host_unlock_handle(first);
    suite->host_dispose_handle(first);

    // A slightly smaller request is served by the kept block, whole and
    // filled as asked.
    host.handles().FillNewHandles(0x5A);
    PF_Handle again = suite->host_new_handle(kBig - 4096);
    auto* q = static_cast<unsigned char*>(suite->host_lock_handle(again));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q, p) << "the kept block was not handed out again";
    // The handle reports the size requested, not the larger size of the block behind it.
    EXPECT_EQ(suite->host_get_handle_size(again), kBig - 4096);
    EXPECT_EQ(std::count(q, q + (kBig - 4096), 0x5A), std::ptrdiff_t(kBig - 4096));
    // A request far smaller than a kept block gets a block of its own.
    suite->host_unlock_handle(again);
    suite->host_dispose_handle(again);
    // This asks for 4 MiB while the 16 MiB block is free again.
    PF_Handle small = suite->host_new_handle(kBig / 4);
    EXPECT_NE(suite->host_lock_handle(small), q);
    suite->host_unlock_handle(small);
    suite->host_dispose_handle(small);
    EXPECT_EQ(host.handles().Live(), 0);
    EXPECT_EQ(host.handles().BadCalls(), 0);
}

}  // namespace
