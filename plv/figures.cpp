// Figure handles as host arrays, and the loop that keeps a program alive
// while visible figures remain.
#include "plv.h"

#include "gwi_plv.h"
#include "pf_plv.h"
#include "torun.h"
#include "vkgcl.h"

#include <windows.h>
#include <stdio.h>

namespace {

// The texts of the figure search, kept between calls: every run of the loop
// fills them anew, and they keep their values after it returns.
kaArray *typeText = nullptr;
kaArray *figureText = nullptr;
kaArray *visibleText = nullptr;
kaArray *onText = nullptr;

struct TextVariable {
    kaArray **variable;
    const char *text;
};

const TextVariable kSearchTexts[] = {
    {&typeText, "type"},
    {&figureText, "figure"},
    {&visibleText, "visible"},
    {&onText, "on"},
};

kaArray *NewHandleArray(double handle) {
    kaArray *array = zrtCreateDoubleMatrix(1, 1, kaREAL);
    zrtGetPr(array)[0] = handle;
    return array;
}

// Counts the visible figures, hidden handles included, after pending
// changes are applied and idle-time work is done. The root's
// "ShowHiddenHandles" is the same afterwards as before.
int CountVisibleFigures() {
    commitAllDatabaseUpdates();
    PF_OnIdle();
    const uint8_t showHidden = static_cast<uint8_t>(hGetInt(0.0, "ShowHiddenHandles"));
    hSetInt(0.0, "ShowHiddenHandles", 1);
    kaArray *found = vfnFindobj(typeText, figureText, visibleText, onText, nullptr);
    const int count = vfnNumHandles(found);
    hSetInt(0.0, "ShowHiddenHandles", showHidden);
    kaDestroyArray(found);
    return count;
}

}  // namespace

extern "C" kaArray *vfnAllocFigureHandle(int32_t handle) { return NewHandleArray(static_cast<double>(handle)); }

extern "C" kaArray *vfnAllocHandle(double handle) { return NewHandleArray(handle); }

extern "C" int32_t vfnNumHandles(const kaArray *handles) {
    if (handles == nullptr) return 0;
    // The product as a 32-bit integer, wrapping as the platform's does,
    // without the undefined overflow of a signed multiplication.
    return static_cast<int32_t>(static_cast<uint32_t>(kaGetM(handles)) * static_cast<uint32_t>(kaGetN(handles)));
}

// The index is checked: reading outside the array's data would hand the
// caller whatever lies beyond it as a handle. A host error names the index
// and the count instead, the way the host reports an index out of range.
extern "C" kaArray *vfnGetNthHandle(int32_t index, const kaArray *handles) {
    if (kaGetClassID(handles) != kaDOUBLE_CLASS) kaErrMsgTxt("vfnGetNthHandle: the handles must be a double array");
    const int count = kaGetNumberOfElements(handles);
    if (index < 0 || index >= count) {
        char message[128];
        snprintf(message, sizeof message, "vfnGetNthHandle: index %d is outside the %d handles (counted from 0)",
                 static_cast<int>(index), count);
        kaErrMsgTxt(message);
    }
    return NewHandleArray(kaGetPr(handles)[index]);
}

extern "C" void vfnFreeHandles(kaArray *handles) { kaDestroyArray(handles); }

// The loop blocks in GetMessageA while nothing happens, so waiting costs no
// processor time. Every message leads to a fresh count, so the loop ends as
// soon as the message that closed the last visible figure has been
// dispatched. The count comes before the first wait: with no visible figure
// the loop returns without taking a message.
extern "C" void vfnPFWaitForFiguresToDie(void) {
    MSG msg;
    vfnInitFcn();
    for (const TextVariable &search : kSearchTexts) {
        vfnAssign(search.variable, zrtCreateString(search.text));
        kaSetArrayScope(*search.variable, 0);  // outlives the function scope
    }
    for (;;) {
        if (CountVisibleFigures() < 1) {
            vfnCleanupFcn();
            return;
        }
        // A quit message (0) or a failure (-1) does not end the loop: the
        // program waits for its figures all the same.
        if (GetMessageA(&msg, nullptr, 0, 0) <= 0) continue;
        if (static_cast<uint8_t>(GWI_CXTranslateAccelerator(&msg)) != 0) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}
