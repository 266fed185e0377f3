// The parameter table: one line per parameter, in the order of declaration.
#include "params/param_table.h"

#include "host/effect_globals.h"

namespace {

// Flag words of the table.
constexpr A_long kCollapsed = PF_ParamFlag_COLLAPSE_TWIRLY;
// Supervision makes the host send the effect a user-changed-param command when the user edits the
// value, so a control without this flag changes without that notice.
constexpr A_long kSupervised = PF_ParamFlag_SUPERVISE;
// The host offers no keyframes for a parameter with this flag, so it keeps one value over the
// whole timeline.
constexpr A_long kConstant = PF_ParamFlag_CANNOT_TIME_VARY;
// This affects only the display: the host adds a percent sign and does not scale the number. A
// value shown as 50% is stored as 50, not 0.5, so ranges and defaults below are written in whole
// percent.
constexpr A_short kPercent = PF_ValueDisplayFlag_PERCENT;

// Opens a topic that starts twirled shut. Everything declared after it belongs to the topic until
// the matching GroupEnd(), so the two must stay paired and correctly nested. By default the name
// is shown as written; BlockGroup() and SubGroup() pass another naming mode for use inside
// repeated blocks.
constexpr ParamDecl GroupStart(const char* name, A_long naming = NameAsIs)
{
    ParamDecl s;
    s.kind = PF_Param_GROUP_START;
    s.name = name;
    s.naming = naming;
    s.flags = kCollapsed;
    return s;
}

// A block's own group start: named after the slot ("Emitter 2").
constexpr ParamDecl BlockGroup()
{
    return GroupStart("", NameGroup);
}

// A group start inside a block: tagged like the other members.
constexpr ParamDecl SubGroup(const char* name)
{
    return GroupStart(name, NameTagged);
}

// Closes the innermost open group. The end is a parameter of its own with its own index, so it
// takes up an offset in a block table just as a visible control does. It sets no name, and
// NameAsIs keeps a slot tag from being asked for.
constexpr ParamDecl GroupEnd()
{
    ParamDecl s;
    s.kind = PF_Param_GROUP_END;
    s.naming = NameAsIs;
    return s;
}

// The default is stored as the number 1 or 0, in the same field the numeric kinds use. Unlike the
// sliders, a checkbox gets no flags unless the caller passes some.
constexpr ParamDecl Checkbox(const char* name, bool on, A_long flags = 0)
{
    ParamDecl s;
    s.kind = PF_Param_CHECKBOX;
    s.name = name;
    s.dephault = on ? 1 : 0;
    s.flags = flags;
    return s;
}

// Choices are separated by '|' and counted from 1, and so is the default: 2 with
// "Draft|Normal|High" selects Normal. A stored value is only this position, so inserting or
// reordering choices changes what existing values mean; new choices belong at the end.
constexpr ParamDecl Popup(const char* name, int dephault, const char* choices, A_long flags = 0)
{
    ParamDecl s;
    s.kind = PF_Param_POPUP;
    s.name = name;
    s.dephault = dephault;
    s.choices = choices;
    s.flags = flags;
    return s;
}

// The popups made here share one choice list, so the same stored value means the same selection in
// each of them. Callers give the default as one of the MaskPopup constants rather than as a bare
// position.
constexpr ParamDecl MaskPopup(const char* name, int dephault, A_long flags = 0)
{
    return Popup(name, dephault, kMaskPopupChoices, flags);
}

// The valid range limits what can be typed, while the slider range limits only what dragging
// reaches, so the second should lie within the first. Passing flags replaces the collapsed default
// rather than adding to it; a caller wanting both must combine them.
constexpr ParamDecl Slider(const char* name, int dephault, int vmin, int vmax, int smin, int smax,
                           A_long flags = kCollapsed)
{
    ParamDecl s;
    s.kind = PF_Param_SLIDER;
    s.name = name;
    s.dephault = dephault;
    // The record keeps its ranges as float for both slider kinds, so whole-number bounds are
    // converted here. Float holds whole numbers exactly up to 16777216, far above the bounds used
    // in the tables.
    s.valid_min = float(vmin);
    s.valid_max = float(vmax);
    s.slider_min = float(smin);
    s.slider_max = float(smax);
    s.flags = flags;
    return s;
}

// Takes its arguments in the order default, valid minimum and maximum, slider minimum and maximum,
// then precision. For example, Rod Bend Evolution is 0, -100, 100, -5, 5, 2: it accepts -100 to
// 100, drags over -5 to 5 and shows two decimals.
constexpr ParamDecl Float(const char* name, float dephault, float vmin, float vmax, float smin, float smax,
                          int precision, A_long flags = kCollapsed)
{
    ParamDecl s;
    s.kind = PF_Param_FLOAT_SLIDER;
    s.name = name;
    s.dephault = dephault;
    s.valid_min = vmin;
    s.valid_max = vmax;
    s.slider_min = smin;
    s.slider_max = smax;
    // Precision is the number of decimals displayed, and it does not round the value. A precision
    // of 0, as in Burst Count, still leaves a float parameter that can hold a fraction.
    s.precision = A_short(precision);
    s.flags = flags;
    return s;
}

// A float slider shown as a percentage.
constexpr ParamDecl Percent(const char* name, float dephault, float vmin, float vmax, float smin, float smax,
                            int precision, A_long flags = kCollapsed)
{
    // Building on Float() keeps the two kinds identical in everything except the display flag, so
    // a percentage is also read back from the host as a float slider.
    ParamDecl s = Float(name, dephault, vmin, vmax, smin, smax, precision, flags);
    s.display_flags = kPercent;
    return s;
}

// Takes neither a default nor a range: the record's initial default stays in place, and the host's
// angle control has no limits and can count several full turns.
constexpr ParamDecl Angle(const char* name, A_long flags = kCollapsed)
{
    ParamDecl s;
    s.kind = PF_Param_ANGLE;
    s.name = name;
    s.flags = flags;
    return s;
}

constexpr ParamDecl Layer(const char* name)
{
    ParamDecl s;
    s.kind = PF_Param_LAYER;
    s.name = name;
    return s;
}

// Colours default to opaque white.
constexpr ParamDecl Color(const char* name)
{
    ParamDecl s;
    s.kind = PF_Param_COLOR;
    s.name = name;
    return s;
}

// 3-D points default to (50, 50, 0): percent of the layer for x and y.
constexpr ParamDecl Point3D(const char* name)
{
    ParamDecl s;
    s.kind = PF_Param_POINT_3D;
    s.name = name;
    return s;
}

// A button holds no value to read, so a click reaches the effect only as a user-changed-param
// command. That is why the flags default to supervised; replacing them without including that flag
// would leave the button without effect.
constexpr ParamDecl Button(const char* name, const char* label, A_long flags = kSupervised)
{
    ParamDecl s;
    s.kind = PF_Param_BUTTON;
    s.name = name;
    // The text on the button face travels in the field that holds a popup's choice list, while the
    // name is the text beside it. Code that reads this field must look at the kind first.
    s.choices = label;
    s.flags = flags;
    return s;
}

// A parameter drawn by the effect's custom controls.
constexpr ParamDecl Custom(ParamDecl s, int width, int height)
{
    // The flags are assigned, not merged, so of Custom() and Invisible() the one applied last
    // wins. PF_PUI_CONTROL makes the host send draw and mouse events for the control's area.
    // PF_PUI_DONT_ERASE_CONTROL stops the host from clearing that area first, so the drawing code
    // has to paint all of it.
    s.ui_flags = A_short(PF_PUI_CONTROL | PF_PUI_DONT_ERASE_CONTROL);
    // Width and height are in pixels and reserve the area in the Effect Controls panel. Drawing
    // and hit testing for a control have to agree with the size given in its table row.
    s.ui_width = A_short(width);
    s.ui_height = A_short(height);
    return s;
}

constexpr ParamDecl Invisible(ParamDecl s)
{
    // Hiding a parameter does not remove it: it is still declared, keeps its index and stores its
    // value with the project. This suits state such as the emitter and look counts, which the
    // effect keeps in parameters the user does not see.
    s.ui_flags = A_short(PF_PUI_INVISIBLE);
    return s;
}

// Takes and returns the record by value, like Custom() and Invisible(), so the wrappers can be
// nested around a constructor in a table row. It is for a block member whose name should not carry
// the slot's tag.
constexpr ParamDecl Untagged(ParamDecl s)
{
    s.naming = NameAsIs;
    return s;
}

// Arbitrary data: a record drawn by a custom control; never keyframed.
constexpr ParamDecl Arbitrary(const char* name, A_u_long tag, int width, int height,
                              A_long flags = kCollapsed | kConstant)
{
    ParamDecl s;
    s.kind = PF_Param_ARBITRARY_DATA;
    s.name = name;
    // The tag tells which sort of record the parameter holds. Several parameters may share one:
    // the opacity, size and depth curves all use ArbTag_Curve, so a change to that record reaches
    // all of them.
    s.arb_tag = tag;
    s.flags = flags;
    return Custom(s, width, height);
}

// A mask popup drawn as a row of chips.
constexpr ParamDecl ChipMask(const char* name, int dephault)
{
    // The custom drawing changes only the looks; the stored value is still the popup position. The
    // constant flag means the set of chosen emitters or particles cannot vary over time.
    return Custom(MaskPopup(name, dephault, kCollapsed | kConstant), 220, 26);
}

}  // namespace

