// Particle lighting.
#include "render/lighting.h"

#include <algorithm>
#include <cmath>

#include "scene/frame_state.h"
#include "sim/vec3.h"

namespace {

// Turns a frame's lighting terms into one brightness factor per colour channel for a particle.
// LightingInputsOf gathers the terms once from the frame state, and LightParticle then reads them
// for a given point. It starts from the ambient sum and adds each light's colour scaled by
// falloff, shadow, cone and surface response, skipping a light once its factor reaches zero. No
// state is kept between calls.
constexpr float kPi = 3.14159265358979323846f;

// Expects t in [0, 1] and does not clamp; both callers check the range first.
inline float Smoothstep(float t)
{
    return (3.0f - 2.0f * t) * t * t;
}

// Distance falloff of a spot or point light at distance d.
float DistanceFalloff(const ShadingLight& light, float d)
{
    const float radius = light.falloff_radius;
    // Full strength up to the radius, then squared: radius 100 at distance 200 gives 0.25. A
    // radius of 0 or less turns the falloff off.
    if (light.falloff == LightFalloff_InverseSquareClamped) {
        if (radius > 0.0f && radius < d) return (radius / d) * (radius / d);
        return 1.0f;
    }
    if (light.falloff == LightFalloff_Smooth) {
        if (!(radius < d)) return 1.0f;
        if (!(light.falloff_distance > 0.0f)) return 0.0f;
        // With radius 100 and falloff distance 50, d = 125 gives t = 0.5 and a factor of 0.5; from
        // 150 on it is 0.
        const float t = (d - radius) / light.falloff_distance;
        return t < 1.0f ? 1.0f - Smoothstep(t) : 0.0f;
    }
    return 1.0f;
}

}  // namespace

LightingInputs LightingInputsOf(const FrameState& frame)
{
    LightingInputs in{};
    in.ambient = frame.ambient;
    in.diffuse = frame.diffuse;
    in.directionality = frame.directionality;
    in.scatter = frame.light_scatter;
    in.scatter_g = frame.scatter_term;
    for (int k = 0; k < 3; ++k) in.ambient_light_colour[k] = frame.comp_ambient[k];
    in.light_count = std::clamp(frame.light_count, 0, ShadingLightsMax);
    in.lights = frame.lights;
    return in;
}

float SphereLitFraction(float c)
{
    // The early returns keep sqrt and acos in their domain when rounding pushes a cosine past 1.
    // At c = 0 the result is 1/pi, about 0.318.
    if (c >= 1.0f) return 1.0f;
    if (c <= -1.0f) return 0.0f;
    return (std::sqrt(1.0f - c * c) + (kPi - std::acos(c)) * c) / kPi;
}

LightFactor LightParticle(const LightingInputs& lighting, const CameraRecord& camera, const float p[3],
                          const float* normal, const float* shadow_row)
{
    float factor[3];
    for (int k = 0; k < 3; ++k) factor[k] = lighting.ambient_light_colour[k] + lighting.ambient;
    // Negative sums are cut only here, so a negative light colour can still darken what other
    // lights add.
    auto result = [&] {
        return LightFactor{std::max(0.0f, factor[0]), std::max(0.0f, factor[1]), std::max(0.0f, factor[2])};
    };

    // Direction towards the eye.
    float e[3] = {camera.position[0] - p[0], camera.position[1] - p[1], camera.position[2] - p[2]};
    const float e2 = Dot3(e, e);
    const int count = std::clamp(int(lighting.light_count), 0, ShadingLightsMax);
    // At the eye itself there is no view direction to normalise, so only the ambient part is
    // returned.
    if (!(e2 > 0.0f) || count == 0 || lighting.lights == nullptr) return result();
    const float inv_e = 1.0f / std::sqrt(e2);
    for (float& c : e) c *= inv_e;

    const float g = lighting.scatter_g;
    const float ag = std::fabs(g);
    for (int i = 0; i < count; ++i) {
        const ShadingLight& light = lighting.lights[i];

        // Direction l towards the light, and its distance.
        float l[3];
        float f = 1.0f;
        if (light.type == ShadingLight_Parallel) {
            // Not normalised here, so the stored direction must be unit length; f stays 1 because
            // distance plays no part.
            for (int k = 0; k < 3; ++k) l[k] = -light.direction[k];
        } else if (light.type == ShadingLight_Spot || light.type == ShadingLight_Point) {
            for (int k = 0; k < 3; ++k) l[k] = light.position[k] - p[k];
            const float d = std::sqrt(Dot3(l, l));
            if (!(d > 0.0f)) continue;  // the light sits on the particle
            for (float& c : l) c /= d;
            f = DistanceFalloff(light, d);
        } else {
            continue;
        }

        if (shadow_row != nullptr && light.shadow_index >= 0 && light.shadow_index < ShadowLightsMax)
            f *= shadow_row[light.shadow_index];
        if (!(f > 0.0f)) continue;

        // Spot cone with its feathered band.
        if (light.type == ShadingLight_Spot) {
            const float cs = -Dot3(l, light.direction);
            if (!(cs > light.cone_outer_cos)) continue;
            // Entered only when inner exceeds outer, so the division is never by zero; equal
            // cosines give a hard edge.
            if (cs < light.cone_inner_cos) {
                const float t = (cs - light.cone_outer_cos) / (light.cone_inner_cos - light.cone_outer_cos);
                f *= Smoothstep(t);
            }
        }

        // A lit sphere; a card blends towards a flat surface as it turns
        // edge-on, and light from behind passes through it.
        const float c = Dot3(l, e);
        float D = SphereLitFraction(c);
        if (normal != nullptr) {
            float a = Dot3(normal, e);
            float b = Dot3(normal, l);
            // Flip the normal to face the eye, making both sides of the card equal.
            if (a < 0.0f) {
                a = -a;
                b = -b;
            }
            if (b < 0.0f) b = -b * D;
            const float s2 = 1.0f - a * a;
            const float s = s2 > 0.0f ? std::sqrt(s2) : 0.0f;
            // s is the sine of the viewing angle: face-on (a = 1) keeps the sphere value, while a
            // = 0.6 weighs the card term by 0.8.
            D = (1.0f - s) * D + s * b;
        }

        float L = 1.0f + (D - 1.0f) * lighting.directionality;
        if (lighting.scatter > 0.0f) {
            const float cp = g < 0.0f ? -c : c;
            // The lobe peaks at exactly scatter when cp = -1, the light behind the particle for
            // positive g. With g = 0.45 it drops to about 0.055 of that at cp = 1.
            const float q = (1.0f + cp) * 2.0f * ag + (1.0f - ag) * (1.0f - ag);
            if (q > 0.0f)
                L += lighting.scatter * (1.0f - ag) * (1.0f - ag) * (1.0f - ag) / (q * std::sqrt(q));
            else
                L += lighting.scatter;
        }

        const float k = f * lighting.diffuse * L;
        for (int j = 0; j < 3; ++j) factor[j] += k * light.colour[j];
    }
    return result();
}
