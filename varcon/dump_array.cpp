// Diagnostic dump of host arrays: zrtPrintkaArray writes a header (name,
// class, dimensions, the Complex and Logical marks) and the data, element by
// element with subscripts, descending into cells and struct fields a level
// deeper each time. It shares its emission, indentation and subscript text
// with the dump of VARIANTs.
//
// The dump only reads the array. Cells and fields are followed at most
// kMaxHostNesting levels deep; a deeper array is shown by one line saying
// so, so that a tree nested thousands of levels deep cannot exhaust the
// stack. It keeps the bounds of bounds.h as the VARIANT dump does: an array
// met again (a host that shares one array among many cells, level upon
// level) is shown again only while the call's visits last, after which one
// line says the dump was cut short, and an array that holds itself is not
// followed into itself.
#include "dump_output.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const int kSubscriptBuffer = 256;

const char *const kClassNames[kaOPAQUE_CLASS + 1] = {
    "kaUNKNOWN_CLASS", "kaCELL_CLASS",   "kaSTRUCT_CLASS", "kaOBJECT_CLASS",  "kaCHAR_CLASS",    "kaSPARSE_CLASS",
    "kaDOUBLE_CLASS",  "kaSINGLE_CLASS", "kaINT8_CLASS",   "kaUINT8_CLASS",   "kaINT16_CLASS",   "kaUINT16_CLASS",
    "kaINT32_CLASS",   "kaUINT32_CLASS", "kaINT64_CLASS",  "kaUINT64_CLASS",  "kaFUNCTION_CLASS", "kaOPAQUE_CLASS",
};

// A class id the host does not define is shown, and treated, as unknown.
kaClassID KnownClass(kaClassID id) { return id >= 0 && id <= kaOPAQUE_CLASS ? id : kaUNKNOWN_CLASS; }

bool IsComplex(const kaArray *array) { return kaHasImagPart(array) && kaGetImagData(array); }

// The tables the subscripts of one array are made from: its extents and
// lower bounds (all 1), in one block. Without them (no memory) every
// subscript text is empty; nothing is read from an unfilled buffer.
struct SubscriptTables {
    LONG *block;
    LONG *extents;
    LONG *lowerBounds;
    int dimCount;
};

SubscriptTables MakeTables(const kaArray *array) {
    SubscriptTables t = {nullptr, nullptr, nullptr, 0};
    const int *dims = kaGetDimensions(array);
    const int dimCount = dims ? kaGetDimCount(array) : 0;
    if (dimCount < 1) return t;
    t.block = static_cast<LONG *>(malloc(sizeof(LONG) * 2 * dimCount));
    if (!t.block) return t;
    t.extents = t.block;
    t.lowerBounds = t.block + dimCount;
    t.dimCount = dimCount;
    for (int k = 0; k < dimCount; ++k) {
        t.extents[k] = dims[k];
        t.lowerBounds[k] = 1;
    }
    return t;
}

void SubscriptOf(int index, const SubscriptTables &t, char *text) {
    text[0] = '\0';
    FormatSubscripts(index, t.dimCount, t.extents, t.lowerBounds, text, kSubscriptBuffer);
}

struct ArrayWalk {
    DumpOutput out;
    VariantWalk walk;
    bool cut;  // the visits are spent: nothing more is printed
};

void DumpArrayAt(const kaArray *array, int depth, Place place, ArrayWalk *walk);

// Enters an array whose data is about to be shown, costing what showing it
// once costs (see Enter); when the walk may not go into it, says why in one
// line and answers false.
bool EnterArray(ArrayWalk *walk, Place *place, const kaArray *array, const char *indent) {
    const int64_t parts = static_cast<int64_t>(kaGetNumberOfElements(array)) * (1 + kaGetFieldCount(array)) + 1;
    const uint32_t visits = parts > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(parts);
    const int status = Enter(&walk->walk, place, array, visits, true);
    if (status == 0) return true;
    if (status == CONV_E_NO_MEMORY) {
        Emit(walk->out, "%s%s\n", indent, "<NULL>");
    } else if (walk->walk.repeats.left == 0) {
        walk->cut = true;
        Emit(walk->out, "%s%s\n", indent, "<DUMP CUT SHORT>");
    } else {
        Emit(walk->out, "%s%s\n", indent, "<REFERS TO ITSELF>");
    }
    return false;
}

void DumpCells(const kaArray *array, int count, const SubscriptTables &t, int depth, Place place, ArrayWalk *walk) {
    const char *indent = DumpIndent(depth);
    char subscript[kSubscriptBuffer];
    for (int j = 0; j < count && !walk->cut; ++j) {
        SubscriptOf(j, t, subscript);
        Emit(walk->out, "%s%s = \n", indent, subscript);
        DumpArrayAt(kaGetCell(array, j), DeeperDepth(depth), Inner(place), walk);
    }
}

