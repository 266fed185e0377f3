/*
 * Reads a look slot's parameters from the host and turns them into the block used for the frame,
 * and does the same for the two depth curves. InitLookReads supplies the values that stay in place
 * when ReadLookValues stops early, so it belongs before it. FillLookBlockFromReads then converts
 * the plain values and prepares the raw curves and gradient into the block. BakeLookTextures works
 * on blocks already filled, because it takes the shape, presence and time sampling from them. The
 * depth tables follow a separate path, from ReadDepthTables to EvaluateDepthTable.
 */
#include "scene/look_reads.h"

#include <algorithm>
#include <cstring>

#include "params/param_index.h"
#include "params/param_reads.h"
#include "params/param_table.h"
#include "params/stream_queries.h"
#include "scene/look_atlases.h"

namespace {

// The reads of one look block, stopping at the first error.
struct LookReader {
    PF_InData* in_data;
    A_long slot;
    // Once set, this error turns every later read into a no-op, so a caller can list its reads and
    // test the result once at the end.
    PF_Err err = PF_Err_NONE;

    A_long Index(LookParam offset) const { return LookParamIndex(slot, offset); }
    void Float(LookParam offset, double* out)
    {
        if (!err) err = CheckoutFloatParam(in_data, Index(offset), out);
    }
    void Angle(LookParam offset, double* out)
    {
        if (!err) err = CheckoutAngleParam(in_data, Index(offset), out);
    }
    void Int(LookParam offset, int32_t* out)
    {
        // Read into a local first: A_long and int32_t need not be the same type, and *out must
        // keep its value when the read fails.
        A_long v = 0;
        if (!err) err = CheckoutIntParam(in_data, Index(offset), &v);
        if (!err) *out = v;
    }
    void Checkbox(LookParam offset, uint8_t* out)
    {
        bool v = false;
        if (!err) err = CheckoutCheckboxParam(in_data, Index(offset), &v);
        if (!err) *out = v ? 1 : 0;
    }
    void Colour(LookParam offset, uint8_t rgb[3])
    {
        // Four bytes in memory order: alpha, red, green, blue.
        A_long v = 0;
        if (!err) err = CheckoutIntParam(in_data, Index(offset), &v);
        if (err) return;
        uint8_t argb[4];
        static_assert(sizeof v == sizeof argb);
        // Copying the bytes keeps their memory order, so the result does not depend on how the
        // integer is laid out. Bytes 255, 16, 32, 48 give red 16, green 32, blue 48; the alpha
        // byte is dropped.
        std::memcpy(argb, &v, sizeof argb);
        rgb[0] = argb[1];
        rgb[1] = argb[2];
        rgb[2] = argb[3];
    }
    void Curve(LookParam offset, CurveRecord* out)
    {
        if (!err) err = CheckoutCurveParam(in_data, Index(offset), out);
    }
    void Gradient(LookParam offset, GradientRecord* out)
    {
        if (!err) err = CheckoutGradientParam(in_data, Index(offset), out);
    }
};

// Indexed by the parameter's offset within a look block, without a slot, so all slots start from
// the same defaults.
double Declared(LookParam offset) { return kLookBlockDecls[offset].dephault; }

}  // namespace

