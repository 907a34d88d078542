// pf_plv: the host plotting library. Each figure of the object table in
// libvkgcl gets a real top-level window that shows a line plot; the window
// runs the figure's callbacks through the graphics runtime's evaluator.
#define PF_PLV_BUILD
#include "pf_plv.h"

#include "gwi_plv.h"
#include "vkgcl.h"
#include "yt.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

// __ImageBase is the linker-provided start of this module's image. Its address serves as the
// module's HINSTANCE, so the window class is registered in this DLL and windows are created from
// it.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// pfInitialize registers this class and the last pfTerminate unregisters it. Every figure window
// is created from it, so FigureProc receives all of their messages.
const char kWindowClass[] = "CorvexFigure";
// These are client-area sizes. pfFigure grows them with AdjustWindowRect so that the border and
// caption lie outside the 560 by 420 pixels.
const int kClientWidth = 560;
const int kClientHeight = 420;

// One pending one-shot timer. The id is the value given to SetTimer and handed back in WM_TIMER's
// wParam.
struct Timer {
    UINT_PTR id;
    std::string text;
};

// Host record for one figure. It is owned by `figures` and reached from its window through
// GWLP_USERDATA. The window is null once WM_DESTROY has run. dirty is set by pfPlot and cleared by
// OnCommit, which then queues a repaint.
struct FigureWindow {
    double handle;
    HWND window;
    std::string title;
    std::vector<double> values;
    std::string buttonDownFcn;
    std::string closeRequestFcn;
    std::vector<Timer> timers;
    bool dirty;
};

// Nesting count of pfInitialize. Only the first call sets things up, and only the call that brings
// the count back to zero tears them down.
int initCount = 0;
std::vector<FigureWindow *> figures;
// Windows invalidated at a commit and painted later by PF_OnIdle. Entries can name windows
// destroyed since then.
std::vector<HWND> repaintOnIdle;
// Starts at 1 and only grows, so each timer started here gets an id no earlier timer had.
UINT_PTR nextTimerId = 1;
// Counts WM_CHAR messages reaching any figure window; pfHostCharMessages reports it.
int charMessages = 0;

HINSTANCE ThisModule() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

// Linear search by exact handle equality. It returns nullptr for unknown or already deleted
// handles.
FigureWindow *FindFigure(double handle) {
    for (FigureWindow *f : figures) {
        if (f->handle == handle) return f;
    }
    return nullptr;
}

