// The declared parameters against the published parameter list: every
// block's first and last member, and representative parameters of each
// group with their kind, name, range, default, choices and flags.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "params/param_index.h"
#include "params_fixture.h"

namespace {

// Compares a hand-written sample of expected parameters with what the host received from a
// successful setup. Small builder functions turn each line of kRows into a Row, one flat shape for
// the different kinds, and the first test checks the common fields and then switches on the kind
// to read the matching union member. The remaining tests look at structure: where repeated blocks
// begin and end, whether groups nest properly, and how many parameters of certain kinds exist. Def
// comes from the fixture and takes the parameter index.
constexpr A_long C = PF_ParamFlag_COLLAPSE_TWIRLY;
constexpr A_long S = PF_ParamFlag_SUPERVISE;
constexpr A_long K = PF_ParamFlag_CANNOT_TIME_VARY;
constexpr A_short kInvisible = PF_PUI_INVISIBLE;
// The effect draws the control itself in the effect panel, and the host is told not to erase it
// first. The expected width and height go with this flag.
constexpr A_short kCustom = PF_PUI_CONTROL | PF_PUI_DONT_ERASE_CONTROL;
// Choices for a set of up to four items. Popup values start at 1, so the value minus 1 is a bit
// mask: "1+3" is the sixth choice, and 5 has bits 0 and 2 set. Choice 16 selects the four
// together, which is the default of "Parent Particle [E1]".
const char* const kMask = "none|1|2|1+2|3|1+3|2+3|1+2+3|4|1+4|2+4|1+2+4|3+4|1+3+4|2+3+4|1+2+3+4";

// Fields a builder leaves alone stay zero, and the common ones are still compared, so a row
// without ui_flags, width or height asserts that the parameter has none.
struct Row {
    int index;
    const char* name;
    PF_ParamType type;
    A_long flags;
    A_short ui_flags = 0;
    A_short width = 0, height = 0;
    // Shared by the kinds that have a default: a number for sliders, a 1-based choice for popups,
    // 1 or 0 for checkboxes.
    double dephault = 0;
    double valid_min = 0, valid_max = 0, slider_min = 0, slider_max = 0;
    int precision = 0;
    bool percent = false;
    const char* choices = nullptr;  // popup choices, button label or arbitrary-data tag
};

// The valid range limits what can be entered, the slider range what dragging covers. "Layer Depth
// [E1]" accepts 0 to 20000 while its slider ends at 2000. Flags default to C, so a slider that is
// not collapsed has to say so.
Row Float(int index, const char* name, double d, double vmin, double vmax, double smin, double smax, int prec,
          bool pct = false, A_long flags = C)
{
    Row r{index, name, PF_Param_FLOAT_SLIDER, flags};
    r.dephault = d;
    r.valid_min = vmin;
    r.valid_max = vmax;
    r.slider_min = smin;
    r.slider_max = smax;
    r.precision = prec;
    r.percent = pct;
    return r;
}
// Built through Float, so it also expects the C flag. The integers pass through double without
// loss.
Row Slider(int index, const char* name, int d, int vmin, int vmax, int smin, int smax)
{
    Row r = Float(index, name, d, vmin, vmax, smin, smax, 0);
    r.type = PF_Param_SLIDER;
    return r;
}
// Unlike Float and Arb, flags default to 0 here. A popup expected to be collapsed, supervised or
// custom drawn must pass that explicitly.
Row Popup(int index, const char* name, int d, const char* choices, A_long flags = 0, A_short ui = 0, A_short w = 0,
          A_short h = 0)
{
    Row r{index, name, PF_Param_POPUP, flags, ui, w, h};
    r.dephault = d;
    r.choices = choices;
    return r;
}
Row Check(int index, const char* name, bool on, A_long flags = 0)
{
    Row r{index, name, PF_Param_CHECKBOX, flags};
    r.dephault = on;
    return r;
}
// The defaults fit the mixes, gradients and curves. The board passes S | K instead, being
// supervised and not collapsed.
Row Arb(int index, const char* name, const char* tag, A_short w, A_short h, A_long flags = C | K)
{
    Row r{index, name, PF_Param_ARBITRARY_DATA, flags, kCustom, w, h};
    r.choices = tag;
    return r;
}
Row Button(int index, const char* name, const char* label)
{
    // The S flag is part of what is expected: supervision is how the effect gets told that the
    // button was pressed.
    Row r{index, name, PF_Param_BUTTON, S};
    r.choices = label;
    return r;
}
Row Hidden(Row r)
{
    // Replaces the UI flags outright, so it is not suited to a row that also expects kCustom.
    r.ui_flags = kInvisible;
    return r;
}
// For kinds with no number of their own in the table: groups, and the points, colors, angles and
// layers whose defaults the test compares with fixed values.
Row Simple(int index, const char* name, PF_ParamType type, A_long flags = 0)
{
    return Row{index, name, type, flags};
}

// The tag is a four-character code stored in the pointer value itself, not in memory it points to.
// The low 32 bits are read from the highest byte down: 0x51444355 gives 0x51, 0x44, 0x43, 0x55,
// which is "QDCU".
std::string Tag(const PF_ParamDef& def)
{
    const auto v = A_u_long(reinterpret_cast<std::uintptr_t>(def.u.arb_d.refconPV));
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) s += char((v >> shift) & 0xFF);
    return s;
}

