// Gradient noise kernels and octave sums: hashed lattice, corner gradients,
// quintic interpolation with exact derivatives, and the fractal sums.
//
// Sections:
//   1. Lattice: cell location and corner hashing
//   2. Fade weights and interpolation of value-derivative jets
//   3. Corner gradients of the three kernels
//   4. The kernels
//   5. Octave sums (plain and advected)
#include "flow/noise.h"

#include <cmath>
#include <cstdint>

#include "flow/noise_hash.h"

namespace {

// ---------------------------------------------------------------------------
// 1. Lattice

// Multipliers that spread each corner coordinate and the seed over the hash
// input before mixing.
constexpr std::uint32_t LatticeMulX = 0x27D4EB2Du;
constexpr std::uint32_t LatticeMulY = 0x165667B1u;
constexpr std::uint32_t LatticeMulZ = 0x9E3779B1u;
constexpr std::uint32_t LatticeMulW = 0xC2B2AE35u;
constexpr std::uint32_t LatticeMulSeed = 0x85EBCA6Bu;

// One coordinate placed in the lattice: the cell's lower corner (true floor,
// as a wrapped unsigned integer) and the offset from it in [0, 1).
struct LatticeCoord {
    std::uint32_t cell;
    float f;
};

inline LatticeCoord LocateInLattice(float x)
{
    const float lower = std::floor(x);
    // The integer conversion is defined only inside the int32 range: clamp
    // huge coordinates (whose offset is 0 anyway) and map NaN to cell 0 (its
    // offset stays NaN, so the result is NaN rather than undefined).
    std::int32_t cell = 0;
    if (lower >= -2147483648.0f && lower < 2147483648.0f) {
        cell = static_cast<std::int32_t>(lower);
    } else if (lower >= 2147483648.0f) {
        cell = INT32_MAX;
    } else if (lower < -2147483648.0f) {
        cell = INT32_MIN;
    }
    return {static_cast<std::uint32_t>(cell), x - lower};
}

// The hash-input terms of the two corners along one axis.
struct AxisTerms {
    std::uint32_t lo, hi;
};

AxisTerms AxisHashTerms(std::uint32_t cell, std::uint32_t multiplier)
{
    return {cell * multiplier, (cell + 1u) * multiplier};
}

// ---------------------------------------------------------------------------
// 2. Fade weights and jets

// The quintic fade 6t^5 - 15t^4 + 10t^3 and its first two derivatives.
float Fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }
float FadeDerivative(float t)
{
    const float s = t * (t - 1.0f);
    return 30.0f * s * s;
}
float FadeSecondDerivative(float t) { return 60.0f * t * (2.0f * t * t - 3.0f * t + 1.0f); }

// Fade weights of one axis.
struct AxisFade {
    float u, du, ddu;
};

// A value with its gradient in three dimensions.
struct GradientJet {
    float v;
    float g[3];
};

// A value with gradient and Hessian (row-major 3x3).
struct HessianJet {
    float v;
    float g[3];
    float h[9];
};

// Interpolates from the lower face `a` to the upper face `b` along `Axis`
// (0..3; the derivative along axis 3 is not tracked). The product rule adds
// u' times the face difference to the derivative along the axis. The axis is
// a template argument so every index is a constant and the jets stay in
// registers.
template <int Axis>
inline GradientJet LerpJet(const GradientJet& a, const GradientJet& b, const AxisFade& w)
{
    GradientJet r;
    const float d = b.v - a.v;
    r.v = a.v + w.u * d;
    for (int j = 0; j < 3; ++j) {
        r.g[j] = a.g[j] + w.u * (b.g[j] - a.g[j]);
    }
    if constexpr (Axis < 3) {
        r.g[Axis] += w.du * d;
    }
    return r;
}