// The board is neither in a block nor in the single list, so FindParamDecl() checks for it by
// name. Its flags replace the usual collapsed ones with supervised, so that edits to the board are
// reported to the effect.
const ParamDecl kAssemblyBoardDecl = Arbitrary("Assembly Board", ArbTag_Board, 320, 202, kSupervised | kConstant);

// Row n is the list for emitter n + 1 and leaves out that emitter, so none can be its own parent.
// A choice is therefore not an emitter number: in the third row, choice 2 is Emitter 2 but choice
// 3 is Emitter 4. Choices below the emitter's own number map directly; from that number on, add
// one.
const char* const kEmitterParentChoices[MaxEmitters] = {
    "Emitter 2|Emitter 3|Emitter 4",
    "Emitter 1|Emitter 3|Emitter 4",
    "Emitter 1|Emitter 2|Emitter 4",
    "Emitter 1|Emitter 2|Emitter 3",
};

// An entry's position is its offset in the block, and FindParamDecl() indexes by it, so moving or
// inserting a row shifts the meaning of the later ones. The offset comments have to follow. Inner
// groups run 5-9, 11-15, 16-22 and 27-31; entry 50 closes entry 0. Parent at 17 has a null choice
// list because its choices differ per slot, as in kEmitterParentChoices. Set Modifiers at 3 has
// the single choice "-", so its popup value carries no information.
const ParamDecl kEmitterBlockDecls[EmitterBlockSize] = {
    /* 0 */ BlockGroup(),
    /* 1 */ Checkbox("Activate", true),
    /* 2 */ Arbitrary("Set Particles", ArbTag_Mix, 220, 56),
    /* 3 */ Custom(Popup("Set Modifiers", 1, "-", kCollapsed | kConstant), 260, 83),
    /* 4 */ Popup("Emits From", 1, "Point|Box|Sphere|Lights|Layer|Particles", kSupervised),
    /* 5 */ SubGroup("Layer Settings"),
    /* 6 */ Layer("Emitter Layer"),
    /* 7 */ Popup("Sample", 1, "Alpha|Luminance"),
    /* 8 */ Float("Layer Depth", 0, 0, 20000, 0, 2000, 1),
    /* 9 */ GroupEnd(),
    /* 10 */ Popup("Emission", 1, "Continuous|Burst"),
    /* 11 */ SubGroup("Burst"),
    /* 12 */ Float("Burst Count", 500, 1, 1000000, 1, 2000, 0),
    /* 13 */ Float("Burst Start", 0, 0, 3600, 0, 10, 2),
    /* 14 */ Float("Burst Every", 0, 0, 3600, 0, 10, 2),
    /* 15 */ GroupEnd(),
    /* 16 */ SubGroup("Offspring"),
    /* 17 */ Custom(Popup("Parent", 1, nullptr, kCollapsed | kConstant), 220, 26),
    /* 18 */ ChipMask("Parent Particle", MaskPopupAll),
    /* 19 */ Popup("Trigger", 1, "Continuous|Burst|At Death|At Cycle|At Collision"),
    /* 20 */ Percent("Parent Share", 100, 0, 100, 0, 100, 1),
    /* 21 */ Checkbox("Inherit Modifiers", true),
    /* 22 */ GroupEnd(),
    /* 23 */ Float("Rate", 150, 0, 1000000, 0, 2000, 1),
    /* 24 */ Float("Lifetime", 3, 0.05f, 60, 0.05f, 10, 2),
    /* 25 */ Float("Life Cycles", 1, 1, 100, 1, 8, 2),
    /* 26 */ Angle("Cycle Offset"),
    /* 27 */ SubGroup("Null Controller"),
    /* 28 */ Button("Null Controller", "Create"),
    /* 29 */ Button("Null Controller", "Delete"),
    /* 30 */ Button("Reset Position", "Reset"),
    /* 31 */ GroupEnd(),
    /* 32 */ Point3D("Position"),
    /* 33 */ Float("Emitter Width", 200, 0, 20000, 0, 2000, 1),
    /* 34 */ Float("Emitter Height", 200, 0, 20000, 0, 2000, 1),
    /* 35 */ Float("Emitter Depth", 200, 0, 20000, 0, 2000, 1),
    /* 36 */ Float("Sphere Radius", 100, 0, 20000, 0, 2000, 1),
    /* 37 */ Percent("Sphere Shell", 0, 0, 100, 0, 100, 1),
    /* 38 */ Angle("X Rotation"),
    /* 39 */ Angle("Y Rotation"),
    /* 40 */ Angle("Z Rotation"),
    /* 41 */ Popup("Aim", 1, "Uniform|Directional|Bi-directional|Disc|Outward|Inward"),
    /* 42 */ Percent("Aim Spread", 20, 0, 100, 0, 100, 1),
    /* 43 */ Float("Launch Speed", 35, 0, 20000, 0, 2000, 1),
    /* 44 */ Percent("Launch Speed Variation", 0, 0, 100, 0, 100, 1),
    /* 45 */ Percent("Inherit Motion", 0, -200, 200, 0, 100, 1),
    /* 46 */ Percent("Inherit Fluid Motion", 0, 0, 200, 0, 100, 1),
    /* 47 */ Checkbox("Pin Emitter", false),
    /* 48 */ Float("Pin Radius", 200, 0, 1000000, 0, 1000, 1),
    /* 49 */ Untagged(Popup("Look", 1, "Mix|Look 1|Look 2|Look 3|Look 4", kSupervised)),
    /* 50 */ GroupEnd(),
};