// Rows are looked up by their index, so their order is free and gaps are fine. Moving a parameter
// means changing the numbers here. Members of repeated blocks differ by the block's stride: the
// Parent popups sit at 23, 74, 125 and 176, 51 apart.
const Row kRows[] = {
    // Board, seed, emitter counts
    Arb(1, "Assembly Board", "QDBD", 320, 202, S | K),
    Slider(2, "Seed", 12345, 0, 30000, 0, 30000),
    Simple(3, "EMITTERS", PF_Param_GROUP_START, C),
    Popup(4, "Emitters", 1, "1|2|3|4", S, kInvisible),
    Popup(5, "Removed Emitters", 1, kMask, 0, kInvisible),
    // Emitters
    Check(7, "Activate [E1]", true),
    Check(58, "Activate [E2]", true),
    Arb(8, "Set Particles [E1]", "QDMX", 220, 56),
    Popup(9, "Set Modifiers [E1]", 1, "-", C | K, kCustom, 260, 83),
    Popup(10, "Emits From [E1]", 1, "Point|Box|Sphere|Lights|Layer|Particles", S),
    Simple(12, "Emitter Layer [E1]", PF_Param_LAYER),
    Float(14, "Layer Depth [E1]", 0, 0, 20000, 0, 2000, 1),
    Float(18, "Burst Count [E1]", 500, 1, 1000000, 1, 2000, 0),
    Popup(23, "Parent [E1]", 1, "Emitter 2|Emitter 3|Emitter 4", C | K, kCustom, 220, 26),
    Popup(74, "Parent [E2]", 1, "Emitter 1|Emitter 3|Emitter 4", C | K, kCustom, 220, 26),
    Popup(125, "Parent [E3]", 1, "Emitter 1|Emitter 2|Emitter 4", C | K, kCustom, 220, 26),
    Popup(176, "Parent [E4]", 1, "Emitter 1|Emitter 2|Emitter 3", C | K, kCustom, 220, 26),
    Popup(24, "Parent Particle [E1]", 16, kMask, C | K, kCustom, 220, 26),
    Popup(25, "Trigger [E1]", 1, "Continuous|Burst|At Death|At Cycle|At Collision"),
    Float(26, "Parent Share [E1]", 100, 0, 100, 0, 100, 1, true),
    Float(30, "Lifetime [E1]", 3, 0.05, 60, 0.05, 10, 2),
    Simple(32, "Cycle Offset [E1]", PF_Param_ANGLE, C),
    Button(34, "Null Controller [E1]", "Create"),
    Button(35, "Null Controller [E1]", "Delete"),
    Button(36, "Reset Position [E1]", "Reset"),
    Simple(38, "Position [E1]", PF_Param_POINT_3D),
    Float(51, "Inherit Motion [E1]", 0, -200, 200, 0, 100, 1, true),
    Check(53, "Pin Emitter [E1]", false),
    Popup(55, "Look", 1, "Mix|Look 1|Look 2|Look 3|Look 4", S),
    Popup(106, "Look", 1, "Mix|Look 1|Look 2|Look 3|Look 4", S),
    Float(202, "Launch Speed [E4]", 35, 0, 20000, 0, 2000, 1),
    Simple(210, "", PF_Param_GROUP_END),
    // Looks
    Simple(211, "PARTICLES", PF_Param_GROUP_START, C),
    Popup(212, "Looks", 1, "1|2|3|4", S, kInvisible),
    Popup(213, "Removed Looks", 1, kMask, 0, kInvisible),
    Slider(219, "Rod Segments [P1]", 1, 1, 16, 1, 16),
    Float(222, "Rod Bend Evolution [P1]", 0, -100, 100, -5, 5, 2),
    Popup(227, "Texture Time Sampling [P1]", 1, "Comp Time|From Birth, Once|From Birth, Loop|Random Frame, Held"),
    Popup(231, "Texture Aspect Ratio [P1]", 2, "Adapt Shape|Adapt Cells"),
    Simple(236, "Color [P1]", PF_Param_COLOR),
    Arb(237, "Color Gradient [P1]", "QDGR", 220, 82),
    Arb(241, "Opacity by Age [P1]", "QDCU", 220, 136),
    Float(243, "Size [P1]", 5, 0, 2000, 0, 100, 1),
    Popup(249, "Reference Axis [P1]", 3, "X|Y|Z"),
    Float(259, "Mass [P1]", 1, 0.01, 100, 0.1, 10, 2),
    Check(296, "Face Camera [P2]", true),
    Arb(391, "Size by Age [P4]", "QDCU", 220, 136),
    // Modifiers
    Hidden(Float(412, "Added Modifiers", 0, 0, 4095, 0, 4095, 0, false, K)),
    Check(414, "Activate Fluid", true),
    Popup(415, "Affected by Fluid", 1, kMask, C | K, kCustom, 220, 26),
    Simple(422, "* Dev. Controls", PF_Param_GROUP_START, C),
    Popup(423, "Flow Around", 1, kMask, C | K, kCustom, 220, 26),
    Float(431, "Turbulence Evolution", 0.1, 0, 100, 0, 2, 3),
    Float(433, "Turbulence Octave Scale", 2.03, 1.5, 4, 1.5, 4, 2),
    Simple(435, "* Dev. Controls", PF_Param_GROUP_START, C),
    Button(436, "Reference", "Apply"),
    Popup(438, "Fluid Quality", 2, "Draft|Normal|High", C),
    Float(442, "Rate Exponent", 0.667, 0, 1.5, 0, 1.5, 3),
    Slider(446, "Modes", 48, 8, 96, 8, 96),
    Simple(449, "Mask Center", PF_Param_POINT_3D),
    Check(458, "Activate Displacement", true),
    Popup(460, "Displacement Model", 1, "Legacy|Curl|Spectral|fBm Direct", C),
    Float(467, "Displacement Octave Multiplier", 0.5, 0.1, 1, 0.1, 1, 3),
    Simple(468, "* Dev. Controls", PF_Param_GROUP_START, C),
    Simple(484, "Obstacle Center", PF_Param_POINT_3D),
    Float(487, "Obstacle Normal Y", -1, -1, 1, -1, 1, 2),
    Check(495, "Activate [Force 1]", true),
    Popup(503, "Affected Emitters [Force 2]", 1, kMask, C | K, kCustom, 220, 26),
    Float(513, "Z Intensity [Force 3]", 0, -20000, 20000, -2000, 2000, 1),
    Check(516, "Activate [Zone 1]", false),
    Button(520, "Position Null [Zone 1]", "Create"),
    Button(555, "Position Null [Zone 2]", "Delete"),
    Simple(592, "Position [Zone 3]", PF_Param_POINT_3D),
    Float(537, "Movement Strength [Zone 1]", 50, -100000, 100000, -200, 200, 1, true),
    Float(572, "Movement Str. Var. [Zone 2]", 0, 0, 100, 0, 100, 1, true),
    Arb(609, "Color Gradient [Zone 3]", "QDGR", 220, 82),
    Check(618, "Activate [Col1]", false),
    Popup(620, "Type [Col1]", 1, "Plane|Sphere|Layer"),
    Simple(654, "Layer [Col2]", PF_Param_LAYER),
    Float(675, "Kill after Hits [Col2]", 0, 0, 100, 0, 100, 0),
    Simple(723, "Position [Col4]", PF_Param_POINT_3D),
    Check(730, "Toggle Two-Sided [Col4]", false),
    Simple(741, "* Dev. Controls", PF_Param_GROUP_START, C),
    Popup(743, "SDF Resolution", 2, "100%|50%|25%"),
    Simple(745, "", PF_Param_GROUP_END),
    // WORLD, LIGHTING, CAMERA, COMPOSITE
    Float(747, "Time Multiplier", 1, -100, 100, -5, 5, 2),
    Float(750, "World Z Position", 0, -1000000, 1000000, -2000, 2000, 1),
    Simple(753, "World Z Rotation", PF_Param_ANGLE, C),
    Check(756, "Use Comp Lights", false, S),
    Float(758, "Diffuse", 100, 0, 400, 0, 200, 1, true),
    Float(765, "Far", 20000, 0, 100000, 1000, 30000, 0),
    Arb(766, "Visibility by Depth", "QDCU", 220, 136),
    Arb(767, "Size by Depth", "QDCU", 220, 136),
    Popup(769, "Occluders", 2, "None|Layer|All 3D Layers|By Label|By Name OBS_"),
    Simple(770, "Occluder Layer", PF_Param_LAYER),
    Popup(771, "Occluder Label", 1,
          "1 Red|2 Yellow|3 Aqua|4 Pink|5 Lavender|6 Peach|7 Sea Foam|8 Blue|9 Green|10 Purple|11 Orange|12 Brown|"
          "13 Fuchsia|14 Cyan|15 Sandstone|16 Dark Green"),
    Popup(775, "Background", 1, "Input Layer|Black|Transparent"),
    Check(776, "Motion Blur", true),
    Slider(777, "Motion Blur Segments", 1, 1, 64, 1, 64),
    Simple(778, "", PF_Param_GROUP_END),
};

