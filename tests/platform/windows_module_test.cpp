// The cross-built Windows module: an x86-64 DLL exporting the two entry
// points and carrying the registration resource the host reads before loading.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/registration.h"
#include "pe_image.h"
#include "platform/ae_base.h"

#ifdef ONDRAVELL_AEX_PATH

namespace {

// Unlike the reader in pe_image.cpp this one does not check the range, so the caller must make
// sure that four bytes follow `at`.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

uint16_t Le16(const std::vector<uint8_t>& b, size_t at)
{
    return uint16_t(b[at] | (b[at + 1] << 8));
}

// A four-character code from a run-time string, first character most significant.
uint32_t Code(const char* s)
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

struct Property {
    uint32_t vendor, key, id;
    std::vector<uint8_t> data;
};

// Needs at least 10 bytes, which the caller asserts first: the count is at offset 6 and the
// properties start at 10. `count` gives the stated number and the result the properties really
// read, so a list cut short shows as a difference between the two.
std::vector<Property> ParsePropertyList(const std::vector<uint8_t>& b, uint32_t* count)
{
    std::vector<Property> props;
    *count = Le32(b, 6);
    size_t at = 10;
    while (at + 16 <= b.size() && props.size() < *count) {
        // Each property has a 16-byte header of vendor, key, id and data length, then the data.
        // With 8 bytes of data the first one ends at 10 + 16 + 8 = 34, where the next begins.
        Property p{Le32(b, at), Le32(b, at + 4), Le32(b, at + 8), {}};
        const uint32_t length = Le32(b, at + 12);
        at += 16;
        // A property whose data runs past the end is dropped whole, and the walk ends.
        if (at + length > b.size()) break;
        p.data.assign(b.begin() + at, b.begin() + at + length);
        at += length;
        props.push_back(p);
    }
    return props;
}

// The first byte is the length, and padding after the text is ignored. Four bytes of data can hold
// a length of up to 3; a length of 4 would need five and gives "<bad>", which matches no expected
// text.
std::string PascalString(const std::vector<uint8_t>& d)
{
    return d.empty() || d[0] + 1u > d.size() ? std::string("<bad>") : std::string(d.begin() + 1, d.begin() + 1 + d[0]);
}

class WindowsModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        auto loaded = pe::Load(ONDRAVELL_AEX_PATH, &error);
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // loaded image.
        ASSERT_TRUE(loaded) << error;
        image = *loaded;
    }
    pe::Image image;
};

TEST_F(WindowsModule, IsAnX8664DllExportingTheTwoEntryPoints)
{
    EXPECT_EQ(image.machine, 0x8664);
    EXPECT_TRUE(image.pe32_plus);
    std::vector<std::string> names = pe::ExportedNames(image);
    // Sorted so that the comparison does not depend on the order of the export table. Comparing
    // the whole list also catches any extra export.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"EffectMain", "PluginDataEntryFunction2"}));
}

TEST_F(WindowsModule, OpensPagesThroughTheSystemsOwnCalls)
{
    const std::vector<std::string> names = pe::ImportedNames(image);
    // The DLL part is in upper case because ImportedNames returns it that way.
    for (const char* call : {"KERNEL32.DLL!MultiByteToWideChar", "SHELL32.DLL!ShellExecuteW"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), call), names.end()) << call;
    }
}

TEST_F(WindowsModule, RegistrationResourceMatchesTheRegistrationValues)
{
    auto pipl = pe::FindResource(image, "PIPL", 16000);
    ASSERT_TRUE(pipl) << "no PIPL resource with id 16000";
    const std::vector<uint8_t>& b = *pipl;
    ASSERT_GE(b.size(), 10u);
    EXPECT_EQ(Le16(b, 0), 1);
    uint32_t count = 0;
    const std::vector<Property> props = ParsePropertyList(b, &count);
    EXPECT_EQ(count, 13u);
    // Has to be fatal, since the checks below index all 13 entries.
    ASSERT_EQ(props.size(), 13u);

    // The order matters: property i must carry key i, and the value checks further down rely on
    // the same positions.
    const char* keys[13] = {"kind", "name", "catg", "8664", "ePVR", "eSVR", "eVER",
                            "eINF", "eGLO", "eGL2", "eMNA", "aeFL", "eURL"};
    for (size_t i = 0; i < props.size(); ++i) {
        SCOPED_TRACE(keys[i]);
        EXPECT_EQ(props[i].vendor, FourCharCode("8BIM"));
        EXPECT_EQ(props[i].key, Code(keys[i]));
        EXPECT_EQ(props[i].id, 0u);
        EXPECT_EQ(props[i].data.size() % 4, 0u);
    }
    // FourCharCode puts the first character in the most significant byte, so in the little-endian
    // resource the four characters stand in reverse order.
    EXPECT_EQ(Le32(props[0].data, 0), FourCharCode("eFKT"));
    EXPECT_EQ(PascalString(props[1].data), "Ondravell");
    EXPECT_EQ(PascalString(props[2].data), "RN Effects");
    EXPECT_STREQ(reinterpret_cast<const char*>(props[3].data.data()), "EffectMain");
    EXPECT_EQ(Le32(props[4].data, 0), 2u);
    // One 4-byte property read as two 16-bit halves, the low half first.
    EXPECT_EQ(Le16(props[5].data, 0), 13);
    EXPECT_EQ(Le16(props[5].data, 2), 29);
    EXPECT_EQ(Le32(props[6].data, 0), 0x38801u);
    EXPECT_EQ(Le16(props[7].data, 0), 0);
    EXPECT_EQ(Le32(props[8].data, 0), 0x06088026u);
    EXPECT_EQ(Le32(props[9].data, 0), 0x0822140eu);
    EXPECT_EQ(PascalString(props[10].data), "TALO Ondravell");
    EXPECT_EQ(Le32(props[11].data, 0), 0u);
    // Compared with the constant from the registration code, so changing the address there without
    // rebuilding the resource to match fails here.
    EXPECT_EQ(PascalString(props[12].data), kSupportUrl);
}

}  // namespace

#endif  // ONDRAVELL_AEX_PATH
