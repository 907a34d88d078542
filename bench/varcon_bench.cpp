// Throughput of the two conversion exports for real double arrays, beside
// memcpy of the same bytes into a freshly allocated buffer (the conversions
// allocate their targets too) and into a warm one, and beside each
// direction's floor: what the platform and the host do on the conversion's
// behalf and no conversion can avoid. Into a VARIANT that is SafeArrayCreate
// (zero-filled memory), locking the data and one memcpy; into a host array it
// is the host's array creation (zero-filled too) and one memcpy. All are
// measured in the same run, interleaved. Then the per-element cost of cell
// arrays of scalars. Prints figures; asserts nothing.
//
//   varcon_bench [--quick]
#include "bench_clock.h"
#include "ka.h"
#include "varcon.h"

#include <windows.h>
#include <oleauto.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>


namespace {

volatile unsigned char g_sink;

// The floor of a conversion into a VARIANT: the n-by-1 SAFEARRAY of doubles
// it must create (lower bounds 1, as the conversion makes it), locked, filled
// with one memcpy and unlocked. Seconds for one array; destroying it is not
// timed, as the conversion does not destroy its result either.
double FloorToVariant(const double *source, int n) {
    SAFEARRAYBOUND bounds[2];
    bounds[0].cElements = static_cast<ULONG>(n);
    bounds[0].lLbound = 1;
    bounds[1].cElements = 1;
    bounds[1].lLbound = 1;
    const double t0 = Now();
    SAFEARRAY *array = SafeArrayCreate(VT_R8, 2, bounds);
    void *data = nullptr;
    if (array && SUCCEEDED(SafeArrayAccessData(array, &data))) {
        memcpy(data, source, sizeof(double) * static_cast<size_t>(n));
        SafeArrayUnaccessData(array);
    }
    const double seconds = Now() - t0;
    if (array) SafeArrayDestroy(array);
    return seconds;
}

// The floor of a conversion into a host array: the n-by-1 double array the
// host creates and one memcpy of the elements into it.
double FloorToArray(const double *source, int n) {
    const double t0 = Now();
    kaArray *array = kaCreateDoubleMatrix(n, 1, kaREAL);
    if (array) memcpy(kaGetPr(array), source, sizeof(double) * static_cast<size_t>(n));
    const double seconds = Now() - t0;
    kaDestroyArray(array);
    return seconds;
}

void DoubleArrays(bool quick) {
    ConversionFlags flags;
    zrtInitConversionFlags(&flags);
    printf("real double arrays: GB/s, and in parentheses the conversion's speed as a share of memcpy into a fresh\n"
           "buffer | into a warm buffer | of its floor (the reference's time over the conversion's: 1 = as fast)\n");
    printf("%10s %8s %8s %8s %8s  %-28s %-28s\n", "elements", "memcpy", "memcpy", "floor", "floor", "array to VARIANT",
           "VARIANT to array");
    printf("%10s %8s %8s %8s %8s\n", "", "fresh", "warm", "to VAR", "to array");
    const int sizes[] = {1000, 10000, 100000, 1000000, 10000000};
    for (int n : sizes) {
        if (quick && n > 1000000) break;
        const size_t bytes = sizeof(double) * static_cast<size_t>(n);
        kaArray *source = kaCreateDoubleMatrix(n, 1, kaREAL);
        double *pr = kaGetPr(source);
        for (int i = 0; i < n; ++i) pr[i] = i * 0.5;
        void *warm = malloc(bytes);
        memcpy(warm, pr, bytes);

        const int runs = n >= 1000000 ? 5 : 20;
        const int inner = n >= 1000000 ? 1 : 10000000 / n;
        Best fresh, hot, toVariant, toArray, floorToVariant, floorToArray;
        for (int r = 0; r < runs; ++r) {
            double t0 = Now();
            for (int k = 0; k < inner; ++k) {
                void *p = malloc(bytes);
                memcpy(p, pr, bytes);
                g_sink = static_cast<unsigned char *>(p)[bytes - 1];
                free(p);
            }
            fresh.Take((Now() - t0) / inner);

            t0 = Now();
            for (int k = 0; k < inner; ++k) {
                memcpy(warm, pr, bytes);
                g_sink = static_cast<unsigned char *>(warm)[bytes - 1];
            }
            hot.Take((Now() - t0) / inner);

            // A floor's time depends on the heap's state and the caches that
            // the measure before it leaves, so each conversion and its floor
            // take turns call by call, and each copies from what the other
            // copies from: the host array's data, or the SAFEARRAY the first
            // conversion made.
            VARIANT v;
            VariantInit(&v);
            double total = 0, floor = 0;
            for (int k = 0; k < inner; ++k) {
                t0 = Now();
                zrtkaArray2Variant(source, &v, &flags);
                total += Now() - t0;
                if (k + 1 < inner) VariantClear(&v);
                floor += FloorToVariant(pr, n);
            }
            toVariant.Take(total / inner);
            floorToVariant.Take(floor / inner);

            void *converted = nullptr;
            if (FAILED(SafeArrayAccessData(V_ARRAY(&v), &converted))) return;
            total = 0, floor = 0;
            for (int k = 0; k < inner; ++k) {
                kaArray *back = nullptr;
                t0 = Now();
                zrtVariant2kaArray(&v, &back, &flags);
                total += Now() - t0;
                kaDestroyArray(back);
                floor += FloorToArray(static_cast<const double *>(converted), n);
            }
            toArray.Take(total / inner);
            floorToArray.Take(floor / inner);
            SafeArrayUnaccessData(V_ARRAY(&v));
            VariantClear(&v);
        }
        const double gb = static_cast<double>(bytes) / 1e9;
        printf("%10d %8.2f %8.2f %8.2f %8.2f  %5.2f (%4.2f | %4.2f | %4.2f)   %5.2f (%4.2f | %4.2f | %4.2f)\n", n,
               gb / fresh.seconds, gb / hot.seconds, gb / floorToVariant.seconds, gb / floorToArray.seconds,
               gb / toVariant.seconds, fresh.seconds / toVariant.seconds, hot.seconds / toVariant.seconds,
               floorToVariant.seconds / toVariant.seconds, gb / toArray.seconds, fresh.seconds / toArray.seconds,
               hot.seconds / toArray.seconds, floorToArray.seconds / toArray.seconds);
        free(warm);
        kaDestroyArray(source);
    }
}

void CellArrays() {
    ConversionFlags flags;
    zrtInitConversionFlags(&flags);
    const int n = 100000;
    kaArray *cells = kaCreateCellMatrix(n, 1);
    for (int i = 0; i < n; ++i) {
        kaArray *scalar = kaCreateDoubleMatrix(1, 1, kaREAL);
        kaGetPr(scalar)[0] = i;
        kaSetCell(cells, i, scalar);
    }
    Best toVariant, toArray;
    for (int r = 0; r < 5; ++r) {
        VARIANT v;
        VariantInit(&v);
        double t0 = Now();
        zrtkaArray2Variant(cells, &v, &flags);
        toVariant.Take(Now() - t0);
        kaArray *back = nullptr;
        t0 = Now();
        zrtVariant2kaArray(&v, &back, &flags);
        toArray.Take(Now() - t0);
        kaDestroyArray(back);
        VariantClear(&v);
    }
    // What the host's own array creation costs of that: a 1-by-1 array made
    // and stored into a cell array for every element.
    Best hostOnly;
    for (int r = 0; r < 5; ++r) {
        const double t0 = Now();
        kaArray *made = kaCreateCellMatrix(n, 1);
        for (int i = 0; i < n; ++i) kaSetCell(made, i, kaCreateDoubleMatrix(1, 1, kaREAL));
        hostOnly.Take(Now() - t0);
        kaDestroyArray(made);
    }
    printf("\ncell array of %d double scalars, ns per element: array to VARIANT %.0f, VARIANT to array %.0f"
           " (of which the host's array creation %.0f)\n",
           n, toVariant.seconds * 1e9 / n, toArray.seconds * 1e9 / n, hostOnly.seconds * 1e9 / n);
    kaDestroyArray(cells);
}

}  // namespace

int main(int argc, char **argv) {
    const bool quick = argc > 1 && strcmp(argv[1], "--quick") == 0;
    DoubleArrays(quick);
    CellArrays();
    return 0;
}
