// Flow field sampling.
//
// Sections:
//   1. Distortion, Spectral sum and obstacle ramp
//   2. The Curl potential
//   3. Model switch and the sample with its speed limit
#include "flow/flow_sample.h"

#include <cmath>

#include "flow/noise.h"

using flow_potential::Potential;

namespace {

constexpr float HalfPi = 1.57079632679f;
// Length of the vector (1, 1, 1): strength times this is the speed when each component has
// magnitude strength.
constexpr float Sqrt3 = 1.7320508f;

}  // namespace

// ---------------------------------------------------------------------------
// 1. Distortion, Spectral sum and obstacle ramp

void DistortDomain(const FlowField& field, const float q[3], float time, float distorted[3], float jacobian[3][3])
{
    // Flow Noise has no distortion kernel of its own: it drifts instead.
    const std::int32_t kernel =
        field.evolution_mode == EvolutionFlowNoise ? std::int32_t(EvolutionOctaveDrift) : field.evolution_mode;
    // The kernel is never Flow Noise here, so the advection argument is 0 and the angle tables are
    // null.
    for (std::int32_t c = 0; c < 3; ++c) {
        float g[3];
        const float n = OctaveNoiseSum(field.distortion_octaves, FlowDistortionOctaves, field.distortion_norm, kernel,
                                       0.0f, nullptr, nullptr, c, q, time, g);
        distorted[c] = q[c] + field.distort * n;
        for (int k = 0; k < 3; ++k) {
            // Row c is the gradient of distorted[c]: the identity from q itself plus distort times
            // the noise gradient. With distort 0.2 and g = (1, 0, 0), row 0 is (1.2, 0, 0).
            jacobian[c][k] = (c == k ? 1.0f : 0.0f) + field.distort * g[k];
        }
    }
}

// Both polarisations are perpendicular to the wave vector, so each term has zero divergence in q.
// They are also unit and perpendicular to each other, so a mode's vector turns with theta while
// its length stays at the amplitude.
void SpectralSum(const FlowField& field, const float q[3], float time, float velocity[3])
{
    velocity[0] = velocity[1] = velocity[2] = 0.0f;
    for (std::int32_t b = 0; b < field.mode_count; ++b) {
        const SpectralMode& mode = field.spectral_modes[b];
        const float theta = mode.wave_vector[0] * q[0] + mode.wave_vector[1] * q[1] + mode.wave_vector[2] * q[2] +
                            time * mode.time_rate + mode.phase;
        const float ca = mode.amplitude * std::cos(theta);
        const float sa = mode.amplitude * std::sin(theta);
        for (int k = 0; k < 3; ++k) {
            velocity[k] += ca * mode.polarisation_a[k] + sa * mode.polarisation_b[k];
        }
    }
}

void ObstacleRamp(const FlowField& field, const float q[3], float n[3], float dn[3][3], float* ramp,
                  float grad_ramp[3], float* signed_distance)
{
    float s;
    if (field.obstacle == ObstacleIndexSphere) {
        const float r[3] = {q[0] - field.obstacle_center[0], q[1] - field.obstacle_center[1],
                            q[2] - field.obstacle_center[2]};
        // The floor keeps the divisions by X finite at the centre, where r is zero and n therefore
        // comes out zero, not unit.
        const float X = std::fmax(1e-6f, std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]));
        for (int k = 0; k < 3; ++k) {
            n[k] = r[k] / X;
        }
        // dn/dq = (I - n n^T) / X
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < 3; ++k) {
                dn[c][k] = ((c == k ? 1.0f : 0.0f) - n[c] * n[k]) / X;
            }
        }
        s = X - field.obstacle_radius;
    } else {
        // A plane has one normal everywhere, so its derivative is zero; s is positive on the side
        // the normal points to.
        for (int k = 0; k < 3; ++k) {
            n[k] = field.obstacle_normal[k];
            dn[k][0] = dn[k][1] = dn[k][2] = 0.0f;
        }
        s = (q[0] - field.obstacle_center[0]) * n[0] + (q[1] - field.obstacle_center[1]) * n[1] +
            (q[2] - field.obstacle_center[2]) * n[2];
    }
    // Distance in skin widths: s = 0.25 with an inverse skin of 2 (a skin 0.5 wide) gives r = 0.5.
    const float r = s * field.obstacle_inv_skin;
    *ramp = flow_potential::Ramp(r);
    const float dR = flow_potential::RampDerivative(r) * field.obstacle_inv_skin;
    for (int k = 0; k < 3; ++k) {
        grad_ramp[k] = dR * n[k];
    }
    *signed_distance = s;
}

