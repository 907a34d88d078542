// Regrouping of host arrays between cell arrays of single values and plain
// arrays: JoinCells turns a cell array of scalars into one array of their
// class, SplitToCells turns an array into a cell array of 1-by-1 arrays.
// Both walk into struct arrays and, down to a given cell depth, into cell
// arrays, regrouping what they find where it lies. The input is never
// changed: whatever is regrouped goes into a copy handed back to the caller.
//
// Answers: -1 for a null result pointer, -6 for an array that cannot be
// split, 0 when nothing was regrouped, a count above 0 when a copy was made,
// and for walks the sum of the answers of the walked parts, negative ones
// included. A regrouped copy is handed back only with an answer above 0.
//
// Two things stop a pass before it finishes, whatever the answers so far:
// the host running out of memory for a copy, and nesting deeper than
// kMaxHostNesting. Either way nothing is handed back, and the conversions
// fail with that status (RegroupArray) instead of going on with an array
// that was meant to be regrouped and was not.
#include "varcon_internal.h"

#include <limits.h>
#include <stdint.h>
#include <string.h>

namespace {

// A pass at a level of nesting (the array given to the pass is at level 0;
// cells and field values one level below their container). *failure is set
// to CONV_E_NO_MEMORY or CONV_E_UNSUPPORTED_ARRAY when the pass had to stop;
// *result then holds nothing.
typedef int (*PassAt)(const kaArray *array, kaArray **result, int depth, int level, int *failure);

// Bytes of one element, by class id, for the classes whose elements are
// joined and split: 16-bit text and the numeric classes double to uint64.
// 0 for every other class.
const int kElementWidth[kaUINT64_CLASS + 1] = {
    0, 0, 0, 0,  // unknown, cell, struct, object
    2,           // char
    0,           // sparse
    8, 4,        // double, single
    1, 1,        // int8, uint8
    2, 2,        // int16, uint16
    4, 4,        // int32, uint32
    8, 8,        // int64, uint64
};

int ElementWidth(kaClassID classID) {
    if (classID < 0 || classID > kaUINT64_CLASS) return 0;
    return kElementWidth[classID];
}

// Adds a part's answer to a walk's total, held within the range of int.
int AddAnswer(int total, int answer) {
    const int64_t sum = int64_t(total) + answer;
    if (sum > INT_MAX) return INT_MAX;
    if (sum < INT_MIN) return INT_MIN;
    return static_cast<int>(sum);
}

// Whether no cell or field value lies more than levels below the array.
// Recurses at most levels + 1 deep.
bool NestsWithin(const kaArray *array, int levels) {
    const bool isStruct = kaGetClassID(array) == kaSTRUCT_CLASS;
    if (!isStruct && kaGetClassID(array) != kaCELL_CLASS) return true;
    const int fieldCount = isStruct ? kaGetFieldCount(array) : 1;
    const int count = kaGetNumberOfElements(array);
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < fieldCount; ++j) {
            const kaArray *part = isStruct ? kaGetFieldByNumber(array, i, j) : kaGetCell(array, i);
            if (part && (levels == 0 || !NestsWithin(part, levels - 1))) return false;
        }
    }
    return true;
}

// A duplicate of the walked array at the level given that has the layout
// of the original, so that every place of the walk can be stored into it.
// Null, with *failure set, when the host could not make one, or when the
// array holds cells or structs with parts beyond kMaxHostNesting: the host
// copies all of it, level by level, also the parts the walk does not go
// down to, and a copy that deep is not made. (The arrays in the cells of a
// cell at the last level are copied: a join at that level reads them.)
kaArray *DuplicateForWalk(const kaArray *array, int level, int *failure) {
    if (!NestsWithin(array, kMaxHostNesting + 1 - level)) {
        *failure = CONV_E_UNSUPPORTED_ARRAY;
        return nullptr;
    }
    kaArray *copy = kaDuplicateArray(array);
    if (copy && (kaGetClassID(copy) != kaGetClassID(array) ||
                 kaGetNumberOfElements(copy) != kaGetNumberOfElements(array) ||
                 kaGetFieldCount(copy) != kaGetFieldCount(array))) {
        kaDestroyArray(copy);
        copy = nullptr;
    }
    if (!copy) *failure = CONV_E_NO_MEMORY;
    return copy;
}

