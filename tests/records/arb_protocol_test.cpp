// The four record kinds driven through EffectMain by the headless host, as the
// host makes, stores, loads, compares, shows and takes their values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless/arb_values.h"
#include "headless/host.h"
#include "host/entry.h"
#include "record_bytes.h"
#include "records/board_record.h"
#include "records/curve_record.h"
#include "records/gradient_record.h"
#include "records/mix_record.h"

namespace {

using headless::Host;

// One record kind: its tag, sizes, default, and a second accepted value with its text.
struct KindCase {
    const char* name;
    A_u_long tag;
    // The length of the record in its saved form; a handle made for the kind has the same size.
    A_u_long flat_size;
    A_u_long print_size;
    Bytes default_bytes;
    std::string default_text;
    // Differs from the default, so a test can tell a value that was kept from one that fell back
    // to the default.
    Bytes other_bytes;
    std::string other_text;
};

// Changes the flags and the first eight entries of the order, leaving the later eight alone. In
// the text each entry takes two hex digits, so the reversed half reads 0706050403020100 and the
// rest stays 0001020304050607.
KindCase BoardCase()
{
    BoardRecord b;
    InitDefaultBoard(&b);
    b.flags = 5;
    for (int i = 0; i < 8; ++i) b.look_order[i] = uint8_t(7 - i);
    return {"board", ArbTag_Board, 32, 64, DefaultBoardBytes(), "QBD1 f=0 o=00010203040506070001020304050607",
            BytesOf(b), "QBD1 f=5 o=07060504030201000001020304050607"};
}

KindCase CurveCase()
{
    CurveRecord c;
    InitDefaultCurve(&c);
    c.count = 3;
    c.corner_bits = 2;
    // The numbers are exact both in binary and in four decimals. PrintAndScanRoundTrip needs that:
    // a value such as 0.1234567 would be rounded in the text and come back with other bytes.
    c.x[0] = 0, c.y[0] = 0.25f, c.x[1] = 0.5f, c.y[1] = 0.75f, c.x[2] = 1, c.y[2] = 0.5f;
    return {"curve", ArbTag_Curve, 272, 673, DefaultCurveBytes(), "QPC1 n=2 c=0 (0.0000,1.0000) (1.0000,1.0000)",
            BytesOf(c), "QPC1 n=3 c=2 (0.0000,0.2500) (0.5000,0.7500) (1.0000,0.5000)"};
}

KindCase GradientCase()
{
    GradientRecord g;
    InitDefaultGradient(&g);
    g.count = 3;
    g.midpoint[0] = 0.25f;
    g.red[0] = g.green[0] = g.blue[0] = 0;
    // In the default the second stop lies at 1. It moves to the middle here, and the third stop
    // takes over the end. A stop prints as position, midpoint, red, green, blue; the red of this
    // one stays at 1 from the default.
    g.position[1] = 0.5f, g.green[1] = 0.5f, g.blue[1] = 0.25f;
    g.position[2] = 1;
    return {"gradient", ArbTag_Gradient, 336, 801, DefaultGradientBytes(),
            "QPG1 n=2 (0.0000,0.5000,1.0000,1.0000,1.0000) (1.0000,0.5000,1.0000,1.0000,1.0000)", BytesOf(g),
            "QPG1 n=3 (0.0000,0.2500,0.0000,0.0000,0.0000) (0.5000,0.5000,1.0000,0.5000,0.2500) "
            "(1.0000,0.5000,1.0000,1.0000,1.0000)"};
}

KindCase MixCase()
{
    MixRecord m;
    InitDefaultMix(&m);
    m.weight[0] = 0.5f, m.weight[1] = 0.25f, m.weight[3] = 2, m.weight[12] = 3;
    // The texts list all 16 weights, zeros included, so they are built in a loop. The second
    // begins with weights 0 to 3 and the loop adds 4 to 15, with the 3 at place 12.
    std::string def = "QMX1 n=16 (1.0000)", other = "QMX1 n=16 (0.5000) (0.2500) (0.0000) (2.0000)";
    for (int k = 1; k < 16; ++k) def += " (0.0000)";
    for (int k = 4; k < 16; ++k) other += k == 12 ? " (3.0000)" : " (0.0000)";
    return {"mix", ArbTag_Mix, 80, 289, DefaultMixBytes(), def, BytesOf(m), other};
}

// Runs the same tests for the four kinds, with a freshly loaded host for each test. Handles
// obtained through the helpers are noted in made_ and freed at the end, after which the host must
// hold none, so a handle leaked by a call fails the test that made it.
class ArbProtocol : public ::testing::TestWithParam<KindCase> {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(host_.Load(&error)) << error;
        ASSERT_EQ(host_.GlobalSetup(), PF_Err_NONE);
        // Counting starts after the global setup, so handles and locks used by the setup are not
        // charged to the calls under test.
        host_.handles().ResetCounts();
    }
    void TearDown() override
    {
        for (PF_Handle h : made_) {
            // Null handles come from calls that failed, and a test may have disposed of a handle
            // itself. Both are passed over, because disposing again would count as a call on a bad
            // handle.
            if (h && host_.handles().IsLive(h)) host_.handles().Dispose(h);
        }
        EXPECT_EQ(host_.handles().Live(), 0);
    }

