// libtorun: the host compiled-code runtime. Start-up and shut-down steps,
// contexts and function scopes over libka's allocation lists, a table of
// compiled functions called by name or by pointer, the least language that
// runs figure callbacks, the search of graphics objects, and the try/catch
// contexts of the host's error model.
//
// Host errors unwind by longjmp. A called function or a raised error can
// jump over zrtFeval, vfnFeval_12 and zrtEvalString, so no frame of those
// owns anything with a destructor: argument vectors live on the stack
// (_alloca), texts in fixed buffers, and every error of their own is raised
// before anything is made.
#define LIBTORUN_BUILD
#include "torun.h"

#include "vkgcl.h"

#include <inttypes.h>
#include <malloc.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

// Callers set aside this record themselves and zrtEnterTryCatchContext writes every byte of it, so
// a change to the record's layout stops the build here instead of showing up as corrupted memory
// at run time.
static_assert(sizeof(zrtTryCatchContext) == 128, "the try-context record is 128 bytes");

namespace {

// ---- records ----

// Describes an array for the call record.
struct Described {
    // The description lives in a fixed buffer that is returned by value, so describing an array
    // makes nothing with a destructor and nothing on the heap. The text is held to sizeof text
    // bytes.
    char text[96];
};

// Because the struct is returned by value, its text lasts until the end of the full expression, so
// Describe(a).text can go straight into a record-call argument list.
Described Describe(const kaArray *a) {
    Described d;
    kaHostDescribeArray(a, d.text, sizeof d.text);
    return d;
}

// "n, "first", "second"" for a count and a vector, at most eight entries.
void DescribeVector(int count, char **vector, char *buffer, int size) {
    // snprintf returns the length it wanted to write, so used can grow past size. The loop stops
    // on truncation or a negative return. For example, count 2 with {"a", "b"} gives 2, "a", "b".
    int used = snprintf(buffer, size, "%d", count);
    // A null vector prints only the count. Null entries print as (null) and are never
    // dereferenced.
    for (int i = 0; vector && i < count && i < 8 && used > 0 && used < size; ++i)
        used += snprintf(buffer + used, size - used, ", \"%s\"", vector[i] ? vector[i] : "(null)");
    // For example, count 10 lists the first eight entries and then ", ...".
    if (count > 8 && used > 0 && used < size) snprintf(buffer + used, size - used, ", ...");
}

// The pointer becomes an integer so it can be printed with PRIxPTR.
uintptr_t Address(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// The message is formatted into a 512-byte stack buffer, so longer messages are cut.
// kaHostRaiseError does not come back here, so nothing after it runs.
[[noreturn]] void Raise(const char *format, ...) {
    char message[512];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    kaHostRaiseError(message);
}

// ---- brackets: contexts and function scopes ----

struct Bracket {
    // The flag is true for a bracket opened by vfnEnterNewContext and false for one opened by
    // vfnInitFcn. Each closing call checks this flag to find its own kind.
    bool context;
    void *previous;  // the allocation list current before it opened
};

// This stack holds the innermost bracket last. Try contexts store its size and later close back
// down to that size.
std::vector<Bracket> brackets;
// This counts zrtLibtorunInitialize calls less zrtLibtorunTerminate calls, held at zero or above.
int runtimeCount = 0;

// kaEnterNewAllocListContext answers the list it replaces, and that list is kept so closing can
// restore it.
void OpenBracket(bool context) { brackets.push_back(Bracket{context, kaEnterNewAllocListContext()}); }

// Closes brackets until only `keep` are open; each close destroys the
// temporaries of its list.
void CloseBracketsAbove(size_t keep) {
    // Brackets close innermost first. For each one, its own list is freed before the list that was
    // current when it opened is made current again.
    while (brackets.size() > keep) {
        const Bracket b = brackets.back();
        brackets.pop_back();
        kaFreeAllocListContext();
        kaRestorePreviousAllocListContext(b.previous);
    }
}

// ---- function table ----

struct Registered {
    // The name holds at most 63 characters plus the zero. zrtRegisterFunction refuses longer
    // names, so strcpy into this field always fits.
    char name[64];
    zrtFunction function;
};

// Once all 128 slots are taken, new names are dropped, but names already there can still be given
// a new function.
Registered functionTable[128];
int functionCount = 0;

void EnsureBaseFunctions();

// This is a linear, case-sensitive search. The base functions are registered first, so error and
// disp resolve even before any other registration.
zrtFunction Lookup(const char *name) {
    EnsureBaseFunctions();
    for (int i = 0; i < functionCount; ++i) {
        if (strcmp(functionTable[i].name, name) == 0) return functionTable[i].function;
    }
    return nullptr;
}

// The registered function named by a text array; raises when there is none.
zrtFunction RequireFunction(const kaArray *nameArray) {
    // kaGetString answering nonzero counts as failure, just like a non-text array does.
    char name[64];
    if (kaGetClassID(nameArray) != kaCHAR_CLASS || kaGetString(nameArray, name, sizeof name) != 0)
        Raise("The function to call must be named by a text of at most 63 characters");
    zrtFunction f = Lookup(name);
    if (!f) Raise("Undefined function '%s'", name);
    return f;
}

// Calls a function for nresults results into results; with nresults below
// 1 or no result slots, a result the function makes anyway is destroyed.
void Call(zrtFunction function, int nresults, kaArray **results, int nargs, kaArray **args) {
    // Every slot is cleared first, so a slot the function leaves unset reads as null.
    if (nresults >= 1 && results) {
        for (int i = 0; i < nresults; ++i) results[i] = nullptr;
        function(nresults, results, nargs, args);
        return;
    }
    // Even when no result is wanted, one slot is passed, so a function that writes results[0]
    // anyway has room. That value is destroyed afterwards.
    kaArray *unwanted[1] = {nullptr};
    function(0, unwanted, nargs, args);
    if (unwanted[0]) kaDestroyArray(unwanted[0]);
}

// ---- argument lists ----

// The mark of an argument list made by vfnIndexRef: no variable can have
// this name.
const char kArgumentListName[] = "{?}";

bool IsArgumentList(const kaArray *a) {
    const char *name = kaGetName(a);
    // An argument list is recognised only by both marks together: cell class and the "{?}" name.
    return a && kaGetClassID(a) == kaCELL_CLASS && name && strcmp(name, kArgumentListName) == 0;
}

// ---- built-in functions ----

// A real double scalar argument's value; raises otherwise.
double ScalarArgument(const kaArray *a, const char *function) {
    // Only a double array with exactly one element passes.
    if (kaGetClassID(a) != kaDOUBLE_CLASS || kaGetNumberOfElements(a) != 1)
        Raise("%s: a handle must be a number", function);
    return kaGetPr(a)[0];
}

void ErrorFunction(int, kaArray *[], int nargs, kaArray *args[]) {
    // With no argument, or an argument that is not text, the message is the plain "Error".
    char message[4096] = "Error";
    if (nargs >= 1 && kaGetClassID(args[0]) == kaCHAR_CLASS) kaGetString(args[0], message, sizeof message);
    kaHostRaiseError(message);
}

void DispFunction(int, kaArray *[], int nargs, kaArray *args[]) {
    if (nargs < 1) return;
    char line[4096];
    const kaArray *a = args[0];
    if (kaGetClassID(a) == kaCHAR_CLASS) {
        // One byte is held back so the newline that strcat appends still fits with its zero.
        kaGetString(a, line, sizeof line - 1);
    } else if (kaGetClassID(a) == kaDOUBLE_CLASS) {
        int used = 0;
        line[0] = '\0';
        const int n = kaGetNumberOfElements(a);
        // The loop stops 32 bytes short of the end so the last %.15g number and the newline fit.
        // For example, [1 2.5] prints "1 2.5".
        for (int i = 0; i < n && used >= 0 && used < static_cast<int>(sizeof line) - 32; ++i)
            used += snprintf(line + used, sizeof line - used, i ? " %.15g" : "%.15g", kaGetPr(a)[i]);
    } else {
        // Arrays of any other class print their description.
        snprintf(line, sizeof line, "%s", Describe(a).text);
    }
    strcat(line, "\n");
    kaHostWrite(line, strlen(line));
}

bool IsText(const kaArray *a, const char *text) {
    char buffer[16];
    // The comparison ignores case. Texts of 16 or more characters fail in kaGetString, so they
    // never match.
    return kaGetClassID(a) == kaCHAR_CLASS && kaGetString(a, buffer, sizeof buffer) == 0 && _stricmp(buffer, text) == 0;
}

void CloseFunction(int, kaArray *[], int nargs, kaArray *args[]) {
    if (nargs == 0) {
        // A current figure of 0 is taken to mean that there is none.
        const double current = gclCurrentFigure();
        if (current != 0) gclDeleteObject(current);
        return;
    }
    if (nargs == 1 && IsText(args[0], "all")) {
        double handle;
        while (gclFigures(&handle, 1) > 0) gclDeleteObject(handle);
        return;
    }
    // Every handle is checked before any figure closes.
    for (int i = 0; i < nargs; ++i) {
        if (kaGetClassID(args[i]) != kaDOUBLE_CLASS) Raise("close: the handles must be numbers or 'all'");
        const double *h = kaGetPr(args[i]);
        for (int k = 0, n = kaGetNumberOfElements(args[i]); k < n; ++k) {
            if (!gclIsFigure(h[k])) Raise("close: no figure has the handle %.17g", h[k]);
        }
    }
    for (int i = 0; i < nargs; ++i) {
        const double *h = kaGetPr(args[i]);
        for (int k = 0, n = kaGetNumberOfElements(args[i]); k < n; ++k) gclDeleteObject(h[k]);
    }
}

void SetFunction(int, kaArray *[], int nargs, kaArray *args[]) {
    if (nargs != 3) Raise("set: use set(handle, name, value)");
    // The handle must be a real scalar, and ScalarArgument raises otherwise.
    const double handle = ScalarArgument(args[0], "set");
    char name[64];
    if (kaGetClassID(args[1]) != kaCHAR_CLASS || kaGetString(args[1], name, sizeof name) != 0)
        Raise("set: the property name must be a text");
    int value;
    // The texts on and off match in any case and become 1 and 0. A number is cut toward zero, so
    // 2.7 sets 2.
    if (IsText(args[2], "on")) value = 1;
    else if (IsText(args[2], "off")) value = 0;
    else if (kaGetClassID(args[2]) == kaDOUBLE_CLASS && kaGetNumberOfElements(args[2]) == 1)
        value = static_cast<int>(kaGetPr(args[2])[0]);
    else Raise("set: the value must be a number, 'on' or 'off'");
    hSetInt(handle, name, value);
}

struct Builtin {
    const char *name;
    zrtFunction function;
};

// The base functions are always registered. The graphics functions are registered only by
// zrtRegisterPFFunctions.
const Builtin kBaseFunctions[] = {{"error", ErrorFunction}, {"disp", DispFunction}};
const Builtin kGraphicsFunctions[] = {{"close", CloseFunction}, {"set", SetFunction}};

void RegisterBuiltins(const Builtin *table, size_t count) {
    // Registering goes through zrtRegisterFunction, so the same length and capacity rules apply,
    // and an existing name is replaced.
    for (size_t i = 0; i < count; ++i) zrtRegisterFunction(table[i].name, table[i].function);
}

// The base functions are there from the first use of the table on.
void EnsureBaseFunctions() {
    static bool registered = false;
    if (registered) return;
    // The flag is set before registering because zrtRegisterFunction calls this function itself.
    // Setting it afterwards would recurse without end.
    registered = true;
    RegisterBuiltins(kBaseFunctions, sizeof kBaseFunctions / sizeof kBaseFunctions[0]);
}

// ---- the least language ----

const int kMaxLiterals = 64;

struct Scanner {
    // This is the cursor into the text. It is only moved over characters already read, so it never
    // passes the terminating zero.
    const char *at;
};

// Only spaces and tabs are skipped, so a text containing a newline falls outside the language.
void SkipBlanks(Scanner &s) {
    while (*s.at == ' ' || *s.at == '\t') ++s.at;
}

// Only ASCII letters can start a name, so a name cannot begin with a digit or an underscore.
bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '_'; }

// One literal at s.at. Checking only (make false) moves past it and
// answers whether it is well formed; making answers the new array in *made.
// Texts are unquoted into scratch, which holds at least the whole text.
bool Literal(Scanner &s, bool make, char *scratch, kaArray **made) {
    // Inside quotes, a doubled quote stands for one quote: 'it''s' becomes it's. A text with no
    // closing quote fails.
    if (*s.at == '\'') {
        size_t n = 0;
        for (++s.at;; ++s.at) {
            if (*s.at == '\0') return false;
            if (*s.at == '\'') {
                if (s.at[1] != '\'') break;
                ++s.at;
            }
            // An unquoted text is never longer than its source, so a scratch buffer as long as the
            // whole text is enough.
            scratch[n++] = *s.at;
        }
        ++s.at;
        scratch[n] = '\0';
        if (make) *made = kaCreateString(scratch);
        return true;
    }
    char *end = nullptr;
    // Anything strtod accepts counts as a number, -1.5e3 for example. When strtod reads nothing,
    // the literal fails.
    const double value = strtod(s.at, &end);
    if (end == s.at) return false;
    s.at = end;
    if (make) {
        *made = kaCreateDoubleMatrix(1, 1, kaREAL);
        // When creation fails, *made stays null.
        if (*made) kaGetPr(*made)[0] = value;
    }
    return true;
}

// Reads name[(literal, ...)][;] from the whole text. Checking only, it
// answers the number of literals or -1 for a text outside the language;
// making, it fills literals (which holds the checked count).
int Parse(const char *text, char *name, bool make, char *scratch, kaArray **literals) {
    // zrtEvalString runs this twice over the same text, first checking and then making. Both
    // passes take the same path, so the second fills exactly the count the first answered.
    Scanner s{text};
    SkipBlanks(s);
    if (!IsNameStart(*s.at)) return -1;
    int n = 0;
    while (IsNameChar(*s.at)) {
        // Names of 64 or more characters put the text outside the language, so name never
        // overflows.
        if (n == 63) return -1;
        name[n++] = *s.at++;
    }
    name[n] = '\0';
    SkipBlanks(s);
    int count = 0;
    if (*s.at == '(') {
        ++s.at;
        SkipBlanks(s);
        if (*s.at != ')') {
            for (;;) {
                SkipBlanks(s);
                // The 65th literal ends the parse with -1, which keeps count within the literals
                // array of kMaxLiterals entries.
                if (count == kMaxLiterals) return -1;
                kaArray *made = nullptr;
                if (!Literal(s, make, scratch, &made)) return -1;
                if (make) literals[count] = made;
                ++count;
                SkipBlanks(s);
                if (*s.at == ',') {
                    ++s.at;
                    continue;
                }
                break;
            }
        }
        if (*s.at != ')') return -1;
        ++s.at;
        SkipBlanks(s);
    }
    // At most one semicolon may follow, then only blanks. For example, "disp('hi');" answers 1,
    // "close" answers 0, and "disp 'hi'" answers -1.
    if (*s.at == ';') ++s.at;
    SkipBlanks(s);
    return *s.at == '\0' ? count : -1;
}

// ---- file search ----

uintptr_t g_findResult = 0;
// These hold the arguments of the most recent zrtFindFirstFileName call.
uintptr_t g_findArgs[3];
int g_findCalls = 0;

// Each thread keeps its own chain of open try contexts, linked through outer, innermost first.
thread_local zrtTryCatchContext *innermostContext = nullptr;

}  // namespace