// Runs the pass on every non-empty part of a struct array (its field values,
// element by element, field by field) or of a cell array (its cells), with
// partDepth, one level below the array. Each part that answers above 0
// replaces that part in a copy of the array, made when first needed; the
// value it replaces is destroyed. The answer is the sum of the parts'
// answers; *result receives the copy when that sum is above 0. A copy with
// a sum of 0 or less (a part that cannot be split beside parts that were)
// is never used, so it is destroyed here rather than handed to a caller who
// would have to know to destroy it. A part that had to stop, or a copy that
// could not be made, stops the walk: what was built is destroyed.
int WalkParts(const kaArray *array, kaArray **result, int partDepth, int level, PassAt pass, int *failure) {
    const bool isStruct = kaGetClassID(array) == kaSTRUCT_CLASS;
    const int fieldCount = isStruct ? kaGetFieldCount(array) : 1;
    const int count = kaGetNumberOfElements(array);
    kaArray *copy = nullptr;
    int total = 0;
    for (int i = 0; i < count && !*failure; ++i) {
        for (int j = 0; j < fieldCount && !*failure; ++j) {
            const kaArray *part = isStruct ? kaGetFieldByNumber(array, i, j) : kaGetCell(array, i);
            if (!part) continue;
            kaArray *regrouped = nullptr;
            const int answer = pass(part, &regrouped, partDepth, level + 1, failure);
            if (answer > 0 && !*failure && !copy) copy = DuplicateForWalk(array, level, failure);
            if (answer > 0 && !*failure) {
                kaArray *replaced = isStruct ? kaGetFieldByNumber(copy, i, j) : kaGetCell(copy, i);
                if (isStruct) kaSetFieldByNumber(copy, i, j, regrouped);
                else kaSetCell(copy, i, regrouped);
                kaDestroyArray(replaced);
            } else {
                // Not stored: an answer of 0 or less, whose copy is not to
                // be used, or a walk that stops.
                kaDestroyArray(regrouped);
            }
            total = AddAnswer(total, answer);
        }
    }
    if (total <= 0 || *failure) {
        kaDestroyArray(copy);
        copy = nullptr;
    }
    *result = copy;
    return total;
}

// Copies the first real (and, for a complex target, imaginary) element of
// a cell's array into element index of the target data; a cell without
// elements or without data leaves the zero there.
void CopyFirstElement(const kaArray *cell, int width, int index, unsigned char *real, unsigned char *imag) {
    if (!cell || kaGetNumberOfElements(cell) < 1) return;
    const void *from = kaGetPr(cell);
    if (from) memcpy(real + size_t(index) * width, from, width);
    const void *fromImag = kaGetImagData(cell);
    if (imag && fromImag) memcpy(imag + size_t(index) * width, fromImag, width);
}

// Records why a pass had to stop; the pass then answers 0 with nothing made.
int Stop(int *failure, int status) {
    *failure = status;
    return 0;
}

int JoinAt(const kaArray *array, kaArray **result, int depth, int level, int *failure) {
    *result = nullptr;
    if (!array) return 0;
    if (level > kMaxHostNesting) return Stop(failure, CONV_E_UNSUPPORTED_ARRAY);

    const kaClassID arrayClass = kaGetClassID(array);
    if (arrayClass != kaCELL_CLASS && arrayClass != kaSTRUCT_CLASS) return 0;
    const int count = kaGetNumberOfElements(array);
    if (count < 1) return 0;
    if (depth < 0) depth = 0;
    if (arrayClass == kaSTRUCT_CLASS) return WalkParts(array, result, depth, level, JoinAt, failure);
    if (depth > 0) return WalkParts(array, result, depth - 1, level, JoinAt, failure);

    // A cell array at the join level: one array of its cells' first elements.
    const int dimCount = kaGetDimCount(array);
    if (dimCount < 1) return 0;
    const int *dims = kaGetDimensions(array);
    if (!dims) return 0;

    int first = 0;
    while (first < count && !kaGetCell(array, first)) ++first;
    if (first == count) return 0;
    const kaArray *firstCell = kaGetCell(array, first);
    const kaClassID joinClass = kaGetClassID(firstCell);

    // One cell holding text: a copy of that text, whatever its shape.
    if (count == 1 && joinClass == kaCHAR_CLASS) {
        const int chars = kaGetNumberOfElements(firstCell);
        const int textDimCount = kaGetDimCount(firstCell);
        const int *textDims = kaGetDimensions(firstCell);
        const void *text = kaGetPr(firstCell);
        if (chars < 1 || textDimCount < 1 || !textDims || !text) return 0;
        kaArray *joined = kaCreateCharArray(textDimCount, textDims);
        void *to = kaGetPr(joined);
        if (!to || kaGetNumberOfElements(joined) != chars) {
            kaDestroyArray(joined);
            return Stop(failure, CONV_E_NO_MEMORY);
        }
        memcpy(to, text, size_t(chars) * sizeof(kaChar));
        *result = joined;
        return 1;
    }

    bool complex = kaHasImagPart(firstCell);
    bool logical = kaIsLogical(firstCell);
    for (int i = first + 1; i < count; ++i) {
        const kaArray *cell = kaGetCell(array, i);
        if (!cell) continue;
        if (kaGetClassID(cell) != joinClass) return 0;
        if (joinClass == kaCHAR_CLASS && kaGetNumberOfElements(cell) != 1) return 0;
        complex = complex || kaHasImagPart(cell);
        logical = logical && kaIsLogical(cell);
    }
    const int width = ElementWidth(joinClass);
    if (width == 0) return 0;

    kaArray *joined = kaCreateNumericArray(dimCount, dims, joinClass, complex ? kaCOMPLEX : kaREAL);
    unsigned char *real = static_cast<unsigned char *>(static_cast<void *>(kaGetPr(joined)));
    unsigned char *imag = static_cast<unsigned char *>(kaGetImagData(joined));
    if (!real || (complex && !imag) || kaGetNumberOfElements(joined) != count) {
        kaDestroyArray(joined);
        return Stop(failure, CONV_E_NO_MEMORY);
    }
    if (logical) kaSetLogical(joined, true);
    for (int i = 0; i < count; ++i) CopyFirstElement(kaGetCell(array, i), width, i, real, complex ? imag : nullptr);
    *result = joined;
    return count;
}

