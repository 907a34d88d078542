// oxd_mi_plv: the host object-dictionary library. This stand-in only knows
// whether its interface is up.
#define OXD_MI_PLV_BUILD
#include "oxd_mi_plv.h"

#include "ka.h"

namespace {
bool interfaceUp = false;
}

void ouInitOpaqueOXDInterface(void) {
    kaHostRecordCall("ouInitOpaqueOXDInterface()");
    interfaceUp = true;
}

void ouTerminateOXDOpaqueInterface(void) {
    kaHostRecordCall("ouTerminateOXDOpaqueInterface()");
    interfaceUp = false;
}

int ouHostInterfaceUp(void) { return interfaceUp ? 1 : 0; }
