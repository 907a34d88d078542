// libvkplvm: the run-time library the graphics runtime loads by name. This
// stand-in counts how often each entry point ran.
#include "vkplvm.h"

#include "ka.h"

namespace {
int counts[3];
}

extern "C" __declspec(dllexport) void libvkplvmInitialize(void) {
    kaHostRecordCall("libvkplvmInitialize()");
    ++counts[0];
}

extern "C" __declspec(dllexport) void vfnCorvexrc(void) {
    kaHostRecordCall("vfnCorvexrc()");
    ++counts[1];
}

extern "C" __declspec(dllexport) void libvkplvmTerminate(void) {
    kaHostRecordCall("libvkplvmTerminate()");
    ++counts[2];
}

extern "C" __declspec(dllexport) void libvkplvmHostState(int out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = counts[i];
}
