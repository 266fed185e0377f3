/*
 * Asks the host for the effect's camera at one time, inverts the returned matrix into a view
 * matrix, and fills the record only after both have succeeded.
 */
#include "scene/camera_reads.h"

#include "host/suites.h"
#include "platform/aegp_stream_suites.h"

bool ReadEffectCamera(SuiteHolder& suites, PF_ProgPtr effect_ref, A_long time, A_u_long scale, CameraRecord* out)
{
    const auto* pf = PFInterfaceSuite(suites);
    // A failed conversion leaves the time zero; the camera is still asked for.
    A_Time comp_time{0, 1};
    if (pf->AEGP_ConvertEffectToCompTime(effect_ref, time, scale, &comp_time) != 0) comp_time = A_Time{0, 1};

    A_Matrix4 matrix{};
    A_FpLong distance = 0.0;
    A_short width = 0, height = 0;
    if (pf->AEGP_GetEffectCameraMatrix(effect_ref, &comp_time, &matrix, &distance, &width, &height) != 0) {
        return false;
    }
    double m[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) m[r * 4 + c] = matrix.mat[r][c];
    }
    double view[16];
    // This comes before the first write to out, so a singular matrix leaves a zeroed record marked
    // as having no camera.
    if (!InvertMatrix4(m, view)) return false;

    for (int k = 0; k < 16; ++k) out->view[k] = view[k];
    out->zoom = distance;
    out->plane_width = float(width);
    out->plane_height = float(height);
    // The position comes from m, not view: only the camera-to-world matrix holds it in its last
    // row.
    out->position[0] = float(m[12]);
    out->position[1] = float(m[13]);
    out->position[2] = float(m[14]);
    out->valid = 1;
    return true;
}