    // Every handle left unlocked, no call on a bad handle, and every suite released.
    void ExpectBalanced(const char* after)
    {
        EXPECT_EQ(host_.handles().LockedNow(), 0) << after;
        EXPECT_EQ(host_.handles().BadCalls(), 0) << after;
        EXPECT_TRUE(host_.suites().Balanced()) << after;
    }

    // Returns the handle it notes, so a call can be wrapped inside an expectation. A handle that a
    // test gets without New, Load or Scan has to go through here or be disposed of, otherwise
    // TearDown counts it as live.
    PF_Handle Keep(PF_Handle h)
    {
        made_.push_back(h);
        return h;
    }
    PF_Handle New()
    {
        PF_Handle h = nullptr;
        EXPECT_EQ(headless::NewArb(host_, 1, kind().tag, &h), PF_Err_NONE);
        return Keep(h);
    }
    PF_Handle Load(const Bytes& bytes)
    {
        PF_Handle h = nullptr;
        EXPECT_EQ(headless::LoadArb(host_, 1, kind().tag, bytes, &h), PF_Err_NONE);
        return Keep(h);
    }
    PF_Handle Scan(const std::string& text)
    {
        PF_Handle h = nullptr;
        EXPECT_EQ(headless::ScanArb(host_, 1, kind().tag, text, &h), PF_Err_NONE);
        return Keep(h);
    }
    Bytes Contents(PF_Handle h) { return headless::HandleBytes(host_, h); }
    std::string Print(PF_Handle h)
    {
        std::string text;
        EXPECT_EQ(headless::PrintArb(host_, 1, kind().tag, h, &text), PF_Err_NONE);
        return text;
    }
    PF_ArbCompareResult Compare(PF_Handle a, PF_Handle b)
    {
        // Starts at a value that is none of the compare results, so a call that returns success
        // without writing an answer is not taken for equal.
        PF_ArbCompareResult result = -1;
        EXPECT_EQ(headless::CompareArb(host_, 1, kind().tag, a, b, &result), PF_Err_NONE);
        return result;
    }
    const KindCase& kind() const { return GetParam(); }

    Host host_;
    std::vector<PF_Handle> made_;
};

TEST_P(ArbProtocol, NewHoldsTheDefaultAndDisposeFreesIt)
{
    PF_Handle h = New();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(host_.handles().Size(h), kind().flat_size);
    EXPECT_EQ(Contents(h), kind().default_bytes);
    EXPECT_EQ(host_.handles().Live(), 1);
    ExpectBalanced("NEW");

    // The handle stays in made_, which is harmless because TearDown asks whether it is still live.
    // The next call shows that disposing of null is accepted and does nothing.
    EXPECT_EQ(headless::DisposeArb(host_, 1, kind().tag, h), PF_Err_NONE);
    EXPECT_EQ(headless::DisposeArb(host_, 1, kind().tag, nullptr), PF_Err_NONE);
    EXPECT_EQ(host_.handles().Live(), 0);
    ExpectBalanced("DISPOSE");
}