void DumpFields(const kaArray *array, int count, const SubscriptTables &t, int depth, Place place, ArrayWalk *walk) {
    const char *indent = DumpIndent(depth);
    const int fields = kaGetFieldCount(array);
    char subscript[kSubscriptBuffer];
    for (int j = 0; j < count && !walk->cut; ++j) {
        SubscriptOf(j, t, subscript);
        Emit(walk->out, "%s%s = \n", indent, subscript);
        for (int f = 0; f < fields && !walk->cut; ++f) {
            const char *name = kaGetFieldNameByNumber(array, f);
            if (name) Emit(walk->out, "\t%sField Name: %s\n", indent, name);
            DumpArrayAt(kaGetFieldByNumber(array, j, f), DeeperDepth(depth), Inner(place), walk);
        }
    }
}

// One byte per character: a blank for the character 0 and for characters
// that have no single-byte form.
void DumpCharacters(const kaChar *chars, int count, const SubscriptTables &t, const char *indent,
                    const DumpOutput &out) {
    char subscript[kSubscriptBuffer];
    for (int j = 0; j < count; ++j) {
        char shown = ' ';
        if (chars[j] != 0) {
            const wchar_t wide[2] = {static_cast<wchar_t>(chars[j]), 0};
            char converted[MB_LEN_MAX] = {0};
            if (wcstombs(converted, wide, 1) == 1) shown = converted[0];
        }
        SubscriptOf(j, t, subscript);
        Emit(out, "%s%s = %c\n", indent, subscript, static_cast<int>(static_cast<unsigned char>(shown)));
    }
}

// Stored values column by column. Column starts are taken from the host as
// they are, but no index outside the stored values is read, whatever they
// say.
void DumpSparse(const kaArray *array, const char *indent, const DumpOutput &out) {
    const int nzmax = kaGetNzmax(array);
    Emit(out, "%sNzmax = %d\n", indent, nzmax);
    if (nzmax <= 0) return;
    const double *real = kaGetPr(array);
    if (!real) {
        Emit(out, "%s%s\n", indent, "<NULL>");
        return;
    }
    const int *rows = kaGetIr(array);
    const int *starts = kaGetJc(array);
    if (!rows || !starts) return;
    const double *imaginary = IsComplex(array) ? static_cast<const double *>(kaGetImagData(array)) : nullptr;
    const int *dims = kaGetDimensions(array);
    const int columns = dims && kaGetDimCount(array) >= 2 ? dims[1] : 1;
    char subscript[kSubscriptBuffer];
    for (int c = 0; c < columns; ++c) {
        const int first = starts[c] < 0 ? 0 : starts[c];
        const int end = starts[c + 1] > nzmax ? nzmax : starts[c + 1];
        for (int k = first; k < end; ++k) {
            snprintf(subscript, sizeof subscript, "[%d,%d]", static_cast<int>(static_cast<unsigned>(rows[k]) + 1u),
                     c + 1);
            Emit(out, "%s%s = %f", indent, subscript, real[k]);
            if (imaginary) Emit(out, " %fi\n", imaginary[k]);
            else Emit(out, "\n");
        }
    }
}

void DumpFloating(const kaArray *array, int count, const SubscriptTables &t, const char *indent,
                  const DumpOutput &out) {
    const bool single = kaGetClassID(array) == kaSINGLE_CLASS;
    const void *real = kaGetPr(array);
    const void *imaginary = IsComplex(array) ? kaGetImagData(array) : nullptr;
    char subscript[kSubscriptBuffer];
    for (int j = 0; j < count; ++j) {
        SubscriptOf(j, t, subscript);
        const double re = single ? static_cast<const float *>(real)[j] : static_cast<const double *>(real)[j];
        Emit(out, "%s%s = %f", indent, subscript, re);
        if (imaginary) {
            const double im =
                single ? static_cast<const float *>(imaginary)[j] : static_cast<const double *>(imaginary)[j];
            Emit(out, " %fi\n", im);
        } else {
            Emit(out, "\n");
        }
    }
}

// Real parts only: the imaginary parts of integer arrays are not shown.
void DumpIntegers(const kaArray *array, int count, const SubscriptTables &t, const char *indent,
                  const DumpOutput &out) {
    const kaClassID id = kaGetClassID(array);
    const void *data = kaGetPr(array);
    char subscript[kSubscriptBuffer];
    for (int j = 0; j < count; ++j) {
        SubscriptOf(j, t, subscript);
        switch (id) {
        case kaINT8_CLASS:
            Emit(out, "%s%s = %d\n", indent, subscript, static_cast<int>(static_cast<const signed char *>(data)[j]));
            break;
        case kaUINT8_CLASS:
            Emit(out, "%s%s = %u\n", indent, subscript, static_cast<unsigned>(static_cast<const unsigned char *>(data)[j]));
            break;
        case kaINT16_CLASS:
            Emit(out, "%s%s = %d\n", indent, subscript, static_cast<int>(static_cast<const short *>(data)[j]));
            break;
        case kaUINT16_CLASS:
            Emit(out, "%s%s = %u\n", indent, subscript, static_cast<unsigned>(static_cast<const unsigned short *>(data)[j]));
            break;
        case kaINT32_CLASS:
            Emit(out, "%s%s = %d\n", indent, subscript, static_cast<int>(static_cast<const int32_t *>(data)[j]));
            break;
        case kaUINT32_CLASS:
            Emit(out, "%s%s = %u\n", indent, subscript, static_cast<unsigned>(static_cast<const uint32_t *>(data)[j]));
            break;
        case kaINT64_CLASS:
            Emit(out, "%s%s = %I64d\n", indent, subscript, static_cast<const long long *>(data)[j]);
            break;
        case kaUINT64_CLASS:
            Emit(out, "%s%s = %I64u\n", indent, subscript, static_cast<const unsigned long long *>(data)[j]);
            break;
        default:
            return;
        }
    }
}