TEST_F(DeclaredParams, RepresentativeParametersMatchTheList)
{
    for (const Row& r : kRows) {
        // Adds the parameter's index to a failure message, which would otherwise not tell which
        // row failed.
        SCOPED_TRACE(r.index);
        const PF_ParamDef& d = Def(r.index);
        EXPECT_STREQ(d.name, r.name);
        EXPECT_EQ(d.param_type, r.type);
        // Flags are compared whole, so an extra flag fails the row just as a missing one does.
        EXPECT_EQ(d.flags, r.flags);
        EXPECT_EQ(d.ui_flags, r.ui_flags);
        EXPECT_EQ(d.ui_width, r.width);
        EXPECT_EQ(d.ui_height, r.height);
        const PF_ParamDefUnion& u = d.u;
        switch (r.type) {
        case PF_Param_FLOAT_SLIDER:
            // The default and the ranges are stored as float, so the expected double is narrowed
            // first. Without that, values such as 0.667 or 0.05, which have no exact binary form,
            // would not compare equal.
            EXPECT_EQ(u.fs_d.dephault, float(r.dephault));
            // The value is a double that was filled from the float default, so it carries the
            // float's rounding: 0.667 narrowed and widened again is not the double 0.667.
            EXPECT_EQ(u.fs_d.value, double(float(r.dephault)));
            EXPECT_EQ(u.fs_d.valid_min, float(r.valid_min));
            EXPECT_EQ(u.fs_d.valid_max, float(r.valid_max));
            EXPECT_EQ(u.fs_d.slider_min, float(r.slider_min));
            EXPECT_EQ(u.fs_d.slider_max, float(r.slider_max));
            EXPECT_EQ(u.fs_d.precision, r.precision);
            // The percent flag must be the whole of the display flags, and a row without it
            // expects zero.
            EXPECT_EQ(u.fs_d.display_flags, r.percent ? PF_ValueDisplayFlag_PERCENT : 0);
            break;
        case PF_Param_SLIDER:
            EXPECT_EQ(u.sd.dephault, A_long(r.dephault));
            EXPECT_EQ(u.sd.value, A_long(r.dephault));
            EXPECT_EQ(u.sd.valid_min, A_long(r.valid_min));
            EXPECT_EQ(u.sd.valid_max, A_long(r.valid_max));
            EXPECT_EQ(u.sd.slider_min, A_long(r.slider_min));
            EXPECT_EQ(u.sd.slider_max, A_long(r.slider_max));
            break;
        case PF_Param_POPUP: {
            EXPECT_EQ(u.pd.dephault, A_short(r.dephault));
            EXPECT_EQ(u.pd.value, A_long(r.dephault));
            EXPECT_STREQ(u.pd.namesptr, r.choices);
            // One choice more than there are separators: kMask has 15 bars and so 16 choices, and
            // the single "-" counts as one. A num_choices that disagrees with the string fails
            // here.
            int n = 1;
            for (const char* p = r.choices; *p; ++p) n += *p == '|';
            EXPECT_EQ(u.pd.num_choices, n);
            break;
        }
        case PF_Param_CHECKBOX:
            EXPECT_EQ(u.bd.dephault, r.dephault ? 1 : 0);
            EXPECT_EQ(u.bd.value, r.dephault ? 1 : 0);
            break;
        case PF_Param_BUTTON: EXPECT_STREQ(u.button_d.namesptr, r.choices); break;
        case PF_Param_ARBITRARY_DATA:
            EXPECT_EQ(Tag(d), r.choices);
            // The arbitrary-data id is the parameter's own index, not a number shared by records
            // with the same tag.
            EXPECT_EQ(u.arb_d.id, r.index);
            break;
        case PF_Param_POINT_3D:
            // Point defaults are percentages of the layer, so 50 and 50 is its center, at depth 0.
            EXPECT_EQ(u.point3d_d.x_dephault, 50);
            EXPECT_EQ(u.point3d_d.y_dephault, 50);
            EXPECT_EQ(u.point3d_d.z_dephault, 0);
            break;
        case PF_Param_COLOR:
            // Opaque white, expected for the color rows in the table.
            EXPECT_EQ(u.cd.dephault.alpha, 255);
            EXPECT_EQ(u.cd.dephault.red, 255);
            EXPECT_EQ(u.cd.dephault.green, 255);
            EXPECT_EQ(u.cd.dephault.blue, 255);
            break;
        case PF_Param_ANGLE: EXPECT_EQ(u.ad.dephault, 0); break;
        // 0 is the host's value for no layer chosen.
        case PF_Param_LAYER: EXPECT_EQ(u.ld.dephault, 0); break;
        // Group starts and ends carry no value, so the common checks above are enough for them.
        default: break;
        }
    }
}