TEST_P(ArbProtocol, SizesAreTheRecordsOwn)
{
    PF_ArbParamsExtra extra{};
    A_u_long size = 0;
    extra.which_function = PF_Arbitrary_FLAT_SIZE_FUNC;
    extra.u.flat_size_func_params.flat_data_sizePLu = &size;
    EXPECT_EQ(headless::SendArb(host_, 1, kind().tag, &extra), PF_Err_NONE);
    EXPECT_EQ(size, kind().flat_size);
    // The parameters are a union, so the request is cleared before it is used for another
    // function. The old size is left in place, but the two sizes differ for the four kinds, so a
    // stale one would be noticed.
    extra = {};
    extra.which_function = PF_Arbitrary_PRINT_SIZE_FUNC;
    extra.u.print_size_func_params.print_sizePLu = &size;
    EXPECT_EQ(headless::SendArb(host_, 1, kind().tag, &extra), PF_Err_NONE);
    EXPECT_EQ(size, kind().print_size);
}

TEST_P(ArbProtocol, SaveAndLoadKeepEveryByte)
{
    PF_Handle other = Load(kind().other_bytes);
    EXPECT_EQ(Contents(other), kind().other_bytes);
    Bytes flat;
    // Flattening the loaded value and loading the result again checks both directions, and the
    // comparison by the effect confirms what the bytes show.
    EXPECT_EQ(headless::SaveArb(host_, 1, kind().tag, other, &flat), PF_Err_NONE);
    EXPECT_EQ(flat, kind().other_bytes);
    PF_Handle again = Load(flat);
    EXPECT_EQ(Contents(again), kind().other_bytes);
    EXPECT_EQ(Compare(other, again), PF_ArbCompare_EQUAL);
    ExpectBalanced("FLATTEN/UNFLATTEN");
}

TEST_P(ArbProtocol, ShortMissingAndForeignFlatDataLoadAsTheDefault)
{
    Bytes shorter(kind().other_bytes.begin(), kind().other_bytes.end() - 1);
    Bytes wrong_version = kind().other_bytes;
    // The tag takes the first four bytes, so index 4 is the first byte after it and index 3,
    // changed below, is the tag's last character.
    wrong_version[4] ^= 0x08;
    Bytes wrong_tag = kind().other_bytes;
    wrong_tag[3] = 'Z';
    Bytes longer = kind().other_bytes;
    // Extra bytes are treated differently from missing ones: the record is read from the front and
    // the surplus ignored, so this loads as the other value and not as the default.
    longer.push_back(0xee);

    EXPECT_EQ(Contents(Load(shorter)), kind().default_bytes);
    EXPECT_EQ(Contents(Load(wrong_version)), kind().default_bytes);
    EXPECT_EQ(Contents(Load(wrong_tag)), kind().default_bytes);
    EXPECT_EQ(Contents(Load(Bytes())), kind().default_bytes);
    EXPECT_EQ(Contents(Load(longer)), kind().other_bytes);
    ExpectBalanced("UNFLATTEN");
}

