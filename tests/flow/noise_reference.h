// Double-precision reference of the noise kernels and octave sums, written
// straight from their formulas for the tests: the interpolation is the
// explicit sum over corners of (product of fade weights) x (corner term),
// differentiated term by term, instead of the chain of interpolations the
// effect uses, and the corner gradients come from this file's own hash,
// tables and trigonometry.
#pragma once

#include <cmath>
#include <cstdint>

#include "flow/noise.h"

namespace noise_ref {

constexpr double Pi = 3.14159265358979323846;

inline std::uint32_t Hash(std::uint32_t v)
{
    v = v ^ (v >> 15);
    v = v * 0x2C1B3C6Du;
    v = v ^ (v >> 12);
    v = v * 0x297A2D39u;
    v = v ^ (v >> 15);
    return v;
}

// Lattice hash of an integer corner (up to four coordinates) and a seed.
inline std::uint32_t CornerHash(const std::int64_t* corner, int dims, std::uint32_t seed)
{
    const std::uint32_t mul[4] = {0x27D4EB2Du, 0x165667B1u, 0x9E3779B1u, 0xC2B2AE35u};
    std::uint32_t h = seed * 0x85EBCA6Bu;
    for (int k = 0; k < dims; ++k) {
        h ^= static_cast<std::uint32_t>(corner[k]) * mul[k];
    }
    return Hash(h);
}

// The twelve cube-edge gradients in their documented order.
inline void CubeEdgeGradient(int index, double g[4])
{
    static const int table[12][3] = {{1, 1, 0},  {-1, 1, 0},  {1, -1, 0}, {-1, -1, 0}, {1, 0, 1},  {-1, 0, 1},
                                     {1, 0, -1}, {-1, 0, -1}, {0, 1, 1},  {0, -1, 1},  {0, 1, -1}, {0, -1, -1}};
    g[0] = table[index][0];
    g[1] = table[index][1];
    g[2] = table[index][2];
    g[3] = 0.0;
}

// The 4-D gradient by its rule: zero at coordinate index / 8, the other three
// from bits 0..2 (clear: -1).
inline void HypercubeGradient(int index, double g[4])
{
    const int zero = index / 8;
    int bit = 0;
    for (int k = 0; k < 4; ++k) {
        if (k == zero) {
            g[k] = 0.0;
        } else {
            g[k] = ((index >> bit) & 1) ? 1.0 : -1.0;
            ++bit;
        }
    }
}

// Flow Noise corner gradient: the cube-edge gradient turned in the plane of
// its two non-zero axes by 2 pi k / 32 + theta.
inline void FlowGradient(std::uint32_t hash, double theta, double g[4])
{
    CubeEdgeGradient(static_cast<int>(hash % 12u), g);
    const double angle = 2.0 * Pi * double((hash >> 8) & 31u) / 32.0 + theta;
    int axes[2];
    int n = 0;
    for (int k = 0; k < 3; ++k) {
        if (g[k] != 0.0) {
            axes[n++] = k;
        }
    }
    const double ga = g[axes[0]];
    const double gb = g[axes[1]];
    g[axes[0]] = ga * std::cos(angle) - gb * std::sin(angle);
    g[axes[1]] = ga * std::sin(angle) + gb * std::cos(angle);
}

// Value, gradient and Hessian of a reference kernel (only the first `dims`
// entries are meaningful).
struct Jet {
    double value = 0.0;
    double gradient[4] = {};
    double hessian[4][4] = {};
};

enum class Kernel { ExtraDimension, OctaveDrift, Flow };

// The kernel at x (3 or 4 coordinates): sum over the cell's corners c of
// W_c(x) (g_c . (x - c)) with W_c the product of fade weights u or 1 - u.
inline Jet Noise(Kernel kernel, const double* x, std::uint32_t seed, double theta = 0.0)
{
    const int dims = kernel == Kernel::ExtraDimension ? 4 : 3;
    std::int64_t base[4];
    double f[4], u[4], du[4], ddu[4];
    for (int k = 0; k < dims; ++k) {
        base[k] = static_cast<std::int64_t>(std::floor(x[k]));
        f[k] = x[k] - double(base[k]);
        const double t = f[k];
        u[k] = 6 * std::pow(t, 5) - 15 * std::pow(t, 4) + 10 * std::pow(t, 3);
        du[k] = 30 * t * t * (t - 1) * (t - 1);
        ddu[k] = 60 * t * (2 * t * t - 3 * t + 1);
    }
    Jet out;
    for (int c = 0; c < (1 << dims); ++c) {
        std::int64_t corner[4];
        double w[4], dw[4], ddw[4], d[4];
        for (int k = 0; k < dims; ++k) {
            const int bit = (c >> k) & 1;
            corner[k] = base[k] + bit;
            d[k] = x[k] - double(corner[k]);
            w[k] = bit ? u[k] : 1 - u[k];
            dw[k] = bit ? du[k] : -du[k];
            ddw[k] = bit ? ddu[k] : -ddu[k];
        }
        const std::uint32_t h = CornerHash(corner, dims, seed);
        double g[4];
        switch (kernel) {
        case Kernel::ExtraDimension: HypercubeGradient(static_cast<int>(h & 31u), g); break;
        case Kernel::OctaveDrift: CubeEdgeGradient(static_cast<int>(h % 12u), g); break;
        case Kernel::Flow: FlowGradient(h, theta, g); break;
        }
        double n = 0.0;
        for (int k = 0; k < dims; ++k) {
            n += g[k] * d[k];
        }
        // Product of the weights, leaving out up to two axes.
        auto product = [&](int skip_a, int skip_b) {
            double p = 1.0;
            for (int k = 0; k < dims; ++k) {
                if (k != skip_a && k != skip_b) {
                    p *= w[k];
                }
            }
            return p;
        };
        const double W = product(-1, -1);
        double dW[4];
        for (int j = 0; j < dims; ++j) {
            dW[j] = dw[j] * product(j, -1);
        }
        out.value += W * n;
        for (int i = 0; i < dims; ++i) {
            out.gradient[i] += dW[i] * n + W * g[i];
            for (int j = 0; j < dims; ++j) {
                const double ddW = i == j ? ddw[i] * product(i, -1) : dw[i] * dw[j] * product(i, j);
                out.hessian[i][j] += ddW * n + dW[i] * g[j] + dW[j] * g[i];
            }
        }
    }
    return out;
}

// Plain octave sum: value and gradient of norm x sum_i A_i n(R_i f_i q)
// with each kernel's time handling. `theta` holds the Flow Noise angles.
inline double OctaveSum(const OctaveEntry* rows, int count, double norm, Kernel kernel, const double* theta,
                        int component, const double q[3], double time, double gradient[3])
{
    double value = 0.0;
    gradient[0] = gradient[1] = gradient[2] = 0.0;
    for (int i = 0; i < count; ++i) {
        const OctaveEntry& row = rows[i];
        double x[4] = {};
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                x[j] += double(row.rotation[3 * j + k]) * double(row.frequency) * q[k];
            }
        }
        const double s = time * double(row.time_rate);
        if (kernel == Kernel::ExtraDimension) {
            x[3] = s;
        } else if (kernel == Kernel::OctaveDrift) {
            for (int j = 0; j < 3; ++j) {
                x[j] += s * double(row.drift[component][j]);
            }
        }
        const Jet n = Noise(kernel, x, row.component_seed[component], theta ? theta[i] : 0.0);
        value += double(row.amplitude) * n.value;
        for (int k = 0; k < 3; ++k) {
            for (int j = 0; j < 3; ++j) {
                gradient[k] += double(row.amplitude) * double(row.frequency) * double(row.rotation[3 * j + k]) *
                               n.gradient[j];
            }
        }
    }
    for (int k = 0; k < 3; ++k) {
        gradient[k] *= norm;
    }
    return value * norm;
}

