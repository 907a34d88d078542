// varcon_lists_demo: a packed argument list, a spreadsheet Range of day
// numbers turned into dates, and the diagnostic dumps of a converted value
// and of a host array, shown on the console. The Range is the small
// Automation object with the Range interface's type information that the
// tests use.
#include "demo_end.h"
#include "ka.h"
#include "range_double.h"
#include "varcon.h"

#include <windows.h>
#include <oleauto.h>

#include <stdio.h>

int main() {
    CoInitialize(nullptr);

    // A Visual Basic caller's three arguments, the second one left out.
    VARIANT number, omitted, text, list;
    VariantInit(&list);
    V_VT(&number) = VT_R8;
    V_R8(&number) = 2.5;
    V_VT(&omitted) = VT_ERROR;
    V_ERROR(&omitted) = DISP_E_PARAMNOTFOUND;
    V_VT(&text) = VT_BSTR;
    V_BSTR(&text) = SysAllocString(L"north");
    const int packed = zrtPackVariantList(&list, 1, &number, &omitted, &text, nullptr);
    printf("packed %d of 3 arguments (the omitted one is skipped); the list:\n", packed);
    fflush(stdout);
    zrtPrintVariant(list, 1, 0, 1, nullptr);
    VARIANT x, y;
    VariantInit(&x);
    VariantInit(&y);
    const int next = zrtUnpackVariantList(&list, 1, 0, 0, &x, &y, nullptr);
    printf("unpacked into two destinations (next index %d): %g and \"%ls\"\n", next, V_R8(&x), V_BSTR(&y));

    // A Range whose cells hold host day numbers.
    RangeDouble *range = RangeDouble::Create(2, 1);
    range->SetCell(1, 1, 730486.5);   // 1 January 2000, noon
    range->SetCell(2, 1, 737791.75);  // 1 January 2020, 18:00
    VARIANT cells;
    V_VT(&cells) = VT_DISPATCH;
    V_DISPATCH(&cells) = range;
    const int converted = zrtCorvexDate2VariantDate(&cells);
    printf("\na Range of two day numbers: %d converted to dates; the Range now:\n", converted);
    fflush(stdout);
    zrtPrintVariant(cells, 1, 0, 1, nullptr);

    // A host matrix converted to a VARIANT, and a host array, dumped.
    ConversionFlags flags;
    zrtInitConversionFlags(&flags);
    kaArray *matrix = kaCreateNumericMatrix(2, 2, kaINT32_CLASS, kaREAL);
    int *m = reinterpret_cast<int *>(kaGetPr(matrix));
    m[0] = 1;
    m[1] = 3;
    m[2] = 2;
    m[3] = 4;
    VARIANT v;
    VariantInit(&v);
    zrtkaArray2Variant(matrix, &v, &flags);
    printf("\na 2-by-2 int32 host matrix converted to a VARIANT:\n");
    fflush(stdout);
    zrtPrintVariant(v, 1, 0, 1, nullptr);

    kaArray *cellArray = kaCreateCellMatrix(1, 2);
    kaSetCell(cellArray, 0, kaCreateString("hi"));
    kaSetName(matrix, "m");
    kaSetCell(cellArray, 1, matrix);
    kaSetName(cellArray, "c");
    printf("\na host cell array holding a text and that matrix:\n");
    fflush(stdout);
    zrtPrintkaArray(cellArray, 1, 0, 1, nullptr);
    fflush(stdout);

    VariantClear(&v);
    kaDestroyArray(cellArray);
    VariantClear(&cells);
    VariantClear(&x);
    VariantClear(&y);
    VariantClear(&list);
    VariantClear(&text);
    return EndDemo();
}