TEST_P(ArbProtocol, FlattenIntoAShortBufferWritesNothing)
{
    PF_Handle h = New();
    // One byte too small, and filled with a pattern. The comparison after the call shows that the
    // size is checked before anything is written, not that the copy is merely cut short.
    Bytes buffer(kind().flat_size - 1, 0xcc);
    PF_ArbParamsExtra extra{};
    extra.which_function = PF_Arbitrary_FLATTEN_FUNC;
    extra.u.flatten_func_params.arbH = h;
    extra.u.flatten_func_params.buf_sizeLu = A_u_long(buffer.size());
    extra.u.flatten_func_params.flat_dataPV = buffer.data();
    EXPECT_EQ(headless::SendArb(host_, 1, kind().tag, &extra), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(buffer, Bytes(kind().flat_size - 1, 0xcc));
    ExpectBalanced("FLATTEN");
}

TEST_P(ArbProtocol, CopyAndInterpGiveTheSourceOrTheLeftValue)
{
    PF_Handle def = New(), other = Load(kind().other_bytes);
    PF_Handle copy = nullptr, none = nullptr, left = nullptr, left_default = nullptr;
    EXPECT_EQ(headless::CopyArb(host_, 1, kind().tag, other, &copy), PF_Err_NONE);
    EXPECT_EQ(headless::CopyArb(host_, 1, kind().tag, nullptr, &none), PF_Err_NONE);
    // There is no blending for these records. At 0.7 the left value comes back whole, and at 1.0,
    // where a blend would have reached the right one, it is still the left.
    EXPECT_EQ(headless::InterpArb(host_, 1, kind().tag, other, def, 0.7, &left), PF_Err_NONE);
    EXPECT_EQ(headless::InterpArb(host_, 1, kind().tag, def, other, 1.0, &left_default), PF_Err_NONE);
    for (PF_Handle h : {copy, none, left, left_default}) Keep(h);
    EXPECT_EQ(Contents(copy), kind().other_bytes);
    EXPECT_EQ(Contents(none), kind().default_bytes);
    EXPECT_EQ(Contents(left), kind().other_bytes);
    EXPECT_EQ(Contents(left_default), kind().default_bytes);
    // Two sources and four results: copying and interpolating make new handles and do not hand
    // back the source.
    EXPECT_EQ(host_.handles().Live(), 6);
    ExpectBalanced("COPY/INTERP");
}

TEST_P(ArbProtocol, CompareTellsEqualFromNotEqual)
{
    PF_Handle a = New(), b = New(), other = Load(kind().other_bytes);
    EXPECT_EQ(Compare(a, b), PF_ArbCompare_EQUAL);
    EXPECT_EQ(Compare(a, other), PF_ArbCompare_NOT_EQUAL);
    // Asked in both orders, so that a comparison that looks at one side alone would be found out.
    EXPECT_EQ(Compare(other, a), PF_ArbCompare_NOT_EQUAL);
    ExpectBalanced("COMPARE");
}

TEST_P(ArbProtocol, PrintAndScanRoundTrip)
{
    PF_Handle def = New(), other = Load(kind().other_bytes);
    EXPECT_EQ(Print(def), kind().default_text);
    EXPECT_EQ(Print(other), kind().other_text);
    EXPECT_EQ(Contents(Scan(kind().other_text)), kind().other_bytes);
    // Text after the last item is ignored, so a value can be read from the front of a longer
    // string.
    EXPECT_EQ(Contents(Scan(kind().other_text + " and more")), kind().other_bytes);
    EXPECT_EQ(Contents(Scan(kind().default_text)), kind().default_bytes);
    ExpectBalanced("PRINT/SCAN");
}

TEST_P(ArbProtocol, PrintIntoATinyBufferGivesAnEmptyString)
{
    PF_Handle h = Load(kind().other_bytes);
    char buffer[4] = {'x', 'x', 'x', 'x'};
    PF_ArbParamsExtra extra{};
    extra.which_function = PF_Arbitrary_PRINT_FUNC;
    extra.u.print_func_params.arbH = h;
    // Room for one character is room for the terminating zero alone, so the second byte must keep
    // its mark.
    extra.u.print_func_params.print_sizeLu = 1;
    extra.u.print_func_params.print_bufferPC = buffer;
    EXPECT_EQ(headless::SendArb(host_, 1, kind().tag, &extra), PF_Err_NONE);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 'x');
    // A buffer of 10 bytes holds the first 9 characters.
    char ten[12];
    std::memset(ten, 'x', sizeof ten);
    // The size includes the terminating zero: nine characters fill ten[0] to ten[8], the zero goes
    // to ten[9], and ten[10] must still hold its mark.
    extra.u.print_func_params.print_sizeLu = 10;
    extra.u.print_func_params.print_bufferPC = ten;
    EXPECT_EQ(headless::SendArb(host_, 1, kind().tag, &extra), PF_Err_NONE);
    EXPECT_EQ(std::string(ten), kind().other_text.substr(0, 9));
    EXPECT_EQ(ten[10], 'x');
    ExpectBalanced("PRINT");
}

