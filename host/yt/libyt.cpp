// libyt: the host utility library.
#define LIBYT_BUILD
#include "yt.h"

#include "ka.h"

#include <windows.h>
#include <olectl.h>
#include <oleauto.h>
#include <float.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xmmintrin.h>

namespace {

volatile LONG g_liveBlocks = 0;

uintptr_t g_registrationResult = 0;
char g_lastName[64] = "";
uintptr_t g_lastArgs[9];
int g_lastCount = 0;

char g_refusedLoad[MAX_PATH] = "";
char g_hiddenSymbol[128] = "";

uintptr_t Record(const char *name, int count, const uintptr_t *args) {
    snprintf(g_lastName, sizeof g_lastName, "%s", name);
    memset(g_lastArgs, 0, sizeof g_lastArgs);
    memcpy(g_lastArgs, args, sizeof(uintptr_t) * count);
    g_lastCount = count;
    return g_registrationResult;
}

}  // namespace

void *ytLoadLibrary(const char *fileName, unsigned long *error) {
    kaHostRecordCall("ytLoadLibrary(\"%s\")", fileName ? fileName : "(null)");
    if (fileName && g_refusedLoad[0] && _stricmp(fileName, g_refusedLoad) == 0) {
        if (error) *error = ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    HMODULE module = fileName ? LoadLibraryA(fileName) : nullptr;
    if (error) *error = module ? 0 : (fileName ? GetLastError() : ERROR_INVALID_PARAMETER);
    return module;
}

void *ytFindSymbolInLibrary(void *library, const char *name) {
    if (kaHostRecordingCalls()) {
        char module[MAX_PATH];
        kaHostRecordCall("ytFindSymbolInLibrary(%s, \"%s\")", kaHostDescribeModule(library, module, sizeof module),
                         name ? name : "(null)");
    }
    if (!library || !name) return nullptr;
    if (g_hiddenSymbol[0] && strcmp(name, g_hiddenSymbol) == 0) return nullptr;
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void ytHostRefuseLoad(const char *fileName) {
    snprintf(g_refusedLoad, sizeof g_refusedLoad, "%s", fileName ? fileName : "");
}

void ytHostHideSymbol(const char *name) { snprintf(g_hiddenSymbol, sizeof g_hiddenSymbol, "%s", name ? name : ""); }

void ytResetFPU(void) {
    kaHostRecordCall("ytResetFPU()");
    _fpreset();
    _mm_setcsr(0x1F80);  // SSE: all exceptions masked, round to nearest, no flush to zero
}

int ytPrintf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int n = kaHostVPrintf(format, args);
    va_end(args);
    return n;
}

void *ytCalloc(size_t count, size_t size) {
    void *p = calloc(count ? count : 1, size ? size : 1);
    if (p) InterlockedIncrement(&g_liveBlocks);
    return p;
}

void ytFree(void *block) {
    if (!block) return;
    free(block);
    InterlockedDecrement(&g_liveBlocks);
}

// ---- COM server registration ----

namespace {

const size_t kMaxProgIdLength = 39;  // the platform's limit for a ProgID
const size_t kGuidTextSize = 39;     // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" and its zero

// An open registry key, closed when it goes out of scope.
class Key {
public:
    Key() = default;
    ~Key() {
        if (key_) RegCloseKey(key_);
    }
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;
    HKEY *slot() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// A type library loaded without registering it, released when it goes out
// of scope.
class TypeLib {
public:
    TypeLib() = default;
    ~TypeLib() {
        if (attr_) lib_->ReleaseTLibAttr(attr_);
        if (lib_) lib_->Release();
    }
    TypeLib(const TypeLib &) = delete;
    TypeLib &operator=(const TypeLib &) = delete;
    // Loads resource number index of the file; path receives the form under
    // which it is registered: the file itself for 1, "file\\index" for others.
    bool Load(const wchar_t *file, unsigned index, wchar_t *path, size_t size) {
        if (index == 1) _snwprintf(path, size, L"%ls", file);
        else _snwprintf(path, size, L"%ls\\%u", file, index);
        path[size - 1] = L'\0';
        if (FAILED(LoadTypeLibEx(path, REGKIND_NONE, &lib_))) return false;
        return SUCCEEDED(lib_->GetLibAttr(&attr_));
    }
    ITypeLib *lib() const { return lib_; }
    const TLIBATTR &attr() const { return *attr_; }

private:
    ITypeLib *lib_ = nullptr;
    TLIBATTR *attr_ = nullptr;
};

void GuidText(const GUID &guid, char text[kGuidTextSize]) {
    wchar_t wide[kGuidTextSize];
    StringFromGUID2(guid, wide, kGuidTextSize);
    for (size_t i = 0; i < kGuidTextSize; ++i) text[i] = static_cast<char>(wide[i]);  // plain ASCII
}

// Creates (or opens) the key path below root and sets its default value, or
// the named value, to text; a null text sets nothing.
bool WriteValue(HKEY root, const char *path, const char *name, const char *text) {
    Key key;
    if (RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, key.slot(), nullptr) != ERROR_SUCCESS)
        return false;
    if (!text) return true;
    return RegSetValueExA(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text),
                          static_cast<DWORD>(strlen(text) + 1)) == ERROR_SUCCESS;
}

// The default value of root\path, or "" when it does not exist.
void ReadValue(HKEY root, const char *path, char *text, DWORD size) {
    text[0] = '\0';
    DWORD type = 0;
    DWORD bytes = size - 1;
    if (RegGetValueA(root, path, nullptr, RRF_RT_REG_SZ, &type, text, &bytes) != ERROR_SUCCESS) text[0] = '\0';
    text[size - 1] = '\0';
}

// Removes root\path with everything under it; a key that is not there is
// already removed.
bool RemoveTree(HKEY root, const char *path) {
    const LONG result = RegDeleteTreeA(root, path);  // the key itself included
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

bool KeyExists(HKEY root, const char *path) {
    Key key;
    return RegOpenKeyExA(root, path, 0, KEY_READ, key.slot()) == ERROR_SUCCESS;
}

bool ProgIdUsable(const char *progId) { return !progId || strlen(progId) <= kMaxProgIdLength; }

// A ProgID key naming the class: description, CLSID and, for the
// version-independent one, CurVer.
bool WriteProgId(const char *progId, const char *description, const char *clsid, const char *current) {
    char path[128];
    if (!WriteValue(HKEY_CLASSES_ROOT, progId, nullptr, description ? description : "")) return false;
    snprintf(path, sizeof path, "%s\\CLSID", progId);
    if (!WriteValue(HKEY_CLASSES_ROOT, path, nullptr, clsid)) return false;
    if (!current) return true;
    snprintf(path, sizeof path, "%s\\CurVer", progId);
    return WriteValue(HKEY_CLASSES_ROOT, path, nullptr, current);
}

// Removes the ProgID that the class key's subkey names, when that ProgID
// still names this class.
bool RemoveProgId(const char *classKey, const char *subkey, const char *clsid) {
    char path[128], progId[256], owner[64];
    snprintf(path, sizeof path, "%s\\%s", classKey, subkey);
    ReadValue(HKEY_CLASSES_ROOT, path, progId, sizeof progId);
    if (!progId[0] || strlen(progId) > kMaxProgIdLength) return true;
    snprintf(path, sizeof path, "%s\\CLSID", progId);
    ReadValue(HKEY_CLASSES_ROOT, path, owner, sizeof owner);
    if (_stricmp(owner, clsid) != 0) return true;
    return RemoveTree(HKEY_CLASSES_ROOT, progId);
}

// Removes the class key and the ProgIDs it names that still name it.
bool RemoveClass(const char *clsid, const char *classKey) {
    return RemoveProgId(classKey, "VersionIndependentProgID", clsid) && RemoveProgId(classKey, "ProgID", clsid) &&
           RemoveTree(HKEY_CLASSES_ROOT, classKey);
}

HRESULT RegisterServer(HMODULE module, const CLSID *clsid, const char *description, const char *progId,
                       const char *currentProgId, const char *threadingModel, unsigned typeLibIndex,
                       unsigned flags) {
    wchar_t file[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, file, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return SELFREG_E_CLASS;
    char clsidText[kGuidTextSize], classKey[64], path[128];
    GuidText(*clsid, clsidText);
    snprintf(classKey, sizeof classKey, "CLSID\\%s", clsidText);

    // A registration describes the class completely: what an earlier one
    // wrote (another threading model, other ProgIDs) goes first.
    if (!RemoveClass(clsidText, classKey)) return SELFREG_E_CLASS;
    if (!WriteValue(HKEY_CLASSES_ROOT, classKey, nullptr, description ? description : "")) return SELFREG_E_CLASS;
    {
        snprintf(path, sizeof path, "%s\\InprocServer32", classKey);
        Key key;
        if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_WRITE, nullptr, key.slot(), nullptr) !=
                ERROR_SUCCESS ||
            RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(file),
                           (length + 1) * sizeof(wchar_t)) != ERROR_SUCCESS)
            return SELFREG_E_CLASS;
        if (threadingModel && !WriteValue(HKEY_CLASSES_ROOT, path, "ThreadingModel", threadingModel))
            return SELFREG_E_CLASS;
    }
    struct Named {
        const char *subkey;
        const char *value;
    };
    const Named names[] = {{"ProgID", progId}, {"VersionIndependentProgID", currentProgId}};
    for (const Named &n : names) {
        if (!n.value) continue;
        snprintf(path, sizeof path, "%s\\%s", classKey, n.subkey);
        if (!WriteValue(HKEY_CLASSES_ROOT, path, nullptr, n.value)) return SELFREG_E_CLASS;
    }
    if (flags & YT_SERVER_PROGRAMMABLE) {
        snprintf(path, sizeof path, "%s\\Programmable", classKey);
        if (!WriteValue(HKEY_CLASSES_ROOT, path, nullptr, nullptr)) return SELFREG_E_CLASS;
    }
    if (progId && !WriteProgId(progId, description, clsidText, nullptr)) return SELFREG_E_CLASS;
    if (currentProgId && !WriteProgId(currentProgId, description, clsidText, progId)) return SELFREG_E_CLASS;

    if (typeLibIndex == 0) return S_OK;
    TypeLib library;
    wchar_t libraryPath[MAX_PATH + 16];
    if (!library.Load(file, typeLibIndex, libraryPath, MAX_PATH + 16)) return SELFREG_E_TYPELIB;
    // Help files, if the library names any, lie beside the module. The
    // folder keeps its closing backslash, as an installer writes a folder,
    // so that a package's registry rows can equal what is written here.
    wchar_t folder[MAX_PATH];
    wcscpy(folder, file);
    if (wchar_t *slash = wcsrchr(folder, L'\\')) slash[1] = L'\0';
    if (FAILED(RegisterTypeLib(library.lib(), libraryPath, folder))) return SELFREG_E_TYPELIB;
    char libid[kGuidTextSize], version[32];
    GuidText(library.attr().guid, libid);
    snprintf(version, sizeof version, "%u.%u", library.attr().wMajorVerNum, library.attr().wMinorVerNum);
    snprintf(path, sizeof path, "%s\\TypeLib", classKey);
    if (!WriteValue(HKEY_CLASSES_ROOT, path, nullptr, libid)) return SELFREG_E_CLASS;
    snprintf(path, sizeof path, "%s\\Version", classKey);
    if (!WriteValue(HKEY_CLASSES_ROOT, path, nullptr, version)) return SELFREG_E_CLASS;
    return S_OK;
}