void InitLookReads(LookReads* reads)
{
    *reads = LookReads{};
    LookValues& v = reads->values;
    // The colour is set by hand to white and does not come from the declaration table. Rotation
    // and spin are not set here either; they keep the zeros of the reset above.
    v.colour[0] = v.colour[1] = v.colour[2] = 255;
    v.size = Declared(LookSize);
    v.size_variation = Declared(LookSizeVariation);
    v.opacity = Declared(LookOpacity);
    v.opacity_variation = Declared(LookOpacityVariation);
    v.colour_variation = Declared(LookColorVariation);
    v.blend_mode = int32_t(Declared(LookBlendMode));
    v.colour_source = int32_t(Declared(LookColorSource));
    v.texture_tint = Declared(LookTextureTint);
    v.angle_variation = Declared(LookAngleVariation);
    v.softness = Declared(LookSoftness);
    v.particle_shape = int32_t(Declared(LookParticleShape));
    v.time_sampling = int32_t(Declared(LookTextureTimeSampling));
    v.grid_columns = int32_t(Declared(LookTextureGridColumns));
    v.grid_rows = int32_t(Declared(LookTextureGridRows));
    v.cell_pick = int32_t(Declared(LookTextureCellPick));
    v.aspect_ratio = int32_t(Declared(LookTextureAspectRatio));
    v.override_shape = uint8_t(Declared(LookOverrideShape));
    v.rod_length = Declared(LookRodLength);
    v.rod_length_variation = Declared(LookRodLengthVariation);
    v.rod_segments = int32_t(Declared(LookRodSegments));
    v.rod_bend = Declared(LookRodBend);
    v.rod_bend_variation = Declared(LookRodBendVariation);
    v.rod_bend_evolution = Declared(LookRodBendEvolution);
    v.face_camera = uint8_t(Declared(LookFaceCamera));
    v.follow_motion = uint8_t(Declared(LookFollowMotion));
    v.reference_axis = int32_t(Declared(LookReferenceAxis));
    v.mass = Declared(LookMass);
    v.mass_variation = Declared(LookMassVariation);
    InitDefaultCurve(&reads->size_by_age);
    InitDefaultCurve(&reads->opacity_by_age);
    InitDefaultGradient(&reads->gradient);
}

PF_Err ReadLookValues(PF_InData* in_data, A_long slot, LookReads* reads)
{
    LookValues& v = reads->values;
    // The reader starts without an error, and its slot is fixed for all the reads below.
    LookReader r{in_data, slot};
    r.Colour(LookColor, v.colour);
    r.Float(LookSize, &v.size);
    r.Float(LookSizeVariation, &v.size_variation);
    r.Curve(LookSizeByAge, &reads->size_by_age);
    r.Float(LookOpacity, &v.opacity);
    r.Float(LookOpacityVariation, &v.opacity_variation);
    r.Float(LookColorVariation, &v.colour_variation);
    r.Int(LookBlendMode, &v.blend_mode);
    r.Int(LookColorSource, &v.colour_source);
    r.Gradient(LookColorGradient, &reads->gradient);
    r.Float(LookTextureTint, &v.texture_tint);
    r.Float(LookAngleVariation, &v.angle_variation);
    r.Curve(LookOpacityByAge, &reads->opacity_by_age);
    r.Float(LookSoftness, &v.softness);
    r.Int(LookParticleShape, &v.particle_shape);
    r.Int(LookTextureTimeSampling, &v.time_sampling);
    r.Int(LookTextureGridColumns, &v.grid_columns);
    r.Int(LookTextureGridRows, &v.grid_rows);
    r.Int(LookTextureCellPick, &v.cell_pick);
    r.Int(LookTextureAspectRatio, &v.aspect_ratio);
    r.Checkbox(LookOverrideShape, &v.override_shape);
    r.Float(LookRodLength, &v.rod_length);
    r.Float(LookRodLengthVariation, &v.rod_length_variation);
    r.Int(LookRodSegments, &v.rod_segments);
    r.Float(LookRodBend, &v.rod_bend);
    r.Float(LookRodBendVariation, &v.rod_bend_variation);
    r.Float(LookRodBendEvolution, &v.rod_bend_evolution);
    r.Checkbox(LookFaceCamera, &v.face_camera);
    r.Checkbox(LookFollowMotion, &v.follow_motion);
    r.Int(LookReferenceAxis, &v.reference_axis);
    // Angles stay in degrees here; the conversion belongs to the filling of the block.
    r.Angle(LookRotateX, &v.rotate[0]);
    r.Angle(LookRotateY, &v.rotate[1]);
    r.Angle(LookRotateZ, &v.rotate[2]);
    r.Angle(LookSpinX, &v.spin[0]);
    r.Angle(LookSpinY, &v.spin[1]);
    r.Angle(LookSpinZ, &v.spin[2]);
    r.Float(LookMass, &v.mass);
    r.Float(LookMassVariation, &v.mass_variation);
    // After a failure the reads hold a mix: values before the failing parameter are new, the rest
    // are as they were on entry.
    return r.err;
}

