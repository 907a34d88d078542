// Start-up and shut-down of the graphics system: the reference-counted
// vfnPFInitialize / vfnPFTerminate pair, and zrtLibpfInit / zrtLibpfTerm for
// libraries built against the runtime, with a counter of the caller's.
//
// All of it runs on the application's user-interface thread; the counts
// are plain integers.
#include "plv.h"

#include "gwi_plv.h"
#include "hardcopy_plv.h"
#include "oxd_mi_plv.h"
#include "pf_plv.h"
#include "torun.h"
#include "vkservices.h"
#include "yt.h"

#include <windows.h>

namespace {

// vfnPFInitialize calls not yet matched by vfnPFTerminate.
int startupCount = 0;

// The run-time library, loaded by name on every first-level start-up and
// never unloaded.
void *runtimeLibrary = nullptr;

// The run-time library's entry points take no arguments; their results are
// not used. Each is looked up by name the first time it is needed and kept
// for the life of the process, across shut-downs and new start-ups.
typedef void (*RuntimeEntry)(void);

struct RuntimeEntryPoint {
    const char *name;
    RuntimeEntry entry;
};

RuntimeEntryPoint libraryInitialize = {"libvkplvmInitialize", nullptr};
RuntimeEntryPoint libraryStartup = {"vfnCorvexrc", nullptr};
RuntimeEntryPoint libraryTerminate = {"libvkplvmTerminate", nullptr};

// The argument vector used when the caller gives none. It is module data,
// not a local, because the runtime's root start-up may keep the vector, and
// it may also change the count and the entries; both are set afresh before
// each use.
char dummyWord[] = "dummy";
int dummyCount = 1;
char *dummyVector[] = {dummyWord, nullptr};

// This module's handle, which the window library loads the resources
// through: found by the file name the module is installed under, and looked
// up each time it is handed over rather than kept.
HMODULE ThisModule() { return GetModuleHandleA("plv.dll"); }

// An entry point the library does not export is skipped: the library's
// entry points are hooks that do their own work and hand nothing back, so
// there is nothing to stand in for; calling through a null pointer is the
// one thing not to do. A missing entry is not remembered as missing: it is
// looked for again on the next call.
void CallRuntimeEntry(RuntimeEntryPoint *point) {
    if (!point->entry) point->entry = reinterpret_cast<RuntimeEntry>(ytFindSymbolInLibrary(runtimeLibrary, point->name));
    if (point->entry) point->entry();
}

}  // namespace

extern "C" void vfnPFInitialize(int *argc, char **argv) {
    const int previousCount = startupCount++;
    if (previousCount != 0) return;

    if (argv == nullptr) {
        dummyCount = 1;
        dummyVector[0] = dummyWord;
        dummyVector[1] = nullptr;
        argc = &dummyCount;
        argv = dummyVector;
    }
    zrtInitLibrary(argv[0], 0);
    zrtInitCorvexRoot(argc, argv);

    unsigned long loadError = 0;  // filled by the loader, not read here
    runtimeLibrary = ytLoadLibrary("libvkplvm.dll", &loadError);
    if (runtimeLibrary == nullptr) {
        // The graphics system did not come up: the count goes back, so that
        // the next call starts over instead of counting a start-up that
        // never happened.
        startupCount = previousCount;
        kaErrMsgTxt("Loading of Z-File Library failed");
    }

    zrtRegisterPFFunctions(0, 0);
    pfInitialize();
    hcInitialize();
    gwiInitializeApplication(ThisModule());
    gwiInitializeInstance(ThisModule(), 0);
    ytResetFPU();
    gwiSetupWindows(ThisModule(), 1, 0);
    GWI_get_printer_setup(0, 0);
    GWI_SetDontBufferFlag();
    ytResetFPU();
    svRegisterFeature("DetachableToolbar", 0, 0, 0);
    ouInitOpaqueOXDInterface();
    CallRuntimeEntry(&libraryInitialize);
    CallRuntimeEntry(&libraryStartup);
}

extern "C" void vfnPFTerminate(void) {
    if (--startupCount != 0) return;
    CallRuntimeEntry(&libraryTerminate);
    pfTerminate();
    ouTerminateOXDOpaqueInterface();
    gwiExit();
}

extern "C" int32_t zrtLibpfInit(intptr_t unused, int32_t *counter, void *libdesc) {
    if (*counter == 0) {
        // With a count of 0 the vector is not read; the address of the
        // first argument only stands in for one.
        zrtLibtorunInitialize(0, reinterpret_cast<char **>(&unused));
        vfnPFInitialize(nullptr, nullptr);
        zrtLibInitCommon(libdesc);
    }
    return ++*counter;
}

extern "C" void zrtLibpfTerm(intptr_t unused, int32_t *counter, void *libdesc) {
    if (--*counter != 0) return;
    // The wait comes first: the last user of the library keeps the process
    // in the figure message loop until every visible figure is closed.
    vfnPFWaitForFiguresToDie();
    zrtLibTermCommon(libdesc);
    vfnPFTerminate();
    zrtLibtorunTerminate();
}