TEST_P(ArbProtocol, ScanReadsNoFurtherThanTheTextGoes)
{
    const std::string& text = kind().other_text;
    // Exactly the text's bytes, no terminating zero after them.
    std::vector<char> exact(text.begin(), text.end());
    PF_Handle h = nullptr;
    EXPECT_EQ(headless::ScanArb(host_, 1, kind().tag, exact.data(), exact.size(), &h), PF_Err_NONE);
    EXPECT_EQ(Contents(Keep(h)), kind().other_bytes);

    // The byte count ends the text before its last character, or a zero does.
    EXPECT_EQ(headless::ScanArb(host_, 1, kind().tag, exact.data(), exact.size() - 1, &h), PF_Err_NONE);
    // Kept as the reference for the second way of ending the text early: a zero inside the counted
    // bytes has to give the same value as a count that is one smaller.
    const Bytes cut = Contents(Keep(h));
    std::string zeroed = text;
    zeroed[zeroed.size() - 1] = 0;
    EXPECT_EQ(headless::ScanArb(host_, 1, kind().tag, zeroed.data(), zeroed.size(), &h), PF_Err_NONE);
    EXPECT_EQ(Contents(Keep(h)), cut);
    // The text of the other kinds ends in a bracket, and without it the whole text is rejected.
    // The board's ends in a hex digit, so for it the test requires just that both ways of cutting
    // agree.
    if (kind().tag != ArbTag_Board) {
        EXPECT_EQ(cut, kind().default_bytes);  // the last item lost its closing part
    }
    EXPECT_EQ(headless::ScanArb(host_, 1, kind().tag, nullptr, 0, &h), PF_Err_NONE);
    EXPECT_EQ(Contents(Keep(h)), kind().default_bytes);
    ExpectBalanced("SCAN");
}

TEST_P(ArbProtocol, InjectedFailuresLeaveNothingBehind)
{
    PF_Handle other = Load(kind().other_bytes), def = New();
    // Two handles are live here. The count must be the same after the failed calls, which means
    // that a new handle whose lock failed has been freed again.
    const int live = host_.handles().Live();
    PF_Handle h = nullptr;

    // NEW, COPY, UNFLATTEN and SCAN: a failed allocation or a failed lock of the new handle gives 4.
    for (int what = 0; what < 2; ++what) {
        // Armed again before each call, with the count of 1 meaning the next allocation or lock.
        // The first round makes the allocation fail and the second lets it succeed and fails the
        // lock that follows.
        auto arm = [&] { what == 0 ? host_.handles().FailAllocation(1) : host_.handles().FailLock(1); };
        arm();
        h = nullptr;
        EXPECT_EQ(headless::NewArb(host_, 1, kind().tag, &h), PF_Err_OUT_OF_MEMORY);
        EXPECT_EQ(h, nullptr);
        arm();
        EXPECT_EQ(headless::CopyArb(host_, 1, kind().tag, other, &h), PF_Err_OUT_OF_MEMORY);
        EXPECT_EQ(h, nullptr);
        arm();
        EXPECT_EQ(headless::LoadArb(host_, 1, kind().tag, kind().other_bytes, &h), PF_Err_OUT_OF_MEMORY);
        EXPECT_EQ(h, nullptr);
        arm();
        EXPECT_EQ(headless::ScanArb(host_, 1, kind().tag, kind().other_text, &h), PF_Err_OUT_OF_MEMORY);
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(host_.handles().Live(), live);
        ExpectBalanced(what == 0 ? "failed allocations" : "failed first locks");
    }

    // A source that does not lock: the copy is the default.
    host_.handles().FailLock(2);
    // The first lock is that of the new handle, where the default is written; the second is that
    // of the source. Since the default is already in place by then, the call succeeds with a valid
    // value.
    EXPECT_EQ(headless::CopyArb(host_, 1, kind().tag, other, &h), PF_Err_NONE);
    EXPECT_EQ(Contents(Keep(h)), kind().default_bytes);
    // A new value that does not lock for writing keeps the default.
    host_.handles().FailLock(2);
    EXPECT_EQ(headless::LoadArb(host_, 1, kind().tag, kind().other_bytes, &h), PF_Err_NONE);
    EXPECT_EQ(Contents(Keep(h)), kind().default_bytes);
    host_.handles().FailLock(2);
    EXPECT_EQ(headless::ScanArb(host_, 1, kind().tag, kind().other_text, &h), PF_Err_NONE);
    EXPECT_EQ(Contents(Keep(h)), kind().default_bytes);

    // FLATTEN of a value that does not lock: 4. COMPARE: equal. PRINT: an empty string.
    Bytes flat;
    host_.handles().FailLock(1);
    EXPECT_EQ(headless::SaveArb(host_, 1, kind().tag, other, &flat), PF_Err_OUT_OF_MEMORY);
    // A comparison locks both values, so the first and the second lock are made to fail in turn.
    // The two values do differ, which shows that equal is the answer given when they cannot be
    // read.
    for (int nth = 1; nth <= 2; ++nth) {
        host_.handles().FailLock(nth);
        EXPECT_EQ(Compare(other, def), PF_ArbCompare_EQUAL) << nth;
    }
    host_.handles().FailLock(1);
    EXPECT_EQ(Print(other), "");
    host_.handles().FailLock(0);
    ExpectBalanced("failed locks");
}