// Member i of block k sits at base + k * stride + i, so a block's last member is one stride
// further, less one. Emitter blocks start at 6 with a stride of 51: the fourth runs from 159 to
// 209, right before the section's group end at 210. A member added without raising the stride
// would shift the later blocks and show up here.
TEST_F(DeclaredParams, EveryBlockStartsWithItsGroupAndEndsWithAGroupEnd)
{
    struct Block {
        A_long base, stride, slots;
        const char* prefix;
    };
    const Block blocks[] = {
        {EmitterBlockBase, EmitterBlockStride, MaxEmitters, "Emitter "},
        {LookBlockBase, LookBlockStride, MaxLooks, "Particle "},
        {ForceBlockBase, ForceBlockStride, MaxForces, "Force "},
        {ZoneBlockBase, ZoneBlockStride, MaxZones, "Zone "},
        {ColliderBlockBase, ColliderBlockStride, MaxColliders, "Collider "},
    };
    for (const Block& b : blocks) {
        for (A_long k = 0; k < b.slots; ++k) {
            const A_long first = b.base + k * b.stride;
            const A_long last = first + b.stride - 1;
            SCOPED_TRACE(first);
            EXPECT_EQ(Def(first).param_type, PF_Param_GROUP_START);
            // Block numbers are zero-based in the code and one-based in the names. Look blocks are
            // named "Particle 1" to "Particle 4".
            EXPECT_EQ(std::string(Def(first).name), b.prefix + std::to_string(k + 1));
            EXPECT_EQ(Def(first).flags, C);
            EXPECT_EQ(Def(last).param_type, PF_Param_GROUP_END);
            EXPECT_STREQ(Def(last).name, "");
            EXPECT_EQ(Def(last).flags, 0);
        }
    }
    // Each section's own group frames its blocks.
    EXPECT_EQ(Def(EmittersEnd).param_type, PF_Param_GROUP_END);
    EXPECT_EQ(Def(ParticlesEnd).param_type, PF_Param_GROUP_END);
    // After the last collider comes another group start, not the end of the section.
    EXPECT_EQ(Def(ColliderDevGroup).param_type, PF_Param_GROUP_START);
}

