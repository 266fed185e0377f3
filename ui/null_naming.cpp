/*
 * Names the null layer that belongs to an effect, finds it again in the composition, and writes
 * the expressions that tie the null and the effect's controls together. ResolveNullTarget comes
 * first: it fills the NullTarget that the lookup and the expression writers read. Text is built in
 * a caller's UTF-16 buffer by chained appends, each taking the position the last one returned and
 * leaving the buffer terminated. The null's expressions carry it along with the effect's world
 * position and rotation, while the control expressions apply the inverse to read the null's pose
 * back.
 */
#include "ui/null_naming.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "host/effect_globals.h"
#include "host/suites.h"
#include "platform/aegp_project_suites.h"
#include "platform/aegp_stream_suites.h"

namespace {

// Room left after the effect layer's name in the null header, and the
// position up to which the null's name is written in a control expression.
constexpr A_long kHeaderNameReserve = 100;
// Counted from the start of the whole expression, so the script written before the name uses up
// part of it.
constexpr A_long kControlNameLimit = 3898;

// Whether a unit must not stand in a string as it is (line breaks and other
// control characters): it is written as a \uXXXX escape.
bool NeedsUnicodeEscape(A_u_short unit)
{
    // Besides the ASCII and C1 controls, U+2028 and U+2029 are included because older JavaScript
    // engines treat them as line ends, which would break a string literal.
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || unit == 0x2028 || unit == 0x2029;
}

}  // namespace

bool ResolveNullTarget(SuiteHolder& suites, PF_InData* in_data, const char* label, NullTarget* target)
{
    // Cleared first, and filled only once both layer and composition are known, so a false return
    // leaves an all-zero target.
    std::memset(target, 0, sizeof *target);
    if (!in_data) return false;
    const auto* iface =
        PFInterfaceSuite(suites);
    const AEGP_LayerSuite14* layers = LayerSuite(suites);
    AEGP_LayerH layer = nullptr;
    if (iface->AEGP_GetEffectLayer(in_data->effect_ref, &layer) != 0 || !layer) return false;
    AEGP_CompH comp = nullptr;
    if (layers->AEGP_GetLayerParentComp(layer, &comp) != 0 || !comp) return false;
    target->effect_layer = layer;
    target->comp = comp;
    target->layer_name_length = GetLayerNameUtf16(suites, layer, target->layer_name, kNullNameCapacity);

    // The null's name: the layer's name, a space when that is not empty, the label.
    A_long n = 0;
    for (; n < target->layer_name_length; ++n) target->null_name[n] = target->layer_name[n];
    // The bound leaves room for the terminator. A layer "Snow" with the label "Null" gives "Snow
    // Null", length 9; an unnamed layer gives just "Null", without a leading space.
    if (n > 0 && n < kNullNameCapacity - 1) target->null_name[n++] = ' ';
    for (const char* c = label ? label : ""; *c && n < kNullNameCapacity - 1; ++c) {
        // Going through unsigned char stops a byte above 0x7F from being sign-extended into an
        // unrelated UTF-16 unit.
        target->null_name[n++] = A_u_short(static_cast<unsigned char>(*c));
    }
    target->null_name[n] = 0;
    target->null_name_length = n;
    return true;
}

// Recomputes the length the full name would have and compares it with what was written: "Snow" and
// "Null" need 4 + 1 + 4 = 9. A name that fills the buffer is also refused, as it cannot be told
// from one that was cut.
bool NullNameIsComplete(const NullTarget& target, const char* label)
{
    const A_long label_length = A_long(std::strlen(label ? label : ""));
    const A_long space = target.layer_name_length > 0 ? 1 : 0;
    return target.layer_name_length + space + label_length == target.null_name_length &&
           target.null_name_length < kNullNameCapacity - 1;
}

// Returns the first match in layer index order, so of several layers with one name the topmost
// wins. A layer that cannot be read is skipped and does not end the search.
AEGP_LayerH FindLayerByName(SuiteHolder& suites, AEGP_CompH comp, const A_u_short* name, A_long length)
{
    const AEGP_LayerSuite14* layers = LayerSuite(suites);
    A_long count = 0;
    if (!comp || !name || layers->AEGP_GetCompNumLayers(comp, &count) != 0) return nullptr;
    A_u_short candidate[kNullNameCapacity];
    for (A_long i = 0; i < count; ++i) {
        AEGP_LayerH layer = nullptr;
        if (layers->AEGP_GetCompLayerByIndex(comp, i, &layer) != 0 || !layer) continue;
        const A_long n = GetLayerNameUtf16(suites, layer, candidate, kNullNameCapacity);
        // Lengths are compared first, so a name that merely starts with the wanted one does not
        // match. The comparison is exact, including case.
        if (n == length && std::memcmp(candidate, name, sizeof(A_u_short) * size_t(n)) == 0) return layer;
    }
    return nullptr;
}

