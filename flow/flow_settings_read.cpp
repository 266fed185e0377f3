/*
 * Copies one block of effect parameters into a settings record, using a table to find the
 * parameter behind each field, so the same code serves the fluid and the displacement. A small
 * reader carries the table and the first error through a run of calls, which do nothing once an
 * error is set. The centre points follow only when that whole run has succeeded. The record must
 * already hold defaults, because a parameter the block lacks leaves its field untouched.
 */
#include "flow/flow_settings_read.h"

#include "params/param_reads.h"
#include "scene/param_points.h"

namespace {

// One block read in order; the first error sticks and every later read is
// skipped. Entries the block does not have (negative) are skipped and keep
// their defaults.
struct BlockReader {
    PF_InData* in_data;
    const FlowParamTable& table;
    // Set by the first failing checkout and not cleared afterwards, so the reads can stand in a
    // row without a test after each.
    PF_Err err;

    // Parameter index 0 counts as present; only negative entries mean absent.
    bool Has(FlowParamEntry entry) const { return table.entry[entry] >= 0; }

    void Float(FlowParamEntry entry, double* out)
    {
        if (err == PF_Err_NONE && Has(entry)) err = CheckoutFloatParam(in_data, table.entry[entry], out);
    }
    void Int(FlowParamEntry entry, std::int32_t* out)
    {
        if (err == PF_Err_NONE && Has(entry)) err = CheckoutIntParam(in_data, table.entry[entry], out);
    }
    void Checkbox(FlowParamEntry entry, std::uint8_t* out)
    {
        if (err != PF_Err_NONE || !Has(entry)) return;
        // The checkout works on a bool while the field is a byte, so the value passes through a
        // local that starts from the current setting.
        bool on = *out != 0;
        err = CheckoutCheckboxParam(in_data, table.entry[entry], &on);
        // Written back only on success, so a failed read leaves the byte as it was.
        if (err == PF_Err_NONE) *out = on ? 1 : 0;
    }
};

}  // namespace

PF_Err ReadFlowSettings(PF_InData* in_data, const FlowParamTable& table, FlowSettings* settings)
{
    FlowSettings& s = *settings;
    BlockReader r{in_data, table, PF_Err_NONE};

    r.Float(FlowEntryStrength, &s.strength);
    r.Float(FlowEntryScale, &s.scale);
    r.Float(FlowEntryEvolution, &s.evolution);
    r.Int(FlowEntryDetail, &s.detail);
    if (r.err == PF_Err_NONE && r.Has(FlowEntryModel)) {
        // The fluid's popup lacks "Legacy": its offset of 1 lands it on the
        // displacement's model numbers.
        r.Int(FlowEntryModel, &s.model);
        // Added only after a successful read, because the default is already a model number: a
        // fluid default of 2 would turn into 3, Spectral. A fluid popup value of 1 becomes 2,
        // Curl.
        if (r.err == PF_Err_NONE) s.model += table.entry[FlowEntryModelOffset];
    }
    r.Int(FlowEntryEvolutionMode, &s.evolution_mode);
    r.Float(FlowEntryOctaveScale, &s.octave_scale);
    r.Float(FlowEntryOctaveMultiplier, &s.octave_multiplier);
    r.Checkbox(FlowEntryKolmogorovGain, &s.kolmogorov_gain);
    r.Checkbox(FlowEntryOctaveRotation, &s.octave_rotation);
    r.Float(FlowEntryRateExponent, &s.rate_exponent);
    r.Float(FlowEntryFlowAdvect, &s.flow_advect);
    r.Float(FlowEntryParticleJitter, &s.particle_jitter);
    r.Float(FlowEntrySpectrum, &s.spectrum);
    r.Int(FlowEntryModes, &s.modes);
    r.Float(FlowEntryKRange, &s.k_range);
    r.Checkbox(FlowEntryFieldPreview, &s.field_preview);
    r.Int(FlowEntryMask, &s.mask);
    r.Float(FlowEntryMaskRadius, &s.mask_radius);
    r.Float(FlowEntryMaskSoftness, &s.mask_softness);
    const bool has_obstacle = r.Has(FlowEntryObstacle);
    if (has_obstacle) {
        r.Int(FlowEntryObstacle, &s.obstacle);
        r.Float(FlowEntryObstacleRadius, &s.obstacle_radius);
        r.Float(FlowEntryObstacleNormalX, &s.obstacle_normal[0]);
        r.Float(FlowEntryObstacleNormalY, &s.obstacle_normal[1]);
        r.Float(FlowEntryObstacleNormalZ, &s.obstacle_normal[2]);
        r.Float(FlowEntryObstacleSkin, &s.obstacle_skin);
    }
    r.Float(FlowEntryDistort, &s.distort);
    r.Float(FlowEntryDistortScale, &s.distort_scale);
    if (r.err != PF_Err_NONE) return r.err;

    // The centres are positions: full-resolution comp pixels.
    if (r.Has(FlowEntryMaskCenter)) ReadScaledPoint(in_data, table.entry[FlowEntryMaskCenter], s.mask_center);
    // ReadScaledPoint gets the raw table entry and bypasses the reader's own check, so absent
    // entries (-1) must be filtered out here.
    if (has_obstacle && r.Has(FlowEntryObstacleCenter)) {
        ReadScaledPoint(in_data, table.entry[FlowEntryObstacleCenter], s.obstacle_center);
    }
    return PF_Err_NONE;
}
