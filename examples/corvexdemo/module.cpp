// The module of corvexdemo.dll: entry points, class factory, registration
// through varcon, the type information cache, COM errors and the host error
// trap.
#include "component.h"

#include "ka.h"
#include "torun.h"
#include "varcon.h"
#include "yt.h"

#include <olectl.h>

#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

HMODULE g_module = nullptr;

namespace {

volatile LONG g_objects = 0;
volatile LONG g_locks = 0;

// The module's loaded type libraries and what the dispatch layer learned
// of each interface, guarded by g_cacheLock.
CRITICAL_SECTION g_cacheLock;
ITypeLib *g_libraries[2] = {nullptr, nullptr};  // TYPELIB 1 and TYPELIB 2
struct LearnedInterface {
    IID iid;
    DispatchInterface *dispatch;
};
LearnedInterface g_learned[8] = {};  // the component has six interfaces

}  // namespace

void ObjectCreated() { InterlockedIncrement(&g_objects); }
void ObjectDestroyed() { InterlockedDecrement(&g_objects); }
LONG LiveObjects() { return g_objects; }

void LockModule(bool lock) {
    if (lock) InterlockedIncrement(&g_locks);
    else InterlockedDecrement(&g_locks);
}

bool ModuleInUse() { return g_objects != 0 || g_locks != 0; }

// ---- errors ----

HRESULT ComError(HRESULT code, const wchar_t *source, REFIID iid, const wchar_t *description) {
    DispatchErrorInfo(source, iid, description);
    return code;
}

HRESULT ComErrorA(HRESULT code, const wchar_t *source, REFIID iid, const char *description) {
    wchar_t wide[1024];
    if (!MultiByteToWideChar(CP_ACP, 0, description, -1, wide, 1024)) wide[0] = L'\0';
    wide[1023] = L'\0';
    return ComError(code, source, iid, wide);
}

// ---- the host error trap ----

namespace {
void JumpToTrap(void) { longjmp(*zrtGetSetjmpData(-1), -1); }
}  // namespace

// ---- the host's lock ----

namespace {
bool TakeHostLock() {
    if (zrtRequestGlobalLock() == 0) return true;
    // -1: varcon has no lock, the wait failed, or the lock was abandoned (a
    // thread ended while holding it), in which case the wait handed it to
    // this thread all the same. What may be held is given back, and the
    // lock asked for once more.
    zrtReleaseGlobalLock();
    return zrtRequestGlobalLock() == 0;
}
}  // namespace

HostLock::HostLock() : held_(TakeHostLock()) {}
HostLock::~HostLock() {
    if (held_) zrtReleaseGlobalLock();
}

// The lock is taken before the trap is entered and given back after it
// has been left, whether the body returned or a host error jumped back
// here: this frame is the one the jump lands in.
int RunProtected(void (*body)(void *), void *work, char *message, size_t size) {
    if (!TakeHostLock()) {
        if (message && size > 0) snprintf(message, size, "%s", "The host's lock cannot be taken");
        return 1;
    }
    zrtTryCatchContext context;
    jmp_buf buffer;
    zrtEnterTryCatchContext(&context, &buffer, JumpToTrap);
    if (setjmp(buffer) == 0) {
        body(work);
        zrtExitTryCatchContext(&context, 0);
        zrtReleaseGlobalLock();
        return 0;
    }
    zrtExitTryCatchContext(&context, 1);
    if (message && size > 0) {
        kaArray *text = vfnLasterr(nullptr);  // the runtime's last error message
        if (text) kaGetString(text, message, static_cast<int>(size));  // a long message is cut
        else snprintf(message, size, "%s", "Unknown host error");
        kaDestroyArray(text);
    }
    zrtReleaseGlobalLock();
    return 1;
}

// ---- type information ----

