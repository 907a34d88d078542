// Throughput of the diagnostic dumps and of the date conversion, each beside
// a plain loop doing only the formatting or arithmetic they cannot avoid.
// Prints figures; asserts nothing.
//
//   varcon_dump_bench [--quick]
//
// Dumps, in lines per second:
//   - a 1000-by-1000 double host array (zrtPrintkaArray) and a 1000-by-1000
//     SAFEARRAY of VT_VARIANT holding doubles (zrtPrintVariant);
//   - to standard output redirected into a file (fully buffered), beside a
//     loop printing the same lines with the platform's printf (msvcrt, the
//     run time the dump formats with);
//   - to a callback formatting each piece with vsnprintf into a buffer,
//     beside a loop calling vsnprintf with the same formats and values.
// Dates: a 1,000,000-element VT_R8 array beside a loop subtracting 693960
// from the same doubles, and a 10,000-element text array beside
// VarDateFromStr alone on the same texts.
#include "bench_clock.h"
#include "ka.h"
#include "varcon.h"

#include <windows.h>
#include <oleauto.h>

#include <fcntl.h>
#include <io.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

namespace {

volatile int g_sink;
char g_piece[4096];

int __cdecl FormatPiece(const char *format, va_list args) {
    const int n = vsnprintf(g_piece, sizeof g_piece, format, args);
    g_sink += n;
    return n;
}

void FormatPlain(const char *format, ...) {
    va_list args;
    va_start(args, format);
    g_sink += vsnprintf(g_piece, sizeof g_piece, format, args);
    va_end(args);
}

// Standard output goes into a file while it lives (descriptor 1 redirected,
// the stream fully buffered); restored afterwards.
class StdoutToFile {
public:
    StdoutToFile() {
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        GetTempFileNameA(folder, "dmp", 0, path_);
        fflush(stdout);
        saved_ = _dup(1);
        const int file = _open(path_, _O_WRONLY | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
        _dup2(file, 1);
        _close(file);
        setvbuf(stdout, buffer_, _IOFBF, sizeof buffer_);
    }
    ~StdoutToFile() {
        fflush(stdout);
        _dup2(saved_, 1);
        _close(saved_);
        setvbuf(stdout, nullptr, _IONBF, 0);
        DeleteFileA(path_);
    }
    StdoutToFile(const StdoutToFile &) = delete;
    StdoutToFile &operator=(const StdoutToFile &) = delete;
    // Starts the file afresh between runs, so that it does not grow.
    void Rewind() {
        fflush(stdout);
        _chsize(1, 0);
        _lseek(1, 0, SEEK_SET);
    }

private:
    char path_[MAX_PATH];
    int saved_;
    static char buffer_[1 << 16];
};
char StdoutToFile::buffer_[1 << 16];

struct Figures {
    double dump;
    double plain;
};

void Report(const char *what, long lines, const Figures &f) {
    printf("  %-44s %12.0f %12.0f   %5.2fx\n", what, lines / f.dump, lines / f.plain, f.dump / f.plain);
}

// ---- the host array ----

Figures HostArrayToStdout(const kaArray *a, int n, int runs) {
    const double *pr = kaGetPr(a);
    Best dump, plain;
    StdoutToFile out;
    for (int r = 0; r < runs; ++r) {
        out.Rewind();
        double t0 = Now();
        zrtPrintkaArray(a, 0, 0, 1, nullptr);
        fflush(stdout);
        dump.Take(Now() - t0);
        out.Rewind();
        t0 = Now();
        for (int c = 0; c < n; ++c)
            for (int i = 0; i < n; ++i) __ms_printf("%s[%d,%d] = %f\n", "", i + 1, c + 1, pr[c * n + i]);
        fflush(stdout);
        plain.Take(Now() - t0);
    }
    return {dump.seconds, plain.seconds};
}

Figures HostArrayToCallback(const kaArray *a, int n, int runs) {
    const double *pr = kaGetPr(a);
    Best dump, plain;
    char subscript[32];
    for (int r = 0; r < runs; ++r) {
        double t0 = Now();
        zrtPrintkaArray(a, 0, 0, 0, FormatPiece);
        dump.Take(Now() - t0);
        t0 = Now();
        for (int c = 0; c < n; ++c) {
            for (int i = 0; i < n; ++i) {
                snprintf(subscript, sizeof subscript, "[%d,%d]", i + 1, c + 1);
                FormatPlain("%s%s = %f", "", subscript, pr[c * n + i]);
                FormatPlain("\n");
            }
        }
        plain.Take(Now() - t0);
    }
    return {dump.seconds, plain.seconds};
}

// ---- the SAFEARRAY of VARIANTs: three lines an element ----

Figures VariantsToStdout(const VARIANT &v, const double *values, int n, int runs) {
    Best dump, plain;
    StdoutToFile out;
    for (int r = 0; r < runs; ++r) {
        out.Rewind();
        double t0 = Now();
        zrtPrintVariant(v, 0, 0, 1, nullptr);
        fflush(stdout);
        dump.Take(Now() - t0);
        out.Rewind();
        t0 = Now();
        for (int c = 0; c < n; ++c) {
            for (int i = 0; i < n; ++i) {
                __ms_printf("%s[%d,%d] = \n", "", i + 1, c + 1);
                __ms_printf("%sType: VT_R8\n", "\t");
                __ms_printf("%sData: %f\n", "\t", values[c * n + i]);
            }
        }
        fflush(stdout);
        plain.Take(Now() - t0);
    }
    return {dump.seconds, plain.seconds};
}

Figures VariantsToCallback(const VARIANT &v, const double *values, int n, int runs) {
    Best dump, plain;
    char subscript[32];
    for (int r = 0; r < runs; ++r) {
        double t0 = Now();
        zrtPrintVariant(v, 0, 0, 0, FormatPiece);
        dump.Take(Now() - t0);
        t0 = Now();
        for (int c = 0; c < n; ++c) {
            for (int i = 0; i < n; ++i) {
                snprintf(subscript, sizeof subscript, "[%d,%d]", i + 1, c + 1);
                FormatPlain("%s%s = \n", "", subscript);
                FormatPlain("%sType: VT_R8\n", "\t");
                FormatPlain("%sData: %f\n", "\t", values[c * n + i]);
            }
        }
        plain.Take(Now() - t0);
    }
    return {dump.seconds, plain.seconds};
}

void Dumps(bool quick) {
    const int n = quick ? 300 : 1000;
    const int runs = quick ? 2 : 3;
    const long elements = static_cast<long>(n) * n;

    kaArray *a = kaCreateDoubleMatrix(n, n, kaREAL);
    double *pr = kaGetPr(a);
    for (long i = 0; i < elements; ++i) pr[i] = i * 0.25;
    const long arrayLines = elements + 4;  // and the three header lines and "Data:"

    SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(n), 1}, {static_cast<ULONG>(n), 1}};
    VARIANT v;
    V_VT(&v) = VT_VARIANT | VT_ARRAY;
    V_ARRAY(&v) = SafeArrayCreate(VT_VARIANT, 2, bounds);
    VARIANT *cells = nullptr;
    SafeArrayAccessData(V_ARRAY(&v), reinterpret_cast<void **>(&cells));
    for (long i = 0; i < elements; ++i) {
        V_VT(&cells[i]) = VT_R8;
        V_R8(&cells[i]) = pr[i];
    }
    SafeArrayUnaccessData(V_ARRAY(&v));
    const long variantLines = 3 * elements + 7;  // and the type line and six header lines

