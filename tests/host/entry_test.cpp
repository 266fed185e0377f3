// EffectMain's command table, ABOUT, GLOBAL_SETUP and the routing of
// arbitrary-data callbacks, through the loaded module and in-process (where
// the process-wide values must be seen).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

#include "headless/host.h"
#include "host/entry.h"
#include "host/registration.h"
#include "platform/pf_suites.h"

namespace {

// Each test runs on its own Host with the two process-wide values reset. In-process EffectMain
// calls write those values, so without the reset one test's plug-in id or basic suite pointer
// would show up in the next.
class EntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a host
        // whose module did not load.
        ASSERT_TRUE(host.Load(&error)) << error;
        SavedBasicSuite = nullptr;
        AegpPluginId = 0;
    }

    // Fills the struct with 0xA5 rather than zero, so that even a stray write of 0 shows as a
    // difference in the byte comparison.
    PF_OutData Filled()
    {
        PF_OutData out;
        std::memset(&out, 0xA5, sizeof out);
        return out;
    }

    headless::Host host;
};

TEST_F(EntryTest, CommandsWithoutActionSucceedAndTouchNothing)
{
    // The list mixes numbers inside the command range with -1 and 1000 beyond it. All of them must
    // come back as success, not as an unknown-command error.
    const PF_Cmd selectors[] = {-1, 2, 3, 5, 6, 7, 8, 10, 12, 16, 17, 18, 19, 20, 21, 25, 1000};
    for (PF_Cmd cmd : selectors) {
        SCOPED_TRACE(cmd);
        PF_OutData out = Filled();
        const PF_OutData before = out;
        // Through the module, as the host sends it.
        EXPECT_EQ(host.SendWith(cmd, &host.in_data(), &out), PF_Err_NONE);
        EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
        // In-process, where the process-wide values are visible.
        EXPECT_EQ(EffectMain(cmd, &host.in_data(), &out, nullptr, nullptr, nullptr), PF_Err_NONE);
        // The same snapshot serves both routes, because the module call before it has already been
        // shown to leave the struct unchanged.
        EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
        EXPECT_EQ(SavedBasicSuite, nullptr);
        EXPECT_EQ(AegpPluginId, 0);
    }
    // Counted after both routes of every selector: a command without action returns without
    // acquiring either suite.
    EXPECT_EQ(host.suites().Acquires(kPFANSISuite) + host.suites().Acquires(kAEGPUtilitySuite), 0);
}

// The text is composed into return_msg with '\r' as the line separator: name, version and build
// first, then the two description lines. One ANSI suite acquisition covers the whole command, and
// it is given back before the call returns.
TEST_F(EntryTest, AboutWritesNameVersionBuildAndDescription)
{
    EXPECT_EQ(host.Send(PF_Cmd_ABOUT), PF_Err_NONE);
    EXPECT_STREQ(host.out_data().return_msg,
                 "Ondravell v0.7.1, build 1\r"
                 "A 3D particle emitter: sparks, rain, smoke, streaks, confetti.\r"
                 "Camera-true depth of field, motion blur and lighting. No cache, any frame on its own.");
    EXPECT_EQ(host.suites().Acquires(kPFANSISuite), 1);
    EXPECT_TRUE(host.suites().Balanced());
}