// ---- runtime start and stop ----

void zrtLibtorunInitialize(int count, char **vector) {
    // The vector is described only while calls are being recorded.
    if (kaHostRecordingCalls()) {
        char args[600];
        // A count of zero or less passes no vector, so only the count is described.
        DescribeVector(count, count > 0 ? vector : nullptr, args, sizeof args);
        kaHostRecordCall("zrtLibtorunInitialize(%s)", args);
    }
    ++runtimeCount;
}

void zrtLibtorunTerminate(void) {
    kaHostRecordCall("zrtLibtorunTerminate()");
    // Extra terminate calls leave the count at zero.
    if (runtimeCount > 0) --runtimeCount;
}

void zrtInitLibrary(const char *programName, int reserved) {
    kaHostRecordCall("zrtInitLibrary(\"%s\", %d)", programName ? programName : "(null)", reserved);
}

void zrtInitCorvexRoot(int *count, char **vector) {
    // Without a count, entries are counted up to the first null.
    int n = 0;
    if (count) n = *count;
    else
        while (vector && vector[n]) ++n;
    if (kaHostRecordingCalls()) {
        char args[600];
        DescribeVector(n, vector, args, sizeof args);
        kaHostRecordCall("zrtInitCorvexRoot(%s)", args);
    }
    if (!vector) return;
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        // Options starting with "-zrt:" are removed, but entry 0 is always kept and the order is
        // preserved. For example, {"prog", "-zrt:x", "a"} becomes {"prog", "a", null} with count
        // 2.
        if (i > 0 && vector[i] && strncmp(vector[i], "-zrt:", 5) == 0) continue;  // a runtime option
        vector[kept++] = vector[i];
    }
    // Slots freed at the end are set to null, so a walk that stops at null sees the new end.
    for (int i = kept; i < n; ++i) vector[i] = nullptr;
    if (count) *count = kept;
}