// Null until pfFigure stores the record, and again after WM_DESTROY or OnDeleting clears it.
// FigureProc then falls back to DefWindowProcA.
FigureWindow *FigureOf(HWND window) {
    return reinterpret_cast<FigureWindow *>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// ---- callbacks ----

typedef int (*EvalCmdEntry)(const char *command);

// Hands a callback text, a block of its own, to the graphics runtime's
// evaluator and frees it. Callback texts are always copied first: a callback
// may close its own figure, which frees the record holding the text. No
// frame on the way owns anything with a destructor, so an evaluator that
// let an error jump past would lose at most this block.
void Evaluate(char *copy) {
    // The evaluator is looked up on every call, by its export name inEvalCmd. With no module or no
    // such export, the text is only printed.
    HMODULE module = gwiApplicationModule();
    EvalCmdEntry evaluate =
        module ? reinterpret_cast<EvalCmdEntry>(reinterpret_cast<void *>(GetProcAddress(module, "inEvalCmd"))) : nullptr;
    if (evaluate) evaluate(copy);
    else ytPrintf("Callback not evaluated (no evaluator): %s\n", copy);
    free(copy);
}

void RunCallback(const std::string &text) {
    // Empty text runs nothing. Evaluate frees the copy.
    char *copy = text.empty() ? nullptr : _strdup(text.c_str());
    if (copy) Evaluate(copy);
}

// The close box, Alt+F4 and the Quit accelerator ask the figure to close;
// its CloseRequestFcn, when it has one, decides.
void RequestClose(FigureWindow *f) {
    // Deleting the object can free f, through OnDeleting when the table reports the deletion, so
    // nothing after this uses f.
    if (f->closeRequestFcn.empty()) gclDeleteObject(f->handle);
    else RunCallback(f->closeRequestFcn);
}

// A timer runs once: it is forgotten before its text runs.
void RunTimer(FigureWindow *f, UINT_PTR id) {
    // Killed first so the timer cannot fire again while its text runs. The entry is erased before
    // Evaluate because the callback may close the figure and free f.
    KillTimer(f->window, id);
    for (size_t i = 0; i < f->timers.size(); ++i) {
        if (f->timers[i].id != id) continue;
        char *copy = f->timers[i].text.empty() ? nullptr : _strdup(f->timers[i].text.c_str());
        f->timers.erase(f->timers.begin() + i);
        if (copy) Evaluate(copy);
        return;
    }
}

// ---- drawing ----

struct Axes {
    RECT box;
    double xMin, xMax, yMin, yMax;
    double xStep, yStep;  // between ticks
};

// Example: xMin 1, xMax 64, box from 64 to 536; x = 64 maps to 64 + 63/63·472 = 536.
int MapX(const Axes &a, double x) {
    return a.box.left + static_cast<int>(lround((x - a.xMin) / (a.xMax - a.xMin) * (a.box.right - a.box.left)));
}

// Screen y grows downward, so yMin maps to box.bottom and yMax to box.top.
int MapY(const Axes &a, double y) {
    return a.box.bottom - static_cast<int>(lround((y - a.yMin) / (a.yMax - a.yMin) * (a.box.bottom - a.box.top)));
}

// A round step (1, 2 or 5 times a power of ten) that cuts span into about
// `parts` pieces.
double NiceStep(double span, int parts) {
    // Needs span > 0. Example: span 63 in 5 parts gives raw 12.6, power 10, scaled 1.26, step 10.
    // Span 3 gives raw 0.6, scaled 6, step 0.5.
    const double raw = span / parts;
    const double power = pow(10.0, floor(log10(raw)));
    const double scaled = raw / power;
    return (scaled < 1.5 ? 1 : scaled < 3.5 ? 2 : scaled < 7.5 ? 5 : 10) * power;
}

Axes FitAxes(const FigureWindow &f, int width, int height) {
    Axes a;
    // The margins leave room for labels and the title. The clamps below keep a tiny window's box
    // at least one pixel wide and high.
    a.box = RECT{64, 40, width - 24, height - 44};
    if (a.box.right <= a.box.left) a.box.right = a.box.left + 1;
    if (a.box.bottom <= a.box.top) a.box.bottom = a.box.top + 1;
    const size_t n = f.values.size();
    a.xMin = 1;
    // Element i is drawn at x = i+1. With 0 or 1 values the axis still spans 1 to 2, so NiceStep
    // never gets a zero span.
    a.xMax = n > 1 ? static_cast<double>(n) : 2;
    a.xStep = NiceStep(a.xMax - a.xMin, 5);
    double low = INFINITY, high = -INFINITY;
    for (double v : f.values) {
        if (!isfinite(v)) continue;
        if (v < low) low = v;
        if (v > high) high = v;
    }
    // With no finite value, low stays +inf above high, and the axis falls back to 0..1.
    if (!(low <= high)) low = 0, high = 1;
    // A flat line gets a unit span around its value; all values 3 give 2.5..3.5.
    if (low == high) low -= 0.5, high += 0.5;
    // The value axis reaches out to whole steps, with a little room when the
    // data ends on one.
    a.yStep = NiceStep(high - low, 5);
    // Example: low 0.2, high 3.7 give step 0.5 and axis 0..4. If low were exactly 0, the check two
    // lines down would widen yMin to -0.5.
    a.yMin = floor(low / a.yStep) * a.yStep;
    a.yMax = ceil(high / a.yStep) * a.yStep;
    // Data within 2% of a step of an end (or on it) gets one more step of room.
    if (high - a.yMax > -a.yStep * 0.02) a.yMax += a.yStep;
    if (low - a.yMin < a.yStep * 0.02) a.yMin -= a.yStep;
    return a;
}

void DrawText(HDC dc, int x, int y, UINT align, const char *text) {
    SetTextAlign(dc, align);
    TextOutA(dc, x, y, text, static_cast<int>(strlen(text)));
}

// Tick marks, labels and light grid lines at whole steps of both axes.
void DrawTicks(HDC dc, const Axes &a) {
    HPEN grid = CreatePen(PS_SOLID, 1, RGB(225, 225, 225));
    char label[32];
    // The 1e-6·step tolerance keeps the last tick when repeated addition lands just past yMax.
    for (double y = a.yMin; y <= a.yMax + a.yStep * 1e-6; y += a.yStep) {
        const int py = MapY(a, y);
        // A rounding residue such as 5.55e-17 at the zero tick prints as 0.
        const double shown = fabs(y) < a.yStep * 1e-9 ? 0 : y;
        SelectObject(dc, grid);
        MoveToEx(dc, a.box.left + 1, py, nullptr);
        LineTo(dc, a.box.right, py);
        SelectObject(dc, GetStockObject(BLACK_PEN));
        MoveToEx(dc, a.box.left - 4, py, nullptr);
        LineTo(dc, a.box.left, py);
        snprintf(label, sizeof label, "%g", shown);
        DrawText(dc, a.box.left - 8, py - 7, TA_RIGHT | TA_TOP, label);
    }
    // X ticks start at the first whole multiple of the step at or above xMin; with xMin 1 and step
    // 10 that is 10.
    const double firstX = ceil(a.xMin / a.xStep) * a.xStep;
    for (double x = firstX; x <= a.xMax + a.xStep * 1e-6; x += a.xStep) {
        const int px = MapX(a, x);
        SelectObject(dc, grid);
        MoveToEx(dc, px, a.box.top + 1, nullptr);
        LineTo(dc, px, a.box.bottom);
        SelectObject(dc, GetStockObject(BLACK_PEN));
        MoveToEx(dc, px, a.box.bottom, nullptr);
        LineTo(dc, px, a.box.bottom + 4);
        snprintf(label, sizeof label, "%g", x);
        DrawText(dc, px, a.box.bottom + 6, TA_CENTER | TA_TOP, label);
    }
    SelectObject(dc, GetStockObject(BLACK_PEN));
    // The grid pen is deselected before it is deleted, since a GDI object still selected into a DC
    // should not be deleted.
    DeleteObject(grid);
}

void DrawLine(HDC dc, const Axes &a, const std::vector<double> &values) {
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 70, 190));
    HGDIOBJ old = SelectObject(dc, pen);
    bool drawing = false;
    for (size_t i = 0; i < values.size(); ++i) {
        const double v = values[i];
        if (!isfinite(v)) {
            drawing = false;  // a gap, as NaN leaves in a plot
            continue;
        }
        // Matches FitAxes's x axis, which runs from 1 to n.
        const int px = MapX(a, static_cast<double>(i + 1)), py = MapY(a, v);
        if (drawing) LineTo(dc, px, py);
        else MoveToEx(dc, px, py, nullptr);
        drawing = true;
    }
    // A single value makes no segment, so it gets a small circle. The NULL_BRUSH selected in Draw
    // leaves the circle hollow.
    if (values.size() == 1 && isfinite(values[0])) {
        const int px = MapX(a, 1), py = MapY(a, values[0]);
        Ellipse(dc, px - 3, py - 3, px + 4, py + 4);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
}