// The same interpolation carrying second derivatives; value and gradient are
// formed exactly as in LerpJet so both variants agree bit for bit.
template <int Axis>
inline HessianJet LerpJet(const HessianJet& a, const HessianJet& b, const AxisFade& w)
{
    HessianJet r;
    const float d = b.v - a.v;
    float dg[3];
    r.v = a.v + w.u * d;
    for (int j = 0; j < 3; ++j) {
        dg[j] = b.g[j] - a.g[j];
        r.g[j] = a.g[j] + w.u * dg[j];
    }
    r.g[Axis] += w.du * d;
    for (int k = 0; k < 9; ++k) {
        r.h[k] = a.h[k] + w.u * (b.h[k] - a.h[k]);
    }
    // d2/dx_a dx_k of u(x_a) (B - A): u' dg_k in row a and column a, and
    // u'' (B - A) once more on the diagonal.
    for (int k = 0; k < 3; ++k) {
        r.h[Axis * 3 + k] += w.du * dg[k];
        r.h[k * 3 + Axis] += w.du * dg[k];
    }
    r.h[Axis * 3 + Axis] += w.ddu * d;
    return r;
}

// The term of one corner of a 3-D cell (corner bits: 0 x, 1 y, 2 z): the dot
// product of the corner gradient with the offset from the corner. Its
// gradient is the corner gradient itself and its Hessian zero.
template <typename Jet>
inline Jet CornerJet(const float gradient[3], const float f[3], int corner)
{
    const float dx = f[0] - float(corner & 1);
    const float dy = f[1] - float((corner >> 1) & 1);
    const float dz = f[2] - float((corner >> 2) & 1);
    Jet jet{};
    jet.v = gradient[0] * dx + gradient[1] * dy + gradient[2] * dz;
    jet.g[0] = gradient[0];
    jet.g[1] = gradient[1];
    jet.g[2] = gradient[2];
    return jet;
}

// Trilinear interpolation with fade weights, x first, then y, then z.
template <typename Jet>
inline Jet InterpolateCell3(const float gradients[8][3], const float f[3], const AxisFade fade[3])
{
    Jet x_edges[4];
    for (int e = 0; e < 4; ++e) {
        x_edges[e] = LerpJet<0>(CornerJet<Jet>(gradients[2 * e], f, 2 * e),
                                CornerJet<Jet>(gradients[2 * e + 1], f, 2 * e + 1), fade[0]);
    }
    const Jet y_faces[2] = {LerpJet<1>(x_edges[0], x_edges[1], fade[1]), LerpJet<1>(x_edges[2], x_edges[3], fade[1])};
    return LerpJet<2>(y_faces[0], y_faces[1], fade[2]);
}

// One interpolation pass of the 4-D kernel: pairs of `Count` jets along
// `Axis` into the first Count / 2.
template <int Axis, int Count>
inline void LerpLevel(GradientJet* level, const AxisFade& w)
{
    for (int e = 0; e < Count / 2; ++e) {
        level[e] = LerpJet<Axis>(level[2 * e], level[2 * e + 1], w);
    }
}

// ---------------------------------------------------------------------------
// 3. Corner gradients

// A 3-D cell: offsets, fade weights and the lattice hash of every corner.
struct Cell3 {
    float f[3];
    AxisFade fade[3];
    std::uint32_t hash[8];
};

Cell3 LocateCell3(float x, float y, float z, std::uint32_t seed, bool with_second_derivative)
{
    const LatticeCoord cx = LocateInLattice(x);
    const LatticeCoord cy = LocateInLattice(y);
    const LatticeCoord cz = LocateInLattice(z);
    Cell3 cell;
    cell.f[0] = cx.f;
    cell.f[1] = cy.f;
    cell.f[2] = cz.f;
    for (int k = 0; k < 3; ++k) {
        const float t = cell.f[k];
        cell.fade[k] = {Fade(t), FadeDerivative(t), with_second_derivative ? FadeSecondDerivative(t) : 0.0f};
    }
    const AxisTerms hx = AxisHashTerms(cx.cell, LatticeMulX);
    const AxisTerms hy = AxisHashTerms(cy.cell, LatticeMulY);
    const AxisTerms hz = AxisHashTerms(cz.cell, LatticeMulZ);
    const std::uint32_t hs = seed * LatticeMulSeed;
    for (int c = 0; c < 8; ++c) {
        const std::uint32_t tx = (c & 1) ? hx.hi : hx.lo;
        const std::uint32_t ty = (c & 2) ? hy.hi : hy.lo;
        const std::uint32_t tz = (c & 4) ? hz.hi : hz.lo;
        cell.hash[c] = NoiseHash(tx ^ ty ^ tz ^ hs);
    }
    return cell;
}