void zrtRegisterPFFunctions(int reserved1, int reserved2) {
    kaHostRecordCall("zrtRegisterPFFunctions(%d, %d)", reserved1, reserved2);
    // A second call only replaces the same two entries, so calling again changes nothing.
    RegisterBuiltins(kGraphicsFunctions, sizeof kGraphicsFunctions / sizeof kGraphicsFunctions[0]);
}

// Descriptors are recorded as 0x and eight hex digits.
void zrtLibInitCommon(void *libdesc) { kaHostRecordCall("zrtLibInitCommon(0x%08" PRIxPTR ")", Address(libdesc)); }
void zrtPlxInitGlobals(void *libdesc) { kaHostRecordCall("zrtPlxInitGlobals(0x%08" PRIxPTR ")", Address(libdesc)); }
void zrtLibTermCommon(void *libdesc) { kaHostRecordCall("zrtLibTermCommon(0x%08" PRIxPTR ")", Address(libdesc)); }

// ---- contexts and function scopes ----

void vfnEnterNewContext(int reserved1, int reserved2) {
    kaHostRecordCall("vfnEnterNewContext(%d, %d)", reserved1, reserved2);
    OpenBracket(true);
}

void vfnRestorePreviousContext(int reserved1, int reserved2) {
    kaHostRecordCall("vfnRestorePreviousContext(%d, %d)", reserved1, reserved2);
    // The innermost context is closed, along with every function scope opened above it. When no
    // context is open, nothing closes.
    for (size_t k = brackets.size(); k-- > 0;) {
        if (brackets[k].context) {
            CloseBracketsAbove(k);
            return;
        }
    }
}