void Draw(const FigureWindow &f, HDC dc, int width, int height) {
    RECT all = {0, 0, width, height};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // The order matters: grid and ticks first, then the frame over the grid ends, the title, and
    // the line on top. NULL_BRUSH keeps Rectangle from filling over the grid.
    const Axes a = FitAxes(f, width, height);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    DrawTicks(dc, a);
    Rectangle(dc, a.box.left, a.box.top, a.box.right + 1, a.box.bottom + 1);
    DrawText(dc, width / 2, 12, TA_CENTER | TA_TOP, f.title.c_str());
    DrawLine(dc, a, f.values);
    // Puts back the font, pen and brush the DC had on entry.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldFont);
}

// ---- windows ----

LRESULT CALLBACK FigureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    FigureWindow *f = FigureOf(window);
    if (!f) return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT client;
        GetClientRect(window, &client);
        // The client rectangle starts at 0,0, so right and bottom are the width and height.
        Draw(*f, dc, client.right, client.bottom);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;  // painting covers the whole client area
    case WM_LBUTTONDOWN:
        RunCallback(f->buttonDownFcn);
        return 0;
    case WM_CLOSE:
        // Not passed to DefWindowProcA, which would destroy the window outright. Closing always
        // goes through RequestClose.
        RequestClose(f);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == GWI_COMMAND_QUIT) RequestClose(f);
        return 0;
    case WM_TIMER:
        // wParam is the id that pfStartTimer gave SetTimer.
        RunTimer(f, wParam);
        return 0;
    case WM_CHAR:
        // Counted, then passed on to DefWindowProcA.
        ++charMessages;
        break;
    case WM_DESTROY:
        // Destroyed from outside the table (DestroyWindow by someone else):
        // the figure leaves the table too.
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        // Cleared before the deletion, so that if the deletion reaches OnDeleting it finds no
        // window to destroy a second time.
        f->window = nullptr;
        gclDeleteObject(f->handle);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// ---- following the object table ----

