// SuiteHolder: one acquisition per suite and call, everything released at the
// end of the call, a refused suite raised as the host error 516.
#include <gtest/gtest.h>

#include "headless/host.h"
#include "host/suite_holder.h"
#include "platform/pf_suites.h"

namespace {

TEST(SuiteHolder, AcquiresOnceAndReleasesAtTheEnd)
{
    // No module is loaded here; the host only supplies the fake suites and their counters.
    headless::Host host;
    {
        // The inner scope ends the holder's life before the release counts are read, since its
        // destructor is what gives the suites back.
        SuiteHolder suites(host.in_data().pica_basicP);
        const auto* a = AcquireSuite<PF_ANSICallbacksSuite1>(suites, kPFANSISuite, kPFANSISuiteVersion1);
        const auto* b = AcquireSuite<PF_ANSICallbacksSuite1>(suites, kPFANSISuite, kPFANSISuiteVersion1);
        // The second request is answered from the holder: same pointer, and the acquire count
        // stays at 1. The two outstanding suites are ANSI and Handle.
        EXPECT_EQ(a, b);
        AcquireSuite<PF_HandleSuite2>(suites, kPFHandleSuite, kPFHandleSuiteVersion2);
        EXPECT_EQ(host.suites().Acquires(kPFANSISuite), 1);
        EXPECT_EQ(host.suites().Outstanding(), 2);
    }
    EXPECT_EQ(host.suites().Releases(kPFANSISuite), 1);
    EXPECT_EQ(host.suites().Releases(kPFHandleSuite), 1);
    EXPECT_TRUE(host.suites().Balanced());
}

TEST(SuiteHolder, RefusedSuiteRaises516AndReleasesTheOthers)
{
    headless::Host host;
    host.suites().Refuse(kPFHandleSuite);
    // Starts at 0, so the comparison below fails if nothing is thrown.
    PF_Err caught = 0;
    try {
        // Declared inside the try block, so unwinding destroys the holder and releases the ANSI
        // suite before the handler runs.
        SuiteHolder suites(host.in_data().pica_basicP);
        AcquireSuite<PF_ANSICallbacksSuite1>(suites, kPFANSISuite, kPFANSISuiteVersion1);
        AcquireSuite<PF_HandleSuite2>(suites, kPFHandleSuite, kPFHandleSuiteVersion2);
    } catch (PF_Err err) {
        caught = err;
    }
    EXPECT_EQ(caught, PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(host.suites().Refusals(kPFHandleSuite), 1);
    EXPECT_TRUE(host.suites().Balanced());
}

TEST(SuiteHolder, UnknownVersionIsRefused)
{
    headless::Host host;
    SuiteHolder suites(host.in_data().pica_basicP);
    // The suite name is known and only the version is wrong, so both must match for a suite to be
    // granted.
    EXPECT_THROW(AcquireSuite<PF_ANSICallbacksSuite1>(suites, kPFANSISuite, 99), PF_Err);
}

TEST(SuiteHolder, NullBasicSuiteRaises516)
{
    // The constructor itself throws, before any suite is requested.
    EXPECT_THROW(SuiteHolder suites(nullptr), PF_Err);
}

}  // namespace
