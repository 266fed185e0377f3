// What a module tells the host about itself, as the `ondravell` tool and the
// module probe print it.
#include "tools/module_info.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Turns what a loaded module reports through the host into text: PrintAbout writes the
// registration values and the About message, PrintParams one JSON object for each parameter. Both
// make their own Host, load the module with LoadAndRegister and send GLOBAL_SETUP before the
// command whose answer they print. The first step that fails ends them with status 1, and nothing
// reaches the output before every step has succeeded. The helpers turn codes, strings and numbers
// into printable or JSON form and keep no state.
std::string FourCC(A_long code)
{
    std::string s;
    // Takes the highest byte first, so 0x41424344 gives "ABCD".
    for (int shift = 24; shift >= 0; shift -= 8) s += char((A_u_long(code) >> shift) & 0xFF);
    return s;
}

// The About text as the effect wrote it, carriage returns shown as line breaks.
std::string AsLines(const char* text)
{
    std::string s(text);
    for (char& c : s) {
        if (c == '\r') c = '\n';
    }
    return s;
}

// Returns the text with its quotes. A null pointer gives an empty JSON string, and bytes from 0x80
// up pass unchanged, so the output keeps the encoding of the input.
std::string JsonString(const char* text)
{
    std::string out = "\"";
    for (const char* p = text ? text : ""; *p; ++p) {
        // Where char is signed, a byte such as 0xE9 would be negative and fall into the
        // control-character branch below.
        const unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

// The shortest text that reads back as the same 32-bit float.
std::string JsonFloat(float v)
{
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(v)) return "null";
    char buf[32];
    // Whole numbers are handled apart because %g would shorten them to an exponent: 100 at one
    // digit is "1e+02", which already reads back equal.
    if (v == std::trunc(v) && std::fabs(v) < 1e9f) {
        std::snprintf(buf, sizeof buf, "%.0f", double(v));
        return buf;
    }
    // Nine significant digits identify any 32-bit float, so the loop ends on an exact text. 0.1f
    // stops at "0.1", because strtof rounds back to float; read as a double, that text would not
    // equal v.
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, double(v));
        if (std::strtof(buf, nullptr) == v) break;
    }
    return buf;
}

// The same method as JsonFloat for 64-bit values: up to 17 digits, the number that identifies any
// double, and read back with strtod.
std::string JsonDouble(double v)
{
    if (!std::isfinite(v)) return "null";
    char buf[32];
    if (v == std::trunc(v) && std::fabs(v) < 1e15) {
        std::snprintf(buf, sizeof buf, "%.0f", v);
        return buf;
    }
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    return buf;
}

// A type without a case here becomes "unknown"; ParamJson still writes the common fields for it.
const char* ParamTypeName(PF_ParamType type)
{
    switch (type) {
    case PF_Param_LAYER: return "layer";
    case PF_Param_SLIDER: return "slider";
    case PF_Param_ANGLE: return "angle";
    case PF_Param_CHECKBOX: return "checkbox";
    case PF_Param_COLOR: return "color";
    case PF_Param_POPUP: return "popup";
    case PF_Param_FLOAT_SLIDER: return "float_slider";
    case PF_Param_ARBITRARY_DATA: return "arbitrary";
    case PF_Param_GROUP_START: return "group_start";
    case PF_Param_GROUP_END: return "group_end";
    case PF_Param_BUTTON: return "button";
    case PF_Param_POINT_3D: return "point3d";
    default: return "unknown";
    }
}