void vfnInitFcn(void) {
    kaHostRecordCall("vfnInitFcn()");
    OpenBracket(false);
}

void vfnCleanupFcn(void) {
    kaHostRecordCall("vfnCleanupFcn()");
    // Only an innermost function scope is closed. When a context is on top, the call does nothing.
    if (!brackets.empty() && !brackets.back().context) CloseBracketsAbove(brackets.size() - 1);
}

int zrtHostOpenScopes(void) { return static_cast<int>(brackets.size()); }

// ---- arrays ----

kaArray *zrtInitialize(const kaArray *) {
    kaHostRecordCall("zrtInitialize()");
    // The argument is ignored and the answer is always null.
    return nullptr;
}

kaArray *zrtCreateString(const char *text) {
    kaHostRecordCall("zrtCreateString(\"%s\")", text ? text : "(null)");
    return kaCreateString(text);
}

kaArray *zrtCreateCellFromStrings(int count, char **texts) {
    if (count < 0) count = 0;
    if (kaHostRecordingCalls()) {
        char args[600];
        DescribeVector(count, texts, args, sizeof args);
        kaHostRecordCall("zrtCreateCellFromStrings(%s)", args);
    }
    kaArray *cell = kaCreateCellMatrix(1, count);
    if (!cell) return nullptr;
    // When there are no texts, every cell gets an empty text. A negative count becomes a 1-by-0
    // cell.
    for (int i = 0; i < count; ++i) kaSetCell(cell, i, kaCreateString(texts ? texts[i] : ""));
    return cell;
}

