// chebplot: a compiled graphics application. Its process entry hands the
// command line and its main function to the graphics runtime's program main,
// which starts the runtime and the graphics system, calls the main function,
// keeps the process alive while its figure is open and returns the main
// function's value as the exit code.
//
//   chebplot [POINTS [DB [PICTURE [MILLISECONDS]]]]
//
// The main function computes a Dolph-Chebyshev window of POINTS points
// (default 51) at DB decibels of side-lobe attenuation (default 60) through
// the host's plug-in loader and taperx.dll, plots it in a figure, saves the
// figure as PICTURE (default chebplot.png; a name ending in .png, in any
// case, gives a PNG picture, one ending in .bmp a Windows bitmap; any other
// name is refused before anything is computed), and sets a timed callback
// that closes the figure after MILLISECONDS (default 2000). The process then
// ends with the number of points as its exit code. An error ends it with
// exit code 1 and the message on standard error: a wrong command line, a
// window that is not finite (one point, or a negative DB), a picture that
// cannot be written (with the platform's reason).
//
// Host errors unwind by longjmp to the runtime, which ends the process, so
// the main function keeps nothing that needs a destructor.
#include "hardcopy_plv.h"
#include "pf_plv.h"
#include "plv.h"
#include "plx.h"
#include "yt.h"

#include <windows.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// The application's library descriptor: opaque to the runtime.
char libraryDescriptor[] = "chebplot";

const char kUsage[] = "usage: chebplot [POINTS [DB [PICTURE [MILLISECONDS]]]]";

// The number in a text argument, or the default when the argument is not
// there; anything else is an error.
double NumberArgument(int nargs, kaArray *args[], int index, double fallback) {
    if (index >= nargs) return fallback;
    char text[64];
    if (kaGetString(args[index], text, sizeof text) != 0) kaErrMsgTxt(kUsage);
    char *end = nullptr;
    const double value = strtod(text, &end);
    if (end == text || *end != '\0') kaErrMsgTxt(kUsage);
    return value;
}

kaArray *Scalar(double value) {
    kaArray *a = kaCreateDoubleMatrix(1, 1, kaREAL);
    kaGetPr(a)[0] = value;
    return a;
}

// The window's coefficients, computed by the plug-in through the host's
// loader; raises the loader's or the plug-in's message on failure.
kaArray *ChebyshevWindow(double points, double decibels) {
    static char why[MAX_PATH + 64];
    plxPlugin *plugin = plxHostLoadPlugin("taperx.dll", why, sizeof why);
    if (!plugin) kaErrMsgTxt(why);
    const kaArray *args[2] = {Scalar(points), Scalar(decibels)};
    kaArray *results[1] = {nullptr};
    const int failed = plxHostCallPlugin(plugin, 1, results, 2, args);
    kaDestroyArray(const_cast<kaArray *>(args[0]));
    kaDestroyArray(const_cast<kaArray *>(args[1]));
    plxHostUnloadPlugin(plugin);
    if (failed) {
        static char message[1024];
        snprintf(message, sizeof message, "taperx: %s", kaHostLastError());
        kaErrMsgTxt(message);
    }
    return results[0];
}

bool EndsWith(const char *text, const char *end) {
    const size_t n = strlen(text), m = strlen(end);
    return n >= m && _stricmp(text + n - m, end) == 0;
}

// True when every coefficient is a finite number.
bool AllFinite(const kaArray *window) {
    const double *w = kaGetPr(window);
    const int count = kaGetNumberOfElements(window);
    for (int i = 0; i < count; ++i)
        if (!isfinite(w[i])) return false;
    return true;
}

void ChebPlotMain(int nresults, kaArray *results[], int nargs, kaArray *args[]) {
    if (nargs > 4) kaErrMsgTxt(kUsage);
    const double points = NumberArgument(nargs, args, 0, 51);
    const double decibels = NumberArgument(nargs, args, 1, 60);
    char picture[MAX_PATH] = "chebplot.png";
    if (nargs > 2 && kaGetString(args[2], picture, sizeof picture) != 0) kaErrMsgTxt(kUsage);
    // Refused before anything is computed or shown: the picture writer knows
    // only these two formats, and a name that promises another one would
    // hold data of the wrong kind.
    if (!EndsWith(picture, ".png") && !EndsWith(picture, ".bmp"))
        kaErrMsgTxt("PICTURE must end in .png (a PNG picture) or .bmp (a Windows bitmap)");
    const double milliseconds = NumberArgument(nargs, args, 3, 2000);
    if (!(milliseconds >= 0 && milliseconds <= 600000)) kaErrMsgTxt("MILLISECONDS must lie from 0 to 600000");

    kaArray *window = ChebyshevWindow(points, decibels);
    const int count = kaGetNumberOfElements(window);
    const bool finite = AllFinite(window);
    if (count < 1 || !finite) {
        kaDestroyArray(window);
        if (count < 1) kaErrMsgTxt("POINTS must be at least 1");
        static char message[160];
        snprintf(message, sizeof message,
                 "the window of %d point%s at %g dB is not finite (NaN or infinite coefficients): nothing to plot; "
                 "DB must be at least 0 and POINTS at least 2",
                 count, count == 1 ? "" : "s", decibels);
        kaErrMsgTxt(message);
    }

    char title[128];
    snprintf(title, sizeof title, "Dolph-Chebyshev window, %d points, %g dB", count, decibels);
    const double figure = pfFigure(title, 1, 1);
    pfPlot(figure, window);
    kaDestroyArray(window);
    hcSaveFigure(figure, picture, 640, 480);

    char fullPath[MAX_PATH];
    if (!GetFullPathNameA(picture, MAX_PATH, fullPath, nullptr)) snprintf(fullPath, sizeof fullPath, "%s", picture);
    ytPrintf("%s\nSaved the figure as %s\n", title, fullPath);
    ytPrintf("The figure closes itself in %g ms; the exit code is the number of points.\n", milliseconds);

    // The callback runs from the runtime's figure wait loop, through plv's
    // evaluator; closing the last figure lets the program end.
    char closeText[64];
    snprintf(closeText, sizeof closeText, "close(%.17g)", figure);
    pfStartTimer(figure, static_cast<unsigned int>(milliseconds), closeText);

    if (nresults >= 1) results[0] = Scalar(count);
}

}  // namespace

int main(int argc, char **argv) { return zrtMainpf(argc, argv, ChebPlotMain, 1, libraryDescriptor); }