TEST_P(ArbProtocol, WithoutTheHandleSuiteTheCallFailsCleanly)
{
    // Without the suite no handle can be made, so the error is that of a missing callback and not
    // of missing memory.
    host_.suites().Refuse(kPFHandleSuite);
    PF_Handle h = nullptr;
    EXPECT_EQ(headless::NewArb(host_, 1, kind().tag, &h), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(host_.handles().Live(), 0);
    host_.suites().AllowAll();
    ExpectBalanced("refused suite");
}

// The second argument turns the kind's name into the end of the test's name, as in
// Records/ArbProtocol.PrintAndScanRoundTrip/curve. Such names may hold just letters, digits and
// underscores, and must differ from one another.
INSTANTIATE_TEST_SUITE_P(Records, ArbProtocol, ::testing::Values(BoardCase(), CurveCase(), GradientCase(), MixCase()),
                         [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

// Specifics of single kinds, seen through the host.
class ArbKinds : public ::testing::Test {
protected:
    // Unlike ArbProtocol this keeps no list of handles and does not check for leaks, so these
    // tests speak of values alone.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(host_.Load(&error)) << error;
        ASSERT_EQ(host_.GlobalSetup(), PF_Err_NONE);
    }
    // Writes the record straight into a handle made by NEW, without the checks that loading
    // applies. That is how a handle can come to hold a wrong tag or an unnormalised count. The
    // record type must match the tag, since sizeof r bytes are copied into a handle sized for the
    // tag's kind.
    template <class Record>
    PF_Handle Put(A_u_long tag, const Record& r)
    {
        PF_Handle h = nullptr;
        EXPECT_EQ(headless::NewArb(host_, 1, tag, &h), PF_Err_NONE);
        void* p = host_.handles().Lock(h);
        std::memcpy(p, &r, sizeof r);
        host_.handles().Unlock(h);
        return h;
    }
    PF_ArbCompareResult Compare(A_u_long tag, PF_Handle a, PF_Handle b)
    {
        PF_ArbCompareResult result = -1;
        EXPECT_EQ(headless::CompareArb(host_, 1, tag, a, b, &result), PF_Err_NONE);
        return result;
    }
    Host host_;
};

TEST_F(ArbKinds, BoardCopyOfAWrongTagIsTheDefault)
{
    BoardRecord b;
    InitDefaultBoard(&b);
    // The tag is wrong inside a live handle, not in saved data. Copying and flattening both check
    // it and give the default, and the changed flags show that nothing of the bad record is
    // carried over.
    b.tag = FourCharCode("QBD9");
    b.flags = 4;
    PF_Handle bad = Put(ArbTag_Board, b), copy = nullptr;
    EXPECT_EQ(headless::CopyArb(host_, 1, ArbTag_Board, bad, &copy), PF_Err_NONE);
    EXPECT_EQ(headless::HandleBytes(host_, copy), DefaultBoardBytes());
    Bytes flat;
    EXPECT_EQ(headless::SaveArb(host_, 1, ArbTag_Board, bad, &flat), PF_Err_NONE);
    EXPECT_EQ(flat, DefaultBoardBytes());
}

TEST_F(ArbKinds, BoardCounterIsComparedNotPrinted)
{
    BoardRecord b;
    InitDefaultBoard(&b);
    PF_Handle a = Put(ArbTag_Board, b);
    // The two records differ in this counter alone. Comparing must see the difference, while the
    // text leaves the counter out, so a printed value does not restore it.
    b.change_counter = 1;
    PF_Handle c = Put(ArbTag_Board, b);
    EXPECT_EQ(Compare(ArbTag_Board, a, c), PF_ArbCompare_NOT_EQUAL);
    std::string ta, tc;
    headless::PrintArb(host_, 1, ArbTag_Board, a, &ta);
    headless::PrintArb(host_, 1, ArbTag_Board, c, &tc);
    EXPECT_EQ(ta, tc);
}

TEST_F(ArbKinds, GradientCompareSkipsTheLastMidpointAndUnusedStops)
{
    GradientRecord g;
    InitDefaultGradient(&g);
    PF_Handle a = Put(ArbTag_Gradient, g);
    // With two stops in use, index 1 is the last one, and its midpoint has no following stop to
    // lie before. The red at index 9 belongs to an unused stop. Neither may make the gradients
    // unequal, though the bytes differ.
    g.midpoint[1] = 0.8f;
    g.red[9] = 0.0f;
    PF_Handle b = Put(ArbTag_Gradient, g);
    EXPECT_EQ(Compare(ArbTag_Gradient, a, b), PF_ArbCompare_EQUAL);
}

TEST_F(ArbKinds, CurveCompareNormalisesBothSides)
{
    CurveRecord c;
    InitDefaultCurve(&c);
    PF_Handle a = Put(ArbTag_Curve, c);
    // The handle keeps these raw bytes; the comparison works on normalised values. One point is
    // too few for a curve, so the low y of 0.2 has no effect on the answer.
    c.count = 1;  // normalises to the default curve
    c.y[0] = 0.2f;
    PF_Handle b = Put(ArbTag_Curve, c);
    EXPECT_EQ(Compare(ArbTag_Curve, a, b), PF_ArbCompare_EQUAL);
}

TEST_F(ArbKinds, MixLoadsWithItsCountRestoredAndComparesUnusedWeights)
{
    MixRecord m;
    InitDefaultMix(&m);
    // Loading puts the count back to 16 but keeps the weights, so a wrong count does not make the
    // record fall back to the default as a wrong tag does.
    m.count = 7;
    m.weight[2] = 4;
    PF_Handle loaded = nullptr;
    EXPECT_EQ(headless::LoadArb(host_, 1, ArbTag_Mix, &m, sizeof m, &loaded), PF_Err_NONE);
    const MixRecord got = RecordOf<MixRecord>(headless::HandleBytes(host_, loaded));
    EXPECT_EQ(got.count, 16u);
    EXPECT_EQ(got.weight[2], 4.0f);

    PF_Handle a = Put(ArbTag_Mix, got);
    MixRecord other = got;
    // No weight counts as unused in a comparison: one at index 12 is enough to make two records
    // unequal.
    other.weight[12] = 1;
    PF_Handle b = Put(ArbTag_Mix, other);
    EXPECT_EQ(Compare(ArbTag_Mix, a, b), PF_ArbCompare_NOT_EQUAL);

    PF_Handle scanned = nullptr;
    // The weight of 1 in second place would show if the four values were taken, but the text gives
    // the default mix.
    EXPECT_EQ(headless::ScanArb(host_, 1, ArbTag_Mix, "QMX1 n=4 (0) (1) (0) (0)", &scanned), PF_Err_NONE);
    EXPECT_EQ(headless::HandleBytes(host_, scanned), DefaultMixBytes());
}

}  // namespace
