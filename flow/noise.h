// Gradient noise kernels and their fractal octave sums.
//
// Index of this header:
//   - EvolutionMode: how a noise field changes with time (one kernel each)
//   - OctaveEntry: one octave of a fractal sum (rotation, frequency, ...)
//   - NoiseHessianSample: value, gradient and Hessian of one kernel call
//   - Gradients3, Gradients3Plane, Gradients4, AngleTable: constant tables
//   - NoiseExtraDimension, NoiseOctaveDrift, NoiseFlow, NoiseFlowHessian
//   - OctaveNoiseSum
//
// All kernels are improved gradient noise (quintic fade, cube-edge gradients
// in three dimensions) on an integer lattice whose corner gradients come from
// hashing the corner coordinates with a seed, so the lattice has no period and
// needs no permutation table. Each kernel returns the exact derivative of its
// value; the Flow Noise kernel also has a variant with second derivatives,
// which the advected octave sum needs for the Jacobian of its displacement.
#pragma once

#include <cstdint>

// How a noise field evolves over time; the value is the index of the
// "Evolution Mode" popup entry ("Extra Dimension", "Octave Drift",
// "Flow Noise"), i.e. the popup value minus one.
enum EvolutionMode : std::int32_t {
    EvolutionExtraDimension = 0,  // 4-D noise, time as the fourth coordinate
    EvolutionOctaveDrift = 1,     // 3-D noise sliding along a hashed direction
    EvolutionFlowNoise = 2,       // 3-D noise whose lattice gradients rotate
};

// One octave of a fractal noise sum, built once per frame with the field.
struct OctaveEntry {
    float rotation[9];                // 3x3 rotation, row-major, applied as rotation x point
    float frequency;                  // lacunarity^i
    float amplitude;                  // gain^i
    float time_rate;                  // evolution speed of this octave
    float drift[3][3];                // unit drift direction per potential component x, y, z
    std::uint32_t component_seed[3];  // lattice seed per potential component
};
static_assert(sizeof(OctaveEntry) == 96, "OctaveEntry is part of the frame state's fixed layout");

// Value, gradient and symmetric Hessian (row-major 3x3) of one kernel call.
struct NoiseHessianSample {
    float value;
    float gradient[3];
    float hessian[9];
};
static_assert(sizeof(NoiseHessianSample) == 52, "NoiseHessianSample layout");

// The twelve cube-edge gradients of 3-D improved noise.
inline constexpr float Gradients3[12][3] = {
    {1.0f, 1.0f, 0.0f},  {-1.0f, 1.0f, 0.0f},  {1.0f, -1.0f, 0.0f},  {-1.0f, -1.0f, 0.0f},
    {1.0f, 0.0f, 1.0f},  {-1.0f, 0.0f, 1.0f},  {1.0f, 0.0f, -1.0f},  {-1.0f, 0.0f, -1.0f},
    {0.0f, 1.0f, 1.0f},  {0.0f, -1.0f, 1.0f},  {0.0f, 1.0f, -1.0f},  {0.0f, -1.0f, -1.0f},
};

// The plane of each entry of Gradients3: its two non-zero axes (a, b), in
// which Flow Noise turns the gradient.
inline constexpr std::int32_t Gradients3Plane[12][2] = {
    {0, 1}, {0, 1}, {0, 1}, {0, 1},
    {0, 2}, {0, 2}, {0, 2}, {0, 2},
    {1, 2}, {1, 2}, {1, 2}, {1, 2},
};

// The thirty-two gradients of 4-D noise: entry 8 z + bits has a zero in
// coordinate z (x, y, z, w) and the other three, in order, -1 or +1 from bits
// 0, 1 and 2 (bit clear: -1).
inline constexpr float Gradients4[32][4] = {
    {0.0f, -1.0f, -1.0f, -1.0f}, {0.0f, 1.0f, -1.0f, -1.0f},  {0.0f, -1.0f, 1.0f, -1.0f}, {0.0f, 1.0f, 1.0f, -1.0f},
    {0.0f, -1.0f, -1.0f, 1.0f},  {0.0f, 1.0f, -1.0f, 1.0f},   {0.0f, -1.0f, 1.0f, 1.0f},  {0.0f, 1.0f, 1.0f, 1.0f},
    {-1.0f, 0.0f, -1.0f, -1.0f}, {1.0f, 0.0f, -1.0f, -1.0f},  {-1.0f, 0.0f, 1.0f, -1.0f}, {1.0f, 0.0f, 1.0f, -1.0f},
    {-1.0f, 0.0f, -1.0f, 1.0f},  {1.0f, 0.0f, -1.0f, 1.0f},   {-1.0f, 0.0f, 1.0f, 1.0f},  {1.0f, 0.0f, 1.0f, 1.0f},
    {-1.0f, -1.0f, 0.0f, -1.0f}, {1.0f, -1.0f, 0.0f, -1.0f},  {-1.0f, 1.0f, 0.0f, -1.0f}, {1.0f, 1.0f, 0.0f, -1.0f},
    {-1.0f, -1.0f, 0.0f, 1.0f},  {1.0f, -1.0f, 0.0f, 1.0f},   {-1.0f, 1.0f, 0.0f, 1.0f},  {1.0f, 1.0f, 0.0f, 1.0f},
    {-1.0f, -1.0f, -1.0f, 0.0f}, {1.0f, -1.0f, -1.0f, 0.0f},  {-1.0f, 1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, -1.0f, 0.0f},
    {-1.0f, -1.0f, 1.0f, 0.0f},  {1.0f, -1.0f, 1.0f, 0.0f},   {-1.0f, 1.0f, 1.0f, 0.0f},  {1.0f, 1.0f, 1.0f, 0.0f},
};