// ---------------------------------------------------------------------------
// 2. The Curl potential

namespace {

// Weight of the soft mask sphere at q with its gradient.
void MaskWeight(const FlowField& field, const float q[3], float* weight, float grad[3])
{
    const float r[3] = {q[0] - field.mask_center[0], q[1] - field.mask_center[1], q[2] - field.mask_center[2]};
    const float X = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    // f is 0 one edge width inside the radius and 1 at the radius.
    const float f = (X - field.mask_radius) * field.mask_inv_width + 1.0f;
    // With radius 2 and inverse width 2, a distance of 1.75 gives f = (1.75 - 2) x 2 + 1 = 0.5, so
    // the soft edge lies inside the radius.
    const float F = flow_potential::Fade(f);
    const float dF = flow_potential::FadeDerivative(f);
    const bool inside = field.mask == MaskIndexInside;
    *weight = inside ? 1.0f - F : F;
    grad[0] = grad[1] = grad[2] = 0.0f;
    // r / X has no direction at the centre, so the gradient stays zero there, as it does where the
    // fade is flat. The sign flips for the inside mask because its weight is 1 - F.
    if (dF != 0.0f && X > 1e-6f) {
        const float scale = (inside ? -dF : dF) * field.mask_inv_width / X;
        for (int k = 0; k < 3; ++k) {
            grad[k] = scale * r[k];
        }
    }
}

}  // namespace

