/*
 * Binds each record type to one common table of sizes and operations, so that handle code such as
 * NewRecordHandle can work without knowing the type. Each captureless lambda picks its own member
 * of AnyRecord and forwards to that type's function; a table must therefore be used only with a
 * record of its kind.
 */
#include "records/record_kind.h"

// Entries are positional. The default and normalise lambdas have the same signature, so swapping
// them would still compile.
const RecordKind kBoardKind = {
    kBoardFlatSize,
    kBoardPrintSize,
    [](AnyRecord* r) { InitDefaultBoard(&r->board); },
    [](const AnyRecord& r) { return BoardAccepted(r.board); },
    [](AnyRecord* r) { ValidateBoardRecord(&r->board); },
    [](const AnyRecord& a, const AnyRecord& b) { return BoardsEqual(a.board, b.board); },
    [](const AnyRecord& r, char* buffer, size_t size) { return PrintBoard(r.board, buffer, size); },
    [](const char* text, size_t max_bytes, AnyRecord* r) { ScanBoard(text, max_bytes, &r->board); },
};

// CurvesEqual expects normalised records, and this entry does not normalise them for the caller.
const RecordKind kCurveKind = {
    kCurveFlatSize,
    kCurvePrintSize,
    [](AnyRecord* r) { InitDefaultCurve(&r->curve); },
    [](const AnyRecord& r) { return CurveAccepted(r.curve); },
    [](AnyRecord* r) { NormaliseCurve(&r->curve); },
    [](const AnyRecord& a, const AnyRecord& b) { return CurvesEqual(a.curve, b.curve); },
    [](const AnyRecord& r, char* buffer, size_t size) { return PrintCurve(r.curve, buffer, size); },
    [](const char* text, size_t max_bytes, AnyRecord* r) { ScanCurve(text, max_bytes, &r->curve); },
};

// The result of ScanGradient is dropped: after a failed scan the record holds the default
// gradient, with no other sign of the failure.
const RecordKind kGradientKind = {
    kGradientFlatSize,
    kGradientPrintSize,
    [](AnyRecord* r) { InitDefaultGradient(&r->gradient); },
    [](const AnyRecord& r) { return GradientAccepted(r.gradient); },
    [](AnyRecord* r) { NormaliseGradient(&r->gradient); },
    [](const AnyRecord& a, const AnyRecord& b) { return GradientsEqual(a.gradient, b.gradient); },
    [](const AnyRecord& r, char* buffer, size_t size) { return PrintGradient(r.gradient, buffer, size); },
    [](const char* text, size_t max_bytes, AnyRecord* r) { ScanGradient(text, max_bytes, &r->gradient); },
};

// NormaliseMix's return value can be dropped because it is PF_Err_NONE on every path.
const RecordKind kMixKind = {
    kMixFlatSize,
    kMixPrintSize,
    [](AnyRecord* r) { InitDefaultMix(&r->mix); },
    [](const AnyRecord& r) { return MixAccepted(r.mix); },
    [](AnyRecord* r) { NormaliseMix(&r->mix); },
    [](const AnyRecord& a, const AnyRecord& b) { return MixesEqual(a.mix, b.mix); },
    [](const AnyRecord& r, char* buffer, size_t size) { return PrintMix(r.mix, buffer, size); },
    [](const char* text, size_t max_bytes, AnyRecord* r) { ScanMix(text, max_bytes, &r->mix); },
};