void FillLookBlockFromReads(const LookReads& reads, uint8_t present, LookBlock* block)
{
    FillLookBlock(reads.values, present, block);
    // One flag serves all three preparations, so each result has to be stored in the block before
    // the next call overwrites it.
    bool flag = false;
    PrepareCurve(&reads.size_by_age, &block->size_curve, &block->size_table, &flag);
    block->size_constant = flag ? 1 : 0;
    PrepareCurve(&reads.opacity_by_age, &block->opacity_curve, &block->opacity_table, &flag);
    block->opacity_constant = flag ? 1 : 0;
    PrepareGradient(&reads.gradient, &block->gradient, &block->gradient_exponents, &flag);
    block->gradient_one_colour = flag ? 1 : 0;
}

uint64_t BakeLookTextures(PF_InData* in_data, LookBlock looks[kLookSlots], uint16_t bit_depth)
{
    // Both passes below use this one test, so the looks counted for the budget are always among
    // the looks baked.
    auto bakes = [&](int32_t k) { return looks[k].texture.present && looks[k].texture.shape != LookShapeRod; };
    int32_t textured = 0;
    // The count must be complete before the first bake, since each look's share depends on how
    // many looks are textured.
    for (int32_t k = 0; k < kLookSlots; ++k)
        if (bakes(k) && LayerParamIsSet(in_data, LookParamIndex(k, LookTextureLayer))) ++textured;
    const uint64_t budget = LookTextureBudget(textured);
    for (int32_t k = 0; k < kLookSlots; ++k) {
        if (!bakes(k)) continue;
        LookTextureRecord& t = looks[k].texture;
        // Looks without a texture layer are passed on as well, although they were not counted for
        // the budget. The last argument is 1 only for looks that sample their texture at
        // composition time.
        BakeLookTexture(in_data, &t, LookParamIndex(k, LookTextureLayer), budget, bit_depth,
                        t.time_sampling == TextureCompTime ? 1 : 0);
    }
    return budget;
}

void PrepareDepthTable(const CurveRecord& raw, DepthTable* table)
{
    bool constant = false;
    PrepareCurve(&raw, &table->curve, &table->table, &constant);
    table->constant = constant ? 1 : 0;
}

PF_Err ReadDepthTables(PF_InData* in_data, float far_depth, float near_depth, DepthTables* tables)
{
    CurveRecord visibility, size;
    // The defaults go in before the reads, so they remain when the host has no record for a curve.
    InitDefaultCurve(&visibility);
    InitDefaultCurve(&size);
    // Both curves are read before either table is written, so a read error leaves *tables
    // untouched.
    if (PF_Err err = CheckoutCurveParam(in_data, VisibilityByDepth, &visibility)) return err;
    if (PF_Err err = CheckoutCurveParam(in_data, SizeByDepth, &size)) return err;
    PrepareDepthTable(visibility, &tables->visibility);
    PrepareDepthTable(size, &tables->size);
    tables->inv_depth_range = InverseDepthRange(far_depth, near_depth);
    return PF_Err_NONE;
}

float EvaluateDepthTable(const DepthTable& table, float inv_depth_range, float near_depth, float depth)
{
    // A flat curve or no depth range leaves the value alone.
    if (table.constant || !(inv_depth_range > 0.0f)) return 1.0f;
    // With near 100 and far 500 the inverse range is 0.0025, so depth 200 gives 0.25, while depth
    // 50 gives -0.125 and is clamped to 0.
    const float x = std::clamp((depth - near_depth) * inv_depth_range, 0.0f, 1.0f);
    return EvaluateCurve(table.curve, table.table, x);
}