// Inner groups run 2-9, 11-20, 32-43 and 44-47, and entry 48 closes entry 0. Two popups do not
// start on their first choice: Texture Aspect Ratio starts on 2, Adapt Cells, and Reference Axis
// on 3, Z. Mass has a minimum of 0.01, which keeps it above zero, and its slider stops earlier, at
// 0.1.
const ParamDecl kLookBlockDecls[LookBlockSize] = {
    /* 0 */ BlockGroup(),
    /* 1 */ Popup("Particle Shape", 1, "Disc|Rod"),
    /* 2 */ SubGroup("Rod"),
    /* 3 */ Float("Rod Length", 40, 0, 10000, 0, 300, 1),
    /* 4 */ Percent("Rod Length Variation", 0, 0, 100, 0, 100, 1),
    /* 5 */ Slider("Rod Segments", 1, 1, 16, 1, 16),
    /* 6 */ Percent("Rod Bend", 0, 0, 1000, 0, 100, 1),
    /* 7 */ Percent("Rod Bend Variation", 0, 0, 100, 0, 100, 1),
    /* 8 */ Float("Rod Bend Evolution", 0, -100, 100, -5, 5, 2),
    /* 9 */ GroupEnd(),
    /* 10 */ Percent("Softness", 0, 0, 100, 0, 100, 1),
    /* 11 */ SubGroup("Texture"),
    /* 12 */ Layer("Texture Layer"),
    /* 13 */ Popup("Texture Time Sampling", 1, "Comp Time|From Birth, Once|From Birth, Loop|Random Frame, Held"),
    /* 14 */ Percent("Texture Tint", 0, 0, 100, 0, 100, 1),
    /* 15 */ Slider("Texture Grid Columns", 1, 1, 16, 1, 16),
    /* 16 */ Slider("Texture Grid Rows", 1, 1, 16, 1, 16),
    /* 17 */ Popup("Texture Aspect Ratio", 2, "Adapt Shape|Adapt Cells"),
    /* 18 */ Popup("Texture Cell Pick", 1, "Random|By Age|By Index"),
    /* 19 */ Checkbox("Override Shape", false),
    /* 20 */ GroupEnd(),
    /* 21 */ Popup("Color Source", 1, "Solid|Gradient: by age|Gradient: random|Gradient: by depth|Light|Inherit"),
    /* 22 */ Color("Color"),
    /* 23 */ Arbitrary("Color Gradient", ArbTag_Gradient, 220, 82),
    /* 24 */ Percent("Color Variation", 0, 0, 100, 0, 100, 1),
    /* 25 */ Popup("Blend Mode", 1, "Normal|Add|Screen"),
    /* 26 */ Percent("Opacity", 100, 0, 100, 0, 100, 1),
    /* 27 */ Arbitrary("Opacity by Age", ArbTag_Curve, 220, 136),
    /* 28 */ Percent("Opacity Variation", 0, 0, 100, 0, 100, 1),
    /* 29 */ Float("Size", 5, 0, 2000, 0, 100, 1),
    /* 30 */ Arbitrary("Size by Age", ArbTag_Curve, 220, 136),
    /* 31 */ Percent("Size Variation", 0, 0, 100, 0, 100, 1),
    /* 32 */ SubGroup("Rotation"),
    /* 33 */ Checkbox("Face Camera", true),
    /* 34 */ Checkbox("Follow Motion", false),
    /* 35 */ Popup("Reference Axis", 3, "X|Y|Z"),
    /* 36 */ Angle("Rotate X"),
    /* 37 */ Angle("Rotate Y"),
    /* 38 */ Angle("Rotate Z"),
    /* 39 */ Percent("Angle Variation", 0, 0, 100, 0, 100, 1),
    /* 40 */ Angle("Spin X"),
    /* 41 */ Angle("Spin Y"),
    /* 42 */ Angle("Spin Z"),
    /* 43 */ GroupEnd(),
    /* 44 */ SubGroup("Physics"),
    /* 45 */ Float("Mass", 1, 0.01f, 100, 0.1f, 10, 2),
    /* 46 */ Percent("Mass Variation", 0, 0, 100, 0, 100, 1),
    /* 47 */ GroupEnd(),
    /* 48 */ GroupEnd(),
};

