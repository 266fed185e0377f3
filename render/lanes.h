// Lanes: W floats handled as one value with the compiler's vector
// extensions, for the raster loops that evaluate several pixels at once.
//
// Index
//   - LaneTypes<W>: the float, mask, unsigned and byte vector types of W lanes
//   - Broadcast, LaneIota, LoadLanes, StoreLanes
//   - SelectLanes, MinLanes, MaxLanes, SqrtLanes, AnyLane
//
// Every helper is always inlined: a loop written once as a template over W
// runs at 4 lanes in baseline x86-64 code and at 8 lanes inside a function
// compiled for AVX2, and no 8-lane value ever crosses a call compiled
// without it. A comparison gives a mask lane of all ones (true) or zero.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

template <int W>
struct LaneTypes {
    typedef float F __attribute__((vector_size(W * sizeof(float))));       // W floats
    typedef int32_t I __attribute__((vector_size(W * sizeof(int32_t))));    // W masks
    typedef uint32_t U __attribute__((vector_size(W * sizeof(uint32_t))));  // W unsigned words
    typedef uint8_t B __attribute__((vector_size(W * sizeof(uint32_t))));   // the same words as bytes
};

// v in every lane.
template <typename V, typename S>
[[gnu::always_inline]] inline V Broadcast(S v)
{
    return V{} + v;
}

// Lane i holds start + i (exact while the values stay below 2^24).
template <typename F>
[[gnu::always_inline]] inline F LaneIota(float start)
{
    F r;
    for (int i = 0; i < int(sizeof(F) / sizeof(float)); ++i) r[i] = start + float(i);
    return r;
}

template <typename F>
[[gnu::always_inline]] inline F LoadLanes(const float* p)
{
    F v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename F>
[[gnu::always_inline]] inline void StoreLanes(float* p, F v)
{
    std::memcpy(p, &v, sizeof v);
}

// a where the mask is set, else b.
template <typename F, typename I>
[[gnu::always_inline]] inline F SelectLanes(I mask, F a, F b)
{
    return F((mask & I(a)) | (~mask & I(b)));
}

template <typename F>
[[gnu::always_inline]] inline F MinLanes(F a, F b)
{
    return SelectLanes(a < b, a, b);
}

template <typename F>
[[gnu::always_inline]] inline F MaxLanes(F a, F b)
{
    return SelectLanes(a > b, a, b);
}

// Square roots of lanes at least 0. The lane loop becomes one vector
// square root where errno is not kept (-fno-math-errno).
template <typename F>
[[gnu::always_inline]] inline F SqrtLanes(F v)
{
    F r;
    for (int i = 0; i < int(sizeof(F) / sizeof(float)); ++i) r[i] = std::sqrt(v[i]);
    return r;
}

// True when any lane of the mask is set.
template <typename I>
[[gnu::always_inline]] inline bool AnyLane(I mask)
{
    int32_t any = 0;
    for (int i = 0; i < int(sizeof(I) / sizeof(int32_t)); ++i) any |= mask[i];
    return any != 0;
}
