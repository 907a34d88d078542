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

// A search condition, resolved once per search: which property it reads and
// what it wants. A value that no object of the kind can have, or a property
// an object does not have, makes the object fail.
struct Condition {
    enum Kind { kType, kVisible, kHandleVisibility, kShowHiddenHandles, kUnknown } kind;
    bool wantRoot;  // kType: "root" (else "figure"); other kinds: the value is "on"
    bool valid;     // the value is one the property can have
};

Condition Resolve(const char *name, const char *value) {
    Condition c{Condition::kUnknown, false, false};
    if (SameWord(name, "Type")) {
        c.kind = Condition::kType;
        c.wantRoot = SameWord(value, "root");
        c.valid = c.wantRoot || SameWord(value, "figure");
        return c;
    }
    if (SameWord(name, "Visible")) c.kind = Condition::kVisible;
    else if (SameWord(name, "HandleVisibility")) c.kind = Condition::kHandleVisibility;
    else if (SameWord(name, "ShowHiddenHandles")) c.kind = Condition::kShowHiddenHandles;
    c.wantRoot = SameWord(value, "on");  // here: wants "on"
    c.valid = c.kind != Condition::kUnknown && (c.wantRoot || SameWord(value, "off"));
    return c;
}

bool RootMatches(const Condition &c) {
    if (!c.valid) return false;
    switch (c.kind) {
    case Condition::kType: return c.wantRoot;
    case Condition::kVisible: return c.wantRoot;  // the root is always visible
    case Condition::kShowHiddenHandles: return (showHiddenHandles != 0) == c.wantRoot;
    default: return false;
    }
}

bool FigureMatches(const Condition &c, const Figure &f) {
    if (!c.valid) return false;
    switch (c.kind) {
    case Condition::kType: return !c.wantRoot;
    case Condition::kVisible: return (f.visible != 0) == c.wantRoot;
    case Condition::kHandleVisibility: return (f.handleVisible != 0) == c.wantRoot;
    default: return false;
    }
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
    const int kMaxConditions = 16;
    if (pairs < 0 || pairs > kMaxConditions || (pairs > 0 && (!names || !values))) return 0;
    Condition conditions[kMaxConditions];
    for (int k = 0; k < pairs; ++k) conditions[k] = Resolve(names[k], values[k]);
    int found = 0;
    const auto take = [&](double handle) {
        if (handles && found < capacity) handles[found] = handle;
        ++found;
    };
    bool root = true;
    for (int k = 0; k < pairs && root; ++k) root = RootMatches(conditions[k]);
    if (root) take(0);
    const bool seeHidden = (showHiddenHandles & 0xFF) != 0;
    for (const Figure &f : figures) {
        if (!f.handleVisible && !seeHidden) continue;
        bool match = true;
        for (int k = 0; k < pairs && match; ++k) match = FigureMatches(conditions[k], f);
        if (match) take(f.handle);
    }
    return found;
}

void gclHostSetAnswerNoise(uint32_t upperBits) { answerNoise = upperBits; }

int gclHostCommitCount(void) { return commitCount; }