kaArray *zrtCreateDoubleMatrix(int m, int n, kaComplexity complexity) {
    kaHostRecordCall("zrtCreateDoubleMatrix(%d, %d, %d)", m, n, complexity);
    return kaCreateDoubleMatrix(m, n, complexity);
}

double *zrtGetPr(const kaArray *array) {
    if (kaHostRecordingCalls()) kaHostRecordCall("zrtGetPr(%s)", Describe(array).text);
    return kaGetPr(array);
}

void vfnAssign(kaArray **variable, kaArray *value) {
    if (kaHostRecordingCalls()) kaHostRecordCall("vfnAssign(%s)", Describe(value).text);
    // With no variable, the value is neither stored nor destroyed.
    if (!variable) return;
    kaArray *old = *variable;
    *variable = value;
    // Assigning a variable its own value must not destroy that value.
    if (old && old != value) kaDestroyArray(old);
}

kaArray *vfnCreateColonIndex(void) {
    kaHostRecordCall("vfnCreateColonIndex()");
    // The colon index is the text ":", which vfnIndexRef recognises through IsText.
    return kaCreateString(":");
}

kaArray *vfnIndexRef(const kaArray *array, const char *index, ...) {
    va_list args;
    va_start(args, index);
    // A subscript is read from the variable arguments only when index is "{?}". Any other index
    // leaves the subscript null, and the call then raises.
    const kaArray *subscript = index && strcmp(index, "{?}") == 0 ? va_arg(args, const kaArray *) : nullptr;
    va_end(args);
    if (kaHostRecordingCalls())
        kaHostRecordCall("vfnIndexRef(%s, \"%s\", %s)", Describe(array).text, index ? index : "(null)",
                         Describe(subscript).text);
    if (!subscript || !IsText(subscript, ":")) Raise("vfnIndexRef: only content indexing with a colon is understood");
    if (kaGetClassID(array) != kaCELL_CLASS) Raise("Cell contents reference from a non-cell array object.");
    // The duplicate carries the argument-list mark, so zrtFeval spreads its cells out as separate
    // arguments.
    kaArray *list = kaDuplicateArray(array);
    if (!list) Raise("vfnIndexRef: out of memory");
    kaSetName(list, kArgumentListName);
    return list;
}

