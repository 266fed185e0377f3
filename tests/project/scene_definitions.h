// A small declaration of parameters with the kinds, ranges, nesting and
// duplicate names the effect has, for tests of the scene reader.
#pragma once

#include <vector>

#include "headless/scene_params.h"

// Indices have gaps, so an entry's place in the vector is not its index: index 4 sits at position
// 3. Code using the list must go by the index field.
inline std::vector<headless::ParamDefinition> SceneTestDefinitions()
{
    // As DefinitionFromParamDef makes them: float sliders hold their range as
    // floats, arbitrary data takes text and no keyframes.
    auto def = [](PF_ParamIndex i, const char* name, PF_ParamType t, int dims = 1, double lo = -1e300,
                  double hi = 1e300) {
        headless::ParamDefinition d;
        d.index = i;
        d.name = name;
        d.param_type = t;
        // Zero marks entries without a numeric value: group starts and ends, buttons and arbitrary
        // data.
        d.dimensions = dims;
        // The defaults of ±1e300 leave kinds without a range, such as layers and points,
        // practically unlimited.
        d.valid_min = lo;
        d.valid_max = hi;
        // Matters for Lifetime: 0.05f widened to double is slightly above 0.05, so a plain double
        // comparison would put 0.05 below the minimum.
        d.float_range = t == PF_Param_FLOAT_SLIDER;
        d.takes_text = t == PF_Param_ARBITRARY_DATA;
        d.can_vary = t != PF_Param_ARBITRARY_DATA;
        return d;
    };
    // Order carries the nesting, as each unnamed group end closes the latest open group. Names
    // alone are ambiguous: Rate occurs under both emitters, Turbulence with its Scale under both
    // FLUID and DISPLACEMENT, and EMITTERS differs from Emitters only in case.
    return {
        def(0, "Input", PF_Param_LAYER),
        def(1, "Seed", PF_Param_SLIDER, 1, 0, 30000),
        def(2, "EMITTERS", PF_Param_GROUP_START, 0),
        def(4, "Emitters", PF_Param_POPUP, 1, 1, 4),
        def(5, "Emitter 1", PF_Param_GROUP_START, 0),
        def(6, "Rate", PF_Param_FLOAT_SLIDER, 1, 0, 100000),
        def(7, "Emitter Layer [E1]", PF_Param_LAYER),
        def(8, "Position [E1]", PF_Param_POINT_3D, 3),
        def(9, "Null Controller [E1]", PF_Param_BUTTON, 0),
        def(10, "", PF_Param_GROUP_END, 0),
        def(11, "Emitter 2", PF_Param_GROUP_START, 0),
        def(12, "Rate", PF_Param_FLOAT_SLIDER, 1, 0, 100000),
        def(13, "", PF_Param_GROUP_END, 0),
        def(14, "", PF_Param_GROUP_END, 0),
        def(20, "FLUID", PF_Param_GROUP_START, 0),
        def(21, "Turbulence", PF_Param_GROUP_START, 0),
        def(22, "Scale", PF_Param_FLOAT_SLIDER, 1, 1, 1000),
        def(23, "", PF_Param_GROUP_END, 0),
        def(24, "", PF_Param_GROUP_END, 0),
        def(30, "DISPLACEMENT", PF_Param_GROUP_START, 0),
        def(31, "Turbulence", PF_Param_GROUP_START, 0),
        def(32, "Scale", PF_Param_FLOAT_SLIDER, 1, 1, 1000),
        def(33, "", PF_Param_GROUP_END, 0),
        def(34, "", PF_Param_GROUP_END, 0),
        def(40, "Color", PF_Param_COLOR, 3, 0, 1),
        def(41, "Use Comp Lights", PF_Param_CHECKBOX, 1, 0, 1),
        def(42, "Lifetime", PF_Param_FLOAT_SLIDER, 1, 0.05f, 60),
        def(43, "Curve", PF_Param_ARBITRARY_DATA, 0),
    };
}

