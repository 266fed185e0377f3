// Cost of one command through EffectMain's dispatch (no host services used).
#include <benchmark/benchmark.h>

#include "host/entry.h"

namespace {

void BM_DispatchNoOpCommand(benchmark::State& state)
{
    // Both structures are zeroed once outside the loop, so the timing covers the call alone, and
    // whatever a call writes to them stays for the next iteration.
    PF_InData in_data{};
    PF_OutData out_data{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(EffectMain(PF_Cmd_FRAME_SETUP, &in_data, &out_data, nullptr, nullptr, nullptr));
    }
}
BENCHMARK(BM_DispatchNoOpCommand);

void BM_DispatchArbitraryCallbackUnknownTag(benchmark::State& state)
{
    PF_InData in_data{};
    PF_OutData out_data{};
    PF_ArbParamsExtra extra{};
    extra.which_function = PF_Arbitrary_COMPARE_FUNC;
    // A plain number cast to a pointer, with no object behind it: the timed path must not read
    // through it.
    extra.refconPV = reinterpret_cast<void*>(std::uintptr_t(0x12345678));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            EffectMain(PF_Cmd_ARBITRARY_CALLBACK, &in_data, &out_data, nullptr, nullptr, &extra));
    }
}
BENCHMARK(BM_DispatchArbitraryCallbackUnknownTag);

}  // namespace
