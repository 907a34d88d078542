// libtorun: the host compiled-code runtime.
#define LIBTORUN_BUILD
#include "torun.h"

void zrtEnterTryCatchContext(zrtTryCatchContext *context, jmp_buf *buffer, zrtTrapRoutine trap) {
    kaHostEnterTrap(context, buffer, trap);
}

void zrtExitTryCatchContext(zrtTryCatchContext *context, int failed) { kaHostExitTrap(context, failed); }

// Nothing is protected beyond what the allocation lists already track.
void zrtCleanupProtectedItems(void) {}

jmp_buf *zrtGetSetjmpData(int which) { return kaHostTrapBuffer(which); }

void vfnError(const kaArray *message) {
    if (kaGetClassID(message) != kaCHAR_CLASS) kaHostRaiseError("Error");
    // Raised messages are kept up to 4095 characters, so this buffer loses nothing.
    char text[4096];
    kaGetString(message, text, sizeof text);
    kaHostRaiseError(text);
}

kaArray *vfnLasterr(const kaArray *unused) { return kaCreateString(kaHostLastError()); }

kaArray *zrtCreateString(const char *text) { return kaCreateString(text); }

namespace {

uint32_t g_findResult = 0;
uint32_t g_findArgs[3];
int g_findCalls = 0;

}  // namespace

uint32_t zrtFindFirstFileName(uint32_t a, uint32_t b, uint32_t c) {
    g_findArgs[0] = a;
    g_findArgs[1] = b;
    g_findArgs[2] = c;
    ++g_findCalls;
    return g_findResult;
}

void zrtHostSetFindFirstFileNameResult(uint32_t result) { g_findResult = result; }

// The number of calls so far; the last call's values go to args.
int zrtHostLastFindFirstFileName(uint32_t args[3]) {
    if (args) {
        for (int i = 0; i < 3; ++i) args[i] = g_findArgs[i];
    }
    return g_findCalls;
}