// Advected Flow Noise sum: coarse octaves displace finer ones by
// -alpha V, alpha = advect / 10, V = sum of A R^T grad n of the octaves so far,
// with S = dV/dq carried for the chain rule.
inline double AdvectedFlowSum(const OctaveEntry* rows, int count, double norm, double advect, const double* theta,
                              int component, const double q[3], double gradient[3])
{
    const double alpha = advect * 0.1;
    double V[3] = {};
    double S[3][3] = {};
    double value = 0.0;
    gradient[0] = gradient[1] = gradient[2] = 0.0;
    for (int i = 0; i < count; ++i) {
        const OctaveEntry& row = rows[i];
        const double f = row.frequency;
        const double A = row.amplitude;
        double R[3][3];
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                R[j][k] = row.rotation[3 * j + k];
            }
        }
        double qi[3], D[3][3], M[3][3] = {}, x[4] = {};
        for (int j = 0; j < 3; ++j) {
            qi[j] = q[j] - alpha * V[j];
            for (int k = 0; k < 3; ++k) {
                D[j][k] = (j == k ? 1.0 : 0.0) - alpha * S[j][k];
            }
        }
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                x[j] += f * R[j][k] * qi[k];
                for (int m = 0; m < 3; ++m) {
                    M[j][k] += f * R[j][m] * D[m][k];
                }
            }
        }
        const Jet n = Noise(Kernel::Flow, x, row.component_seed[component], theta ? theta[i] : 0.0);
        value += A * n.value;
        for (int k = 0; k < 3; ++k) {
            for (int j = 0; j < 3; ++j) {
                gradient[k] += A * M[j][k] * n.gradient[j];
            }
        }
        for (int a = 0; a < 3; ++a) {
            for (int j = 0; j < 3; ++j) {
                V[a] += A * R[j][a] * n.gradient[j];
                for (int k = 0; k < 3; ++k) {
                    double hm = 0.0;
                    for (int m = 0; m < 3; ++m) {
                        hm += n.hessian[j][m] * M[m][k];
                    }
                    S[a][k] += A * R[j][a] * hm;
                }
            }
        }
    }
    for (int k = 0; k < 3; ++k) {
        gradient[k] *= norm;
    }
    return value * norm;
}

}  // namespace noise_ref
