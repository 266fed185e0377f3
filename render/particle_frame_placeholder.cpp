// Placeholder of PrepareParticleForFrame so that the module links while the
// per-particle evaluation is being built: it draws nothing and returns 0.
// Kept alone in its file so that a test program's own definition replaces it.
#include "render/particle_frame.h"

int32_t PrepareParticleForFrame(const RenderWalkContext& walk, const ParticleRequest& request)
{
    (void)walk;
    (void)request;
    return 0;
}