void OnDeleting(double handle) {
    // Handles of objects that are not figures are ignored.
    FigureWindow *f = FindFigure(handle);
    if (!f) return;
    for (size_t i = 0; i < figures.size(); ++i) {
        if (figures[i] == f) {
            // Removed from the list before delete, so FindFigure can never return the freed
            // record.
            figures.erase(figures.begin() + i);
            break;
        }
    }
    if (f->window) {
        // Userdata is cleared first, so the WM_DESTROY that follows finds no record and does not
        // delete the object again.
        SetWindowLongPtrA(f->window, GWLP_USERDATA, 0);
        DestroyWindow(f->window);
    }
    delete f;
}

void OnChanged(double handle, const char *property, int value) {
    FigureWindow *f = FindFigure(handle);
    // Only Visible is followed, matched in any case. SW_SHOWNA shows the window without activating
    // it.
    if (f && f->window && _stricmp(property, "Visible") == 0) ShowWindow(f->window, value ? SW_SHOWNA : SW_HIDE);
}

// Repaints are deferred: windows are invalidated here and painted by PF_OnIdle. Only figures whose
// data changed since the last commit are invalidated.
void OnCommit(void) {
    for (FigureWindow *f : figures) {
        if (!f->dirty || !f->window) continue;
        f->dirty = false;
        InvalidateRect(f->window, nullptr, FALSE);
        repaintOnIdle.push_back(f->window);
    }
}

FigureWindow *RequireFigure(double handle, const char *operation) {
    FigureWindow *f = FindFigure(handle);
    if (!f) {
        char message[128];
        // %.17g prints enough digits to tell any two double handles apart.
        snprintf(message, sizeof message, "%s: no figure has the handle %.17g", operation, handle);
        kaErrMsgTxt(message);
    }
    return f;
}

}  // namespace

void pfInitialize(void) {
    kaHostRecordCall("pfInitialize()");
    // Later calls only count.
    if (initCount++ > 0) return;
    WNDCLASSA windowClass = {};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = FigureProc;
    windowClass.hInstance = ThisModule();
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassA(&windowClass);
    // From here on the object table reports deletions, property changes and commits to these three
    // functions.
    const gclObserver observer = {OnDeleting, OnChanged, OnCommit};
    gclSetObserver(&observer);
}

void pfTerminate(void) {
    kaHostRecordCall("pfTerminate()");
    // An unbalanced call, made while the count is already 0, does nothing.
    if (initCount <= 0 || --initCount > 0) return;
    double handle;
    while (gclFigures(&handle, 1) > 0) gclDeleteObject(handle);
    gclSetObserver(nullptr);
    repaintOnIdle.clear();
    // Unregistered last, after the figure windows are gone.
    UnregisterClassA(kWindowClass, ThisModule());
}