TEST_F(EntryTest, AboutWithoutAnsiSuiteFailsAndWritesNoText)
{
    host.suites().Refuse(kPFANSISuite);
    // Cleared first, so that the empty string afterwards shows that the failing command wrote
    // nothing.
    host.out_data().return_msg[0] = '\0';
    EXPECT_EQ(host.Send(PF_Cmd_ABOUT), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_STREQ(host.out_data().return_msg, "");
    EXPECT_TRUE(host.suites().Balanced());
}

TEST_F(EntryTest, CommandsWithoutBasicSuiteFail)
{
    // Works on a copy, so the host's own in_data keeps its suite pointer.
    PF_InData in = host.in_data();
    in.pica_basicP = nullptr;
    EXPECT_EQ(EffectMain(PF_Cmd_ABOUT, &in, &host.out_data(), nullptr, nullptr, nullptr), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(EffectMain(PF_Cmd_GLOBAL_SETUP, &in, &host.out_data(), nullptr, nullptr, nullptr),
              PF_Err_BAD_CALLBACK_PARAM);
    // A null in_data gives the same error as a null suite pointer, so the entry has to test it
    // before reading any field.
    EXPECT_EQ(EffectMain(PF_Cmd_ABOUT, nullptr, &host.out_data(), nullptr, nullptr, nullptr),
              PF_Err_BAD_CALLBACK_PARAM);
}

TEST_F(EntryTest, GlobalSetupRegistersAndReportsVersionAndFlags)
{
    PF_OutData& out = host.out_data();
    EXPECT_EQ(EffectMain(PF_Cmd_GLOBAL_SETUP, &host.in_data(), &out, nullptr, nullptr, nullptr), PF_Err_NONE);
    EXPECT_EQ(out.my_version, 0x38801u);
    EXPECT_EQ(out.out_flags, 0x06088026);
    EXPECT_EQ(out.out_flags2, 0x0822140e);
    // The pointer is kept exactly as the host passed it in.
    EXPECT_EQ(SavedBasicSuite, host.in_data().pica_basicP);
    // The fake utility suite hands out ids from 1000 upwards.
    // SecondGlobalSetupKeepsTheSecondRegistration relies on the next one being 1001.
    EXPECT_EQ(AegpPluginId, 1000);
    ASSERT_EQ(host.utility().registered_names.size(), 1u);
    EXPECT_EQ(host.utility().registered_names[0], "Ondravell");
    EXPECT_TRUE(host.suites().Balanced());
}

TEST_F(EntryTest, GlobalSetupWithoutUtilitySuiteFails)
{
    host.suites().Refuse(kAEGPUtilitySuite);
    // The marker 77 shows that setup itself writes the 0 expected below, rather than leaving an
    // old id in place.
    AegpPluginId = 77;
    // Starts zeroed, so the zero checks below show that version and flags are not reported when
    // setup fails.
    PF_OutData out{};
    EXPECT_EQ(EffectMain(PF_Cmd_GLOBAL_SETUP, &host.in_data(), &out, nullptr, nullptr, nullptr),
              PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(out.my_version, 0u);
    EXPECT_EQ(out.out_flags, 0);
    EXPECT_EQ(out.out_flags2, 0);
    EXPECT_EQ(AegpPluginId, 0);
    // The suite pointer is saved even though setup fails, so a set SavedBasicSuite does not mean
    // that setup succeeded.
    EXPECT_EQ(SavedBasicSuite, host.in_data().pica_basicP);
    EXPECT_TRUE(host.suites().Balanced());
    // The same through the module.
    EXPECT_EQ(host.GlobalSetup(), PF_Err_BAD_CALLBACK_PARAM);
}

// A registration that fails differs from a missing suite: the suite is there but its call reports
// an error. Setup then still succeeds and reports its version, and id 0 is the only trace, so code
// that uses AegpPluginId must expect 0.
TEST_F(EntryTest, FailedRegistrationStillSucceedsWithIdZero)
{
    host.utility().fail_registration = true;
    AegpPluginId = 77;
    EXPECT_EQ(EffectMain(PF_Cmd_GLOBAL_SETUP, &host.in_data(), &host.out_data(), nullptr, nullptr, nullptr),
              PF_Err_NONE);
    EXPECT_EQ(AegpPluginId, 0);
    EXPECT_EQ(host.out_data().my_version, 0x38801u);
    EXPECT_TRUE(host.suites().Balanced());
}

// Setup keeps no "already registered" state. Each call registers again and overwrites the id, here
// 1000 and then 1001.
TEST_F(EntryTest, SecondGlobalSetupKeepsTheSecondRegistration)
{
    EXPECT_EQ(EffectMain(PF_Cmd_GLOBAL_SETUP, &host.in_data(), &host.out_data(), nullptr, nullptr, nullptr),
              PF_Err_NONE);
    EXPECT_EQ(AegpPluginId, 1000);
    EXPECT_EQ(EffectMain(PF_Cmd_GLOBAL_SETUP, &host.in_data(), &host.out_data(), nullptr, nullptr, nullptr),
              PF_Err_NONE);
    EXPECT_EQ(AegpPluginId, 1001);
    EXPECT_EQ(host.utility().registrations, 2);
    EXPECT_TRUE(host.suites().Balanced());
}

TEST_F(EntryTest, ArbitraryCallbackRouting)
{
    struct Case {
        PF_FunctionSelector selector;
        std::uintptr_t refcon;
        PF_Err expected;
    };
    // The rows fix the order of the checks. Tag 0x12345678 is unknown, yet selector 11 succeeds
    // with it while FLAT_SIZE fails, so the selector range is tested first, then the null tag,
    // then the tag's value. In the last row the low 32 bits match ArbTag_Board but bit 40 is set.
    // With 64-bit pointers that must fail, so the refcon is compared at full width.
    const Case cases[] = {
        {11, 0x12345678, PF_Err_NONE},           // selectors above SCAN: no action
        {-1, 0x12345678, PF_Err_NONE},           // compared as unsigned
        {1000, ArbTag_Curve, PF_Err_NONE},
        {PF_Arbitrary_FLAT_SIZE_FUNC, 0, PF_Err_NONE},  // no tag: no action
        {PF_Arbitrary_NEW_FUNC, 0, PF_Err_NONE},
        {PF_Arbitrary_FLAT_SIZE_FUNC, 0x12345678, PF_Err_INTERNAL_STRUCT_DAMAGED},
        {PF_Arbitrary_SCAN_FUNC, FourCharCode("QDXX"), PF_Err_INTERNAL_STRUCT_DAMAGED},
        {PF_Arbitrary_COMPARE_FUNC, std::uintptr_t(ArbTag_Board) | (std::uintptr_t(1) << 40),
         sizeof(std::uintptr_t) > 4 ? PF_Err_INTERNAL_STRUCT_DAMAGED : PF_Err_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "selector " << c.selector << " refcon " << c.refcon);
        // Only the selector and the tag are filled in and the rest stays zero, so the rows
        // exercise the routing without a record behind it.
        PF_ArbParamsExtra extra{};
        extra.which_function = c.selector;
        extra.refconPV = reinterpret_cast<void*>(c.refcon);
        EXPECT_EQ(host.Send(PF_Cmd_ARBITRARY_CALLBACK, nullptr, nullptr, &extra), c.expected);
    }
}

// Uses no fixture and no module: a hand-made basic suite throws from inside EffectMain, so the
// exception starts below the entry point and has to be turned into a return code there.
TEST(EntryExceptions, NothingEscapesEffectMain)
{
    struct Case {
        SPErr (*acquire)(const char*, A_long, const void**);
        PF_Err expected;
    };
    // The three rows are the three ways out: std::bad_alloc becomes out of memory, another
    // std::exception becomes internal damage, and a thrown PF_Err is returned with its own value,
    // as 12345 shows. The last is also the type SuiteHolder raises. Lambdas without captures
    // convert to the plain function pointer the suite needs.
    const Case cases[] = {
        {[](const char*, A_long, const void**) -> SPErr { throw std::bad_alloc(); }, PF_Err_OUT_OF_MEMORY},
        {[](const char*, A_long, const void**) -> SPErr { throw std::runtime_error("x"); },
         PF_Err_INTERNAL_STRUCT_DAMAGED},
        {[](const char*, A_long, const void**) -> SPErr { throw PF_Err(12345); }, 12345},
    };
    for (const Case& c : cases) {
        SPBasicSuite basic{};
        basic.AcquireSuite = c.acquire;
        // Filled in as well, so that a release would have a valid function to call.
        basic.ReleaseSuite = [](const char*, A_long) -> SPErr { return 0; };
        PF_InData in{};
        in.pica_basicP = &basic;
        PF_OutData out{};
        EXPECT_EQ(EffectMain(PF_Cmd_ABOUT, &in, &out, nullptr, nullptr, nullptr), c.expected);
    }
}

TEST(StringTable, TextsByPosition)
{
    EXPECT_STREQ(StringTableText(0), "");
    EXPECT_STREQ(StringTableText(1), "Ondravell");
    // The distance from the start of the text to its first '\r' is the length of its first line,
    // so this checks where the line ends without repeating the second line.
    EXPECT_EQ(std::strchr(StringTableText(2), '\r') - StringTableText(2),
              std::ptrdiff_t(std::strlen("A 3D particle emitter: sparks, rain, smoke, streaks, confetti.")));
    EXPECT_STREQ(StringTableText(3), "");
}

TEST(Registration, CallbackReceivesTheEffectsIdentity)
{
    headless::Host host;
    std::string error;
    // Ends the test here if loading fails, so that Register is not tried on an unloaded host.
    ASSERT_TRUE(host.Load(&error)) << error;
    EXPECT_EQ(host.Register(), PF_Err_NONE);
    const headless::Registration& r = host.registration();
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.name, "Ondravell");
    EXPECT_EQ(r.match_name, "TALO Ondravell");
    EXPECT_EQ(r.category, "RN Effects");
    EXPECT_EQ(r.entry_point, "EffectMain");
    EXPECT_EQ(A_u_long(r.kind), FourCharCode("eFKT"));
    EXPECT_EQ(r.api_major, 13);
    EXPECT_EQ(r.api_minor, 29);
    EXPECT_EQ(r.reserved_info, 8);
    EXPECT_EQ(r.support_url, kSupportUrl);
}

TEST(Registration, ResultOfTheCallbackIsReturned)
{
    // Returns 7, which is neither success nor the error for a null callback, so the result can
    // only have come from the callback.
    auto failing = [](void*, const A_u_char*, const A_u_char*, const A_u_char*, const A_u_char*, A_long, A_long,
                      A_long, A_long, const A_u_char*) -> PF_Err { return 7; };
    EXPECT_EQ(PluginDataEntryFunction2(nullptr, failing, nullptr, nullptr, nullptr), 7);
    // A null callback is turned into an error instead of being called.
    EXPECT_EQ(PluginDataEntryFunction2(nullptr, nullptr, nullptr, nullptr, nullptr), PF_Err_BAD_CALLBACK_PARAM);
}

}  // namespace
