// The system calls the effect makes outside the host, as built for the
// headless host: UTF-8 to UTF-16 as Windows converts it, and opening an
// address, which the headless host records.
#include <gtest/gtest.h>

#include <vector>

#include "headless/opened_addresses.h"
#include "platform/system_calls.h"

namespace {

TEST(SystemUtf8ToUtf16, ConvertsLikeTheSystem)
{
    struct Case {
        const char* utf8;
        std::vector<A_u_short> units;  // with the terminator
    };
    const Case cases[] = {
        {"", {0}},
        {"https://example.com/a?b=c&d", {'h', 't', 't', 'p', 's', ':', '/', '/', 'e', 'x', 'a', 'm', 'p', 'l', 'e',
                                         '.', 'c', 'o', 'm', '/', 'a', '?', 'b', '=', 'c', '&', 'd', 0}},
        {"caf\xc3\xa9", {'c', 'a', 'f', 0xE9, 0}},
        {"\xe2\x80\xa6", {0x2026, 0}},
        {"\xf0\x9f\x98\x80", {0xD83D, 0xDE00, 0}},             // outside the basic plane: a surrogate pair
        {"a\xff" "b", {'a', 0xFFFD, 'b', 0}},                   // not UTF-8
        {"\xc0\xaf", {0xFFFD, 0xFFFD, 0}},                      // overlong
        {"\xed\xa0\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0}},          // an encoded surrogate
        {"\xe2\x80", {0xFFFD, 0xFFFD, 0}},                      // cut short
    };
    for (const Case& c : cases) {
        A_u_short out[64];
        const A_long n = SystemUtf8ToUtf16(c.utf8, out, 64);
        EXPECT_EQ(std::vector<A_u_short>(out, out + n), c.units) << c.utf8;
    }
}

TEST(SystemUtf8ToUtf16, FailsWhenTheTextDoesNotFit)
{
    A_u_short out[4];
    EXPECT_EQ(SystemUtf8ToUtf16("abc", out, 4), 4);
    EXPECT_EQ(SystemUtf8ToUtf16("abcd", out, 4), 0);
    EXPECT_EQ(SystemUtf8ToUtf16("ab\xf0\x9f\x98\x80", out, 4), 0);  // the pair does not fit before the terminator
    EXPECT_EQ(SystemUtf8ToUtf16(nullptr, out, 4), 0);
    EXPECT_EQ(SystemUtf8ToUtf16("a", nullptr, 4), 0);
    EXPECT_EQ(SystemUtf8ToUtf16("a", out, 0), 0);
}

TEST(SystemOpenAddress, TheHeadlessHostRecordsEachAddress)
{
    headless::OpenedAddresses opened;
    const A_u_short page[] = {'h', 't', 't', 'p', 's', ':', '/', '/', 'x', '/', 0xE9, 0};
    const A_u_short pair[] = {'f', 'i', 'l', 'e', ':', 0xD83D, 0xDE00, 0};
    SystemOpenAddress(page);
    SystemOpenAddress(pair);
    SystemOpenAddress(nullptr);
    EXPECT_EQ(opened.List(), (std::vector<std::string>{"https://x/\xc3\xa9", "file:\xf0\x9f\x98\x80"}));
    opened.Clear();
    EXPECT_TRUE(opened.List().empty());
}

}  // namespace