// The mask and still point weight the noise before the uniform flow is added, so neither dims that
// flow, while the obstacle and colliders act on the sum. Each step must keep psi and jac in
// agreement, because the curl comes from the derivatives.
void FlowPotential(const FlowField& field, const float q[3], float time, const float* q2, float still_inverse_radius,
                   const ColliderQuery* query, const float p[3], const float offset[3], Potential* potential)
{
    Potential& pot = *potential;

    // 1. Distortion of the domain.
    float qd[3] = {q[0], q[1], q[2]};
    float D[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    const bool distorted = field.distortion_on != 0;
    if (distorted) {
        DistortDomain(field, q, time, qd, D);
    }

    // 2. Flow Noise angles, once per sample for all three components.
    float cos_theta[FlowMaxOctaves];
    float sin_theta[FlowMaxOctaves];
    const bool flow_noise = field.evolution_mode == EvolutionFlowNoise;
    if (flow_noise) {
        for (std::int32_t i = 0; i < field.octave_count; ++i) {
            const float theta = field.octaves[i].time_rate * HalfPi * time;
            cos_theta[i] = std::cos(theta);
            sin_theta[i] = std::sin(theta);
        }
    }

    // 3. Three noise sums, chained through the distortion.
    for (std::int32_t c = 0; c < 3; ++c) {
        float g[3];
        pot.psi[c] = OctaveNoiseSum(field.octaves, field.octave_count, field.octave_norm, field.evolution_mode,
                                    field.flow_advect, flow_noise ? cos_theta : nullptr,
                                    flow_noise ? sin_theta : nullptr, c, qd, time, g);
        for (int k = 0; k < 3; ++k) {
            // The noise was read at qd, so g holds derivatives by qd. The chain rule through D
            // turns them into derivatives by q, which the later steps and the curl work in.
            pot.jac[c][k] = distorted ? g[0] * D[0][k] + g[1] * D[1][k] + g[2] * D[2][k] : g[k];
        }
    }

    // 4. Mask, on the undistorted point.
    if (field.mask != MaskIndexNone) {
        float w, grad_w[3];
        MaskWeight(field, q, &w, grad_w);
        flow_potential::MultiplyByWeight(&pot, w, grad_w);
    }

    // 5. Still point: the potential vanishes there and regains its full
    // value at distance 1 / a.
    if (q2 != nullptr && still_inverse_radius > 0.0f) {
        const float r[3] = {q[0] - q2[0], q[1] - q2[1], q[2] - q2[2]};
        const float Y = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        const float f = Y * still_inverse_radius;
        // With still_inverse_radius 0.5, a distance of 1 gives f = 0.5, and from a distance of 2
        // onwards the potential is left as it is.
        if (f < 1.0f) {
            const float F = flow_potential::Fade(f);
            float grad[3] = {0.0f, 0.0f, 0.0f};
            if (Y > 1e-6f) {
                const float scale = flow_potential::FadeDerivative(f) * still_inverse_radius / Y;
                for (int k = 0; k < 3; ++k) {
                    grad[k] = scale * r[k];
                }
            }
            if (F < 1.0f) {
                flow_potential::MultiplyByWeight(&pot, F, grad);
            }
        }
    }

    // 6. Colliders of the query (Curl only).
    PotentialColliders colliders;
    // A zero count turns off the collider steps below when gathering is skipped: for fBm Direct, a
    // null query or a null p.
    colliders.count = 0;
    if (field.model == FlowModelIndex(FlowModelCurl) && query != nullptr && p != nullptr) {
        GatherPotentialColliders(field, *query, p, time, offset, &colliders);
    }
    const bool with_colliders = colliders.count > 0;
    float uniform_center[3] = {field.uniform_center[0], field.uniform_center[1], field.uniform_center[2]};
    if (with_colliders && field.obstacle == ObstacleIndexNone) {
        // Moving this centre adds only a constant to the uniform potential, so its curl stays U;
        // the choice can matter only once later shaping works on psi itself.
        for (int k = 0; k < 3; ++k) {
            uniform_center[k] = colliders.centers[0][k];
        }
    }

    // 7. Scaling and the uniform flow: 1/2 U x (q - c_u), whose curl is U.
    Potential base;
    flow_potential::SetZero(&base);
    // The noise is scaled to velocity units before U, which already has them, joins it.
    // SampleFlowField skips its own scaling for such a field, so the normalisation is applied
    // once.
    if (field.uniform_on != 0) {
        flow_potential::MultiplyByWeight(&pot, field.normalisation, nullptr);
    }
    if (with_colliders && field.obstacle == ObstacleIndexNone) {
        // Keeps the noise part without the uniform flow for the collider step; with an obstacle,
        // base stays zero.
        base = pot;
    }
    if (field.uniform_on != 0) {
        const float* U = field.uniform_flow;
        const float r[3] = {q[0] - uniform_center[0], q[1] - uniform_center[1], q[2] - uniform_center[2]};
        pot.psi[0] += 0.5f * (U[1] * r[2] - U[2] * r[1]);
        pot.psi[1] += 0.5f * (U[2] * r[0] - U[0] * r[2]);
        pot.psi[2] += 0.5f * (U[0] * r[1] - U[1] * r[0]);
        // Derivatives of the three terms above. For U = (4, 0, 0), jac[2][1] gains 2 and jac[1][2]
        // loses 2, so the curl's x component gains 2 - (-2) = 4.
        pot.jac[0][1] -= 0.5f * U[2];
        pot.jac[0][2] += 0.5f * U[1];
        pot.jac[1][0] += 0.5f * U[2];
        pot.jac[1][2] -= 0.5f * U[0];
        pot.jac[2][0] -= 0.5f * U[1];
        pot.jac[2][1] += 0.5f * U[0];
    }

    // 8. Obstacle: blend towards the normal near the surface, fade out inside.
    if (field.obstacle != ObstacleIndexNone) {
        float n[3], dn[3][3], R, grad_r[3], s;
        ObstacleRamp(field, q, n, dn, &R, grad_r, &s);
        flow_potential::BlendTowardNormal(&pot, n, dn, R, grad_r);
        // The depth is one skin width, capped at the sphere's radius so that it reaches no deeper
        // than the centre: skin 0.5 with radius 0.2 gives 0.2.
        float depth = 1.0f / field.obstacle_inv_skin;
        if (field.obstacle == ObstacleIndexSphere && field.obstacle_radius < depth) {
            depth = field.obstacle_radius;
        }
        flow_potential::FadeInside(&pot, s, n, depth);
    }

    // 9. Flow around colliders.
    if (with_colliders) {
        ShapePotentialAroundColliders(field, colliders, q, uniform_center, &pot, &base);
    }
}

// ---------------------------------------------------------------------------
// 3. Model switch and the sample

void DispatchFlowModel(const FlowField& field, const float q[3], float time, const float* q2,
                       float still_inverse_radius, const ColliderQuery* query, const float p[3],
                       const float offset[3], float velocity[3])
{
    // Spectral builds no potential, so the mask, still point, obstacle and colliders do not affect
    // it. Distortion only moves the point where the modes are summed, and D goes unused because no
    // derivative is taken.
    if (field.model == FlowModelIndex(FlowModelSpectral)) {
        if (field.distortion_on != 0) {
            float qd[3], D[3][3];
            DistortDomain(field, q, time, qd, D);
            SpectralSum(field, qd, time, velocity);
        } else {
            SpectralSum(field, q, time, velocity);
        }
        return;
    }
    Potential pot;
    FlowPotential(field, q, time, q2, still_inverse_radius, query, p, offset, &pot);
    if (field.model == FlowModelIndex(FlowModelFbmDirect)) {
        for (int k = 0; k < 3; ++k) {
            velocity[k] = pot.psi[k];
        }
        return;
    }
    // Any index other than Spectral and fBm Direct ends here, though FlowPotential gathers
    // colliders only for the Curl index itself.
    flow_potential::Curl(pot, velocity);
}

void SampleFlowField(const FlowField& field, const float p[3], float time, const float offset[3],
                     const float* still_point, float still_inverse_radius, const ColliderQuery* query,
                     float velocity[3])
{
    static constexpr float NoOffset[3] = {0.0f, 0.0f, 0.0f};
    if (offset == nullptr) {
        offset = NoOffset;
    }
    const float f = field.base_frequency;
    const float q[3] = {p[0] * f + offset[0], p[1] * f + offset[1], p[2] * f + offset[2]};
    float q2[3];
    if (still_point != nullptr) {
        for (int k = 0; k < 3; ++k) {
            // Takes the same offset as q, so q - q2 is (p - still_point) x f whatever the jitter,
            // and the still point stays at one place in comp pixels for differently jittered
            // particles.
            q2[k] = still_point[k] * f + offset[k];
        }
    }

    float raw[3];
    DispatchFlowModel(field, q, time, still_point != nullptr ? q2 : nullptr, still_inverse_radius, query, p, offset,
                      raw);

    // A field carrying the uniform flow is scaled already and not limited.
    if (field.uniform_on != 0) {
        for (int k = 0; k < 3; ++k) {
            velocity[k] = raw[k];
        }
        return;
    }

    for (int k = 0; k < 3; ++k) {
        velocity[k] = raw[k] * field.normalisation;
    }

    // Soft speed limit: untouched below 75 % of strength x sqrt(3), then a
    // tanh knee that approaches the limit without reaching it.
    const float limit = field.strength * Sqrt3;
    const float knee = 0.75f * limit;
    const float speed = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]);
    if (speed > knee && speed > 0.0f) {
        const float span = limit - knee;
        // With strength 10 the limit is about 17.32, the knee 12.99 and the span 4.33; a speed of
        // 20 becomes 12.99 + 4.33 x tanh(1.62), about 16.99. The slope of tanh is 1 at 0, so the
        // curve leaves the knee without a kink. Strength 0 makes the span 0, and the velocity is
        // set to zero instead of dividing by it.
        const float target = span > 0.0f ? knee + span * std::tanh((speed - knee) / span) : 0.0f;
        const float scale = target / speed;
        for (int k = 0; k < 3; ++k) {
            velocity[k] *= scale;
        }
    }
}
