// libvkgcl: the host's table of graphics objects. The root (handle 0) and
// the figures, with the few integer properties the graphics runtime and the
// plotting library use. Data only: the windows belong to pf_plv, which
// follows the table through the observer.
#define LIBVKGCL_BUILD
#include "vkgcl.h"

#include "ka.h"

#include <string.h>

#include <vector>

namespace {

struct Figure {
    double handle;
    int visible;
    int handleVisible;
};

std::vector<Figure> figures;  // creation order
int showHiddenHandles = 0;
double currentFigure = 0;
gclObserver observer = {nullptr, nullptr, nullptr};
uint32_t answerNoise = 0;
int commitCount = 0;

bool SameWord(const char *a, const char *b) { return a && b && _stricmp(a, b) == 0; }

Figure *FindFigure(double handle) {
    for (Figure &f : figures) {
        if (f.handle == handle) return &f;
    }
    return nullptr;
}

// Where an integer property lives, or null when the object has no such
// property.
int *IntProperty(double handle, const char *property) {
    if (handle == 0) return SameWord(property, "ShowHiddenHandles") ? &showHiddenHandles : nullptr;
    Figure *f = FindFigure(handle);
    if (!f) return nullptr;
    if (SameWord(property, "Visible")) return &f->visible;
    if (SameWord(property, "HandleVisibility")) return &f->handleVisible;
    return nullptr;
}

const char *OnOff(int value) { return value != 0 ? "on" : "off"; }

// The text a search compares a property of an object with; null when the
// object has no such property.
const char *PropertyText(double handle, const char *property) {
    if (SameWord(property, "Type")) return handle == 0 ? "root" : "figure";
    if (handle == 0 && SameWord(property, "Visible")) return "on";
    const int *value = IntProperty(handle, property);
    return value ? OnOff(*value) : nullptr;
}

bool Matches(double handle, int pairs, const char *const *names, const char *const *values) {
    for (int k = 0; k < pairs; ++k) {
        if (!SameWord(PropertyText(handle, names[k]), values[k])) return false;
    }
    return true;
}

}  // namespace

uint32_t hGetInt(double handle, const char *property) {
    kaHostRecordCall("hGetInt(%.17g, \"%s\")", handle, property ? property : "(null)");
    const int *value = IntProperty(handle, property);
    if (!value) kaErrMsgTxt("hGetInt: no such object or property");
    return (answerNoise & 0xFFFFFF00u) | (static_cast<uint32_t>(*value) & 0xFFu);
}

void hSetInt(double handle, const char *property, int value) {
    kaHostRecordCall("hSetInt(%.17g, \"%s\", %d)", handle, property ? property : "(null)", value);
    int *slot = IntProperty(handle, property);
    if (!slot) kaErrMsgTxt("hSetInt: no such object or property");
    *slot = value;
    if (handle != 0 && observer.changed) observer.changed(handle, property, value);
}

void commitAllDatabaseUpdates(void) {
    kaHostRecordCall("commitAllDatabaseUpdates()");
    ++commitCount;
    if (observer.commit) observer.commit();
}

void gclSetObserver(const gclObserver *o) {
    if (o) observer = *o;
    else observer = gclObserver{nullptr, nullptr, nullptr};
}

double gclCreateFigure(int visible, int handleVisible) {
    double handle = 1;
    while (FindFigure(handle)) ++handle;
    figures.push_back(Figure{handle, visible != 0, handleVisible != 0});
    currentFigure = handle;
    return handle;
}

int gclDeleteObject(double handle) {
    if (handle == 0 || !FindFigure(handle)) return 0;
    if (observer.deleting) observer.deleting(handle);
    // The observer may have run code that changed the table; look again.
    for (size_t i = 0; i < figures.size(); ++i) {
        if (figures[i].handle == handle) {
            figures.erase(figures.begin() + i);
            break;
        }
    }
    if (currentFigure == handle) currentFigure = figures.empty() ? 0 : figures.back().handle;
    return 1;
}

int gclIsFigure(double handle) { return handle != 0 && FindFigure(handle) ? 1 : 0; }

double gclCurrentFigure(void) { return currentFigure; }

int gclFigures(double *handles, int capacity) {
    const int count = static_cast<int>(figures.size());
    for (int i = 0; i < count && i < capacity && handles; ++i) handles[i] = figures[i].handle;
    return count;
}

int gclFindObjects(int pairs, const char *const *names, const char *const *values, double *handles, int capacity) {
    if (pairs < 0 || (pairs > 0 && (!names || !values))) return 0;
    int found = 0;
    auto consider = [&](double handle) {
        if (!Matches(handle, pairs, names, values)) return;
        if (handles && found < capacity) handles[found] = handle;
        ++found;
    };
    consider(0);
    const bool seeHidden = (showHiddenHandles & 0xFF) != 0;
    for (const Figure &f : figures) {
        if (f.handleVisible || seeHidden) consider(f.handle);
    }
    return found;
}

void gclHostSetAnswerNoise(uint32_t upperBits) { answerNoise = upperBits; }

int gclHostCommitCount(void) { return commitCount; }