// A force starts activated, unlike zones and colliders, but its three intensities start at 0 and
// its emitter mask at MaskPopupNone. Intensities are signed, so the sign gives the direction along
// the axis.
const ParamDecl kForceBlockDecls[ForceBlockSize] = {
    /* 0 */ BlockGroup(),
    /* 1 */ Checkbox("Activate", true),
    /* 2 */ ChipMask("Affected Emitters", MaskPopupNone),
    /* 3 */ Float("X Intensity", 0, -20000, 20000, -2000, 2000, 1),
    /* 4 */ Float("Y Intensity", 0, -20000, 20000, -2000, 2000, 1),
    /* 5 */ Float("Z Intensity", 0, -20000, 20000, -2000, 2000, 1),
    /* 6 */ GroupEnd(),
};

// Inner groups run 4-8 and 19-32, and entry 33 closes entry 0. Entries 5 and 6 share the name
// Position Null and differ only in label and offset, so code must tell them apart by index, not by
// name. Movement Strength is a signed percentage that accepts up to 100000 either way, although
// its slider covers only -200 to 200.
const ParamDecl kZoneBlockDecls[ZoneBlockSize] = {
    /* 0 */ BlockGroup(),
    /* 1 */ Checkbox("Activate", false),
    /* 2 */ ChipMask("Affected Emitters", MaskPopupNone),
    /* 3 */ Popup("Shape", 1, "Sphere|Box"),
    /* 4 */ SubGroup("Null Controller"),
    /* 5 */ Button("Position Null", "Create"),
    /* 6 */ Button("Position Null", "Delete"),
    /* 7 */ Button("Reset Position", "Reset"),
    /* 8 */ GroupEnd(),
    /* 9 */ Point3D("Position"),
    /* 10 */ Float("Width", 600, 0, 1000000, 0, 2000, 1),
    /* 11 */ Float("Height", 600, 0, 1000000, 0, 2000, 1),
    /* 12 */ Float("Depth", 600, 0, 1000000, 0, 2000, 1),
    /* 13 */ Float("Radius", 300, 0, 1000000, 0, 2000, 1),
    /* 14 */ Percent("Falloff", 50, 0, 100, 0, 100, 1),
    /* 15 */ Float("Spin", 0, -100000, 100000, -360, 360, 1),
    /* 16 */ Angle("X Rotation"),
    /* 17 */ Angle("Y Rotation"),
    /* 18 */ Angle("Z Rotation"),
    /* 19 */ SubGroup("Influence"),
    /* 20 */ Popup("Influence Type", 1, "Displace|Force"),
    /* 21 */ Popup("Movement", 1, "Off|Attract|Repel|Directional|Vortex"),
    /* 22 */ Percent("Movement Strength", 50, -100000, 100000, -200, 200, 1),
    /* 23 */ Percent("Movement Str. Var.", 0, 0, 100, 0, 100, 1),
    /* 24 */ Popup("Color Source", 1, "Off|Solid|Gradient"),
    /* 25 */ Color("Color"),
    /* 26 */ Arbitrary("Color Gradient", ArbTag_Gradient, 220, 82),
    /* 27 */ Popup("Color Blend Mode", 1, "Normal|Multiply|Add|Screen|Overlay"),
    /* 28 */ Percent("Changes Size", 100, 0, 10000, 0, 200, 1),
    /* 29 */ Percent("Opacity", 100, 0, 10000, 0, 200, 1),
    /* 30 */ Percent("Appearance Strength", 100, 0, 10000, 0, 200, 1),
    /* 31 */ Percent("Appearance Str. Var.", 0, 0, 100, 0, 100, 1),
    /* 32 */ GroupEnd(),
    /* 33 */ GroupEnd(),
};

