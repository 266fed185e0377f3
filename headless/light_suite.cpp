/*
 * Reads and sets the type of a light layer; both calls go through EnterLight, which refuses
 * handles of other layers, and reach plug-ins through one constant table.
 */
#include "headless/light_suite.h"

#include "headless/layer_suite.h"

namespace headless {

namespace {

constexpr A_Err kBad = PF_Err_BAD_CALLBACK_PARAM;

// A null result means err holds the code to return. On success the services are passed back too,
// because SetLightType needs their mutex.
Layer* EnterLight(const char* name, AEGP_LayerH h, ProjectServices** s, A_Err* err)
{
    *s = EnterCall(name, err);
    if (!*s) return nullptr;
    Layer* l = FromHandle(*s, h);
    if (!l || l->kind != LayerKind::Light) {
        *err = kBad;  // not a light layer
        return nullptr;
    }
    return l;
}

A_Err GetLightType(AEGP_LayerH h, AEGP_LightType* type)
{
    ProjectServices* s;
    A_Err err;
    if (!type) return kBad;
    Layer* l = EnterLight("AEGP_GetLightType", h, &s, &err);
    if (!l) return err;
    *type = l->light_type;
    return 0;
}

A_Err SetLightType(AEGP_LayerH h, AEGP_LightType type)
{
    ProjectServices* s;
    A_Err err;
    Layer* l = EnterLight("AEGP_SetLightType", h, &s, &err);
    if (!l) return err;
    // The range test relies on the light types being consecutive, with PARALLEL lowest and AMBIENT
    // highest.
    if (type < AEGP_LightType_PARALLEL || type > AEGP_LightType_AMBIENT) return kBad;
    std::lock_guard<std::mutex> lock(s->mutex);
    l->light_type = type;
    return 0;
}

const AEGP_LightSuite2 kSuite = {GetLightType, SetLightType};

}  // namespace

const AEGP_LightSuite2* LightSuite()
{
    return &kSuite;
}

}  // namespace headless
