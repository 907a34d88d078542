// plv_bench: what the figure wait loop costs. Needs an X display.
//
// 1. Cost per message with 1, 10 and 100 open figures: 5000 messages are
//    posted to the first figure, then a mouse click whose callback notes the
//    time and closes every figure; the time from entering
//    vfnPFWaitForFiguresToDie to the callback, divided by the messages, is
//    the cost of one round of the loop (fetch, accelerator check, dispatch,
//    and the count of visible figures that follows every message). Goal:
//    below 50 us at 100 figures.
// 2. Processor time while one figure stays open for 2 seconds and nothing
//    happens: the loop blocks in GetMessageA. Goal: 0.
#include "pf_plv.h"
#include "plv.h"
#include "torun.h"
#include "vkgcl.h"

#include <windows.h>
#include <stdio.h>

#include <initializer_list>

namespace {

const int kMessages = 5000;

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return double(to.QuadPart - from.QuadPart) / double(frequency.QuadPart);
}

double ProcessorSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto ticks = [](FILETIME t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return double(ticks(kernel) + ticks(user)) / 1e7;
}

void Drain() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

LARGE_INTEGER clicked;

// The click's callback: notes when the loop got there, then closes every
// figure, which ends the loop.
void StampAndClose(int, kaArray *[], int, kaArray *[]) {
    QueryPerformanceCounter(&clicked);
    double handle;
    while (gclFigures(&handle, 1) > 0) gclDeleteObject(handle);
}

// Opens the figures, posts the plain messages to the first and then the
// click; answers the seconds from entering the wait loop to the click's
// callback, so that closing the figures is not counted.
double TimedLoop(int figures, int messages) {
    double first = 0;
    for (int i = 0; i < figures; ++i) {
        const double h = pfFigure("bench", 1, 1);
        if (i == 0) first = h;
    }
    Drain();
    HWND window = pfFigureWindow(first);
    pfSetCallback(first, "ButtonDownFcn", "stampandclose");
    for (int i = 0; i < messages; ++i) PostMessageA(window, WM_NULL, 0, 0);
    PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    vfnPFWaitForFiguresToDie();
    return Seconds(start, clicked);
}

// The machine is shared: the best of three runs is shown.
void CostPerMessage(int figures) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const double seconds = TimedLoop(figures, kMessages);
        if (seconds < best) best = seconds;
    }
    printf("%3d open figures: %.1f us per message (%d messages in %.3f s, best of 3 runs)\n", figures,
           best / (kMessages + 1) * 1e6, kMessages + 1, best);
}

void IdleProcessorTime() {
    const double h = pfFigure("idle", 1, 1);
    Drain();
    char text[64];
    snprintf(text, sizeof text, "close(%.17g)", h);
    pfStartTimer(h, 2000, text);
    LARGE_INTEGER start, end;
    const double before = ProcessorSeconds();
    QueryPerformanceCounter(&start);
    vfnPFWaitForFiguresToDie();
    QueryPerformanceCounter(&end);
    double used = ProcessorSeconds() - before;
    if (used < 0) used = 0;  // the two readings may differ in their last bit
    printf("one figure open for %.2f s with no messages: %.1f ms of processor time\n", Seconds(start, end),
           used * 1e3);
}

}  // namespace

int main() {
    setvbuf(stdout, nullptr, _IOFBF, 1 << 14);
    vfnPFInitialize(nullptr, nullptr);
    zrtRegisterFunction("stampandclose", StampAndClose);
    TimedLoop(1, 1000);  // warms up the window system's first messages
    printf("figure wait loop, cost per message (goal: below 50 us at 100 figures)\n");
    for (int figures : {1, 10, 100}) CostPerMessage(figures);
    printf("processor time while waiting (goal: 0)\n");
    IdleProcessorTime();
    vfnPFTerminate();
    return 0;
}