// Inner groups run 5-12 and 21-29, and entry 30 closes entry 0. Kill after Hits is a float slider
// shown without decimals, so its value arrives as a float although it stands for a count.
const ParamDecl kColliderBlockDecls[ColliderBlockSize] = {
    /* 0 */ BlockGroup(),
    /* 1 */ Checkbox("Activate", false),
    /* 2 */ ChipMask("Affected Emitters", MaskPopupNone),
    /* 3 */ Popup("Type", 1, "Plane|Sphere|Layer"),
    /* 4 */ Checkbox("Ground", false),
    /* 5 */ SubGroup("Layer Controls"),
    /* 6 */ Layer("Layer"),
    /* 7 */ Popup("Layer Channel", 1, "Alpha|Luma"),
    /* 8 */ Checkbox("Invert Layer Channel", false),
    /* 9 */ Percent("Layer Threshold", 50, 0, 100, 0, 100, 1),
    /* 10 */ Float("Grow Layer Borders", 0, -10000, 10000, -100, 100, 1),
    /* 11 */ Float("Layer Extrude", 0, 0, 100000, 0, 2000, 1),
    /* 12 */ GroupEnd(),
    /* 13 */ Point3D("Position"),
    /* 14 */ Angle("X Rotation"),
    /* 15 */ Angle("Y Rotation"),
    /* 16 */ Angle("Z Rotation"),
    /* 17 */ Float("Sphere Radius", 300, 0, 100000, 0, 2000, 1),
    /* 18 */ Float("Width", 0, 0, 100000, 0, 4000, 1),
    /* 19 */ Float("Height", 0, 0, 100000, 0, 4000, 1),
    /* 20 */ Checkbox("Toggle Two-Sided", false),
    /* 21 */ SubGroup("Response"),
    /* 22 */ Popup("Response Type", 1, "Reflect|Slide|Stick|Kill|Pass Through"),
    /* 23 */ Percent("Restitution", 50, 0, 100, 0, 100, 1),
    /* 24 */ Percent("Restitution Variation", 0, 0, 100, 0, 100, 1),
    /* 25 */ Percent("Friction", 20, 0, 100, 0, 100, 1),
    /* 26 */ Float("Scatter", 0, 0, 90, 0, 90, 1),
    /* 27 */ Float("Kill after Hits", 0, 0, 100, 0, 100, 0),
    /* 28 */ Float("Rest Threshold", 30, 0, 10000, 0, 500, 1),
    /* 29 */ GroupEnd(),
    /* 30 */ GroupEnd(),
};