// Only the first layer of that name is considered: if it is the effect's own layer or not a null,
// the result is null even when a real null of the same name lies below it. This agrees with
// thisComp.layer(name) in the expressions, which also takes the topmost match.
AEGP_LayerH FindOwnNull(SuiteHolder& suites, const NullTarget& target, const char* label)
{
    if (!NullNameIsComplete(target, label)) return nullptr;
    AEGP_LayerH layer = FindLayerByName(suites, target.comp, target.null_name, target.null_name_length);
    if (!layer || layer == target.effect_layer) return nullptr;
    AEGP_LayerFlags flags = 0;
    if (LayerSuite(suites)->AEGP_GetLayerFlags(layer, &flags) != 0 || !(flags & AEGP_LayerFlag_NULL_LAYER)) {
        return nullptr;
    }
    return layer;
}

// The outputs are set to 0 before any lookup, so each failure leaves (0, 0). A 1920 by 1080
// composition gives (960, 540), and odd sizes keep their half pixel.
void CompCenter(SuiteHolder& suites, AEGP_CompH comp, double* x, double* y)
{
    *x = 0;
    *y = 0;
    const auto* comps = CompSuite(suites);
    const auto* items = ItemSuite(suites);
    AEGP_ItemH item = nullptr;
    A_long width = 0, height = 0;
    if (!comp || comps->AEGP_GetItemFromComp(comp, &item) != 0 || !item) return;
    if (items->AEGP_GetItemDimensions(item, &width, &height) != 0) return;
    *x = width * 0.5;
    *y = height * 0.5;
}

// The position must be below the capacity on entry, since the terminator is written even when no
// text fits. Text that does not fit is cut silently. The returned position is that of the
// terminator, so the next append overwrites it.
A_long AppendAsciiUtf16(A_u_short* buffer, A_long position, A_long capacity, const char* text)
{
    for (const char* c = text; *c && position < capacity - 1; ++c) {
        buffer[position++] = A_u_short(static_cast<unsigned char>(*c));
    }
    buffer[position] = 0;
    return position;
}

A_long AppendEscapedUtf16(A_u_short* buffer, A_long position, A_long limit, const A_u_short* text, A_long length)
{
    static const char kHex[] = "0123456789ABCDEF";
    for (A_long i = 0; i < length && position < limit - 2; ++i) {
        const A_u_short unit = text[i];
        A_u_short piece[6];
        A_long n = 0;
        if (unit == '"' || unit == '\\') {
            piece[n++] = '\\';
            piece[n++] = unit;
        } else if (NeedsUnicodeEscape(unit)) {
            piece[n++] = '\\';
            piece[n++] = 'u';
            // Takes the four hex digits from the highest down, so 0x2028 yields 2, 0, 2, 8.
            for (int shift = 12; shift >= 0; shift -= 4) piece[n++] = A_u_short(kHex[(unit >> shift) & 0xF]);
        } else {
            piece[n++] = unit;
        }
        // An escape is written whole or not at all, so a cut never leaves a lone backslash.
        if (position + n > limit - 1) break;
        for (A_long k = 0; k < n; ++k) buffer[position++] = piece[k];
    }
    buffer[position] = 0;
    return position;
}

A_long AppendFixed6Utf16(A_u_short* buffer, A_long position, A_long capacity, double value)
{
    // std::to_chars writes in the "C" locale whatever the process's locale is.
    char text[400];
    // A decimal comma would split one number into two array elements in the script. Infinities and
    // NaN are written as 0, because their text would not be a number literal there. One byte is
    // held back for the terminator, which to_chars does not write; 12.5 becomes "12.500000".
    auto [end, ec] = std::to_chars(text, text + sizeof text - 1, std::isfinite(value) ? value : 0.0,
                                   std::chars_format::fixed, 6);
    if (ec != std::errc()) end = text;
    if (end - text > 47) end = text + 47;
    *end = 0;
    return AppendAsciiUtf16(buffer, position, capacity, text);
}