int SplitAt(const kaArray *array, kaArray **result, int depth, int level, int *failure) {
    *result = nullptr;
    if (!array) return 0;
    if (level > kMaxHostNesting) return Stop(failure, CONV_E_UNSUPPORTED_ARRAY);

    if (depth < 0) depth = 0;
    const kaClassID arrayClass = kaGetClassID(array);
    const bool container = arrayClass == kaCELL_CLASS || arrayClass == kaSTRUCT_CLASS;
    // Unknown, object, sparse, function and opaque arrays (and ids outside
    // the host's classes) hold no elements that could be split.
    if (!container && ElementWidth(arrayClass) == 0) return CONV_E_UNSUPPORTED_ARRAY;
    if (arrayClass == kaCELL_CLASS && depth == 0) return 0;
    const int count = kaGetNumberOfElements(array);
    if (count < 1) return 0;
    if (arrayClass == kaCELL_CLASS) return WalkParts(array, result, depth - 1, level, SplitAt, failure);
    if (arrayClass == kaSTRUCT_CLASS) return WalkParts(array, result, depth, level, SplitAt, failure);

    const int dimCount = kaGetDimCount(array);
    if (dimCount < 1) return 0;
    const int *dims = kaGetDimensions(array);
    if (!dims) return 0;

    // A row of text stays whole, in a 1-by-1 cell.
    if (arrayClass == kaCHAR_CLASS && dimCount == 2 && dims[0] == 1) {
        kaArray *cells = kaCreateCellMatrix(1, 1);
        kaArray *row = cells ? kaDuplicateArray(array) : nullptr;
        if (!row) {
            kaDestroyArray(cells);
            return Stop(failure, CONV_E_NO_MEMORY);
        }
        kaSetCell(cells, 0, row);
        *result = cells;
        return 1;
    }

    const unsigned char *real = static_cast<const unsigned char *>(static_cast<const void *>(kaGetPr(array)));
    if (!real) return 0;
    const unsigned char *imag = static_cast<const unsigned char *>(kaGetImagData(array));
    const bool complex = kaHasImagPart(array) && imag;
    const bool logical = kaIsLogical(array);
    const int width = ElementWidth(arrayClass);

    kaArray *cells = kaCreateCellArray(dimCount, dims);
    if (!cells || kaGetNumberOfElements(cells) != count) {
        kaDestroyArray(cells);
        return Stop(failure, CONV_E_NO_MEMORY);
    }
    for (int i = 0; i < count; ++i) {
        kaArray *element = kaCreateNumericMatrix(1, 1, arrayClass, complex ? kaCOMPLEX : kaREAL);
        void *to = element ? kaGetPr(element) : nullptr;
        void *toImag = element ? kaGetImagData(element) : nullptr;
        if (!to || (complex && !toImag)) {
            kaDestroyArray(element);
            kaDestroyArray(cells);
            return Stop(failure, CONV_E_NO_MEMORY);
        }
        memcpy(to, real + size_t(i) * width, width);
        if (complex) memcpy(toImag, imag + size_t(i) * width, width);
        if (logical) kaSetLogical(element, true);
        kaSetCell(cells, i, element);
    }
    *result = cells;
    return count;
}

// The pass as callers outside the conversions see it: one that had to stop
// answers as an exhausted host does, 0 with nothing made, or -6 for nesting
// beyond the bound.
int RunPass(PassAt pass, const kaArray *array, kaArray **result, int depth) {
    if (!result) return CONV_E_INVALID_INPUT;
    kaDestroyArray(*result);
    int failure = 0;
    const int answer = pass(array, result, depth, 0, &failure);
    if (failure == 0) return answer;
    kaDestroyArray(*result);
    *result = nullptr;
    return failure == CONV_E_UNSUPPORTED_ARRAY ? CONV_E_UNSUPPORTED_ARRAY : 0;
}

}  // namespace

int JoinCells(const kaArray *array, kaArray **result, int depth) { return RunPass(JoinAt, array, result, depth); }

int SplitToCells(const kaArray *array, kaArray **result, int depth) { return RunPass(SplitAt, array, result, depth); }

int RegroupArray(int32_t option, const kaArray *array, int depth, kaArray **copy) {
    *copy = nullptr;
    const PassAt pass = option == REGROUP_JOIN ? JoinAt : option == REGROUP_SPLIT ? SplitAt : nullptr;
    if (!pass || !array) return 0;
    int failure = 0;
    const int answer = pass(array, copy, depth, 0, &failure);
    if (failure == 0 && answer > 0) return 0;
    // Nothing regrouped (a copy with an answer of 0 or less is not used),
    // or a pass that had to stop.
    kaDestroyArray(*copy);
    *copy = nullptr;
    return failure;
}