// Each row carries its own index because position in this list is not the parameter's index. Names
// repeat, such as Mask or Field Preview, so only the index identifies a row. The two model popups
// do not line up: Displacement Model begins with Legacy, so Curl is 2 there but 1 in Turbulence
// Model. The Occluder Label choices are two literals joined by the compiler, and the '|' that ends
// the first one keeps "10 Purple" and "11 Orange" apart.
const IndexedParamDecl kSingleParamDecls[] = {
    {Seed, Slider("Seed", 12345, 0, 30000, 0, 30000)},
    {EmittersGroup, GroupStart("EMITTERS")},
    {EmitterCount, Invisible(Popup("Emitters", 1, "1|2|3|4", kSupervised))},
    {RemovedEmitters, Invisible(MaskPopup("Removed Emitters", MaskPopupNone))},

    {EmittersEnd, GroupEnd()},
    {ParticlesGroup, GroupStart("PARTICLES")},
    {LookCount, Invisible(Popup("Looks", 1, "1|2|3|4", kSupervised))},
    {RemovedLooks, Invisible(MaskPopup("Removed Looks", MaskPopupNone))},

    {ParticlesEnd, GroupEnd()},
    {ModifiersGroup, GroupStart("MODIFIERS")},
    {AddedModifiers, Invisible(Float("Added Modifiers", 0, 0, 4095, 0, 4095, 0, kConstant))},

    // Fluid
    {FluidGroup, GroupStart("Fluid")},
    {FluidActivate, Checkbox("Activate Fluid", true)},
    {FluidAffectedEmitters, ChipMask("Affected by Fluid", MaskPopupNone)},
    {FluidDensity, Float("Fluid Density", 1, 0.01f, 1000, 0.01f, 10, 2)},
    {FlowGroup, GroupStart("Flow")},
    {FlowX, Float("Flow X", 0, -100000, 100000, -500, 500, 1)},
    {FlowY, Float("Flow Y", 0, -100000, 100000, -500, 500, 1)},
    {FlowZ, Float("Flow Z", 0, -100000, 100000, -500, 500, 1)},
    {FlowEnd, GroupEnd()},
    {FlowDevGroup, GroupStart("* Dev. Controls")},
    {FlowAround, ChipMask("Flow Around", MaskPopupNone)},
    {FlowAroundReach, Float("Flow Around Reach", 150, 0, 100000, 0, 5000, 1)},
    {FlowDevEnd, GroupEnd()},
    {TurbulenceGroup, GroupStart("Turbulence")},
    {TurbulenceModel, Popup("Turbulence Model", 1, "Curl|Spectral|fBm Direct", kCollapsed)},
    {TurbulenceStrength, Float("Turbulence Strength", 0, 0, 100000, 0, 1000, 1)},
    {TurbulenceScale, Float("Turbulence Scale", 2000, 1, 1000000, 1, 20000, 1)},
    {TurbulenceDetail, Slider("Turbulence Detail", 2, 1, 8, 1, 8)},
    {TurbulenceEvolution, Float("Turbulence Evolution", 0.1f, 0, 100, 0, 2, 3)},
    {TurbulenceEvolutionMode,
     Popup("Turbulence Evolution Mode", 1, "Extra Dimension|Octave Drift|Flow Noise", kCollapsed)},
    {TurbulenceOctaveScale, Float("Turbulence Octave Scale", 2.03f, 1.5f, 4, 1.5f, 4, 2)},
    {TurbulenceOctaveMultiplier, Float("Turbulence Octave Multiplier", 0.5f, 0.1f, 1, 0.1f, 1, 3)},
    {TurbulenceDevGroup, GroupStart("* Dev. Controls")},
    {TurbulenceReference, Button("Reference", "Apply")},
    {TurbulenceFieldPreview, Checkbox("Field Preview", false)},
    {FluidQuality, Popup("Fluid Quality", 2, "Draft|Normal|High", kCollapsed)},
    {TurbulenceLegacyAdvect, Checkbox("Legacy Advect", false)},
    {TurbulenceKolmogorovGain, Checkbox("Kolmogorov Gain", true)},
    {TurbulenceOctaveRotation, Checkbox("Octave Rotation", true)},
    {TurbulenceRateExponent, Float("Rate Exponent", 0.667f, 0, 1.5f, 0, 1.5f, 3)},
    {TurbulenceFlowAdvect, Float("Flow Advect", 0, 0, 1.5f, 0, 1.5f, 2)},
    {TurbulenceParticleJitter, Float("Particle Jitter", 0, 0, 0.1f, 0, 0.1f, 3)},
    {TurbulenceSpectrum, Float("Spectrum", 1.667f, 1, 3, 1, 3, 3)},
    {TurbulenceModes, Slider("Modes", 48, 8, 96, 8, 96)},
    {TurbulenceKRange, Float("k Range", 16, 2, 64, 2, 64, 1)},
    {TurbulenceMask, Popup("Mask", 1, "None|Inside|Outside", kCollapsed)},
    {TurbulenceMaskCenter, Point3D("Mask Center")},
    {TurbulenceMaskRadius, Float("Mask Radius", 500, 0, 100000, 0, 5000, 1)},
    {TurbulenceMaskSoftness, Float("Mask Softness", 200, 0, 100000, 0, 5000, 1)},
    {TurbulenceDistort, Float("Distort", 0, 0, 2, 0, 2, 2)},
    {TurbulenceDistortScale, Float("Distort Scale", 0.5f, 0.05f, 2, 0.05f, 2, 2)},
    {TurbulenceDevEnd, GroupEnd()},
    {TurbulenceEnd, GroupEnd()},
    {FluidEnd, GroupEnd()},

    // Displacement
    {DisplacementGroup, GroupStart("Displacement")},
    {DisplacementActivate, Checkbox("Activate Displacement", true)},
    {DisplacementAffectedEmitters, ChipMask("Affected by Displacement", MaskPopupNone)},
    {DisplacementModel, Popup("Displacement Model", 1, "Legacy|Curl|Spectral|fBm Direct", kCollapsed)},
    {DisplacementStrength, Float("Displacement Strength", 0, 0, 100000, 0, 1000, 1)},
    {DisplacementScale, Float("Displacement Scale", 2000, 1, 1000000, 1, 20000, 1)},
    {DisplacementDetail, Slider("Displacement Detail", 2, 1, 8, 1, 8)},
    {DisplacementEvolutionMode,
     Popup("Displacement Evolution Mode", 1, "Extra Dimension|Octave Drift|Flow Noise", kCollapsed)},
    {DisplacementEvolution, Float("Displacement Evolution", 0.1f, 0, 100, 0, 2, 3)},
    {DisplacementOctaveScale, Float("Displacement Octave Scale", 2.03f, 1.5f, 4, 1.5f, 4, 2)},
    {DisplacementOctaveMultiplier, Float("Displacement Octave Multiplier", 0.5f, 0.1f, 1, 0.1f, 1, 3)},
    {DisplacementDevGroup, GroupStart("* Dev. Controls")},
    {DisplacementReference, Button("Reference", "Apply")},
    {DisplacementFieldPreview, Checkbox("Field Preview", false)},
    {DisplacementKolmogorovGain, Checkbox("Kolmogorov Gain", true)},
    {DisplacementOctaveRotation, Checkbox("Octave Rotation", true)},
    {DisplacementRateExponent, Float("Rate Exponent", 0.667f, 0, 1.5f, 0, 1.5f, 3)},
    {DisplacementFlowAdvect, Float("Flow Advect", 0, 0, 1.5f, 0, 1.5f, 2)},
    {DisplacementParticleJitter, Float("Particle Jitter", 0, 0, 0.1f, 0, 0.1f, 3)},
    {DisplacementSpectrum, Float("Spectrum", 1.667f, 1, 3, 1, 3, 3)},
    {DisplacementModes, Slider("Modes", 48, 8, 96, 8, 96)},
    {DisplacementKRange, Float("k Range", 16, 2, 64, 2, 64, 1)},
    {DisplacementMask, Popup("Mask", 1, "None|Inside|Outside", kCollapsed)},
    {DisplacementMaskCenter, Point3D("Mask Center")},
    {DisplacementMaskRadius, Float("Mask Radius", 500, 0, 100000, 0, 5000, 1)},
    {DisplacementMaskSoftness, Float("Mask Softness", 200, 0, 100000, 0, 5000, 1)},
    {DisplacementObstacle, Popup("Obstacle", 1, "None|Sphere|Plane", kCollapsed)},
    {DisplacementObstacleCenter, Point3D("Obstacle Center")},
    {DisplacementObstacleRadius, Float("Obstacle Radius", 300, 0, 100000, 0, 5000, 1)},
    {DisplacementObstacleNormalX, Float("Obstacle Normal X", 0, -1, 1, -1, 1, 2)},
    {DisplacementObstacleNormalY, Float("Obstacle Normal Y", -1, -1, 1, -1, 1, 2)},
    {DisplacementObstacleNormalZ, Float("Obstacle Normal Z", 0, -1, 1, -1, 1, 2)},
    {DisplacementObstacleSkin, Float("Obstacle Skin", 150, 0, 100000, 0, 5000, 1)},
    {DisplacementDistort, Float("Distort", 0, 0, 2, 0, 2, 2)},
    {DisplacementDistortScale, Float("Distort Scale", 0.5f, 0.05f, 2, 0.05f, 2, 2)},
    {DisplacementDevEnd, GroupEnd()},
    {DisplacementEnd, GroupEnd()},

    // Collider developer group and the end of the modifiers
    {ColliderDevGroup, GroupStart("* Dev. Controls")},
    {FrictionModel, Popup("Friction Model", 1, "Simple|Coulomb")},
    {SdfResolution, Popup("SDF Resolution", 2, "100%|50%|25%")},
    {ColliderDevEnd, GroupEnd()},
    {ModifiersEnd, GroupEnd()},

    // WORLD
    {WorldGroup, GroupStart("WORLD")},
    {TimeMultiplier, Float("Time Multiplier", 1, -100, 100, -5, 5, 2)},
    {WorldXPosition, Float("World X Position", 0, -1000000, 1000000, -2000, 2000, 1)},
    {WorldYPosition, Float("World Y Position", 0, -1000000, 1000000, -2000, 2000, 1)},
    {WorldZPosition, Float("World Z Position", 0, -1000000, 1000000, -2000, 2000, 1)},
    {WorldXRotation, Angle("World X Rotation")},
    {WorldYRotation, Angle("World Y Rotation")},
    {WorldZRotation, Angle("World Z Rotation")},
    {WorldEnd, GroupEnd()},

    // LIGHTING
    {LightingGroup, GroupStart("LIGHTING")},
    {UseCompLights, Checkbox("Use Comp Lights", false, kSupervised)},
    {Ambient, Percent("Ambient", 20, 0, 100, 0, 100, 1)},
    {Diffuse, Percent("Diffuse", 100, 0, 400, 0, 200, 1)},
    {Directionality, Percent("Directionality", 100, 0, 100, 0, 100, 1)},
    {LightScatter, Percent("Light Scatter", 0, 0, 100, 0, 100, 1)},
    {VolumeShadow, Percent("Volume Shadow", 0, 0, 100, 0, 100, 1)},
    {LightingEnd, GroupEnd()},

    // CAMERA
    {CameraGroup, GroupStart("CAMERA")},
    {CameraNear, Float("Near", 1, 0, 100000, 0, 1000, 0)},
    {CameraFar, Float("Far", 20000, 0, 100000, 1000, 30000, 0)},
    {VisibilityByDepth, Arbitrary("Visibility by Depth", ArbTag_Curve, 220, 136)},
    {SizeByDepth, Arbitrary("Size by Depth", ArbTag_Curve, 220, 136)},
    {DepthOfField, Checkbox("Depth of Field", true)},
    {Occluders, Popup("Occluders", 2, "None|Layer|All 3D Layers|By Label|By Name OBS_")},
    {OccluderLayer, Layer("Occluder Layer")},
    {OccluderLabel, Popup("Occluder Label", 1,
                          "1 Red|2 Yellow|3 Aqua|4 Pink|5 Lavender|6 Peach|7 Sea Foam|8 Blue|9 Green|10 Purple|"
                          "11 Orange|12 Brown|13 Fuchsia|14 Cyan|15 Sandstone|16 Dark Green")},
    {OccluderChannel, Popup("Occluder Channel", 1, "Alpha|Luminance|Alpha Inverted|Luminance Inverted")},
    {CameraEnd, GroupEnd()},

    // COMPOSITE
    {CompositeGroup, GroupStart("COMPOSITE")},
    {Background, Popup("Background", 1, "Input Layer|Black|Transparent")},
    {MotionBlur, Checkbox("Motion Blur", true)},
    {MotionBlurSegments, Slider("Motion Blur Segments", 1, 1, 64, 1, 64)},
    {CompositeEnd, GroupEnd()},
};