// The script needs E defined before it. Matrices are lists of three axis vectors: mul applies one,
// and mulT applies its transpose, which undoes a pure rotation. B turns about x, then y, then z,
// and qdAngles recovers its angles; AEB uses the opposite order, and aeAngles recovers those. For
// example, B(0, 0, 90) has the x axis [0, 1, 0], from which qdAngles reads 90 for z. The clamp to
// -1..1 keeps rounding from pushing asin out of its domain.
const char* const kBasisHelperScript =
    "function B(rx, ry, rz) {\n"
    "  rx = degreesToRadians(rx); ry = degreesToRadians(ry); rz = degreesToRadians(rz);\n"
    "  var cx = Math.cos(rx), sx = Math.sin(rx), cy = Math.cos(ry), sy = Math.sin(ry), cz = Math.cos(rz), sz = "
    "Math.sin(rz);\n"
    "  var ex = [cz * cy, sz * cy, -sy];\n"
    "  var ey = [cz * sy * sx - sz * cx, sz * sy * sx + cz * cx, cy * sx];\n"
    "  return [ex, ey, [ex[1] * ey[2] - ex[2] * ey[1], ex[2] * ey[0] - ex[0] * ey[2], ex[0] * ey[1] - ex[1] * "
    "ey[0]]];\n"
    "}\n"
    "function AEB(ax, ay, az) {\n"
    "  ax = degreesToRadians(ax); ay = degreesToRadians(ay); az = degreesToRadians(az);\n"
    "  var ca = Math.cos(ax), sa = Math.sin(ax), cb = Math.cos(ay), sb = Math.sin(ay), cc = Math.cos(az), sc = "
    "Math.sin(az);\n"
    "  return [[cb * cc, ca * sc + sa * sb * cc, sa * sc - ca * sb * cc], [-cb * sc, ca * cc - sa * sb * sc, sa * "
    "cc + ca * sb * sc], [sb, -sa * cb, ca * cb]];\n"
    "}\n"
    "function mul(M, v) { return [M[0][0] * v[0] + M[1][0] * v[1] + M[2][0] * v[2], M[0][1] * v[0] + M[1][1] * v[1] "
    "+ M[2][1] * v[2], M[0][2] * v[0] + M[1][2] * v[1] + M[2][2] * v[2]]; }\n"
    "function mulT(M, v) { return [dot(M[0], v), dot(M[1], v), dot(M[2], v)]; }\n"
    "function aeAngles(D) { return [radiansToDegrees(Math.atan2(-D[2][1], D[2][2])), "
    "radiansToDegrees(Math.asin(Math.max(-1, Math.min(1, D[2][0])))), radiansToDegrees(Math.atan2(-D[1][0], "
    "D[0][0]))]; }\n"
    "function qdAngles(D) { return [radiansToDegrees(Math.atan2(D[1][2], D[2][2])), "
    "radiansToDegrees(Math.asin(Math.max(-1, Math.min(1, -D[0][2])))), radiansToDegrees(Math.atan2(D[0][1], "
    "D[0][0]))]; }\n"
    "var pv = [thisComp.width / 2, thisComp.height / 2, 0];\n"
    "var p = [E(\"World X Position\").value, E(\"World Y Position\").value, E(\"World Z Position\").value];\n"
    "var R = B(E(\"World X Rotation\").value, E(\"World Y Rotation\").value, E(\"World Z Rotation\").value);\n";

// The order matters: E precedes the helper script that reads it, and R0 follows it because it
// calls B. The given position and angles are frozen into the text as p0 and R0, while p and R are
// read anew at each evaluation.
A_long WriteNullExpressionHeader(A_u_short* buffer, A_long capacity, const NullTarget& target,
                                 const double world_position[3], const double world_degrees[3])
{
    A_long n = AppendAsciiUtf16(buffer, 0, capacity, "var E = thisComp.layer(\"");
    n = AppendEscapedUtf16(buffer, n, capacity - kHeaderNameReserve, target.layer_name, target.layer_name_length);
    n = AppendAsciiUtf16(buffer, n, capacity, "\").effect(\"TALO Ondravell\");\n");
    n = AppendAsciiUtf16(buffer, n, capacity, kBasisHelperScript);
    n = AppendAsciiUtf16(buffer, n, capacity, "var p0 = [");
    for (int i = 0; i < 3; ++i) {
        if (i > 0) n = AppendAsciiUtf16(buffer, n, capacity, ", ");
        n = AppendFixed6Utf16(buffer, n, capacity, world_position[i]);
    }
    n = AppendAsciiUtf16(buffer, n, capacity, "];\nvar R0 = B(");
    for (int i = 0; i < 3; ++i) {
        if (i > 0) n = AppendAsciiUtf16(buffer, n, capacity, ", ");
        n = AppendFixed6Utf16(buffer, n, capacity, world_degrees[i]);
    }
    return AppendAsciiUtf16(buffer, n, capacity, ");\n");
}

// Takes the null's offset from the old pose, undoes R0, applies R and adds the current position.
// In a 1920 by 1080 composition with p0 and R0 at zero, a null at (1060, 540, 0) has the offset
// (100, 0, 0); with z rotation 90 and position (50, 0, 0) it moves to (1010, 640, 0). An unchanged
// pose returns the original value.
A_long WriteNullPositionExpression(A_u_short* buffer, A_long capacity, const NullTarget& target,
                                   const double world_position[3], const double world_degrees[3])
{
    const A_long n = WriteNullExpressionHeader(buffer, capacity, target, world_position, world_degrees);
    return AppendAsciiUtf16(buffer, n, capacity,
                            "var v = hasParent ? parent.toWorld(value) : value;\n"
                            "var l = mulT(R0, [v[0] - pv[0] - p0[0], v[1] - pv[1] - p0[1], v[2] - pv[2] - p0[2]]);\n"
                            "var d = mul(R, l);\n"
                            "var w = [pv[0] + p[0] + d[0], pv[1] + p[1] + d[1], pv[2] + p[2] + d[2]];\n"
                            "hasParent ? parent.fromWorld(w) : w");
}