// The Flow Noise gradient of a corner: the cube-edge gradient turned within
// its plane by 2 pi k / 32 + theta, k taken from bits 8..12 of the hash.
void FlowCornerGradient(std::uint32_t hash, float cos_theta, float sin_theta, float out[3])
{
    const std::uint32_t e = hash % 12u;
    const std::uint32_t k = (hash >> 8) & 31u;
    const float c = AngleTable[k][0] * cos_theta - AngleTable[k][1] * sin_theta;
    const float s = AngleTable[k][1] * cos_theta + AngleTable[k][0] * sin_theta;
    out[0] = Gradients3[e][0];
    out[1] = Gradients3[e][1];
    out[2] = Gradients3[e][2];
    const int a = Gradients3Plane[e][0];
    const int b = Gradients3Plane[e][1];
    const float ga = out[a];
    const float gb = out[b];
    out[a] = ga * c - gb * s;
    out[b] = ga * s + gb * c;
}

void FlowCellGradients(const Cell3& cell, float cos_theta, float sin_theta, float gradients[8][3])
{
    for (int c = 0; c < 8; ++c) {
        FlowCornerGradient(cell.hash[c], cos_theta, sin_theta, gradients[c]);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// 4. Kernels

float NoiseExtraDimension(float x, float y, float z, float w, std::uint32_t seed, float gradient[3])
{
    const LatticeCoord coord[4] = {LocateInLattice(x), LocateInLattice(y), LocateInLattice(z), LocateInLattice(w)};
    const float f[4] = {coord[0].f, coord[1].f, coord[2].f, coord[3].f};
    AxisFade fade[4];
    for (int k = 0; k < 4; ++k) {
        fade[k] = {Fade(f[k]), FadeDerivative(f[k]), 0.0f};
    }
    const AxisTerms terms[4] = {AxisHashTerms(coord[0].cell, LatticeMulX), AxisHashTerms(coord[1].cell, LatticeMulY),
                                AxisHashTerms(coord[2].cell, LatticeMulZ), AxisHashTerms(coord[3].cell, LatticeMulW)};
    const std::uint32_t hs = seed * LatticeMulSeed;

    // Corner terms, corner bits: 0 x, 1 y, 2 z, 3 w; the w component of each
    // gradient enters the value only.
    GradientJet level[16];
    for (int c = 0; c < 16; ++c) {
        std::uint32_t h = hs;
        for (int k = 0; k < 4; ++k) {
            h ^= ((c >> k) & 1) ? terms[k].hi : terms[k].lo;
        }
        const float* g = Gradients4[NoiseHash(h) & 31u];
        const float dx = f[0] - float(c & 1);
        const float dy = f[1] - float((c >> 1) & 1);
        const float dz = f[2] - float((c >> 2) & 1);
        const float dw = f[3] - float((c >> 3) & 1);
        level[c].v = g[0] * dx + g[1] * dy + g[2] * dz + g[3] * dw;
        level[c].g[0] = g[0];
        level[c].g[1] = g[1];
        level[c].g[2] = g[2];
    }
    // Interpolate x, then y, z and w, halving the corner set each time.
    LerpLevel<0, 16>(level, fade[0]);
    LerpLevel<1, 8>(level, fade[1]);
    LerpLevel<2, 4>(level, fade[2]);
    LerpLevel<3, 2>(level, fade[3]);
    gradient[0] = level[0].g[0];
    gradient[1] = level[0].g[1];
    gradient[2] = level[0].g[2];
    return level[0].v;
}

float NoiseOctaveDrift(float x, float y, float z, std::uint32_t seed, float gradient[3])
{
    const Cell3 cell = LocateCell3(x, y, z, seed, false);
    float gradients[8][3];
    for (int c = 0; c < 8; ++c) {
        const float* g = Gradients3[cell.hash[c] % 12u];
        gradients[c][0] = g[0];
        gradients[c][1] = g[1];
        gradients[c][2] = g[2];
    }
    const GradientJet n = InterpolateCell3<GradientJet>(gradients, cell.f, cell.fade);
    gradient[0] = n.g[0];
    gradient[1] = n.g[1];
    gradient[2] = n.g[2];
    return n.v;
}

float NoiseFlow(float x, float y, float z, float cos_theta, float sin_theta, std::uint32_t seed, float gradient[3])
{
    const Cell3 cell = LocateCell3(x, y, z, seed, false);
    float gradients[8][3];
    FlowCellGradients(cell, cos_theta, sin_theta, gradients);
    const GradientJet n = InterpolateCell3<GradientJet>(gradients, cell.f, cell.fade);
    gradient[0] = n.g[0];
    gradient[1] = n.g[1];
    gradient[2] = n.g[2];
    return n.v;
}

NoiseHessianSample NoiseFlowHessian(float x, float y, float z, float cos_theta, float sin_theta, std::uint32_t seed)
{
    const Cell3 cell = LocateCell3(x, y, z, seed, true);
    float gradients[8][3];
    FlowCellGradients(cell, cos_theta, sin_theta, gradients);
    const HessianJet n = InterpolateCell3<HessianJet>(gradients, cell.f, cell.fade);
    NoiseHessianSample out;
    out.value = n.v;
    for (int k = 0; k < 3; ++k) {
        out.gradient[k] = n.g[k];
    }
    for (int k = 0; k < 9; ++k) {
        out.hessian[k] = n.h[k];
    }
    return out;
}

// ---------------------------------------------------------------------------
// 5. Octave sums

namespace {

// r = R (s q) for a row-major 3x3 R.
void RotateScaled(const float rotation[9], float s, const float q[3], float r[3])
{
    const float sq[3] = {s * q[0], s * q[1], s * q[2]};
    for (int j = 0; j < 3; ++j) {
        r[j] = rotation[3 * j] * sq[0] + rotation[3 * j + 1] * sq[1] + rotation[3 * j + 2] * sq[2];
    }
}

// t = R^T v.
void RotateBack(const float rotation[9], const float v[3], float t[3])
{
    for (int k = 0; k < 3; ++k) {
        t[k] = rotation[k] * v[0] + rotation[3 + k] * v[1] + rotation[6 + k] * v[2];
    }
}

// Flow Noise with self-advection: each octave samples at q displaced against
// the summed gradients V of the coarser octaves, and S, the Jacobian of V,
// carries the chain rule so the returned gradient is exact.
float AdvectedFlowSum(const OctaveEntry* rows, std::int32_t count, float advect, const float* cos_theta,
                      const float* sin_theta, std::int32_t component, const float q[3], float gradient[3])
{
    const float alpha = advect * 0.1f;
    float value = 0.0f;
    float displacement[3] = {0.0f, 0.0f, 0.0f};                     // V
    float jacobian[9] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};  // S = dV/dq
    for (std::int32_t i = 0; i < count; ++i) {
        const OctaveEntry& row = rows[i];
        const float* R = row.rotation;
        const float f = row.frequency;
        const float A = row.amplitude;

        // q_i = q - alpha V and D_i = I - alpha S, its Jacobian.
        float qi[3];
        float D[9];
        for (int j = 0; j < 3; ++j) {
            qi[j] = q[j] - alpha * displacement[j];
            for (int k = 0; k < 3; ++k) {
                D[3 * j + k] = (j == k ? 1.0f : 0.0f) - alpha * jacobian[3 * j + k];
            }
        }
        float r[3];
        RotateScaled(R, f, qi, r);
        const NoiseHessianSample n = NoiseFlowHessian(r[0], r[1], r[2], cos_theta ? cos_theta[i] : 1.0f,
                                                      sin_theta ? sin_theta[i] : 0.0f, row.component_seed[component]);
        value += A * n.value;

        // gradient += A M_i^T grad n with M_i = f R D_i, formed as
        // A f D_i^T (R^T grad n).
        float t[3];
        RotateBack(R, n.gradient, t);
        const float af = A * f;
        for (int k = 0; k < 3; ++k) {
            const float dt = D[k] * t[0] + D[3 + k] * t[1] + D[6 + k] * t[2];
            gradient[k] += af * dt;
        }

        // V += A R^T grad n; S += A R^T H M_i.
        float M[9];
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                M[3 * j + k] = f * (R[3 * j] * D[k] + R[3 * j + 1] * D[3 + k] + R[3 * j + 2] * D[6 + k]);
            }
        }
        float HM[9];
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                HM[3 * j + k] = n.hessian[3 * j] * M[k] + n.hessian[3 * j + 1] * M[3 + k] + n.hessian[3 * j + 2] * M[6 + k];
            }
        }
        for (int j = 0; j < 3; ++j) {
            displacement[j] += A * t[j];
            for (int k = 0; k < 3; ++k) {
                jacobian[3 * j + k] += A * (R[j] * HM[k] + R[3 + j] * HM[3 + k] + R[6 + j] * HM[6 + k]);
            }
        }
    }
    return value;
}

}  // namespace