namespace {

// Loads TYPELIB number index of this module without registering it.
HRESULT LoadModuleTypeLib(int index, ITypeLib **library) {
    wchar_t path[MAX_PATH + 8];
    const DWORD length = GetModuleFileNameW(g_module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return E_FAIL;
    if (index != 1) _snwprintf(path + length, 8, L"\\%d", index);
    return LoadTypeLibEx(path, REGKIND_NONE, library);
}

}  // namespace

namespace {

// The interface view of an interface's type information: for a dual
// interface the library answers the dispatch view, and the dispatch layer
// calls through the vtable, which the interface view behind it describes.
HRESULT InterfaceTypeInfo(REFIID iid, ITypeInfo **info) {
    *info = nullptr;
    const int which = IsEqualIID(iid, IID_Range) ? 1 : 0;
    EnterCriticalSection(&g_cacheLock);
    HRESULT hr = S_OK;
    if (!g_libraries[which]) hr = LoadModuleTypeLib(which + 1, &g_libraries[which]);
    ITypeInfo *found = nullptr;
    if (SUCCEEDED(hr)) hr = g_libraries[which]->GetTypeInfoOfGuid(iid, &found);
    LeaveCriticalSection(&g_cacheLock);
    if (FAILED(hr)) return hr;

    // For a dual interface the library answers the dispatch view; DispInvoke
    // calls through the vtable and needs the interface view behind it.
    TYPEATTR *attr = nullptr;
    hr = found->GetTypeAttr(&attr);
    if (FAILED(hr)) {
        found->Release();
        return hr;
    }
    const bool dispatchView = attr->typekind == TKIND_DISPATCH;
    found->ReleaseTypeAttr(attr);
    if (!dispatchView) {
        *info = found;
        return S_OK;
    }
    HREFTYPE href = 0;
    hr = found->GetRefTypeOfImplType(-1, &href);
    if (SUCCEEDED(hr)) hr = found->GetRefTypeInfo(href, info);
    found->Release();
    return hr;
}

}  // namespace

HRESULT InterfaceDispatch(REFIID iid, const DispatchInterface **dispatch) {
    *dispatch = nullptr;
    // Learned under the lock (InterfaceTypeInfo takes it again, which the
    // thread that holds it may): one interface is learned once.
    EnterCriticalSection(&g_cacheLock);
    HRESULT hr = E_OUTOFMEMORY;
    for (LearnedInterface &l : g_learned) {
        if (l.dispatch && IsEqualIID(l.iid, iid)) {
            *dispatch = l.dispatch;
            hr = S_OK;
            break;
        }
        if (l.dispatch) continue;
        ITypeInfo *info = nullptr;
        hr = InterfaceTypeInfo(iid, &info);
        if (SUCCEEDED(hr)) hr = DispatchInterfaceLoad(info, &l.dispatch);
        if (info) info->Release();
        if (SUCCEEDED(hr)) {
            l.iid = iid;
            *dispatch = l.dispatch;
        }
        break;
    }
    LeaveCriticalSection(&g_cacheLock);
    return hr;
}

void ReleaseModuleCaches() {
    EnterCriticalSection(&g_cacheLock);
    for (LearnedInterface &l : g_learned) {
        DispatchInterfaceFree(l.dispatch);
        l = LearnedInterface{};
    }
    for (ITypeLib *&library : g_libraries) {
        if (library) library->Release();
        library = nullptr;
    }
    LeaveCriticalSection(&g_cacheLock);
    ReleaseWindowPlugin();
}

bool ModuleFolderFile(const char *name, char *path, size_t size) {
    char module[MAX_PATH];
    const DWORD length = GetModuleFileNameA(g_module, module, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    char *slash = strrchr(module, '\\');
    if (slash) slash[1] = '\0';
    else module[0] = '\0';
    return snprintf(path, size, "%s%s", module, name) < static_cast<int>(size);
}

// ---- the classes the module serves ----

namespace {

struct ServedClass {
    const CLSID *clsid;
    const char *description;
    const char *progId;         // versioned
    const char *currentProgId;  // version-independent
    IUnknown *(*create)();
};

IUnknown *CreateOptions() { return NewOptions(); }
IUnknown *CreateDemo() { return NewDemo(); }
IUnknown *CreateSheet() { return NewSheet(); }

const ServedClass kClasses[] = {
    {&CLSID_Options, "Corvex conversion options", "Corvex.Options.1", "Corvex.Options", CreateOptions},
    {&CLSID_Demo, "Corvex conversion demonstration", "Corvex.Demo.1", "Corvex.Demo", CreateDemo},
    {&CLSID_Sheet, "Corvex in-memory spreadsheet", "Corvex.Sheet.1", "Corvex.Sheet", CreateSheet},
};

// The module's registered type library, TYPELIB 1. TYPELIB 2 (the sheet's
// Range) is never registered.
const uintptr_t kRegisteredTypeLib = 1;

uintptr_t Arg(const void *pointer) { return reinterpret_cast<uintptr_t>(pointer); }

// ---- the platform's surrogate, for clients of the other bitness ----
//
// A process loads DLLs of its own bitness only: a 64-bit client cannot load
// the 32-bit build of this DLL in process, nor a 32-bit client the 64-bit
// build. Each class therefore names an AppID (its own class id) whose
// DllSurrogate value is empty, so that COM starts the platform's surrogate
// (dllhost.exe) of the DLL's bitness for such a client and hands it the
// object from there, marshalled through the registered type library; a
// client of the DLL's own bitness still loads it in process. The component
// writes these keys itself rather than relying on what a host's utility
// library registers, in the registry view of its own bitness (where its
// InprocServer32 is), whichever process runs the registration. (AppID keys
// themselves are one key for both views of 64-bit Windows; the AppID value
// lies in the class key of the view.)

#ifdef _WIN64
const REGSAM kOwnView = KEY_WOW64_64KEY;
#else
const REGSAM kOwnView = KEY_WOW64_32KEY;
#endif

// "CLSID\{...}" or "AppID\{...}" for the class; false when it does not fit.
bool ClassKeyPath(const char *root, const CLSID &clsid, char *path, size_t size, char *idText, size_t idSize) {
    wchar_t wide[40];
    if (!StringFromGUID2(clsid, wide, 40)) return false;
    if (!WideCharToMultiByte(CP_ACP, 0, wide, -1, idText, static_cast<int>(idSize), nullptr, nullptr)) return false;
    const int written = snprintf(path, size, "%s\\%s", root, idText);
    return written > 0 && static_cast<size_t>(written) < size;
}

HRESULT SetText(HKEY key, const char *name, const char *text) {
    const LONG status = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text),
                                       static_cast<DWORD>(strlen(text) + 1));
    return status == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

HRESULT RegisterSurrogate(const ServedClass &c) {
    char id[40], path[64];
    if (!ClassKeyPath("CLSID", *c.clsid, path, sizeof path, id, sizeof id)) return E_UNEXPECTED;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path, 0, KEY_SET_VALUE | kOwnView, &key) != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    HRESULT hr = SetText(key, "AppID", id);
    RegCloseKey(key);
    if (FAILED(hr)) return hr;
    if (!ClassKeyPath("AppID", *c.clsid, path, sizeof path, id, sizeof id)) return E_UNEXPECTED;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_SET_VALUE | kOwnView, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    hr = SetText(key, nullptr, c.description);
    if (SUCCEEDED(hr)) hr = SetText(key, "DllSurrogate", "");  // empty: the platform's own surrogate
    RegCloseKey(key);
    return hr;
}

// Whether the other registry view registers the class too (the other build
// of this DLL, side by side); never on 32-bit Windows, which has one view.
bool RegisteredInOtherView(const char *classKey) {
#ifdef _WIN64
    const REGSAM other = KEY_WOW64_32KEY;
#else
    BOOL wow64 = FALSE;
    if (!IsWow64Process(GetCurrentProcess(), &wow64) || !wow64) return false;
    const REGSAM other = KEY_WOW64_64KEY;
#endif
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, classKey, 0, KEY_READ | other, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The AppID key goes; the AppID value goes with the class's key. AppID keys
// are shared by the two registry views of 64-bit Windows: while the other
// build of the DLL is registered as well, the key stays for it. A key
// already absent is no failure.
HRESULT UnregisterSurrogate(const ServedClass &c) {
    char id[40], path[64];
    if (!ClassKeyPath("CLSID", *c.clsid, path, sizeof path, id, sizeof id)) return E_UNEXPECTED;
    if (RegisteredInOtherView(path)) return S_OK;
    if (!ClassKeyPath("AppID", *c.clsid, path, sizeof path, id, sizeof id)) return E_UNEXPECTED;
    const LONG status = RegDeleteKeyExA(HKEY_CLASSES_ROOT, path, kOwnView, 0);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : SELFREG_E_CLASS;
}

// One class object per served class; it lives as long as the module and
// does not count as an object.
class ClassFactory : public IClassFactory {
public:
    explicit ClassFactory(const ServedClass &served) : served_(served) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) return E_NOINTERFACE;
        *out = static_cast<IClassFactory *>(this);
        AddRef();
        return S_OK;
    }
    // Its references keep the module loaded, as a lock does.
    ULONG STDMETHODCALLTYPE AddRef() override {
        LockModule(true);
        return 2;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        LockModule(false);
        return 1;
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID iid, void **out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        IUnknown *object = served_.create();
        if (!object) return E_OUTOFMEMORY;
        const HRESULT hr = object->QueryInterface(iid, out);
        object->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        LockModule(lock != FALSE);
        return S_OK;
    }

private:
    const ServedClass &served_;
};

