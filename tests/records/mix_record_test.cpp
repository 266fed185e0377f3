/*
 * Checks the mix record's default bytes, its repair of out-of-range fields, its equality rule and
 * its text form. Expected defaults come from bytes built without the struct, so a layout change
 * shows up as a mismatch. Each test builds its own records, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "record_bytes.h"
#include "records/mix_record.h"

namespace {

std::string Print(const MixRecord& m)
{
    char buffer[kMixPrintSize];
    PrintMix(m, buffer, sizeof buffer);
    return buffer;
}

}  // namespace

TEST(MixRecord, DefaultIsByteExact)
{
    MixRecord m;
    // The 0x77 fill exposes any byte InitDefaultMix leaves unwritten, since the comparison covers
    // the whole record.
    std::memset(&m, 0x77, sizeof m);
    InitDefaultMix(&m);
    EXPECT_EQ(BytesOf(m), DefaultMixBytes());
}

TEST(MixRecord, NormaliserCases)
{
    struct Case {
        float in, out;
    } cases[] = {
        {-3.0f, 0.0f},   {2000.0f, 1000.0f}, {std::numeric_limits<float>::quiet_NaN(), 1.0f},
        {0.0f, 0.0f},    {1000.0f, 1000.0f}, {12.5f, 12.5f},
        {-std::numeric_limits<float>::infinity(), 0.0f}, {std::numeric_limits<float>::infinity(), 1000.0f},
    };
    MixRecord m;
    std::memset(&m, 0, sizeof m);
    // A wrong count and reserved value, with tag and version zero, must be overwritten rather than
    // make the call fail.
    m.count = 7;
    m.reserved = 3;
    for (size_t k = 0; k < std::size(cases); ++k) m.weight[k] = cases[k].in;
    EXPECT_EQ(NormaliseMix(&m), 0);
    EXPECT_EQ(m.tag, kMixTag);
    EXPECT_EQ(m.version, 1u);
    EXPECT_EQ(m.count, 16u);
    EXPECT_EQ(m.reserved, 0u);
    for (size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(m.weight[k], cases[k].out) << k;
    // Zero weights stay zero: the default is not restored.
    for (size_t k = std::size(cases); k < 16; ++k) EXPECT_EQ(m.weight[k], 0.0f) << k;
}

TEST(MixRecord, CompareSeesEveryWeight)
{
    MixRecord a, b;
    InitDefaultMix(&a);
    b = a;
    b.weight[12] = 0.5f;
    EXPECT_FALSE(MixesEqual(a, b));
    b = a;
    b.reserved = 9;
    EXPECT_TRUE(MixesEqual(a, b));
}

TEST(MixRecord, PrintAndScan)
{
    MixRecord m;
    InitDefaultMix(&m);
    std::string expected = "QMX1 n=16 (1.0000)";
    for (int k = 1; k < 16; ++k) expected += " (0.0000)";
    EXPECT_EQ(Print(m), expected);

    // This prints as 999.9999, which scans to a slightly smaller float that prints the same, so
    // the round trip is compared as text.
    m.weight[1] = 999.99994f;
    m.weight[3] = 0.33333f;
    m.weight[15] = 1000.0f;
    const std::string text = Print(m);
    MixRecord back;
    ASSERT_TRUE(ScanMix(text.c_str(), text.size(), &back));
    EXPECT_FLOAT_EQ(back.weight[3], 0.3333f);
    EXPECT_EQ(back.weight[15], 1000.0f);
    EXPECT_EQ(Print(back), text);

    const char* failing[] = {
        "QMX1 n=4 (0) (1) (0) (0)",
        "QMX1 n=16 (0) (1)",
        "QMX1 n=16 (0) (1) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0) (0) (5",
        "QMX1 n=16",
        "QMX2 n=16",
    };
    for (const char* t : failing) {
        MixRecord r;
        EXPECT_FALSE(ScanMix(t, std::strlen(t), &r)) << t;
        // A failed scan must still fill the output with the default, even when some weights were
        // parsed first.
        EXPECT_EQ(BytesOf(r), DefaultMixBytes()) << t;
    }
    const char* weights = "QMX1 n=16 (0) (1) (2) (3) (4) (5) (6) (7) (8) (9) (10) (11) (12) (13) (14) (-15)";
    MixRecord r;
    ASSERT_TRUE(ScanMix(weights, std::strlen(weights), &r));
    for (int k = 0; k < 15; ++k) EXPECT_EQ(r.weight[k], float(k)) << k;
    // The scan accepts -15 but clamps it to 0.
    EXPECT_EQ(r.weight[15], 0.0f);
}
