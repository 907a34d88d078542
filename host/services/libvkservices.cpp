// libvkservices: the host services library. Features are names with three
// settings, kept in a small table for the life of the process.
#define LIBVKSERVICES_BUILD
#include "vkservices.h"

#include "ka.h"

#include <stdio.h>
#include <string.h>

namespace {

struct Feature {
    char name[64];
    int settings[3];
};

Feature features[32];
int featureCount = 0;

Feature *Find(const char *name) {
    for (int i = 0; name && i < featureCount; ++i) {
        if (_stricmp(features[i].name, name) == 0) return &features[i];
    }
    return nullptr;
}

}  // namespace

void svRegisterFeature(const char *name, int setting1, int setting2, int setting3) {
    kaHostRecordCall("svRegisterFeature(\"%s\", %d, %d, %d)", name ? name : "(null)", setting1, setting2, setting3);
    if (!name) return;
    Feature *f = Find(name);
    if (!f) {
        if (featureCount == static_cast<int>(sizeof features / sizeof features[0])) return;
        f = &features[featureCount++];
        snprintf(f->name, sizeof f->name, "%s", name);
    }
    f->settings[0] = setting1;
    f->settings[1] = setting2;
    f->settings[2] = setting3;
}

int svIsFeatureRegistered(const char *name) { return Find(name) ? 1 : 0; }