// Each axis of the null goes to world space, loses R0, gains R and returns to the parent's space.
// The parent's axes are normalized so that its scale does not distort the angles. With no parent,
// a zero orientation and R turned 90 about z, the result is [0, 0, 90].
A_long WriteNullOrientationExpression(A_u_short* buffer, A_long capacity, const NullTarget& target,
                                      const double world_position[3], const double world_degrees[3])
{
    const A_long n = WriteNullExpressionHeader(buffer, capacity, target, world_position, world_degrees);
    return AppendAsciiUtf16(buffer, n, capacity,
                            "var M = AEB(value[0], value[1], value[2]);\n"
                            "var P = hasParent ? [normalize(parent.toWorldVec([1, 0, 0])), "
                            "normalize(parent.toWorldVec([0, 1, 0])), normalize(parent.toWorldVec([0, 0, 1]))] : "
                            "null;\n"
                            "var D = [];\n"
                            "for (var j = 0; j < 3; j++) {\n"
                            "  var a = P ? mul(P, M[j]) : M[j];\n"
                            "  a = mul(R, mulT(R0, a));\n"
                            "  D[j] = P ? mulT(P, a) : a;\n"
                            "}\n"
                            "aeAngles(D)");
}

namespace {

// The start of every control expression: the owning effect, the shared
// functions and the null found by its escaped name.
A_long WriteControlExpressionStart(A_u_short* buffer, A_long capacity, const NullTarget& target)
{
    // The expression sits on one of the effect's own properties, so the group one level up is the
    // effect itself and no layer name is needed.
    A_long n = AppendAsciiUtf16(buffer, 0, capacity, "var E = thisProperty.propertyGroup(1);\n");
    n = AppendAsciiUtf16(buffer, n, capacity, kBasisHelperScript);
    n = AppendAsciiUtf16(buffer, n, capacity, "var L = thisComp.layer(\"");
    // The string literal is left open here, so each caller must continue with the closing quote
    // and bracket. The name's limit does not depend on the capacity, so the buffer must hold at
    // least 3900 units.
    return AppendEscapedUtf16(buffer, n, kControlNameLimit + 2, target.null_name, target.null_name_length);
}

}  // namespace

// Inverts the null's movement: the anchor's world point loses the pivot and p, is turned back by R
// and gets the pivot again. With position (50, 0, 0) and z rotation 90, a null at (1010, 640, 0)
// gives back (1060, 540, 0). Then x and y are converted to the layer's own space, while z is taken
// from before that conversion.
A_long WriteControlPositionExpression(A_u_short* buffer, A_long capacity, const NullTarget& target)
{
    const A_long n = WriteControlExpressionStart(buffer, capacity, target);
    return AppendAsciiUtf16(buffer, n, capacity,
                            "\");\n"
                            "var w = L.toWorld(L.anchorPoint);\n"
                            "var l = mulT(R, [w[0] - pv[0] - p[0], w[1] - pv[1] - p[1], w[2] - pv[2] - p[2]]);\n"
                            "l = [l[0] + pv[0], l[1] + pv[1], l[2] + pv[2]];\n"
                            "var f = fromWorld(l);\n"
                            "[f[0], f[1], l[2]]");
}

// The null's axes are turned back by R before qdAngles reads them, so the effect's own world
// rotation is not counted twice. Each rotation control takes a single number, hence one expression
// per axis.
A_long WriteControlRotationExpression(A_u_short* buffer, A_long capacity, const NullTarget& target, int axis)
{
    static const char* const kComponent[3] = {"qdAngles(D)[0]", "qdAngles(D)[1]", "qdAngles(D)[2]"};
    A_long n = WriteControlExpressionStart(buffer, capacity, target);
    n = AppendAsciiUtf16(buffer, n, capacity,
                         "\");\n"
                         "var D = [mulT(R, normalize(L.toWorldVec([1, 0, 0]))), mulT(R, "
                         "normalize(L.toWorldVec([0, 1, 0]))), mulT(R, normalize(L.toWorldVec([0, 0, 1])))];\n");
    // The last statement of an expression is its value, so the chosen component must come at the
    // end. An axis outside 0..2 falls back to x.
    return AppendAsciiUtf16(buffer, n, capacity, kComponent[axis < 0 || axis > 2 ? 0 : axis]);
}