// Walks the list in order, counting a start as +1 and an end as -1. The final zero alone would
// miss an end that comes before its start, so the depth is also checked at each group end.
TEST_F(DeclaredParams, GroupsBalanceAndEveryGroupStartIsCollapsed)
{
    int depth = 0;
    for (int i = 1; i <= 778; ++i) {
        if (Def(i).param_type == PF_Param_GROUP_START) {
            ++depth;
            EXPECT_EQ(Def(i).flags, C) << i;
        }
        if (Def(i).param_type == PF_Param_GROUP_END) {
            --depth;
            ASSERT_GE(depth, 0) << i;
        }
    }
    EXPECT_EQ(depth, 0);
}

TEST_F(DeclaredParams, KindCountsMatchTheList)
{
    // Indexed by the type's numeric value, with POINT_3D as the highest slot. A parameter kind
    // with a larger number needs a larger array, or the loop writes past its end.
    int counts[PF_Param_POINT_3D + 1] = {};
    for (int i = 1; i <= 778; ++i) ++counts[Def(i).param_type];
    EXPECT_EQ(counts[PF_Param_ARBITRARY_DATA], 22);
    // Positions: 4 emitters, 3 zones, 4 colliders, plus the four centres.
    EXPECT_EQ(counts[PF_Param_POINT_3D], 4 + 3 + 4 + 3);
    // Layers: emitters, looks, colliders and the occluder.
    EXPECT_EQ(counts[PF_Param_LAYER], 4 + 4 + 4 + 1);
    // One color for each of the four looks and three zones.
    EXPECT_EQ(counts[PF_Param_COLOR], 4 + 3);
    // Three buttons in each of four emitters and three zones, such as Create, Delete and Reset,
    // plus two elsewhere: 12 + 9 + 2 = 23.
    EXPECT_EQ(counts[PF_Param_BUTTON], 4 * 3 + 3 * 3 + 2);
}

}  // namespace