void PF_OnIdle(void) {
    kaHostRecordCall("PF_OnIdle()");
    // Only windows that still exist are painted: one may have closed since
    // the commit that marked it.
    for (HWND window : repaintOnIdle) {
        if (IsWindow(window)) UpdateWindow(window);
    }
    repaintOnIdle.clear();
}

double pfFigure(const char *title, int visible, int handleVisible) {
    // Without initialization there is no window class and no observer.
    if (initCount <= 0) kaErrMsgTxt("pfFigure: the graphics system is not started");
    const double handle = gclCreateFigure(visible, handleVisible);
    char caption[300];
    // For handle 1 and title "x", the caption is "Figure 1: x".
    if (title && *title) snprintf(caption, sizeof caption, "Figure %.17g: %s", handle, title);
    else snprintf(caption, sizeof caption, "Figure %.17g", handle);

    RECT frame = {0, 0, kClientWidth, kClientHeight};
    // Turns the client rectangle into the outer window size, including border and caption.
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    HWND window = CreateWindowExA(0, kWindowClass, caption, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                  frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, ThisModule(),
                                  nullptr);
    if (!window) {
        // The table object is deleted so that no handle is left without a window.
        gclDeleteObject(handle);
        kaErrMsgTxt("pfFigure: the figure window cannot be made (is there a display?)");
    }
    // The record is attached only after CreateWindowExA returns, so messages sent during creation
    // go to DefWindowProcA.
    FigureWindow *f = new FigureWindow{handle, window, title ? title : "", {}, {}, {}, {}, false};
    // An untitled figure draws its caption, such as "Figure 1", as the plot title.
    if (f->title.empty()) f->title = caption;
    figures.push_back(f);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(f));
    // A hidden figure appears only when OnChanged later receives Visible set to nonzero.
    if (visible) ShowWindow(window, SW_SHOWNORMAL);
    return handle;
}

void pfPlot(double figure, const kaArray *values) {
    FigureWindow *f = RequireFigure(figure, "pfPlot");
    const kaClassID c = kaGetClassID(values);
    if (c != kaDOUBLE_CLASS || kaHasImagPart(values)) kaErrMsgTxt("pfPlot: the values must be a real double array");
    const double *data = kaGetPr(values);
    const int n = kaGetNumberOfElements(values);
    // A null data pointer gives an empty plot. The values are copied and drawn after the next
    // commit.
    f->values.assign(data, data + (data ? n : 0));
    f->dirty = true;
}

void pfSetCallback(double figure, const char *event, const char *text) {
    FigureWindow *f = RequireFigure(figure, "pfSetCallback");
    // The member pointer chooses which callback field receives the text. Null text clears that
    // callback.
    std::string FigureWindow::*slot = nullptr;
    if (event && _stricmp(event, "ButtonDownFcn") == 0) slot = &FigureWindow::buttonDownFcn;
    else if (event && _stricmp(event, "CloseRequestFcn") == 0) slot = &FigureWindow::closeRequestFcn;
    if (!slot) kaErrMsgTxt("pfSetCallback: the event must be ButtonDownFcn or CloseRequestFcn");
    f->*slot = text ? text : "";
}

void pfStartTimer(double figure, unsigned int milliseconds, const char *text) {
    FigureWindow *f = RequireFigure(figure, "pfStartTimer");
    const UINT_PTR id = nextTimerId++;
    // Null text stores an empty entry, which fires and runs nothing.
    f->timers.push_back(Timer{id, text ? text : ""});
    SetTimer(f->window, id, milliseconds, nullptr);
}

// Deletes the object directly, so any CloseRequestFcn is not run.
int pfClose(double figure) { return gclDeleteObject(figure); }

HWND pfFigureWindow(double figure) {
    FigureWindow *f = FindFigure(figure);
    return f ? f->window : nullptr;
}

int pfDrawFigure(double figure, HDC dc, int width, int height) {
    FigureWindow *f = FindFigure(figure);
    // Draws into any caller's DC at the given size without touching the window. It returns 0 for
    // an unknown handle or a null DC.
    if (!f || !dc) return 0;
    Draw(*f, dc, width, height);
    return 1;
}

int pfHostCharMessages(void) { return charMessages; }