    const Figures hostOut = HostArrayToStdout(a, n, runs);
    const Figures variantOut = VariantsToStdout(v, pr, n, runs);
    const Figures hostCallback = HostArrayToCallback(a, n, runs);
    const Figures variantCallback = VariantsToCallback(v, pr, n, runs);

    printf("dumps, lines per second (%d-by-%d elements; goal: the dump within 1.5x of its plain loop)\n", n, n);
    printf("  %-44s %12s %12s   %s\n", "", "dump", "plain loop", "ratio");
    Report("host double array, standard output to a file", arrayLines, hostOut);
    Report("SAFEARRAY of VARIANTs, standard output to a file", variantLines, variantOut);
    Report("host double array, callback with vsnprintf", arrayLines, hostCallback);
    Report("SAFEARRAY of VARIANTs, callback with vsnprintf", variantLines, variantCallback);

    VariantClear(&v);
    kaDestroyArray(a);
}

// ---- dates ----

void Dates(bool quick) {
    const int n = 1000000;
    const int runs = quick ? 3 : 10;
    SAFEARRAYBOUND bound = {static_cast<ULONG>(n), 1};
    VARIANT v;
    V_VT(&v) = VT_R8 | VT_ARRAY;
    V_ARRAY(&v) = SafeArrayCreate(VT_R8, 1, &bound);
    double *days = nullptr;
    SafeArrayAccessData(V_ARRAY(&v), reinterpret_cast<void **>(&days));
    for (int i = 0; i < n; ++i) days[i] = 730486.0 + i * 0.001;
    SafeArrayUnaccessData(V_ARRAY(&v));
    double *plainDays = static_cast<double *>(malloc(sizeof(double) * n));
    for (int i = 0; i < n; ++i) plainDays[i] = 730486.0 + i * 0.001;

    Best convert, plain;
    for (int r = 0; r < runs; ++r) {
        V_VT(&v) = VT_R8 | VT_ARRAY;  // again a day-number array (its values keep shifting; the cost does not change)
        double t0 = Now();
        g_sink += zrtCorvexDate2VariantDate(&v);
        convert.Take(Now() - t0);
        t0 = Now();
        for (int i = 0; i < n; ++i) plainDays[i] -= 693960.0;
        g_sink += static_cast<int>(plainDays[n - 1]);
        plain.Take(Now() - t0);
    }
    printf("\ndates: %d-element VT_R8 array %.2f ms, plain subtraction loop %.2f ms, ratio %.2fx (goal: 1.2x)\n", n,
           convert.seconds * 1e3, plain.seconds * 1e3, convert.seconds / plain.seconds);
    VariantClear(&v);
    free(plainDays);

    const int texts = 10000;
    bound.cElements = texts;
    SAFEARRAY *source = SafeArrayCreate(VT_BSTR, 1, &bound);
    BSTR *strings = nullptr;
    SafeArrayAccessData(source, reinterpret_cast<void **>(&strings));
    for (int i = 0; i < texts; ++i) {
        wchar_t text[32];
        swprintf(text, 32, L"%d/%d/%d", 1 + i % 12, 1 + i % 28, 1950 + i % 100);
        strings[i] = SysAllocString(text);
    }
    SafeArrayUnaccessData(source);
    DATE *parsed = static_cast<DATE *>(malloc(sizeof(DATE) * texts));
    Best textConvert, parseOnly;
    for (int r = 0; r < runs; ++r) {
        VARIANT t;
        V_VT(&t) = VT_BSTR | VT_ARRAY;
        SafeArrayCopy(source, &V_ARRAY(&t));
        double t0 = Now();
        g_sink += zrtCorvexDate2VariantDate(&t);
        textConvert.Take(Now() - t0);
        VariantClear(&t);
        SafeArrayAccessData(source, reinterpret_cast<void **>(&strings));
        t0 = Now();
        for (int i = 0; i < texts; ++i) VarDateFromStr(strings[i], GetUserDefaultLCID(), LOCALE_NOUSEROVERRIDE, &parsed[i]);
        parseOnly.Take(Now() - t0);
        SafeArrayUnaccessData(source);
    }
    printf("dates: %d-element text array %.2f ms, VarDateFromStr alone %.2f ms, ratio %.2fx\n", texts,
           textConvert.seconds * 1e3, parseOnly.seconds * 1e3, textConvert.seconds / parseOnly.seconds);
    free(parsed);
    SafeArrayDestroy(source);
}

}  // namespace

int main(int argc, char **argv) {
    const bool quick = argc > 1 && strcmp(argv[1], "--quick") == 0;
    Dumps(quick);
    Dates(quick);
    return 0;
}
