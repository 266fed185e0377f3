// The machine-wide preferences read and written through the host's
// persistent data, with their defaults wherever the host cannot answer.
#include <gtest/gtest.h>

#include "controls/preferences.h"
#include "headless/host.h"

namespace {

// Checks the preference functions against the persistent store of a headless host that each test
// gets fresh. The helpers reach that store directly through the host, while the functions under
// test go through a SuiteHolder, so a value written on one side can be confirmed from the other.
// Failures are injected into the same host by call name, or by refusing a whole suite.
class Preferences : public ::testing::Test {
protected:
    AEGP_PersistentBlobH Blob()
    {
        return host.prefs().Blob(AEGP_PersistentType_MACHINE_SPECIFIC);
    }
    // The assertion returns from this helper only: a failed store is recorded, but the calling
    // test runs on.
    void Store(const char* key, long long value) { ASSERT_TRUE(host.prefs().Set(Blob(), "TALO", key, value)); }
    // Returns false and leaves *value alone when the key is missing, which is why callers start
    // from -7, a number no test stores.
    bool Stored(const char* key, long long* value)
    {
        headless::PersistentStore::Value v;
        if (!host.prefs().Get(Blob(), "TALO", key, &v)) return false;
        *value = std::get<long long>(v);
        return true;
    }

    headless::Host host;
};

TEST_F(Preferences, WithoutTheSectionEachKeyReadsAsItsDefault)
{
    SuiteHolder suites(host.suites().basic());
    EXPECT_TRUE(ReadAutoSoloPref(suites));
    EXPECT_FALSE(IsDeveloperMode(suites));
    EXPECT_FALSE(IsNeutralUiMode(suites));
    EXPECT_EQ(host.prefs().Sections(Blob()), 0);  // reading writes nothing
}

TEST_F(Preferences, StoredValuesAndHowEachKeyReadsThem)
{
    struct Case {
        long long stored;
        bool auto_solo, developer, neutral;
    };
    // "Auto Solo" and "Developer Mode" are on when not 0; "UI Mode" is neutral only at exactly 1.
    const Case cases[] = {
        {0, false, false, false},
        {1, true, true, true},
        {2, true, true, false},
        {-1, true, true, false},
    };
    // One host serves the whole loop, so each row overwrites the last. The row with 2 tells the
    // two readings apart: developer mode is on, neutral is not.
    for (const Case& c : cases) {
        Store("Auto Solo", c.stored);
        Store("Developer Mode", c.stored);
        Store("UI Mode", c.stored);
        SuiteHolder suites(host.suites().basic());
        EXPECT_EQ(ReadAutoSoloPref(suites), c.auto_solo) << c.stored;
        EXPECT_EQ(IsDeveloperMode(suites), c.developer) << c.stored;
        EXPECT_EQ(IsNeutralUiMode(suites), c.neutral) << c.stored;
    }
}

TEST_F(Preferences, WritesRoundTripUnderTheirKeys)
{
    SuiteHolder suites(host.suites().basic());
    // Two presses of the board's Auto Solo button from a missing key: 0, then 1.
    WritePreference(suites, PrefAutoSolo, ReadAutoSoloPref(suites) ? 0 : 1);
    EXPECT_FALSE(ReadAutoSoloPref(suites));
    WritePreference(suites, PrefAutoSolo, ReadAutoSoloPref(suites) ? 0 : 1);
    EXPECT_TRUE(ReadAutoSoloPref(suites));
    WritePreference(suites, PrefDeveloperMode, 1);
    WritePreference(suites, PrefUiMode, 1);
    EXPECT_TRUE(IsDeveloperMode(suites));
    EXPECT_TRUE(IsNeutralUiMode(suites));

    // Reading by literal key catches a wrong key name, which a round trip through the functions
    // alone would not show.
    long long v = -7;
    ASSERT_TRUE(Stored("Auto Solo", &v));
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(Stored("Developer Mode", &v));
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(Stored("UI Mode", &v));
    EXPECT_EQ(v, 1);
    EXPECT_EQ(host.prefs().Sections(Blob()), 1);  // only "TALO"
}

TEST_F(Preferences, HostFailuresGiveTheDefaultsAndDropWrites)
{
    // Each stored value reads as the opposite of its key's default, so a fallback cannot be
    // mistaken for a successful read.
    Store("Auto Solo", 0);
    Store("Developer Mode", 1);
    Store("UI Mode", 1);
    {
        // No blob: defaults, and a write is dropped.
        host.failures().Fail("AEGP_GetApplicationBlob", PF_Err_INTERNAL_STRUCT_DAMAGED);
        SuiteHolder suites(host.suites().basic());
        EXPECT_TRUE(ReadAutoSoloPref(suites));
        EXPECT_FALSE(IsDeveloperMode(suites));
        EXPECT_FALSE(IsNeutralUiMode(suites));
        WritePreference(suites, PrefUiMode, 0);
        host.failures().ClearAll();
    }
    long long v = -7;
    // The dropped write carried 0, so finding 1 proves it never arrived.
    ASSERT_TRUE(Stored("UI Mode", &v));
    EXPECT_EQ(v, 1);
    {
        // A failing read keeps the default; a failing write changes nothing.
        host.failures().Fail("AEGP_GetLong", PF_Err_INTERNAL_STRUCT_DAMAGED);
        host.failures().Fail("AEGP_SetLong", PF_Err_INTERNAL_STRUCT_DAMAGED);
        SuiteHolder suites(host.suites().basic());
        EXPECT_TRUE(ReadAutoSoloPref(suites));
        EXPECT_FALSE(IsDeveloperMode(suites));
        WritePreference(suites, PrefDeveloperMode, 0);
        host.failures().ClearAll();
        // With the failures lifted the stored 1 reads again, so the false above was the default
        // and the write of 0 had no effect.
        EXPECT_TRUE(IsDeveloperMode(suites));
    }
}

TEST_F(Preferences, ARefusedSuiteEndsTheCommandWith516)
{
    host.suites().Refuse(kAEGPPersistentDataSuite);
    SuiteHolder suites(host.suites().basic());
    // The holder is built outside the try, so the error must come from the read itself. The
    // handler matches only a thrown PF_Err, without conversion from other types.
    try {
        ReadAutoSoloPref(suites);
        FAIL() << "the read went on without its suite";
    } catch (PF_Err err) {
        EXPECT_EQ(err, PF_Err_BAD_CALLBACK_PARAM);
    }
}

}  // namespace
