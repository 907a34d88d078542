// The small working services of the graphics runtime: the default printer's
// name, the diagram editor's colour lookup, the newline text, the frame-count
// setting, the Java wrapper record and the file-search forwarder.
#include "plv.h"

#include "gwi_plv.h"
#include "torun.h"
#include "yt.h"

#include <stddef.h>

static_assert(sizeof(inJavaData) == 2 * sizeof(void *), "the Java record: a pointer-wide object and a 32-bit word");
static_assert(offsetof(bkDiaColor, index) == 24, "colour record layout");

// ---- default printer ----

extern "C" kaArray *Zdefaultprinter_windows(void) {
    char *name = nullptr;
    GWI_GetDefaultPrinter(&name);
    if (!name) return zrtCreateString("");
    kaArray *text = zrtCreateString(name);
    ytFree(name);
    return text;
}

// ---- colour lookup ----

namespace {

// The twelve records, indexed by their first code.
const bkDiaColor kColours[12] = {
    {0.0, 0.0, 0.0, -1},     // 0 black
    {1.0, 1.0, 1.0, -1},     // 1 white
    {0.9, 0.0, 0.0, -1},     // 2 red, also every code not listed
    {0.0, 0.82, 0.0, -1},    // 3 green
    {0.0, 0.0, 0.8, -1},     // 4 blue
    {0.91, 0.82, 0.32, -1},  // 5 ochre
    {1.0, 0.26, 0.82, -1},   // 6 magenta
    {0.0, 0.82, 0.82, -1},   // 7 cyan
    {0.5, 0.5, 0.5, -1},     // 8 grey
    {1.0, 0.5, 0.0, -1},     // 9 orange
    {0.38, 0.74, 0.99, -1},  // 10 light blue
    {0.42, 0.59, 0.24, -1},  // 11 olive
};

const int32_t kUnlistedColour = 2;

// The second codes of the first eight records.
struct ColourAlias {
    int32_t code;
    int32_t record;
};

const ColourAlias kColourAliases[] = {
    {33, 0}, {30, 1}, {205, 2}, {341, 3}, {409, 4}, {69, 5}, {137, 6}, {273, 7},
};

}  // namespace

extern "C" const bkDiaColor *bkDiaColor2rgb(int32_t code) {
    if (code >= 0 && code < 12) return &kColours[code];
    for (const ColourAlias &alias : kColourAliases) {
        if (alias.code == code) return &kColours[alias.record];
    }
    return &kColours[kUnlistedColour];
}

// ---- newline, frame count ----

extern "C" const char *GetNewline(void) { return "\n"; }

static int32_t maxFrameCount = 100;

extern "C" void inSetMaxFrameCount(int32_t count) { maxFrameCount = count; }

extern "C" int32_t inGetMaxFrameCount(void) { return maxFrameCount; }

// ---- Java wrapper record ----

// A failed allocation gives null rather than a write through null; callers
// that test the result can report it, and no other caller is worse off.
extern "C" inJavaData *inCreateJavaData(uintptr_t object) {
    inJavaData *data = static_cast<inJavaData *>(ytCalloc(1, sizeof(inJavaData)));
    if (!data) return nullptr;
    data->object = object;
    data->live = 1;
    return data;
}

// A null record (from a failed inCreateJavaData) holds no object.
extern "C" uintptr_t inGetJavaObject(const inJavaData *data) { return data ? data->object : 0; }

// ---- file search ----

extern "C" uintptr_t inFindFirstFileName(uintptr_t a, uintptr_t b, uintptr_t c) {
    return zrtFindFirstFileName(a, b, c);
}