// One parameter as the host received it, as a JSON object on one line.
std::string ParamJson(int index, const PF_ParamDef& def)
{
    std::string j = "{\"index\":" + std::to_string(index) + ",\"name\":" + JsonString(def.name) +
                    ",\"type\":\"" + ParamTypeName(def.param_type) + "\",\"flags\":" + std::to_string(def.flags) +
                    ",\"ui_flags\":" + std::to_string(def.ui_flags) + ",\"ui_width\":" + std::to_string(def.ui_width) +
                    ",\"ui_height\":" + std::to_string(def.ui_height);
    const PF_ParamDefUnion& u = def.u;
    // Takes the limits as finished text, so that integer and float sliders share one layout, and
    // appends to j by reference.
    auto range = [&j](const std::string& vmin, const std::string& vmax, const std::string& smin,
                      const std::string& smax) {
        j += ",\"valid_min\":" + vmin + ",\"valid_max\":" + vmax + ",\"slider_min\":" + smin +
             ",\"slider_max\":" + smax;
    };
    // The type decides which member of the union is valid, so each case reads only its own. Types
    // without a case, such as the group markers, add nothing to the common fields.
    switch (def.param_type) {
    case PF_Param_LAYER: j += ",\"default\":" + std::to_string(u.ld.dephault); break;
    case PF_Param_SLIDER:
        j += ",\"default\":" + std::to_string(u.sd.dephault);
        range(std::to_string(u.sd.valid_min), std::to_string(u.sd.valid_max), std::to_string(u.sd.slider_min),
              std::to_string(u.sd.slider_max));
        break;
    // Angles are 16.16 fixed point, so a stored 5898240 prints as 90.
    case PF_Param_ANGLE: j += ",\"default\":" + JsonDouble(u.ad.dephault / 65536.0); break;
    case PF_Param_CHECKBOX: j += ",\"default\":" + std::to_string(u.bd.dephault ? 1 : 0); break;
    case PF_Param_COLOR:
        // The order is alpha, red, green, blue.
        j += ",\"default\":[" + std::to_string(u.cd.dephault.alpha) + "," + std::to_string(u.cd.dephault.red) + "," +
             std::to_string(u.cd.dephault.green) + "," + std::to_string(u.cd.dephault.blue) + "]";
        break;
    case PF_Param_POPUP:
        // The choices stay one string as the module declared them; they are not split into an
        // array.
        j += ",\"default\":" + std::to_string(u.pd.dephault) + ",\"choices\":" + JsonString(u.pd.namesptr);
        break;
    case PF_Param_FLOAT_SLIDER:
        j += ",\"default\":" + JsonFloat(u.fs_d.dephault);
        range(JsonFloat(u.fs_d.valid_min), JsonFloat(u.fs_d.valid_max), JsonFloat(u.fs_d.slider_min),
              JsonFloat(u.fs_d.slider_max));
        j += ",\"precision\":" + std::to_string(u.fs_d.precision) + ",\"percent\":" +
             ((u.fs_d.display_flags & PF_ValueDisplayFlag_PERCENT) ? "true" : "false");
        break;
    case PF_Param_ARBITRARY_DATA: {
        // The pointer is never followed: its low 32 bits are taken as a number and spelled as four
        // characters.
        const auto tag = A_u_long(reinterpret_cast<std::uintptr_t>(u.arb_d.refconPV));
        j += ",\"tag\":" + JsonString(FourCC(A_long(tag)).c_str());
        break;
    }
    case PF_Param_BUTTON: j += ",\"choices\":" + JsonString(u.button_d.namesptr); break;
    case PF_Param_POINT_3D:
        j += ",\"default\":[" + JsonDouble(u.point3d_d.x_dephault) + "," + JsonDouble(u.point3d_d.y_dephault) + "," +
             JsonDouble(u.point3d_d.z_dephault) + "]";
        break;
    default: break;
    }
    return j + "}";
}

}  // namespace

// The only host call made here is Load; PrintAbout calls Register itself.
bool LoadAndRegister(const std::string& module_path, headless::Host* host)
{
    std::string error;
    if (!host->Load(module_path, &error)) {
        std::fprintf(stderr, "ondravell: %s\n", error.c_str());
        return false;
    }
    return true;
}