// ---- calling functions ----

void zrtRegisterFunction(const char *name, zrtFunction function) {
    EnsureBaseFunctions();
    // Null arguments and names longer than 63 characters are dropped without any error.
    if (!name || !function || strlen(name) > 63) return;
    for (int i = 0; i < functionCount; ++i) {
        // A name already in the table keeps its slot and gets the new function.
        if (strcmp(functionTable[i].name, name) == 0) {
            functionTable[i].function = function;
            return;
        }
    }
    if (functionCount == static_cast<int>(sizeof functionTable / sizeof functionTable[0])) return;
    strcpy(functionTable[functionCount].name, name);
    functionTable[functionCount++].function = function;
}

zrtOutputRequest zrtAnsVarargout(void) {
    kaHostRecordCall("zrtAnsVarargout()");
    return zrtREQUEST_ANS;
}

zrtOutputRequest zrtValueVarargout(void) {
    kaHostRecordCall("zrtValueVarargout()");
    return zrtREQUEST_VALUE;
}

kaArray *zrtFeval(zrtOutputRequest request, zrtFunction function, ...) {
    va_list args;
    va_start(args, function);
    va_list walk;
    va_copy(walk, args);
    int count = 0;
    // The first pass only counts, because an argument list adds one argument per cell. The list
    // ends at a null pointer. For example, x, a 3-cell list and null give a count of 4.
    for (kaArray *a; (a = va_arg(walk, kaArray *)) != nullptr;) count += IsArgumentList(a) ? kaGetNumberOfElements(a) : 1;
    va_end(walk);
    // The vector is made with _alloca so no frame owns it, and count + 1 keeps the size nonzero
    // when there are no arguments.
    kaArray **argv = static_cast<kaArray **>(_alloca(sizeof(kaArray *) * (count + 1)));
    int n = 0;
    for (kaArray *a; (a = va_arg(args, kaArray *)) != nullptr;) {
        if (!IsArgumentList(a)) {
            argv[n++] = a;
            continue;
        }
        for (int i = 0, cells = kaGetNumberOfElements(a); i < cells; ++i) argv[n++] = kaGetCell(a, i);
    }
    va_end(args);
    if (kaHostRecordingCalls()) {
        char line[400];
        int used = snprintf(line, sizeof line, "zrtFeval(%s, %d arguments", request == zrtREQUEST_VALUE ? "value" : "ans", n);
        for (int i = 0; i < n && i < 8 && used > 0 && used < static_cast<int>(sizeof line); ++i)
            used += snprintf(line + used, sizeof line - used, ", %s", Describe(argv[i]).text);
        kaHostRecordCall("%s)", line);
    }
    // This check comes after the record so a call that fails is still recorded.
    if (!function) Raise("zrtFeval: no function to call");
    // Any request other than value, such as ans, makes the call with no results and answers null.
    if (request != zrtREQUEST_VALUE) {
        Call(function, 0, nullptr, n, argv);
        return nullptr;
    }
    kaArray *result[1];
    Call(function, 1, result, n, argv);
    return result[0];
}

