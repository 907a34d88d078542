// gwi_plv: the host window library. It keeps the application's resource
// module, translates the accelerators of its table CORVEXACCEL, and answers
// the default printer.
#define GWI_PLV_BUILD
#include "gwi_plv.h"

#include "ka.h"
#include "yt.h"

#include <string.h>

namespace {

char g_defaultPrinter[256];
bool g_hasDefaultPrinter = false;

HMODULE resourceModule = nullptr;
HACCEL accelerators = nullptr;
bool acceleratorsLoaded = false;  // looked for in the current resource module
bool dontBuffer = false;
uint32_t answerNoise = 0;

// Checks the recording flag first so that the module's name is only looked up while the call
// record is on; formats with fewer than two %d ignore the extra values.
void RecordModuleCall(const char *format, HMODULE module, int a, int b) {
    if (!kaHostRecordingCalls()) return;
    char name[MAX_PATH];
    kaHostRecordCall(format, kaHostDescribeModule(module, name, sizeof name), a, b);
}

void UseModule(HMODULE module) {
    // The same module given again keeps the table already loaded; a different one, or null, resets
    // it so that the first translation loads the table again from the new module.
    if (module == resourceModule) return;
    // A table loaded from a module's resources is freed with the module;
    // nothing to destroy.
    resourceModule = module;
    accelerators = nullptr;
    acceleratorsLoaded = false;
}

}  // namespace

void gwiInitializeApplication(HMODULE module) {
    RecordModuleCall("gwiInitializeApplication(%s)", module, 0, 0);
    UseModule(module);
}

void gwiInitializeInstance(HMODULE module, int showCommand) {
    RecordModuleCall("gwiInitializeInstance(%s, %d)", module, showCommand, 0);
}

void gwiSetupWindows(HMODULE module, int topLevel, int reserved) {
    RecordModuleCall("gwiSetupWindows(%s, %d, %d)", module, topLevel, reserved);
}

void GWI_get_printer_setup(int reserved1, int reserved2) {
    kaHostRecordCall("GWI_get_printer_setup(%d, %d)", reserved1, reserved2);
}

void GWI_SetDontBufferFlag(void) {
    kaHostRecordCall("GWI_SetDontBufferFlag()");
    dontBuffer = true;
}

void gwiExit(void) {
    kaHostRecordCall("gwiExit()");
    // Drops the module and its table, so GWI_CXTranslateAccelerator answers a low byte of 0 until
    // a module is given again.
    UseModule(nullptr);
    dontBuffer = false;
}

uint32_t GWI_CXTranslateAccelerator(MSG *msg) {
    uint32_t answer = 0;
    if (msg && resourceModule) {
        if (!acceleratorsLoaded) {
            // A module without the table simply has no accelerators.
            accelerators = LoadAcceleratorsA(resourceModule, GWI_ACCELERATOR_TABLE);
            // Set even when the load fails, so a module without the table is searched only once
            // and not on every message.
            acceleratorsLoaded = true;
        }
        // Translating against the root window sends the command to the top-level window even when
        // the key went to one of its child windows.
        HWND target = msg->hwnd ? GetAncestor(msg->hwnd, GA_ROOT) : nullptr;
        if (accelerators && target && TranslateAcceleratorA(target, accelerators, msg)) answer = 1;
    }
    // Only the low byte holds the answer, and the noise's own low byte is masked out: noise
    // 0x12345678 with a translated key gives 0x12345601.
    return (answerNoise & 0xFFFFFF00u) | answer;
}

HMODULE gwiApplicationModule(void) { return resourceModule; }

int gwiDontBuffer(void) { return dontBuffer ? 1 : 0; }

int GWI_GetDefaultPrinter(char **name) {
    // On any failure *name keeps its old value.
    if (!name || !g_hasDefaultPrinter) return 0;
    const size_t length = strlen(g_defaultPrinter);
    char *copy = static_cast<char *>(ytCalloc(length + 1, 1));
    if (!copy) return 0;
    memcpy(copy, g_defaultPrinter, length + 1);
    *name = copy;
    return 1;
}

void gwiHostSetDefaultPrinter(const char *name) {
    g_hasDefaultPrinter = name != nullptr;
    if (!name) return;
    // Names longer than 255 characters are cut to their first 255, and the last byte is always set
    // to the terminator.
    strncpy(g_defaultPrinter, name, sizeof g_defaultPrinter - 1);
    g_defaultPrinter[sizeof g_defaultPrinter - 1] = '\0';
}

void gwiHostSetAnswerNoise(uint32_t upperBits) { answerNoise = upperBits; }
