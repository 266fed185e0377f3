// Position nulls: how the null layer that drives an emitter's or a zone's
// Position and Rotation controls is named and found, the composition centre
// the geometry turns about, and every expression text written on the null
// and on the effect's own controls.
//
// A null belongs to its control by name alone: the effect layer's name, a
// space and the control's label ("Solid 1 Emitter 2"). Expressions find the
// null and the effect layer by name, so names are written into them escaped.
//
// Expression texts are UTF-16, built in buffers of `kExpressionCapacity`
// units: pieces are appended while there is room and cut where there is none,
// and the buffer is always terminated. Literal pieces are 8-bit text widened
// unit by unit.
#pragma once

#include <cstddef>

#include "host/suite_holder.h"
#include "platform/aegp_types.h"
#include "scene/layer_inputs.h"  // GetLayerNameUtf16

enum : int {
    kNullNameCapacity = 256,     // units with the terminating zero
    kExpressionCapacity = 4096,  // units with the terminating zero
};

// What one null action resolves before it touches the project.
struct NullTarget {
    AEGP_LayerH effect_layer;
    AEGP_CompH comp;
    A_u_short layer_name[kNullNameCapacity];
    A_long layer_name_length;
    A_u_short null_name[kNullNameCapacity];
    A_long null_name_length;
};

// The effect's layer, its composition and the names of the null labelled
// `label` ("Emitter 1".."Emitter 4", "Zone 1".."Zone 3"). False, with a zeroed
// target, unless both the layer and the composition were obtained.
bool ResolveNullTarget(SuiteHolder& suites, PF_InData* in_data, const char* label, NullTarget* target);
// True when the null name holds the whole layer name, a space and the whole
// label: a name cut to fit is no safe key for deleting a layer.
bool NullNameIsComplete(const NullTarget& target, const char* label);

// The first layer of the composition (in layer-index order) whose name equals
// `name` unit for unit and in length; null when none does.
AEGP_LayerH FindLayerByName(SuiteHolder& suites, AEGP_CompH comp, const A_u_short* name, A_long length);
// The null this effect instance gives the label, safe to replace or delete:
// the first layer of the target's composition with the null's name, when it
// is a null layer, is not the effect's own layer, and the name is the whole
// name (a name cut to fit could belong to anything). Null otherwise.
AEGP_LayerH FindOwnNull(SuiteHolder& suites, const NullTarget& target, const char* label);
// Half the composition's width and height; (0, 0) when the host cannot say.
void CompCenter(SuiteHolder& suites, AEGP_CompH comp, double* x, double* y);

// Writers into a UTF-16 buffer. Each returns the position of the terminator it wrote.
// 8-bit text widened unit by unit, while the position is below capacity - 1.
A_long AppendAsciiUtf16(A_u_short* buffer, A_long position, A_long capacity, const char* text);
// A name inside a double-quoted string: a backslash before each double quote
// and backslash, and a \uXXXX escape for line breaks and other control
// characters, so no name can end the string or break the line. A unit is
// started while the position is below limit - 2 and written only whole.
A_long AppendEscapedUtf16(A_u_short* buffer, A_long position, A_long limit, const A_u_short* text, A_long length);
// The value as "%.6f" in the "C" locale (at most 47 characters; a value that
// is not finite is written as 0), while the position is below capacity - 1.
A_long AppendFixed6Utf16(A_u_short* buffer, A_long position, A_long capacity, double value);

// The shared functions every expression text carries after its first line.
extern const char* const kBasisHelperScript;

// The text in front of both null expressions: the effect found on its layer
// by match name, the shared functions, and the WORLD transform of the moment
// the null is built (position `world_position`, rotation `world_degrees`).
// Returns the length written.
A_long WriteNullExpressionHeader(A_u_short* buffer, A_long capacity, const NullTarget& target,
                                 const double world_position[3], const double world_degrees[3]);
// The expressions on the null's Position and Orientation streams (header included).
A_long WriteNullPositionExpression(A_u_short* buffer, A_long capacity, const NullTarget& target,
                                   const double world_position[3], const double world_degrees[3]);
A_long WriteNullOrientationExpression(A_u_short* buffer, A_long capacity, const NullTarget& target,
                                      const double world_position[3], const double world_degrees[3]);
// The expressions on the effect's Position control and on its X, Y or Z
// Rotation control (`axis` 0, 1 or 2), reading the null back.
A_long WriteControlPositionExpression(A_u_short* buffer, A_long capacity, const NullTarget& target);
A_long WriteControlRotationExpression(A_u_short* buffer, A_long capacity, const NullTarget& target, int axis);
