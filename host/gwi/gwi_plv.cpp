// gwi_plv: the host window library.
#define GWI_PLV_BUILD
#include "gwi_plv.h"

#include "yt.h"

#include <string.h>

namespace {

char g_defaultPrinter[256];
bool g_hasDefaultPrinter = false;

}  // namespace

int GWI_GetDefaultPrinter(char **name) {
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
    strncpy(g_defaultPrinter, name, sizeof g_defaultPrinter - 1);
    g_defaultPrinter[sizeof g_defaultPrinter - 1] = '\0';
}