void DumpDataAt(const kaArray *array, int depth, Place place, ArrayWalk *walk) {
    const DumpOutput &out = walk->out;
    const char *indent = DumpIndent(depth);
    if (!array || kaIsEmpty(array)) {
        Emit(out, "%s%s\n", indent, "<EMPTY>");
        return;
    }
    const kaClassID id = KnownClass(kaGetClassID(array));
    // Classes without data of their own show none, not even "Data:".
    if (id == kaUNKNOWN_CLASS || id == kaOBJECT_CLASS || id == kaFUNCTION_CLASS || id == kaOPAQUE_CLASS) return;
    const int count = kaGetNumberOfElements(array);
    if (!EnterArray(walk, &place, array, indent)) return;
    SubscriptTables tables = MakeTables(array);
    Emit(out, "%s%s\n", indent, "Data:");
    if (id == kaCELL_CLASS) {
        DumpCells(array, count, tables, depth, place, walk);
    } else if (id == kaSTRUCT_CLASS) {
        DumpFields(array, count, tables, depth, place, walk);
    } else if (id == kaSPARSE_CLASS) {
        DumpSparse(array, indent, out);
    } else if (!kaGetPr(array)) {
        Emit(out, "%s%s\n", indent, "<NULL>");
    } else if (id == kaCHAR_CLASS) {
        DumpCharacters(reinterpret_cast<const kaChar *>(kaGetPr(array)), count, tables, indent, out);
    } else if (id == kaDOUBLE_CLASS || id == kaSINGLE_CLASS) {
        DumpFloating(array, count, tables, indent, out);
    } else {
        DumpIntegers(array, count, tables, indent, out);
    }
    free(tables.block);
    Leave(&walk->walk);
}

void DumpArrayAt(const kaArray *array, int depth, Place place, ArrayWalk *walk) {
    const DumpOutput &out = walk->out;
    if (walk->cut) return;
    if (place.depth > kMaxHostNesting) {
        Emit(out, "%s%s\n", DumpIndent(depth), "<NESTED TOO DEEPLY>");
        return;
    }
    DumpArrayHeader(array, depth, out.usePlxPrintf, out.print, out.callback);
    if (array) DumpDataAt(array, depth, place, walk);
}

// Runs one dump of a host array with a fresh walk.
template <class Dump>
void WithArrayWalk(uint8_t usePlxPrintf, uint8_t print, DumpCallback callback, Dump dump) {
    ArrayWalk walk;
    walk.out = {usePlxPrintf, print, callback};
    StartWalk(&walk.walk);
    walk.cut = false;
    dump(&walk);
    EndWalk(&walk.walk);
}

}  // namespace

void DumpArrayHeader(const kaArray *array, int depth, uint8_t usePlxPrintf, uint8_t print, DumpCallback callback) {
    const DumpOutput out = {usePlxPrintf, print, callback};
    const char *indent = DumpIndent(depth);
    if (!array || kaIsEmpty(array)) {
        Emit(out, "%s%s\n", indent, "<EMPTY>");
        return;
    }
    const char *name = kaGetName(array);
    if (name && name[0]) Emit(out, "%s%s%s\n", indent, "Name: ", name);
    Emit(out, "%s%s", indent, "ClassID: ");
    Emit(out, "%s\n", kClassNames[KnownClass(kaGetClassID(array))]);
    const int *dims = kaGetDimensions(array);
    const int dimCount = kaGetDimCount(array);
    Emit(out, "%s%s%d\n", indent, "Number of Dimensions: ", dimCount);
    Emit(out, "%s%s", indent, "Dimensions: ");
    for (int k = 0; dims && k < dimCount; ++k) Emit(out, "%d ", dims[k]);
    Emit(out, "\n");
    if (IsComplex(array)) Emit(out, "%s%s\n", indent, "Complex");
    if (kaIsLogical(array)) Emit(out, "%s%s\n", indent, "Logical");
}

void DumpArrayData(const kaArray *array, int depth, uint8_t usePlxPrintf, uint8_t print, DumpCallback callback) {
    WithArrayWalk(usePlxPrintf, print, callback,
                  [&](ArrayWalk *walk) { DumpDataAt(array, depth, Place{0, false, false}, walk); });
}

extern "C" void zrtPrintkaArray(const kaArray *array, int32_t depth, uint8_t usePlxPrintf, uint8_t print,
                                DumpCallback callback) {
    WithArrayWalk(usePlxPrintf, print, callback,
                  [&](ArrayWalk *walk) { DumpArrayAt(array, depth < 0 ? 0 : depth, Place{0, false, false}, walk); });
}