void vfnFeval_12(int nresults, kaArray **results, int n, kaArray **args, const kaArray *function) {
    if (kaHostRecordingCalls()) kaHostRecordCall("vfnFeval_12(%d, %d, %s)", nresults, n, Describe(function).text);
    zrtFunction f = RequireFunction(function);
    // A negative count is passed as zero.
    Call(f, nresults, results, n < 0 ? 0 : n, args);
}

void zrtFevalArray(int nresults, kaArray **results, int n, kaArray **args) {
    if (kaHostRecordingCalls())
        kaHostRecordCall("zrtFevalArray(%d, %d, %s)", nresults, n, Describe(n >= 1 && args ? args[0] : nullptr).text);
    if (n < 1 || !args) Raise("zrtFevalArray: no function to call");
    zrtFunction f = RequireFunction(args[0]);
    // args[0] names the function and the rest are its arguments, so n of 3 passes 2.
    Call(f, nresults, results, n - 1, args + 1);
}

void zrtEvalString(uintptr_t, uintptr_t, const char *text) {
    kaHostRecordCall("zrtEvalString(\"%s\")", text ? text : "(null)");
    if (!text) Raise("Cannot evaluate: no text");
    char name[64];
    // The scratch buffer is as long as the whole text, so any unquoted literal fits.
    char *scratch = static_cast<char *>(_alloca(strlen(text) + 1));
    // The checking pass raises before any literal exists, so a failure leaves nothing to destroy.
    const int count = Parse(text, name, false, scratch, nullptr);
    if (count < 0)
        Raise("Cannot evaluate \"%.300s\": only a call of a function with literal arguments is understood", text);
    zrtFunction f = Lookup(name);
    if (!f) Raise("Undefined function '%s'", name);
    kaArray *literals[kMaxLiterals];
    Parse(text, name, true, scratch, literals);
    // No result is asked for, so Call destroys any result the function makes.
    Call(f, 0, nullptr, count, literals);
    for (int i = 0; i < count; ++i) kaDestroyArray(literals[i]);
}

kaArray *vfnFindobj(const kaArray *property, ...) {
    const int kMaxPairs = 16;
    const kaArray *items[2 * kMaxPairs + 1];
    int n = 0;
    va_list args;
    va_start(args, property);
    // Collection stops after 33 items, one more than allowed, so too many pairs can be detected
    // below.
    for (const kaArray *a = property; a && n <= 2 * kMaxPairs; a = va_arg(args, const kaArray *)) items[n++] = a;
    va_end(args);
    if (kaHostRecordingCalls()) {
        char line[400];
        int used = snprintf(line, sizeof line, "vfnFindobj(");
        for (int i = 0; i < n && used > 0 && used < static_cast<int>(sizeof line); ++i)
            used += snprintf(line + used, sizeof line - used, i ? ", %s" : "%s", Describe(items[i]).text);
        kaHostRecordCall("%s)", line);
    }
    // These checks come after the record so the refused call still appears in it.
    if (n > 2 * kMaxPairs) Raise("vfnFindobj: at most %d property-value pairs", kMaxPairs);
    if (n % 2 != 0) Raise("vfnFindobj: a property without a value");
    char texts[2 * kMaxPairs][64];
    const char *names[kMaxPairs];
    const char *values[kMaxPairs];
    for (int i = 0; i < n; ++i) {
        // Each name and value must be text of at most 63 characters, which fits one row of texts.
        if (kaGetClassID(items[i]) != kaCHAR_CLASS || kaGetString(items[i], texts[i], sizeof texts[i]) != 0)
            Raise("vfnFindobj: properties and values must be texts of at most 63 characters");
        (i % 2 ? values : names)[i / 2] = texts[i];
    }
    // The first call, with no buffer, only counts. The second fills a found-by-1 column of
    // handles, which is empty when found is 0.
    const int found = gclFindObjects(n / 2, names, values, nullptr, 0);
    kaArray *handles = kaCreateDoubleMatrix(found, 1, kaREAL);
    if (!handles) Raise("vfnFindobj: out of memory");
    gclFindObjects(n / 2, names, values, kaGetPr(handles), found);
    return handles;
}

