// PARAMS_SETUP. Parameters are declared in index order from the parameter
// table. A failing add_param ends the command at once. A default record that
// cannot be made leaves its parameter undeclared and becomes the pending
// error: the declaration then runs on to the next stopping point (an emitter
// block's position, the next 3-D point of the main sequence) and returns it;
// when none follows (the camera curves) the rest is declared, the custom
// controls are not registered and the count is still reported.
#include "params/param_setup.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/effect_globals.h"
#include "host/suite_holder.h"
#include "host/suites.h"
#include "params/param_table.h"
#include "platform/pf_suites.h"
#include "records/record_handles.h"

PF_ParamDef ParamDefTable[ParamCount] = {};
A_long DeclaredParamCount = 0;

namespace {

// The state of one run of the declaration.
struct Declarer {
    PF_InData* in_data;
    SuiteHolder* suites;
    PF_Err pending = PF_Err_NONE;  // a default record that could not be made
};

// The declared name of a table row in a block of `group_name` and `tag`
// (both null outside blocks). Truncated to 31 characters.
void FormatName(const ParamDecl& decl, const char* group_name, const char* tag, char (&out)[32])
{
    std::memset(out, 0, sizeof out);
    if (group_name && decl.naming == NameGroup) {
        std::snprintf(out, sizeof out, "%s", group_name);
    } else if (tag && decl.naming == NameTagged && decl.kind != PF_Param_GROUP_END) {
        std::snprintf(out, sizeof out, "%s [%s]", decl.name, tag);
    } else {
        std::snprintf(out, sizeof out, "%s", decl.name);
    }
}

A_short CountChoices(const char* choices)
{
    if (!choices) return 0;
    A_short n = 1;
    for (const char* p = choices; *p; ++p) n += *p == '|';
    return n;
}

// Builds the host definition of one parameter (everything but an arbitrary
// parameter's default handle).
void BuildDef(const ParamDecl& decl, A_long index, const char* group_name, const char* tag, const char* choices,
              PF_ParamDef* def)
{
    std::memset(def, 0, sizeof *def);
    def->uu.id = index;
    def->param_type = decl.kind;
    FormatName(decl, group_name, tag, def->name);
    def->flags = decl.flags;
    def->ui_flags = decl.ui_flags;
    def->ui_width = decl.ui_width;
    def->ui_height = decl.ui_height;
    switch (decl.kind) {
    case PF_Param_FLOAT_SLIDER: {
        PF_FloatSliderDef& fs = def->u.fs_d;
        fs.valid_min = decl.valid_min;
        fs.valid_max = decl.valid_max;
        fs.slider_min = decl.slider_min;
        fs.slider_max = decl.slider_max;
        fs.dephault = float(decl.dephault);
        fs.value = fs.dephault;
        fs.precision = decl.precision;
        fs.display_flags = decl.display_flags;
        break;
    }
    case PF_Param_SLIDER: {
        PF_SliderDef& sd = def->u.sd;
        sd.valid_min = A_long(decl.valid_min);
        sd.valid_max = A_long(decl.valid_max);
        sd.slider_min = A_long(decl.slider_min);
        sd.slider_max = A_long(decl.slider_max);
        sd.dephault = A_long(decl.dephault);
        sd.value = sd.dephault;
        break;
    }
    case PF_Param_ANGLE: break;  // 0 degrees
    case PF_Param_CHECKBOX:
        def->u.bd.dephault = decl.dephault != 0 ? 1 : 0;
        def->u.bd.value = def->u.bd.dephault;
        def->u.bd.nameptr = "";
        break;
    case PF_Param_COLOR:
        def->u.cd.dephault = PF_Pixel{255, 255, 255, 255};
        def->u.cd.value = def->u.cd.dephault;
        break;
    case PF_Param_POPUP:
        def->u.pd.dephault = A_short(decl.dephault);
        def->u.pd.value = def->u.pd.dephault;
        def->u.pd.num_choices = CountChoices(choices);
        def->u.pd.namesptr = choices;
        break;
    case PF_Param_POINT_3D: {
        PF_Point3DDef& p = def->u.point3d_d;
        p.x_dephault = p.x_value = 50;
        p.y_dephault = p.y_value = 50;
        p.z_dephault = p.z_value = 0;
        break;
    }
    case PF_Param_LAYER: def->u.ld.dephault = 0; break;
    case PF_Param_BUTTON: def->u.button_d.namesptr = choices; break;
    case PF_Param_ARBITRARY_DATA:
        def->u.arb_d.id = A_short(index);
        def->u.arb_d.refconPV = reinterpret_cast<void*>(std::uintptr_t(decl.arb_tag));
        break;
    default: break;
    }
}

PF_Err NewDefaultRecord(SuiteHolder& suites, A_u_long tag, PF_Handle* out)
{
    switch (tag) {
    case ArbTag_Board: return NewBoardHandle(suites, out);
    case ArbTag_Mix: return NewMixHandle(suites, out);
    case ArbTag_Gradient: return NewGradientHandle(suites, out);
    case ArbTag_Curve: return NewCurveHandle(suites, out);
    default: return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}

// Declares one parameter. Returns the host's add_param error (which ends the
// declaration); a default record that cannot be made only sets `pending`,
// and while an error is pending no arbitrary-data parameter is declared.
PF_Err Declare(Declarer& d, const ParamDecl& decl, A_long index, const char* group_name = nullptr,
               const char* tag = nullptr, const char* choices = nullptr)
{
    PF_ParamDef def;
    BuildDef(decl, index, group_name, tag, choices ? choices : decl.choices, &def);
    if (decl.kind != PF_Param_ARBITRARY_DATA) return AddParam(d.in_data, -1, &def);

    if (d.pending != PF_Err_NONE) return PF_Err_NONE;
    PF_Handle record = nullptr;
    const PF_Err made = NewDefaultRecord(*d.suites, decl.arb_tag, &record);
    if (made != PF_Err_NONE || !record) {
        d.pending = made != PF_Err_NONE ? made : PF_Err_OUT_OF_MEMORY;
        return PF_Err_NONE;
    }
    def.u.arb_d.dephault = record;
    const PF_Err err = AddParam(d.in_data, -1, &def);
    if (err != PF_Err_NONE) {
        // The host did not take the record: it is still ours to dispose of.
        const auto* handles = HandleSuite(*d.suites);
        handles->host_dispose_handle(record);
    }
    return err;
}

PF_Err DeclareSingle(Declarer& d, A_long index)
{
    const ParamDecl* decl = FindSingleParamDecl(index);
    if (!decl) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    return Declare(d, *decl, index);
}

PF_Err DeclareSingleRange(Declarer& d, A_long first, A_long last)
{
    for (A_long i = first; i <= last; ++i) {
        if (PF_Err err = DeclareSingle(d, i)) return err;
    }
    return PF_Err_NONE;
}

// One emitter block. With an error pending it stops before the position.
PF_Err DeclareEmitterBlock(Declarer& d, const A_long* indices, const char* group_name, const char* tag,
                           const char* parent_choices)
{
    for (A_long k = 0; k < EmitterBlockSize; ++k) {
        if (k == EmitterPosition && d.pending != PF_Err_NONE) return PF_Err_NONE;
        const char* choices = k == EmitterParent ? parent_choices : nullptr;
        if (PF_Err err = Declare(d, kEmitterBlockDecls[k], indices[k], group_name, tag, choices)) return err;
    }
    return PF_Err_NONE;
}

PF_Err DeclareLookBlock(Declarer& d, const A_long* indices, const char* group_name, const char* tag)
{
    for (A_long k = 0; k < LookBlockSize; ++k) {
        if (PF_Err err = Declare(d, kLookBlockDecls[k], indices[k], group_name, tag)) return err;
    }
    return PF_Err_NONE;
}

// A force, zone or collider block, written in full. `stop` is set when the
// block reached a 3-D point with an error pending; the point is not declared.
PF_Err DeclareModifierBlock(Declarer& d, const ParamDecl* decls, A_long size, A_long first_index,
                            const char* group_name, const char* tag, bool* stop)
{
    for (A_long k = 0; k < size; ++k) {
        if (decls[k].kind == PF_Param_POINT_3D && d.pending != PF_Err_NONE) {
            *stop = true;
            return PF_Err_NONE;
        }
        if (PF_Err err = Declare(d, decls[k], first_index + k, group_name, tag)) return err;
    }
    return PF_Err_NONE;
}

PF_Err DeclareWorld(Declarer& d)
{
    return DeclareSingleRange(d, WorldGroup, WorldEnd);
}

// The fluid and displacement (411-493): stops at a 3-D point with an error pending.
PF_Err DeclareFluidAndDisplacement(Declarer& d, bool* stop)
{
    for (A_long i = ModifiersGroup; i <= DisplacementEnd; ++i) {
        const ParamDecl* decl = FindSingleParamDecl(i);
        if (!decl) return PF_Err_INTERNAL_STRUCT_DAMAGED;
        if (decl->kind == PF_Param_POINT_3D && d.pending != PF_Err_NONE) {
            *stop = true;
            return PF_Err_NONE;
        }
        if (PF_Err err = Declare(d, *decl, i)) return err;
    }
    return PF_Err_NONE;
}

void BlockIndices(A_long base, A_long stride, A_long slot, A_long size, A_long* out)
{
    for (A_long k = 0; k < size; ++k) out[k] = base + slot * stride + k;
}

PF_Err RunParamsSetup(Declarer& d, PF_OutData* out_data)
{
    // The board: its record first, the parameter only when that was made.
    if (PF_Err err = Declare(d, kAssemblyBoardDecl, AssemblyBoard)) return err;
    if (PF_Err err = DeclareSingleRange(d, Seed, RemovedEmitters)) return err;

    for (A_long k = 0; k < MaxEmitters && d.pending == PF_Err_NONE; ++k) {
        A_long indices[EmitterBlockSize];
        BlockIndices(EmitterBlockBase, EmitterBlockStride, k, EmitterBlockSize, indices);
        if (PF_Err err =
                DeclareEmitterBlock(d, indices, kEmitterGroupNames[k], kEmitterTags[k], kEmitterParentChoices[k])) {
            return err;
        }
    }
    if (PF_Err err = DeclareSingleRange(d, EmittersEnd, RemovedLooks)) return err;

    for (A_long j = 0; j < MaxLooks && d.pending == PF_Err_NONE; ++j) {
        A_long indices[LookBlockSize];
        BlockIndices(LookBlockBase, LookBlockStride, j, LookBlockSize, indices);
        if (PF_Err err = DeclareLookBlock(d, indices, kLookGroupNames[j], kLookTags[j])) return err;
    }
    if (PF_Err err = DeclareSingle(d, ParticlesEnd)) return err;

    bool stop = false;
    if (PF_Err err = DeclareFluidAndDisplacement(d, &stop)) return err;
    if (stop) return d.pending;
    for (A_long k = 0; k < MaxForces; ++k) {
        if (PF_Err err = DeclareModifierBlock(d, kForceBlockDecls, ForceBlockSize, ForceParamIndex(k, ForceGroup),
                                              kForceGroupNames[k], kForceGroupNames[k], &stop)) {
            return err;
        }
        if (stop) return d.pending;
    }
    for (A_long k = 0; k < MaxZones; ++k) {
        if (PF_Err err = DeclareModifierBlock(d, kZoneBlockDecls, ZoneBlockSize, ZoneParamIndex(k, ZoneGroup),
                                              kZoneGroupNames[k], kZoneGroupNames[k], &stop)) {
            return err;
        }
        if (stop) return d.pending;
    }
    for (A_long k = 0; k < MaxColliders; ++k) {
        if (PF_Err err =
                DeclareModifierBlock(d, kColliderBlockDecls, ColliderBlockSize, ColliderParamIndex(k, ColliderGroup),
                                     kColliderGroupNames[k], kColliderTags[k], &stop)) {
            return err;
        }
        if (stop) return d.pending;
    }
    if (PF_Err err = DeclareSingleRange(d, ColliderDevGroup, ModifiersEnd)) return err;
    if (PF_Err err = DeclareWorld(d)) return err;
    if (PF_Err err = DeclareSingleRange(d, LightingGroup, CompositeEnd)) return err;

    PF_Err result = d.pending;
    if (result == PF_Err_NONE) {
        PF_CustomUIInfo ui{};
        ui.events = PF_CustomEFlag_COMP | PF_CustomEFlag_EFFECT;
        result = d.in_data->inter.register_ui ? d.in_data->inter.register_ui(d.in_data->effect_ref, &ui)
                                              : PF_Err_BAD_CALLBACK_PARAM;
    }
    out_data->num_params = ParamCount;
    return result;
}

}  // namespace

bool ParamDefTableComplete()
{
    return DeclaredParamCount == ParamCount - 1;
}

PF_Err AddParam(PF_InData* in_data, PF_ParamIndex index, PF_ParamDef* def)
{
    ++DeclaredParamCount;
    if (!in_data->inter.add_param) return PF_Err_BAD_CALLBACK_PARAM;
    const PF_Err err = in_data->inter.add_param(in_data->effect_ref, index, def);
    // Kept by disk id, and only for definitions the host took.
    if (err == PF_Err_NONE && def->uu.id > 0 && def->uu.id < ParamCount) ParamDefTable[def->uu.id] = *def;
    return err;
}

PF_Err AddEmitterParams(PF_InData* in_data, PF_OutData*, const A_long* indices, const char* group_name,
                        const char* tag, A_long parent_choice_count, const char* parent_choices)
{
    if (!in_data || !indices || parent_choice_count != CountChoices(parent_choices)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    SuiteHolder suites(in_data->pica_basicP);
    Declarer d{in_data, &suites};
    if (PF_Err err = DeclareEmitterBlock(d, indices, group_name, tag, parent_choices)) return err;
    return d.pending;
}

PF_Err AddLookParams(PF_InData* in_data, PF_OutData*, const A_long* indices, const char* group_name, const char* tag)
{
    if (!in_data || !indices) return PF_Err_BAD_CALLBACK_PARAM;
    SuiteHolder suites(in_data->pica_basicP);
    Declarer d{in_data, &suites};
    if (PF_Err err = DeclareLookBlock(d, indices, group_name, tag)) return err;
    return d.pending;
}

PF_Err AddWorldParams(PF_InData* in_data)
{
    if (!in_data) return PF_Err_BAD_CALLBACK_PARAM;
    SuiteHolder suites(in_data->pica_basicP);
    Declarer d{in_data, &suites};
    return DeclareWorld(d);
}

PF_Err HandleParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*)
{
    if (!in_data || !out_data) return PF_Err_BAD_CALLBACK_PARAM;
    SuiteHolder suites(in_data->pica_basicP);
    // Every run rebuilds the table: an entry describes only what this run declared.
    DeclaredParamCount = 0;
    std::memset(ParamDefTable, 0, sizeof ParamDefTable);
    Declarer d{in_data, &suites};
    return RunParamsSetup(d, out_data);
}
