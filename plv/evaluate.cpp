// Callback and expression evaluation: the exchangeable evaluator with its
// default, which evaluates through the runtime inside an error trap and
// reports a failure instead of letting it end the program; function calls
// with protected arguments, and a trapped call that turns an error into a
// result.
//
// A raised host error comes back by longjmp to the setjmp below, past every
// frame in between without running destructors. So the frames here hold
// only plain data (the try-context record, the jump buffer, a text buffer),
// and everything after the jump reads only values set before the setjmp
// and never changed after it.
#include "plv.h"

#include "torun.h"
#include "yt.h"

#include <setjmp.h>

static_assert(sizeof(zrtTryCatchContext) == 128, "the runtime fills a try-context record of 128 bytes");

namespace {

int32_t echoFlag = 0;

// Runs when an error is raised while one of this module's traps is the
// innermost: lets the runtime clean up what the failed work left, then
// jumps back to the trap's setjmp. It never returns.
void TrapRoutine(void) {
    zrtCleanupProtectedItems();
    longjmp(*zrtGetSetjmpData(-1), -1);
}

int32_t DefaultEvaluator(const char *expression, int32_t workspace, uintptr_t a, uintptr_t b) {
    zrtTryCatchContext context;
    jmp_buf jumpBuffer;
    char message[1024];
    zrtEnterTryCatchContext(&context, &jumpBuffer, TrapRoutine);
    if (setjmp(jumpBuffer) == 0) {
        vfnInitFcn();
        if (echoFlag != 0) ytPrintf("Callback: %s\n", expression);
        zrtEvalString(a, b, expression);
        vfnCleanupFcn();
        zrtExitTryCatchContext(&context, 0);
    } else {
        zrtExitTryCatchContext(&context, 1);
        kaArray *lastError = vfnLasterr(nullptr);
        kaGetString(lastError, message, sizeof message);
        ytPrintf("\nAn error occurred in the callback : %s\n", expression);
        ytPrintf("The error message caught was      : %s\n", message);
        kaDestroyArray(lastError);
    }
    return 0;
}

EvalInWSFcn evaluator = DefaultEvaluator;

void RaiseCounts(int32_t n, kaArray **args) {
    for (int32_t i = 0; i < n; ++i) kaIncrementRefCount(args[i]);
}

void LowerCounts(int32_t n, kaArray **args) {
    for (int32_t i = 0; i < n; ++i) kaDecrementRefCount(args[i]);
}

}  // namespace

extern "C" void inSetEvalInWSFcn(EvalInWSFcn newEvaluator) {
    evaluator = newEvaluator != nullptr ? newEvaluator : DefaultEvaluator;
}

extern "C" int32_t inEvalExpInWS(const char *expression, int32_t workspace, uintptr_t a, uintptr_t b) {
    return evaluator(expression, workspace, a, b);
}

extern "C" int32_t inEvalExp(const char *expression, uintptr_t a, uintptr_t b) { return evaluator(expression, 0, a, b); }

extern "C" int32_t inEvalCmd(const char *command) { return inEvalExpInWS(command, 1, 0, 0); }

extern "C" void inCallFcn(int32_t nresults, kaArray **results, int32_t n, kaArray **args, const kaArray *function) {
    RaiseCounts(n, args);
    vfnFeval_12(nresults, results, n, args, function);
    LowerCounts(n, args);
}

extern "C" void inFullFevalFcn(int32_t nresults, kaArray **results, int32_t n, kaArray **args) {
    RaiseCounts(n, args);
    zrtFevalArray(nresults, results, n, args);
    LowerCounts(n, args);
}

// After a trapped failure the argument counts raised by inCallFcn are
// lowered here: the jump skipped inCallFcn's own lowering, and this
// runtime's clean-up of a failed call leaves reference counts alone, so
// without it every argument of a failed callback would stay protected, and
// so alive, for good.
extern "C" int32_t inCallFcnWithTrap(int32_t nresults, kaArray **results, int32_t n, kaArray **args,
                                     const kaArray *function, uint8_t keep) {
    zrtTryCatchContext context;
    jmp_buf jumpBuffer;
    int32_t failed;
    void *previousList = kaEnterNewAllocListContext();
    zrtEnterTryCatchContext(&context, &jumpBuffer, TrapRoutine);
    if (setjmp(jumpBuffer) == 0) {
        inCallFcn(nresults, results, n, args, function);
        zrtExitTryCatchContext(&context, 0);
        failed = 0;
    } else {
        zrtExitTryCatchContext(&context, 1);
        kaFreeAllocListContext();
        LowerCounts(n, args);
        failed = 1;
    }
    kaRestorePreviousAllocListContext(previousList);
    if (failed != 0 && keep == 0) vfnError(vfnLasterr(nullptr));
    return failed;
}

extern "C" int32_t inEcho(int32_t echo) {
    const int32_t previous = echoFlag;
    echoFlag = echo;
    return previous;
}

extern "C" int32_t inGetEcho(void) { return echoFlag; }
