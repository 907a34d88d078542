// The program main of compiled graphics applications: start the runtime,
// a context and the graphics system, call the application's main function
// with its command-line words, wait for its figures, and shut everything
// down in reverse order.
//
// No error trap is set up here: an error raised by the main function or a
// host operation goes to the runtime's own error handling, and the steps
// after it do not run.
#include "plv.h"

#include "torun.h"

#include <math.h>
#include <stdint.h>

namespace {

// The first element of a numeric array, read as its class stores it.
double ReadDouble(const void *data) { return *static_cast<const double *>(data); }
double ReadSingle(const void *data) { return *static_cast<const float *>(data); }
double ReadInt8(const void *data) { return *static_cast<const int8_t *>(data); }
double ReadUint8(const void *data) { return *static_cast<const uint8_t *>(data); }
double ReadInt16(const void *data) { return *static_cast<const int16_t *>(data); }
double ReadUint16(const void *data) { return *static_cast<const uint16_t *>(data); }
double ReadInt32(const void *data) { return *static_cast<const int32_t *>(data); }
double ReadUint32(const void *data) { return *static_cast<const uint32_t *>(data); }
// 64-bit values lose precision as doubles only far outside the exit code's
// range, where they saturate anyway.
double ReadInt64(const void *data) { return static_cast<double>(*static_cast<const int64_t *>(data)); }
double ReadUint64(const void *data) { return static_cast<double>(*static_cast<const uint64_t *>(data)); }

typedef double (*ElementReader)(const void *data);

// By class id, from kaDOUBLE_CLASS to kaUINT64_CLASS.
const ElementReader kNumericReaders[] = {
    ReadDouble, ReadSingle, ReadInt8, ReadUint8, ReadInt16, ReadUint16, ReadInt32, ReadUint32, ReadInt64, ReadUint64,
};

// Truncation toward zero into the exit code's signed 32-bit range. A value
// beyond the range gives the nearest end of it, and NaN gives 0: a defined
// answer for every double, where a plain conversion would give the
// processor's "integer indefinite" (the most negative value) for all three.
int32_t TruncateToExitCode(double value) {
    if (isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The exit code a non-empty result of the given class stands for. The
// first element is read by the array's class: reading every result as a
// double would take the wrong bytes of an integer or single array, and read
// past the data of a short one. A logical array is a numeric one with a
// mark, and its element counts like any other. Text, cells, structs, sparse
// arrays and every other class give 0: they hold no number in their first
// element.
int32_t ExitCodeOf(const kaArray *result, kaClassID classID) {
    if (classID < kaDOUBLE_CLASS || classID > kaUINT64_CLASS) return 0;
    return TruncateToExitCode(kNumericReaders[classID - kaDOUBLE_CLASS](zrtGetPr(result)));
}

}  // namespace

extern "C" int32_t zrtMainpf(int32_t argc, char **argv, zrtMainFunction mainFunction, uint8_t returnsValue,
                             void *libdesc) {
    int32_t exitCode = 0;
    zrtLibtorunInitialize(argc, argv);
    vfnEnterNewContext(0, 0);
    vfnPFInitialize(&argc, argv);  // the root start-up may change argc

    kaArray *argumentList = zrtInitialize(nullptr);
    kaArray *result = zrtInitialize(nullptr);
    zrtLibInitCommon(libdesc);
    zrtPlxInitGlobals(libdesc);

    // The command-line words without the program name. A process without
    // even a program name (argc 0, or no vector) has no words.
    const int32_t words = argv != nullptr && argc > 1 ? argc - 1 : 0;
    vfnAssign(&argumentList, zrtCreateCellFromStrings(words, argv != nullptr ? argv + 1 : nullptr));
    kaArray *arguments = vfnIndexRef(argumentList, "{?}", vfnCreateColonIndex());

    if (returnsValue == 0) {
        zrtFeval(zrtAnsVarargout(), mainFunction, arguments, nullptr);
    } else {
        vfnAssign(&result, zrtFeval(zrtValueVarargout(), mainFunction, arguments, nullptr));
        if (result != nullptr) {
            const kaClassID classID = kaGetClassID(result);
            if (classID != kaUNKNOWN_CLASS && !kaIsEmpty(result)) exitCode = ExitCodeOf(result, classID);
        }
    }
    kaDestroyArray(argumentList);
    kaDestroyArray(result);

    vfnPFWaitForFiguresToDie();
    zrtLibTermCommon(libdesc);
    vfnPFTerminate();
    vfnRestorePreviousContext(0, 0);
    zrtLibtorunTerminate();
    return exitCode;
}