// On 64-bit Windows, 32-bit and 64-bit programs see class keys of their own
// (CLSID\{...}, each view with its own InprocServer32), while ProgIDs, type
// libraries with their interfaces, and AppIDs are one key for both views.
// Whether the other view registers the class too (both builds of a server
// side by side); never on 32-bit Windows, which has one view.
bool RegisteredInOtherView(const char *classKey) {
#ifdef _WIN64
    const REGSAM other = KEY_WOW64_32KEY;
#else
    BOOL wow64 = FALSE;
    if (!IsWow64Process(GetCurrentProcess(), &wow64) || !wow64) return false;
    const REGSAM other = KEY_WOW64_64KEY;
#endif
    Key key;
    return RegOpenKeyExA(HKEY_CLASSES_ROOT, classKey, 0, KEY_READ | other, key.slot()) == ERROR_SUCCESS;
}

HRESULT UnregisterServer(HMODULE module, const CLSID *clsid, unsigned typeLibIndex) {
    char clsidText[kGuidTextSize], classKey[64];
    GuidText(*clsid, clsidText);
    snprintf(classKey, sizeof classKey, "CLSID\\%s", clsidText);
    // While the other view still registers the class, the keys both views
    // share stay for it: only this view's class key and this bitness's entry
    // of the type library go.
    const bool sharedKeysInUse = RegisteredInOtherView(classKey);
    if (!(sharedKeysInUse ? RemoveTree(HKEY_CLASSES_ROOT, classKey) : RemoveClass(clsidText, classKey)))
        return SELFREG_E_CLASS;

    if (typeLibIndex == 0) return S_OK;
    wchar_t file[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, file, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return SELFREG_E_TYPELIB;
    TypeLib library;
    wchar_t libraryPath[MAX_PATH + 16];
    if (!library.Load(file, typeLibIndex, libraryPath, MAX_PATH + 16)) return SELFREG_E_TYPELIB;
    const TLIBATTR &attr = library.attr();
    char libid[kGuidTextSize], versionKey[96];
    GuidText(attr.guid, libid);
    snprintf(versionKey, sizeof versionKey, "TypeLib\\%s\\%x.%x", libid, attr.wMajorVerNum, attr.wMinorVerNum);
    if (!KeyExists(HKEY_CLASSES_ROOT, versionKey)) return S_OK;  // an earlier class of the module removed it
    if (sharedKeysInUse) {
        char platformKey[128];
        snprintf(platformKey, sizeof platformKey, "%s\\%lx\\%s", versionKey, static_cast<unsigned long>(attr.lcid),
                 attr.syskind == SYS_WIN64 ? "win64" : "win32");
        return RemoveTree(HKEY_CLASSES_ROOT, platformKey) ? S_OK : SELFREG_E_TYPELIB;
    }
    if (FAILED(UnRegisterTypeLib(attr.guid, attr.wMajorVerNum, attr.wMinorVerNum, attr.lcid, attr.syskind)))
        return SELFREG_E_TYPELIB;
    return S_OK;
}

}  // namespace