// ---- errors ----

void vfnError(const kaArray *message) {
    if (kaHostRecordingCalls()) kaHostRecordCall("vfnError(%s)", Describe(message).text);
    // A message that is not text raises the plain "Error".
    if (kaGetClassID(message) != kaCHAR_CLASS) kaHostRaiseError("Error");
    // Raised messages are kept up to 4095 characters, so this buffer loses nothing.
    char text[4096];
    kaGetString(message, text, sizeof text);
    kaHostRaiseError(text);
}

kaArray *vfnLasterr(const kaArray *) {
    kaHostRecordCall("vfnLasterr()");
    return kaCreateString(kaHostLastError());
}

void zrtEnterTryCatchContext(zrtTryCatchContext *context, jmp_buf *buffer, zrtTrapRoutine trap) {
    kaHostRecordCall("zrtEnterTryCatchContext()");
    if (!context) return;
    // The whole record is the runtime's: the spare bytes are filled too.
    memset(context->reserved, 0xA5, sizeof context->reserved);
    // The record is pushed onto this thread's chain.
    context->outer = innermostContext;
    // The bracket count at entry is saved so that a failure can close everything opened inside the
    // try.
    context->openScopes = static_cast<int>(brackets.size());
    innermostContext = context;
    // The trap is entered last, after the record is complete and linked.
    kaHostEnterTrap(&context->trap, buffer, trap);
}

void zrtExitTryCatchContext(zrtTryCatchContext *context, int failed) {
    kaHostRecordCall("zrtExitTryCatchContext(%d)", failed);
    if (!context) return;
    // A failed try closes every bracket opened since entry. A try that succeeds leaves them open.
    if (failed && context->openScopes >= 0) CloseBracketsAbove(static_cast<size_t>(context->openScopes));
    // The record is unlinked only if it is still on the chain. A context that is not found leaves
    // the chain unchanged.
    for (zrtTryCatchContext *t = innermostContext; t; t = t->outer) {
        if (t == context) {
            innermostContext = context->outer;
            break;
        }
    }
    kaHostExitTrap(&context->trap, failed);
}

void zrtCleanupProtectedItems(void) {
    kaHostRecordCall("zrtCleanupProtectedItems()");
    // This closes the brackets opened inside the innermost try but leaves that try linked.
    if (innermostContext && innermostContext->openScopes >= 0)
        CloseBracketsAbove(static_cast<size_t>(innermostContext->openScopes));
}

jmp_buf *zrtGetSetjmpData(int which) {
    kaHostRecordCall("zrtGetSetjmpData(%d)", which);
    return kaHostTrapBuffer(which);
}

// ---- file search ----

uintptr_t zrtFindFirstFileName(uintptr_t a, uintptr_t b, uintptr_t c) {
    // Each call records its arguments and answers the preset result, which is 0 until
    // zrtHostSetFindFirstFileNameResult changes it.
    g_findArgs[0] = a;
    g_findArgs[1] = b;
    g_findArgs[2] = c;
    ++g_findCalls;
    return g_findResult;
}

void zrtHostSetFindFirstFileNameResult(uintptr_t result) { g_findResult = result; }

// The number of calls so far; the last call's values go to args.
int zrtHostLastFindFirstFileName(uintptr_t args[3]) {
    if (args) {
        // With no args buffer, only the call count is answered.
        for (int i = 0; i < 3; ++i) args[i] = g_findArgs[i];
    }
    return g_findCalls;
}