// Derived from the array itself, so adding or removing a row needs no second edit.
const int kSingleParamDeclCount = int(sizeof kSingleParamDecls / sizeof kSingleParamDecls[0]);

// Scans the list from the start and returns the first row with this index, so a duplicate further
// down would go unnoticed. The pointer leads into the static table: it stays valid for the life of
// the program and must not be freed.
const ParamDecl* FindSingleParamDecl(A_long index)
{
    for (const IndexedParamDecl& p : kSingleParamDecls) {
        if (p.index == index) return &p.decl;
    }
    // Reached for block members and the Assembly Board as well as for unknown indices, so null
    // here does not mean that the parameter does not exist. Use FindParamDecl() to search
    // everything.
    return nullptr;
}

// Finds the declaration of any parameter by index: first the Assembly Board, then the repeated
// blocks by arithmetic, last the single list by search. `slot` may be null; otherwise it receives
// the zero-based slot of a block member, or -1. All slots of a block share one record, so the
// caller needs the slot to tell Emitter 1's Rate from Emitter 2's.
const ParamDecl* FindParamDecl(A_long index, A_long* slot)
{
    // One family of equal blocks laid end to end: `base` is the index of the first slot's entry 0,
    // `stride` the distance between slots and `slots` their number. The stride must not exceed the
    // length of `decls`, because offsets up to stride - 1 are looked up there.
    struct Block {
        A_long base, stride, slots;
        const ParamDecl* decls;
    };
    static const Block kBlocks[] = {
        {EmitterBlockBase, EmitterBlockStride, MaxEmitters, kEmitterBlockDecls},
        {LookBlockBase, LookBlockStride, MaxLooks, kLookBlockDecls},
        {ForceBlockBase, ForceBlockStride, MaxForces, kForceBlockDecls},
        {ZoneBlockBase, ZoneBlockStride, MaxZones, kZoneBlockDecls},
        {ColliderBlockBase, ColliderBlockStride, MaxColliders, kColliderBlockDecls},
    };
    // Set before any return, so the caller's variable is defined on each path. A result of -1
    // covers the board, single parameters and unknown indices alike; only the returned pointer
    // tells whether something was found.
    if (slot) *slot = -1;
    if (index == AssemblyBoard) return &kAssemblyBoardDecl;
    for (const Block& b : kBlocks) {
        // The upper bound is exclusive: the index just past the last slot belongs to something
        // else. Testing the lower bound first also keeps the subtraction below from going
        // negative.
        if (index >= b.base && index < b.base + b.stride * b.slots) {
            // Division gives the slot and the remainder gives the offset. With a base of 100 and a
            // stride of 51, for example, index 205 is 105 past the base: 105 / 51 is slot 2, the
            // third emitter, and 105 % 51 is offset 3, Set Modifiers.
            if (slot) *slot = (index - b.base) / b.stride;
            return &b.decls[(index - b.base) % b.stride];
        }
    }
    // What lies outside the blocks is either a single parameter or unknown. In the second case the
    // result is null, which the caller has to check before using it.
    return FindSingleParamDecl(index);
}