// cos and sin of 2 pi k / 32 for k = 0..31: the hashed starting angles of the
// rotating Flow Noise gradients. AngleTable[k][0] = cos, AngleTable[k][1] = sin.
inline constexpr float AngleTable[32][2] = {
    {1.0f, 0.0f},
    {0.980785280f, 0.195090322f},
    {0.923879533f, 0.382683432f},
    {0.831469612f, 0.555570233f},
    {0.707106781f, 0.707106781f},
    {0.555570233f, 0.831469612f},
    {0.382683432f, 0.923879533f},
    {0.195090322f, 0.980785280f},
    {0.0f, 1.0f},
    {-0.195090322f, 0.980785280f},
    {-0.382683432f, 0.923879533f},
    {-0.555570233f, 0.831469612f},
    {-0.707106781f, 0.707106781f},
    {-0.831469612f, 0.555570233f},
    {-0.923879533f, 0.382683432f},
    {-0.980785280f, 0.195090322f},
    {-1.0f, 0.0f},
    {-0.980785280f, -0.195090322f},
    {-0.923879533f, -0.382683432f},
    {-0.831469612f, -0.555570233f},
    {-0.707106781f, -0.707106781f},
    {-0.555570233f, -0.831469612f},
    {-0.382683432f, -0.923879533f},
    {-0.195090322f, -0.980785280f},
    {0.0f, -1.0f},
    {0.195090322f, -0.980785280f},
    {0.382683432f, -0.923879533f},
    {0.555570233f, -0.831469612f},
    {0.707106781f, -0.707106781f},
    {0.831469612f, -0.555570233f},
    {0.923879533f, -0.382683432f},
    {0.980785280f, -0.195090322f},
};

// 4-D noise at (x, y, z, w). Writes the x, y and z derivatives to
// `gradient` (the w derivative is not needed: w is time) and returns the value.
float NoiseExtraDimension(float x, float y, float z, float w, std::uint32_t seed, float gradient[3]);

// 3-D noise at (x, y, z). Writes the gradient and returns the value.
float NoiseOctaveDrift(float x, float y, float z, std::uint32_t seed, float gradient[3]);

// 3-D noise at (x, y, z) whose corner gradients are turned within their
// planes by a hashed multiple of 2 pi / 32 plus the angle theta given as its
// cosine and sine. Writes the gradient and returns the value.
float NoiseFlow(float x, float y, float z, float cos_theta, float sin_theta, std::uint32_t seed, float gradient[3]);

// NoiseFlow with its second derivatives. Value and gradient equal NoiseFlow's
// bit for bit.
NoiseHessianSample NoiseFlowHessian(float x, float y, float z, float cos_theta, float sin_theta, std::uint32_t seed);

// Fractal sum of `count` octaves of the kernel `kernel` (an EvolutionMode)
// for the potential component `component` (0..2) at the field point `q` and
// `time`. Each octave samples the kernel at rotation x (frequency x q) with
// that row's seed for the component, and adds amplitude x kernel; the result
// and its gradient with respect to q are scaled by `norm`. For Flow Noise,
// `cos_theta` and `sin_theta` hold each octave's rotation angle (null: angle
// 0), and `advect` > 0 lets coarser octaves displace the sample points of
// finer ones. Writes the gradient and returns the value; a component outside
// 0..2 or a count below 1 gives 0 with a zero gradient.
float OctaveNoiseSum(const OctaveEntry* rows, std::int32_t count, float norm, std::int32_t kernel, float advect,
                     const float* cos_theta, const float* sin_theta, std::int32_t component, const float q[3],
                     float time, float gradient[3]);