float OctaveNoiseSum(const OctaveEntry* rows, std::int32_t count, float norm, std::int32_t kernel, float advect,
                     const float* cos_theta, const float* sin_theta, std::int32_t component, const float q[3],
                     float time, float gradient[3])
{
    gradient[0] = gradient[1] = gradient[2] = 0.0f;
    if (rows == nullptr || count < 1 || component < 0 || component > 2) {
        return 0.0f;
    }

    float value = 0.0f;
    if (kernel == EvolutionFlowNoise && advect > 0.0f) {
        value = AdvectedFlowSum(rows, count, advect, cos_theta, sin_theta, component, q, gradient);
    } else {
        for (std::int32_t i = 0; i < count; ++i) {
            const OctaveEntry& row = rows[i];
            const std::uint32_t seed = row.component_seed[component];
            float r[3];
            RotateScaled(row.rotation, row.frequency, q, r);

            float gn[3];
            float n;
            switch (kernel) {
            case EvolutionOctaveDrift: {
                const float s = time * row.time_rate;
                const float* d = row.drift[component];
                n = NoiseOctaveDrift(r[0] + s * d[0], r[1] + s * d[1], r[2] + s * d[2], seed, gn);
                break;
            }
            case EvolutionFlowNoise:
                n = NoiseFlow(r[0], r[1], r[2], cos_theta ? cos_theta[i] : 1.0f, sin_theta ? sin_theta[i] : 0.0f,
                              seed, gn);
                break;
            default:  // EvolutionExtraDimension, and any unknown mode as the popup's first entry
                n = NoiseExtraDimension(r[0], r[1], r[2], time * row.time_rate, seed, gn);
                break;
            }
            value += row.amplitude * n;

            // gradient += A f R^T grad n (chain rule through r = R f q).
            float t[3];
            RotateBack(row.rotation, gn, t);
            const float af = row.amplitude * row.frequency;
            for (int k = 0; k < 3; ++k) {
                gradient[k] += af * t[k];
            }
        }
    }

    value *= norm;
    for (int k = 0; k < 3; ++k) {
        gradient[k] *= norm;
    }
    return value;
}
