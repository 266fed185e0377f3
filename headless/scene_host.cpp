/*
 * Turns scene text or a parsed Scene into host state in two stages. The first works out everything
 * that can be refused into locals: resolved entries, and arbitrary-data records made by the effect
 * itself. The second moves the project in, then resets and fills the parameter streams, and has no
 * failing return. Records change hands between the stages: a local owner gives back to the effect
 * those that no stream adopted. The optional summary comes last, because it reads the new project
 * and the adopted records.
 */
#include "headless/scene_host.h"

#include <cstdint>
#include <sstream>

#include "headless/arb_values.h"
#include "headless/printable_text.h"

namespace headless {

namespace {

// Valid only for an arbitrary-data parameter, since it reads that member of the definition's
// union. The cast goes through uintptr_t because a pointer cannot be converted directly to a
// narrower integer type.
A_u_long ArbTag(const ParamStream& p)
{
    return A_u_long(reinterpret_cast<std::uintptr_t>(p.def.u.arb_d.refconPV));
}

// A single number stays bare and several are bracketed: {4242} gives "4242", {1, 0.5} gives "[1,
// 0.5]". The stream's default precision is six significant digits, so 1234567 shows as
// 1.23457e+06; use the result for display, not to carry values.
std::string Numbers(const std::vector<double>& value)
{
    std::ostringstream s;
    if (value.size() > 1) s << "[";
    for (size_t i = 0; i < value.size(); ++i) s << (i ? ", " : "") << value[i];
    if (value.size() > 1) s << "]";
    return s.str();
}

// The first matching form wins, and an expression is added to whichever it was, as in "value 5,
// expression (off)". Layer ids are looked up in the effect's composition, so the scene's project
// must already be in place.
std::string Describe(const SceneParam& p, const Project& project)
{
    std::string what;
    if (p.is_layer) {
        const Layer* l = project.LayerById(project.effect().comp, p.layer);
        what = l ? "layer \"" + l->name + "\"" : "no layer";
    } else if (p.has_text) {
        what = "text";
    } else if (!p.keys.empty()) {
        what = std::to_string(p.keys.size()) + (p.keys.size() == 1 ? " keyframe" : " keyframes");
    } else if (!p.value.empty()) {
        what = "value " + Numbers(p.value);
    }
    if (!p.expression.empty()) {
        what += std::string(what.empty() ? "" : ", ") + "expression" + (p.expression_enabled ? "" : " (off)");
    }
    return what;
}

// Records the effect made for the scene (texts scanned, defaults copied), given
// back to the effect unless applied.
struct ScannedRecords {
    Host* host = nullptr;
    std::vector<std::pair<PF_ParamIndex, PF_Handle>> records;
    // Runs on every way out of the scope that owns it, early refusals included. Entries set to
    // null have been taken over by a stream and are skipped.
    ~ScannedRecords()
    {
        for (auto& [index, record] : records) {
            const ParamStream* p = host->params().param(index);
            if (record && p) DisposeArb(*host, index, ArbTag(*p), record);
        }
    }
};

}  // namespace

ParamValue StreamValueOf(PF_ParamType type, const std::vector<double>& value)
{
    ParamValue v;
    // Exactly three components are scaled and moved up one place to make room for alpha: {1, 0.5,
    // 0} becomes {255, 255, 127.5, 0}.
    if (type == PF_Param_COLOR && value.size() == 3) {
        v.v[0] = 255;
        for (int c = 0; c < 3; ++c) v.v[c + 1] = value[size_t(c)] * 255.0;
        return v;
    }
    // At most four components are copied; those not given keep what ParamValue starts with.
    for (size_t c = 0; c < value.size() && c < 4; ++c) v.v[c] = value[c];
    return v;
}

std::vector<ParamDefinition> RecordedDefinitions(const ParamStreams& params)
{
    std::vector<ParamDefinition> out;
    for (int i = 0; i < params.count(); ++i) out.push_back(DefinitionFromParamDef(i, params.param(i)->def));
    return out;
}

bool LoadScene(Host& host, const std::string& path, SceneSummary* summary, std::string* error, std::string* text)
{
    Scene scene;
    if (!LoadSceneFile(path, &scene, error, text)) return false;
    if (!ApplyScene(host, std::move(scene), summary, error)) {
        const std::string named = PrintableText(path);
        // rfind with position 0 tests for a prefix, so a message that already opens with the
        // file's name does not get it twice.
        if (error && error->rfind(named, 0) != 0) *error = named + ": " + *error;
        return false;
    }
    return true;
}

bool ApplyScene(Host& host, Scene scene, SceneSummary* summary, std::string* error)
{
    // Returns false so that a refusal is one statement; a null error pointer just drops the
    // message.
    auto fail = [&](const std::string& message) {
        // Outside names in the message are escaped where it was made; its line feeds are its own.
        if (error) *error = PrintableLines(message);
        return false;
    };
    if (!host.loaded()) return fail("no effect is loaded");

    // The effect instance's parameters: declared once, as a host does when the
    // effect is applied (GLOBAL_SETUP first, for a fresh instance).
    if (host.params().count() <= 1) {
        // Index 0 is the input layer, so a count of one still means that no parameters of the
        // effect are declared.
        if (PF_Err err = host.GlobalSetup()) return fail("GLOBAL_SETUP failed with error " + std::to_string(err));
        if (PF_Err err = host.Send(PF_Cmd_PARAMS_SETUP)) {
            return fail("PARAMS_SETUP failed with error " + std::to_string(err));
        }
    }

    // Every check before any change.
    const std::vector<ParamDefinition> definitions = RecordedDefinitions(host.params());
    std::vector<ResolvedParam> resolved;
    std::string message;
    if (!ResolveSceneParams(scene.params, definitions, &resolved, &message)) return fail("at " + message);
    // Declared before the first record is made, so that each refusal below gives back the records
    // gathered so far.
    ScannedRecords scanned{&host, {}};
    for (const ResolvedParam& r : resolved) {
        if (!r.source->has_text) continue;
        PF_Handle record = nullptr;
        const PF_Err err = ScanArb(host, r.index, ArbTag(*host.params().param(r.index)), r.source->text, &record);
        if (err != PF_Err_NONE || !record) {
            // A handle returned together with an error still has to be disposed of. Success
            // without a handle is reported below as out of memory.
            if (record) scanned.records.push_back({r.index, record});
            return fail("at " + r.source->where + "/text: the effect could not read this text (error " +
                        std::to_string(err != PF_Err_NONE ? err : PF_Err_OUT_OF_MEMORY) + ")");
        }
        scanned.records.push_back({r.index, record});
    }
    // The other records start as the effect's copies of their defaults; made
    // now, so that a copy the effect cannot make refuses the scene unchanged.
    for (int i = 1; i < host.params().count(); ++i) {
        const ParamStream* p = host.params().param(i);
        if (p->def.param_type != PF_Param_ARBITRARY_DATA) continue;
        bool given = false;
        // A parameter whose text was scanned already has its record; a copied default as well
        // would give it two.
        for (const auto& [index, record] : scanned.records) given = given || index == i;
        if (given) continue;
        PF_Handle record = nullptr;
        const PF_Err err = CopyArb(host, i, ArbTag(*p), static_cast<PF_Handle>(p->def.u.arb_d.dephault), &record);
        // Stored before the error check, so that a record from a failed copy is given back too.
        if (record) scanned.records.push_back({i, record});
        if (err != PF_Err_NONE || !record) {
            return fail("the effect could not copy the default of \"" + std::string(p->def.name) + "\" (error " +
                        std::to_string(err != PF_Err_NONE ? err : PF_Err_OUT_OF_MEMORY) + ")");
        }
    }

    // The project.
    Project& project = host.project();
    project = std::move(scene.project);
    // Looked up after the move, so both pointers refer to the project the host now holds. Either
    // may be null.
    const Composition* comp = project.effect().comp;
    const Layer* layer = project.EffectLayer();
    PF_InData& in = host.in_data();
    // Without a composition the host's earlier size and timing stay as they were.
    if (comp) {
        in.width = layer ? layer->width : comp->width;
        in.height = layer ? layer->height : comp->height;
        in.time_scale = comp->time_scale;
        in.time_step = in.local_time_step = comp->frame_duration;
        in.current_time = 0;
        in.total_time = SecondsToTime(comp->duration, comp->time_scale).value;
    }

    // The values: every stream from its default, then what the scene gives.
    ParamStreams& params = host.params();
    // Clears what an earlier scene set, so parameters this scene leaves out end at their defaults.
    // It has to come before any value is written.
    params.ResetValues();
    project.effect().layer_params.clear();
    const A_u_long scale = comp ? comp->time_scale : 1;
    const double start = layer ? layer->start_time : 0.0;
    for (const ResolvedParam& r : resolved) {
        const SceneParam& p = *r.source;
        const PF_ParamType type = params.param(r.index)->def.param_type;
        if (p.is_layer) {
            // The layer id goes to two places: the stream as a number, and the project's map from
            // parameter index to layer.
            params.SetNumber(r.index, p.layer);
            project.effect().layer_params[r.index] = p.layer;
        } else if (!p.value.empty()) {
            params.SetValue(r.index, StreamValueOf(type, p.value));
        }
        // Keys are composition seconds; the effect's streams keep effect (layer) time.
        for (const SceneKey& k : p.keys) {
            // A key at 3 s on a layer starting at 1 s lands at 2 s of effect time, which is 1200
            // in a time scale of 600. Keys before the layer's start become negative.
            const A_Time t = SecondsToTime(k.time - start, scale);
            params.AddKeyframe(r.index, t.value, t.scale, StreamValueOf(type, k.value), k.hold);
        }
        if (!p.expression.empty()) params.SetExpression(r.index, p.expression, p.expression_enabled);
    }
    // The records: read from the scene's texts, or copies of the defaults.
    for (auto& [index, record] : scanned.records) {
        // Adoption passes ownership to the stream, and the null keeps the destructor from
        // disposing of the record. One that is not adopted stays listed and is given back.
        if (params.AdoptRecord(index, record)) record = nullptr;
    }

    if (summary) {
        *summary = SceneSummary{};
        if (!project.comps().empty()) {
            // The size, timing and layer list describe the first composition, while the effect's
            // layer is looked up separately.
            const Composition& c = *project.comps().front();
            summary->composition = c.name;
            summary->width = c.width;
            summary->height = c.height;
            summary->time_scale = c.time_scale;
            summary->frame_duration = c.frame_duration;
            summary->duration = c.duration;
            for (const auto& l : c.layers) {
                std::string line = l->name + " (" + LayerKindName(l->kind);
                // Cameras and lights get no 3-D mark, even when their flag is set.
                if (l->kind != LayerKind::Camera && l->kind != LayerKind::Light &&
                    (l->flags & AEGP_LayerFlag_LAYER_IS_3D)) {
                    line += ", 3-D";
                }
                summary->layers.push_back(line + ")");
            }
        }
        if (layer) summary->effect_layer = layer->name;
        for (const ResolvedParam& r : resolved) {
            // QualifiedName takes a position in the list rather than a parameter index, hence the
            // search.
            size_t position = 0;
            while (position < definitions.size() && definitions[position].index != r.index) ++position;
            std::string what = Describe(*r.source, project);
            if (r.source->has_text) {
                // As the effect reads it: a text it cannot make sense of shows as its default.
                std::string text;
                const ParamStream* p = params.param(r.index);
                // Prints the record now held by the stream, so this must follow the adoption
                // above. If printing fails, the plain description stays.
                if (PrintArb(host, r.index, ArbTag(*p), p->value.arb, &text) == PF_Err_NONE) {
                    what = "text read as \"" + text + "\"";
                }
            }
            summary->params.push_back({r.index, QualifiedName(definitions, position), what});
        }
    }
    return true;
}

}  // namespace headless
