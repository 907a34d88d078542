// varcon_demo: what a COM component does with varcon, shown on the console.
// A host array goes to a VARIANT and back, and a matrix is written into a
// spreadsheet Range with fit-to-shape on. The spreadsheet is not needed:
// the Range here is a small Automation object with the Range interface's
// type information, as the tests use.
#include "demo_end.h"
#include "ka.h"
#include "range_double.h"
#include "varcon.h"

#include <windows.h>
#include <oleauto.h>

#include <stdio.h>


namespace {

// Each name's position is the class ID it stands for, because ClassName indexes this table
// directly with a kaClassID value.
const char *const kClassNames[] = {
    "unknown", "cell",  "struct", "object", "char",   "sparse", "double", "single", "int8",
    "uint8",   "int16", "uint16", "int32",  "uint32", "int64",  "uint64", "function", "opaque",
};

// IDs outside the 18 entries, negative or too large, give "unknown" rather than reading past the
// table.
const char *ClassName(kaClassID id) {
    return id >= 0 && id < static_cast<int>(sizeof kClassNames / sizeof kClassNames[0]) ? kClassNames[id] : "unknown";
}

// The Automation types a conversion hands out, by VARTYPE number.
const char *const kTypeNames[] = {
    "VT_EMPTY", "VT_NULL", "VT_I2",      "VT_I4",    "VT_R4", "VT_R8",   "VT_CY",      "VT_DATE",
    "VT_BSTR",  "VT_DISPATCH", "VT_ERROR", "VT_BOOL", "VT_VARIANT", "VT_UNKNOWN", "VT_DECIMAL", "(15)",
    "VT_I1",    "VT_UI1",  "VT_UI2",     "VT_UI4",   "VT_I8", "VT_UI8",  "VT_INT",     "VT_UINT",
};

// A VARTYPE as its name with its flags, such as VT_R8|VT_ARRAY.
void PrintType(VARTYPE vt) {
    // VT_TYPEMASK strips the VT_ARRAY and VT_BYREF flags so the base type can index kTypeNames;
    // for example VT_R8|VT_ARRAY has base 5 and prints "VT_R8|VT_ARRAY". A base past the 24 names
    // prints as a number.
    const VARTYPE base = vt & VT_TYPEMASK;
    if (base < sizeof kTypeNames / sizeof kTypeNames[0]) printf("%s", kTypeNames[base]);
    else printf("VARTYPE %u", base);
    if (vt & VT_ARRAY) printf("|VT_ARRAY");
    if (vt & VT_BYREF) printf("|VT_BYREF");
}

void PrintArray(const char *title, const kaArray *a) {
    printf("%s: %d-by-%d %s array\n", title, kaGetM(a), kaGetN(a), ClassName(kaGetClassID(a)));
    // Cell arrays list each cell instead of a grid: text cells print their string, double cells
    // print their first element, and cells of any other class print an empty text.
    if (kaGetClassID(a) == kaCELL_CLASS) {
        for (int i = 0; i < kaGetNumberOfElements(a); ++i) {
            const kaArray *cell = kaGetCell(a, i);
            char text[64] = "";
            if (kaGetClassID(cell) == kaCHAR_CLASS) kaGetString(cell, text, sizeof text);
            else if (kaGetClassID(cell) == kaDOUBLE_CLASS) snprintf(text, sizeof text, "%g", kaGetPr(cell)[0]);
            printf("  cell %d: %s\n", i + 1, cell ? text : "(empty)");
        }
        return;
    }
    // Host arrays are column-major, so element (r, c) sits at r + c*M; in the 3-by-2 matrix, (2,
    // 1) is element 2 + 1*3 = 5.
    for (int r = 0; r < kaGetM(a); ++r) {
        printf(" ");
        for (int c = 0; c < kaGetN(a); ++c) printf(" %6g", kaGetPr(a)[r + c * kaGetM(a)]);
        printf("\n");
    }
}

void PrintVariant(const char *title, const VARIANT *v) {
    printf("%s: ", title);
    PrintType(V_VT(v));
    if (V_VT(v) & VT_ARRAY) {
        SAFEARRAY *a = V_ARRAY(v);
        printf(", SAFEARRAY of %u dimensions:", a->cDims);
        // SAFEARRAY keeps its bounds with the last dimension first, so walking rgsabound backwards
        // prints the dimensions in order. The upper bound is lLbound + cElements - 1, so a lower
        // bound of 1 with 3 elements prints 1..3.
        for (int k = a->cDims - 1; k >= 0; --k)
            printf(" %ld..%ld", a->rgsabound[k].lLbound, a->rgsabound[k].lLbound + static_cast<LONG>(a->rgsabound[k].cElements) - 1);
    }
    printf("\n");
}

}  // namespace

int main() {
    CoInitialize(nullptr);
    ConversionFlags flags;
    zrtInitConversionFlags(&flags);

    kaArray *matrix = kaCreateDoubleMatrix(3, 2, kaREAL);
    // Filled in column order, the first column holds 1.5, 3 and 4.5 and the second holds 6, 7.5
    // and 9.
    for (int i = 0; i < 6; ++i) kaGetPr(matrix)[i] = (i + 1) * 1.5;
    PrintArray("host array", matrix);

    VARIANT v;
    VariantInit(&v);
    zrtkaArray2Variant(matrix, &v, &flags);
    PrintVariant("as a VARIANT", &v);
    kaArray *back = nullptr;
    // The array made here is destroyed at the end of the round trip, and v is cleared so it can be
    // reused for the next conversion.
    zrtVariant2kaArray(&v, &back, &flags);
    PrintArray("and back", back);
    VariantClear(&v);
    kaDestroyArray(back);

    // Cell index 1 is never set, which shows how an empty cell converts.
    kaArray *mixed = kaCreateCellMatrix(1, 3);
    kaSetCell(mixed, 0, kaCreateString("north"));
    kaArray *number = kaCreateDoubleMatrix(1, 1, kaREAL);
    kaGetPr(number)[0] = 42;
    kaSetCell(mixed, 2, number);
    zrtkaArray2Variant(mixed, &v, &flags);
    PrintVariant("\na cell array as a VARIANT", &v);
    zrtVariant2kaArray(&v, &back, &flags);
    PrintArray("and back", back);
    VariantClear(&v);
    kaDestroyArray(back);
    kaDestroyArray(mixed);

    RangeDouble *range = RangeDouble::Create(1, 1);
    // The same VARIANT now holds the 1-by-1 Range, which is the destination for the next
    // conversion.
    V_VT(&v) = VT_DISPATCH;
    V_DISPATCH(&v) = range;
    printf("\na Range of %d-by-%d cells; writing the 3-by-2 matrix with fitRange set\n", range->rows(), range->columns());
    // With fitRange on, the conversion may put a different, resized Range into v, so the result is
    // read back from v instead of from range.
    flags.fitRange = 1;
    zrtkaArray2Variant(matrix, &v, &flags);
    RangeDouble *resized = RangeDouble::From(V_DISPATCH(&v));
    printf("the caller's Range is now %d-by-%d (a new Range object: %s); its cells:\n", resized->rows(),
           resized->columns(), resized != range ? "yes" : "no");
    for (int r = 1; r <= resized->rows(); ++r) {
        printf(" ");
        // Range cells are numbered from 1, unlike host array elements.
        for (int c = 1; c <= resized->columns(); ++c) printf(" %6g", V_R8(&resized->Cell(r, c)));
        printf("\n");
    }
    VariantClear(&v);
    kaDestroyArray(matrix);

    return EndDemo();
}
