// Flow around colliders: the velocity corrections of the non-Curl fluids,
// the push-out of Curl samples inside colliders, and the reshaping of the
// Curl potential around each collider.
//
// Sections:
//   1. Helpers
//   2. FlowAroundColliders and PushFlowOutOfColliders (velocity corrections)
//   3. The Curl potential around colliders
#include "flow/flow_colliders.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/vec3.h"

using flow_potential::Potential;

namespace {

// ---------------------------------------------------------------------------
// 1. Helpers

// (cube root of 20) - 1: a sphere's potential-flow deflection 1 - (t/d)^3
// falls to 1/20 of its surface value at this many radii from the surface.
constexpr float InfluenceRadii = 1.7144176f;
constexpr float LogTwenty = 2.9957323f;

// The plane normal normalised; (0, 1, 0) when shorter than 1e-6.
void PlaneNormal(const ColliderProbe& probe, float n[3])
{
    const float len = Length3(probe.normal);
    if (len < 1e-6f) {
        n[0] = 0.0f, n[1] = 1.0f, n[2] = 0.0f;
        return;
    }
    for (int k = 0; k < 3; ++k) {
        n[k] = probe.normal[k] / len;
    }
}

std::int32_t UsedColliders(const ColliderQuery* query)
{
    if (query == nullptr || query->callback == nullptr || query->collider_count < 1) {
        return 0;
    }
    return std::min(query->collider_count, FlowMaxColliders);
}

bool AskCollider(const ColliderQuery& query, std::int32_t index, const float point[3], float time, float reach,
                 ColliderProbe* probe)
{
    std::memset(probe, 0, sizeof(ColliderProbe));
    return query.callback(query.user_data, index, point, time, reach, probe) != 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// 2. Velocity corrections

void FlowAroundColliders(const ColliderQuery* query, const float point[3], float time, float velocity[3])
{
    const std::int32_t n_used = UsedColliders(query);
    if (n_used == 0) {
        return;
    }
    const float a = std::max(0.001f, query->reach);
    for (std::int32_t i = 0; i < n_used; ++i) {
        ColliderProbe probe;
        if (!AskCollider(*query, i, point, time, a, &probe)) {
            continue;
        }
        float n[3];
        float s;
        float rel[3];
        for (int k = 0; k < 3; ++k) {
            rel[k] = point[k] - probe.center[k];
        }
        if (probe.kind == ColliderProbeSphere) {
            const float d = Length3(rel);
            const float inv = 1.0f / std::max(1e-6f, d);
            for (int k = 0; k < 3; ++k) {
                n[k] = rel[k] * inv;
            }
            s = d - std::max(probe.radius, 0.0f);
        } else if (probe.kind == ColliderProbePlane) {
            PlaneNormal(probe, n);
            s = Dot3(rel, n);
        } else {
            for (int k = 0; k < 3; ++k) {
                n[k] = probe.normal[k];
            }
            s = probe.distance;
        }
        if (s / a >= 1.0f) {
            continue;
        }
        const float R = flow_potential::Ramp(s / a);

        // The collider's surface velocity at the point: linear + omega x r.
        const float* w = probe.angular_velocity;
        const float u[3] = {probe.velocity[0] + w[1] * rel[2] - w[2] * rel[1],
                            probe.velocity[1] + w[2] * rel[0] - w[0] * rel[2],
                            probe.velocity[2] + w[0] * rel[1] - w[1] * rel[0]};
        const float approach = (velocity[0] - u[0]) * n[0] + (velocity[1] - u[1]) * n[1] + (velocity[2] - u[2]) * n[2];
        if (!(approach < 0.0f)) {
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            velocity[k] -= n[k] * (1.0f - R) * approach;
        }
    }
}

void PushFlowOutOfColliders(const ColliderQuery* query, const float point[3], float time, const float* uniform_flow,
                            float strength, float velocity[3])
{
    const std::int32_t n_used = UsedColliders(query);
    if (n_used == 0) {
        return;
    }
    for (std::int32_t i = 0; i < n_used; ++i) {
        ColliderProbe probe;
        if (!AskCollider(*query, i, point, time, 0.0f, &probe) || probe.kind == ColliderProbePlane) {
            continue;
        }
        float n[3];
        float s;
        if (probe.kind == ColliderProbeSphere) {
            const float rel[3] = {point[0] - probe.center[0], point[1] - probe.center[1], point[2] - probe.center[2]};
            const float d = Length3(rel);
            if (d < 1e-6f) {
                n[0] = 0.0f, n[1] = 1.0f, n[2] = 0.0f;
            } else {
                for (int k = 0; k < 3; ++k) {
                    n[k] = rel[k] / d;
                }
            }
            s = d - std::max(probe.radius, 0.0f);
        } else {
            for (int k = 0; k < 3; ++k) {
                n[k] = probe.gradient[k];
            }
            s = probe.distance;
        }
        if (!(s < 0.0f)) {
            continue;
        }
        float rel_flow[3];
        for (int k = 0; k < 3; ++k) {
            rel_flow[k] = (uniform_flow != nullptr ? uniform_flow[k] : 0.0f) - probe.velocity[k];
        }
        const float push = std::max(strength, Length3(rel_flow));
        for (int k = 0; k < 3; ++k) {
            velocity[k] += n[k] * push;
        }
    }
}

// ---------------------------------------------------------------------------
// 3. The Curl potential around colliders

std::int32_t GatherPotentialColliders(const FlowField& field, const ColliderQuery& query, const float p[3],
                                      float time, const float offset[3], PotentialColliders* colliders)
{
    colliders->count = 0;
    const std::int32_t n_used = UsedColliders(&query);
    if (n_used == 0) {
        return 0;
    }
    const float f = field.base_frequency;
    colliders->reach = std::max(0.001f, query.reach * f);
    const float reach_pixels = colliders->reach * field.feature_size;
    for (std::int32_t i = 0; i < n_used; ++i) {
        colliders->answered[i] = AskCollider(query, i, p, time, reach_pixels, &colliders->probes[i]) ? 1 : 0;
        for (int k = 0; k < 3; ++k) {
            colliders->centers[i][k] = colliders->probes[i].center[k] * f + offset[k];
        }
    }
    colliders->count = n_used;
    return n_used;
}

namespace {

// The shift potential of collider i: re-centres the uniform-flow potential
// on the collider and, for a moving collider, adds the potential of its
// rigid motion (-V/2 x r gives the flow -V; the omega term the rotation),
// so that the deflection acts on the stream relative to the collider.
// Returns false when there is no shift.
bool ShiftPotential(const FlowField& field, std::int32_t i, const ColliderProbe& probe, const float c[3],
                    const float q[3], const float uniform_center[3], Potential* shift)
{
    flow_potential::SetZero(shift);
    bool present = false;
    if (field.uniform_on == 0) {
        return false;
    }
    const float* U = field.uniform_flow;
    if (i > 0 && !flow_potential::IsZero(U)) {
        // 1/2 U x (c_u - c_i): a constant.
        const float d[3] = {uniform_center[0] - c[0], uniform_center[1] - c[1], uniform_center[2] - c[2]};
        shift->psi[0] = 0.5f * (U[1] * d[2] - U[2] * d[1]);
        shift->psi[1] = 0.5f * (U[2] * d[0] - U[0] * d[2]);
        shift->psi[2] = 0.5f * (U[0] * d[1] - U[1] * d[0]);
        present = true;
    }
    const float* V = probe.velocity;
    const float* w = probe.angular_velocity;
    if (!flow_potential::IsZero(V) || !flow_potential::IsZero(w)) {
        const float r[3] = {q[0] - c[0], q[1] - c[1], q[2] - c[2]};
        const float half_r2 = 0.5f * field.feature_size * Dot3(r, r);
        // (1/2 fs |r|^2) omega, gradient fs r_k omega_c.
        for (int cc = 0; cc < 3; ++cc) {
            shift->psi[cc] += half_r2 * w[cc];
            for (int k = 0; k < 3; ++k) {
                shift->jac[cc][k] += field.feature_size * r[k] * w[cc];
            }
        }
        // -1/2 V x r.
        shift->psi[0] -= 0.5f * (V[1] * r[2] - V[2] * r[1]);
        shift->psi[1] -= 0.5f * (V[2] * r[0] - V[0] * r[2]);
        shift->psi[2] -= 0.5f * (V[0] * r[1] - V[1] * r[0]);
        shift->jac[0][1] += 0.5f * V[2];
        shift->jac[0][2] -= 0.5f * V[1];
        shift->jac[1][0] -= 0.5f * V[2];
        shift->jac[1][2] += 0.5f * V[0];
        shift->jac[2][0] += 0.5f * V[1];
        shift->jac[2][1] -= 0.5f * V[0];
        present = true;
    }
    return present;
}

// Boundary blend towards the plane's normal and the fade inside it over the
// depth `a`.
void ShapeAtPlane(Potential* p, float s, const float n[3], float a)
{
    const float R = flow_potential::Ramp(s / a);
    const float dR = flow_potential::RampDerivative(s / a) / a;
    const float grad_r[3] = {dR * n[0], dR * n[1], dR * n[2]};
    flow_potential::BlendTowardNormal(p, n, nullptr, R, grad_r);
    flow_potential::FadeInside(p, s, n, a);
}

}  // namespace

void ShapePotentialAroundColliders(const FlowField& field, const PotentialColliders& colliders, const float q[3],
                                   const float uniform_center[3], Potential* psi, Potential* base)
{
    const float f = field.base_frequency;
    const float a = colliders.reach;
    for (std::int32_t i = 0; i < colliders.count; ++i) {
        if (colliders.answered[i] == 0) {
            continue;
        }
        const ColliderProbe& probe = colliders.probes[i];
        const float* c = colliders.centers[i];
        Potential shift;
        const bool shifted = ShiftPotential(field, i, probe, c, q, uniform_center, &shift);
        const float rel[3] = {q[0] - c[0], q[1] - c[1], q[2] - c[2]};

        if (probe.kind == ColliderProbePlane) {
            float n[3];
            PlaneNormal(probe, n);
            const float s = Dot3(rel, n);
            ShapeAtPlane(base, s, n, a);
            if (shifted) {
                Potential relative = *psi;
                flow_potential::AddScaled(&relative, shift, 1.0f);
                ShapeAtPlane(&relative, s, n, a);
                flow_potential::AddScaled(&relative, shift, -1.0f);
                *psi = relative;
            } else {
                ShapeAtPlane(psi, s, n, a);
            }
            continue;
        }
        if (probe.kind != ColliderProbeSphere && probe.kind != ColliderProbeDistance) {
            continue;
        }

        // Distance A to the surface, its gradient m, and the size t.
        const float d = std::max(1e-6f, Length3(rel));
        float t, A, m[3];
        if (probe.kind == ColliderProbeSphere) {
            t = std::max(probe.radius, 0.0f) * f;
            A = d - t;
            for (int k = 0; k < 3; ++k) {
                m[k] = rel[k] / d;
            }
        } else {
            t = probe.size * f;
            A = probe.distance * f;
            for (int k = 0; k < 3; ++k) {
                m[k] = probe.gradient[k];
            }
        }

        // Influence radius and the deflection exponent (3 for a sphere with
        // negligible reach: the potential-flow solution).
        const float t1 = std::max(a * 0.001f, t);
        const float B = t1 * InfluenceRadii + a;
        const float G = std::clamp(LogTwenty / std::log(B / t1 + 1.0f), 1.0f, 3.0f);

        // Ramp of the noise part: zero at the surface.
        const float E = A / B;
        const float rho = flow_potential::Ramp(E);
        const float drho = flow_potential::RampDerivative(E) / B;
        const float grad_rho[3] = {drho * m[0], drho * m[1], drho * m[2]};

        // K: the size relative to the distance from the centre (t/d for a
        // sphere); 1 inside.
        float K = 1.0f;
        float grad_k[3] = {0.0f, 0.0f, 0.0f};
        if (A > 0.0f) {
            if (d > A) {
                K = 1.0f - A / d;
                const float d3 = d * d * d;
                for (int k = 0; k < 3; ++k) {
                    grad_k[k] = -(m[k] / d - rel[k] * A / d3);
                }
            } else {
                K = 0.0f;
            }
        }

        // Weight that ends the deflection at the influence radius.
        float W = 1.0f;
        float grad_w[3] = {0.0f, 0.0f, 0.0f};
        if (E >= 1.0f) {
            W = 0.0f;
        } else if (E > 0.0f) {
            const float e2 = 1.0f - E * E;
            W = e2 * e2;
            const float dW = -4.0f * E * e2 / B;
            for (int k = 0; k < 3; ++k) {
                grad_w[k] = dW * m[k];
            }
        }

        // Deflection factor Phi = 1 - K^G W.
        float KG = 0.0f, dKG = 0.0f;
        if (K > 0.0f) {
            KG = std::pow(K, G);
            dKG = G * std::pow(K, G - 1.0f);
        }
        const float phi = 1.0f - KG * W;
        float grad_phi[3];
        for (int k = 0; k < 3; ++k) {
            grad_phi[k] = -(dKG * W * grad_k[k] + KG * grad_w[k]);
        }

        // psi <- rho psi_b + Phi (psi - psi_b + psi_s) - psi_s;  psi_b <- rho psi_b.
        Potential deflected = *psi;
        flow_potential::AddScaled(&deflected, *base, -1.0f);
        flow_potential::AddScaled(&deflected, shift, 1.0f);
        flow_potential::MultiplyByWeight(&deflected, phi, grad_phi);
        flow_potential::MultiplyByWeight(base, rho, grad_rho);
        *psi = deflected;
        flow_potential::AddScaled(psi, *base, 1.0f);
        flow_potential::AddScaled(psi, shift, -1.0f);
    }
}