uintptr_t ytRegisterServer(uintptr_t module, uintptr_t clsid, uintptr_t description, uintptr_t progId,
                           uintptr_t currentProgId, uintptr_t threadingModel, uintptr_t typeLibIndex, uintptr_t flags,
                           uintptr_t reserved) {
    const uintptr_t args[] = {module, clsid, description, progId, currentProgId, threadingModel, typeLibIndex,
                             flags, reserved};
    const uintptr_t forced = Record("ytRegisterServer", 9, args);
    if (forced) return forced;
    const char *progIdText = reinterpret_cast<const char *>(progId);
    const char *currentText = reinterpret_cast<const char *>(currentProgId);
    if (!module || !clsid || (flags & ~YT_SERVER_PROGRAMMABLE) || reserved || !ProgIdUsable(progIdText) ||
        !ProgIdUsable(currentText))
        return static_cast<uintptr_t>(E_INVALIDARG);
    return static_cast<uintptr_t>(RegisterServer(reinterpret_cast<HMODULE>(module),
                                                reinterpret_cast<const CLSID *>(clsid),
                                                reinterpret_cast<const char *>(description), progIdText,
                                                currentText, reinterpret_cast<const char *>(threadingModel),
                                                typeLibIndex, flags));
}

uintptr_t ytUnregisterServer(uintptr_t module, uintptr_t clsid, uintptr_t typeLibIndex) {
    const uintptr_t args[] = {module, clsid, typeLibIndex};
    const uintptr_t forced = Record("ytUnregisterServer", 3, args);
    if (forced) return forced;
    if (!clsid || (typeLibIndex && !module)) return static_cast<uintptr_t>(E_INVALIDARG);
    return static_cast<uintptr_t>(UnregisterServer(reinterpret_cast<HMODULE>(module),
                                                  reinterpret_cast<const CLSID *>(clsid), typeLibIndex));
}

uintptr_t ytRegisterCorVexXLComponent(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5,
                                      uintptr_t a6, uintptr_t a7, uintptr_t a8) {
    const uintptr_t args[] = {a1, a2, a3, a4, a5, a6, a7, a8};
    return Record("ytRegisterCorVexXLComponent", 8, args);
}

uintptr_t ytUnRegisterCorVexXLComponent(uintptr_t a1, uintptr_t a2, uintptr_t a3) {
    const uintptr_t args[] = {a1, a2, a3};
    return Record("ytUnRegisterCorVexXLComponent", 3, args);
}

void ytHostSetRegistrationResult(uintptr_t result) { g_registrationResult = result; }

int ytHostLastRegistration(char *name, int nameSize, uintptr_t args[9]) {
    if (name && nameSize > 0) snprintf(name, nameSize, "%s", g_lastName);
    if (args) memcpy(args, g_lastArgs, sizeof g_lastArgs);
    return g_lastCount;
}

int ytHostLiveBlocks(void) { return g_liveBlocks; }