ClassFactory g_factories[] = {ClassFactory(kClasses[0]), ClassFactory(kClasses[1]), ClassFactory(kClasses[2])};
static_assert(sizeof g_factories / sizeof g_factories[0] == sizeof kClasses / sizeof kClasses[0],
              "one class factory per served class");

}  // namespace

// ---- exports ----

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = module;
        InitializeCriticalSection(&g_cacheLock);
        DisableThreadLibraryCalls(module);
    } else if (reason == DLL_PROCESS_DETACH) {
        // The type libraries are released when the module becomes unused
        // (DllCanUnloadNow), not here under the loader lock.
        DeleteCriticalSection(&g_cacheLock);
    }
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void **out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    for (size_t i = 0; i < sizeof kClasses / sizeof kClasses[0]; ++i)
        if (IsEqualCLSID(clsid, *kClasses[i].clsid)) return g_factories[i].QueryInterface(iid, out);
    return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow(void) {
    if (ModuleInUse()) return S_FALSE;
    ReleaseModuleCaches();
    return S_OK;
}

// Registration goes through the conversion library's forwarders to the
// host utility library, as every component on the host runtime does. The
// surrogate keys are the component's own (see above), written after the
// class is and removed before it is.
extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer(void) {
    HRESULT result = S_OK;
    for (const ServedClass &c : kClasses) {
        HRESULT hr = UnregisterSurrogate(c);
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        hr = static_cast<HRESULT>(zrtUnregisterServer(Arg(g_module), Arg(c.clsid), kRegisteredTypeLib));
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer(void) {
    for (const ServedClass &c : kClasses) {
        HRESULT hr = static_cast<HRESULT>(
            zrtRegisterServer(Arg(g_module), Arg(c.clsid), Arg(c.description), Arg(c.progId), Arg(c.currentProgId),
                              Arg("Both"), kRegisteredTypeLib, YT_SERVER_PROGRAMMABLE, 0));
        if (SUCCEEDED(hr)) hr = RegisterSurrogate(c);
        if (FAILED(hr)) {
            DllUnregisterServer();  // leave nothing half registered
            return hr;
        }
    }
    return S_OK;
}
