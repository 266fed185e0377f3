// A vector potential with its Jacobian, and the smooth ramps that shape it
// near masks, obstacles and colliders. Shared by the Curl sampler and the
// flow around colliders.
//
// Every operation updates the Jacobian by the exact product rule, so the
// curl of the shaped potential stays divergence-free.
#pragma once

namespace flow_potential {

// psi and its Jacobian: jac[c][k] = d psi_c / d q_k (row c = gradient of psi_c).
struct Potential {
    float psi[3];
    float jac[3][3];
};

inline void SetZero(Potential* p)
{
    for (int c = 0; c < 3; ++c) {
        p->psi[c] = 0.0f;
        for (int k = 0; k < 3; ++k) {
            p->jac[c][k] = 0.0f;
        }
    }
}

// a += s b
inline void AddScaled(Potential* a, const Potential& b, float s)
{
    for (int c = 0; c < 3; ++c) {
        a->psi[c] += s * b.psi[c];
        for (int k = 0; k < 3; ++k) {
            a->jac[c][k] += s * b.jac[c][k];
        }
    }
}

// p <- w p, with the weight's gradient `grad_w` (null: constant weight).
inline void MultiplyByWeight(Potential* p, float w, const float* grad_w)
{
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 3; ++k) {
            p->jac[c][k] = w * p->jac[c][k] + (grad_w != nullptr ? p->psi[c] * grad_w[k] : 0.0f);
        }
    }
    for (int c = 0; c < 3; ++c) {
        p->psi[c] *= w;
    }
}

inline bool IsZero(const float v[3]) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

// The curl of the potential: the divergence-free velocity.
inline void Curl(const Potential& p, float v[3])
{
    v[0] = p.jac[2][1] - p.jac[1][2];
    v[1] = p.jac[0][2] - p.jac[2][0];
    v[2] = p.jac[1][0] - p.jac[0][1];
}

// The boundary ramp 15/8 x - 10/8 x^3 + 3/8 x^5 (0 below 0, 1 above 1)
// and its derivative.
inline float Ramp(float x)
{
    if (x <= 0.0f) return 0.0f;
    if (x >= 1.0f) return 1.0f;
    const float x2 = x * x;
    return (1.875f - 1.25f * x2 + 0.375f * x2 * x2) * x;
}
inline float RampDerivative(float x)
{
    if (x <= 0.0f || x >= 1.0f) return 0.0f;
    const float a = 1.0f - x * x;
    return 1.875f * a * a;
}

// The quintic fade 6x^5 - 15x^4 + 10x^3 (0 below 0, 1 above 1) and its
// derivative.
inline float Fade(float x)
{
    if (x <= 0.0f) return 0.0f;
    if (x >= 1.0f) return 1.0f;
    return x * x * x * (x * (x * 6.0f - 15.0f) + 10.0f);
}
inline float FadeDerivative(float x)
{
    if (x <= 0.0f || x >= 1.0f) return 0.0f;
    const float s = x * (x - 1.0f);
    return 30.0f * s * s;
}

// Blends the potential towards its component along the unit normal n with
// the ramp value R: psi' = psi - (1 - R)(psi - I n), I = psi . n. `dn` is
// dn/dq (row c = gradient of n_c; null when n is constant) and grad_r the
// ramp's gradient. Near the surface (R = 0) only the normal part remains, so
// the curl there is tangent to the surface.
inline void BlendTowardNormal(Potential* p, const float n[3], const float (*dn)[3], float R, const float grad_r[3])
{
    const float I = p->psi[0] * n[0] + p->psi[1] * n[1] + p->psi[2] * n[2];
    // grad I_k = sum_c J[c][k] n_c + sum_c psi_c dn_c/dq_k
    float grad_i[3];
    for (int k = 0; k < 3; ++k) {
        float g = 0.0f;
        for (int c = 0; c < 3; ++c) {
            g += p->jac[c][k] * n[c];
            if (dn != nullptr) {
                g += p->psi[c] * dn[c][k];
            }
        }
        grad_i[k] = g;
    }
    const float keep = 1.0f - R;
    float tangential[3];
    for (int c = 0; c < 3; ++c) {
        tangential[c] = p->psi[c] - I * n[c];
    }
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 3; ++k) {
            const float d_in = n[c] * grad_i[k] + (dn != nullptr ? I * dn[c][k] : 0.0f);
            p->jac[c][k] = p->jac[c][k] - keep * (p->jac[c][k] - d_in) + tangential[c] * grad_r[k];
        }
    }
    for (int c = 0; c < 3; ++c) {
        p->psi[c] -= keep * tangential[c];
    }
}

// Fades the potential out inside a surface: s is the signed distance
// (negative inside), n its gradient, `depth` the depth over which the
// potential vanishes. Does nothing outside (s >= 0) or for depth <= 0.
inline void FadeInside(Potential* p, float s, const float n[3], float depth)
{
    if (!(s < 0.0f) || !(depth > 0.0f)) {
        return;
    }
    const float o = s / depth + 1.0f;
    if (o <= 0.0f) {
        SetZero(p);
        return;
    }
    const float F = Fade(o);
    const float dF = FadeDerivative(o) / depth;
    const float grad[3] = {dF * n[0], dF * n[1], dF * n[2]};
    MultiplyByWeight(p, F, grad);
}

}  // namespace flow_potential