bool LoadModuleAndScene(const char* command, const std::string& module_path, const std::string& scene,
                        headless::Host* host, headless::SceneSummary* summary)
{
    std::string error;
    // The scene is tried only once the module has loaded, so error holds the fault of whichever
    // step failed first.
    if (!host->Load(module_path, &error) || !headless::LoadScene(*host, scene, summary, &error)) {
        std::fprintf(stderr, "ondravell %s: %s\n", command, error.c_str());
        return false;
    }
    return true;
}

int PrintAbout(FILE* out, const std::string& module_path, const std::string& module_label)
{
    headless::Host host;
    if (!LoadAndRegister(module_path, &host)) return 1;
    const PF_Err reg_err = host.Register();
    if (reg_err != PF_Err_NONE) {
        std::fprintf(stderr, "ondravell: registration failed with error %d\n", int(reg_err));
        return 1;
    }
    const PF_Err setup_err = host.GlobalSetup();
    if (setup_err != PF_Err_NONE) {
        std::fprintf(stderr, "ondravell: GLOBAL_SETUP failed with error %d\n", int(setup_err));
        return 1;
    }
    // Copied before ClearOutData and ABOUT change the host's output: the version and flags printed
    // below are those GLOBAL_SETUP gave.
    const PF_OutData setup = host.out_data();
    host.ClearOutData();
    const PF_Err about_err = host.Send(PF_Cmd_ABOUT);
    if (about_err != PF_Err_NONE) {
        std::fprintf(stderr, "ondravell: ABOUT failed with error %d\n", int(about_err));
        return 1;
    }
    const headless::Registration& r = host.registration();
    std::fprintf(out, "Module:        %s\n", module_label.c_str());
    std::fprintf(out, "Name:          %s\n", r.name.c_str());
    std::fprintf(out, "Match name:    %s\n", r.match_name.c_str());
    std::fprintf(out, "Category:      %s\n", r.category.c_str());
    std::fprintf(out, "Entry point:   %s\n", r.entry_point.c_str());
    std::fprintf(out, "Kind:          %s\n", FourCC(r.kind).c_str());
    std::fprintf(out, "API version:   %d.%d\n", int(r.api_major), int(r.api_minor));
    std::fprintf(out, "Reserved info: %d\n", int(r.reserved_info));
    std::fprintf(out, "Support:       %s\n", r.support_url.c_str());
    std::fprintf(out, "Version:       0x%X\n", unsigned(setup.my_version));
    std::fprintf(out, "Out flags:     0x%08X\n", unsigned(setup.out_flags));
    std::fprintf(out, "Out flags 2:   0x%08X\n", unsigned(setup.out_flags2));
    // Read from the live output, not from the copy in setup, since the message is ABOUT's answer.
    std::fprintf(out, "\n%s\n", AsLines(host.out_data().return_msg).c_str());
    return 0;
}

int PrintParams(FILE* out, const std::string& module_path)
{
    headless::Host host;
    if (!LoadAndRegister(module_path, &host)) return 1;
    // GLOBAL_SETUP comes before PARAMS_SETUP, and each error is reported under the name of its own
    // command. Register is not called here, as no registration value is printed.
    if (const PF_Err err = host.GlobalSetup(); err != PF_Err_NONE) {
        std::fprintf(stderr, "ondravell: GLOBAL_SETUP failed with error %d\n", int(err));
        return 1;
    }
    if (const PF_Err err = host.Send(PF_Cmd_PARAMS_SETUP); err != PF_Err_NONE) {
        std::fprintf(stderr, "ondravell: PARAMS_SETUP failed with error %d\n", int(err));
        return 1;
    }
    // Index 0 is the host's own input layer; the effect's parameters follow.
    for (int i = 1; i < host.params().count(); ++i) {
        // The printed index is the host's own, so the first line carries index 1. A module that
        // declares no parameters prints nothing and still returns 0.
        std::fprintf(out, "%s\n", ParamJson(i, host.params().param(i)->def).c_str());
    }
    return 0;
}

