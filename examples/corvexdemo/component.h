// corvexdemo.dll: an in-process Automation server built on varcon, the
// way a component on the host runtime is built. What its parts share: the
// object count, the type information, COM errors and the host error trap.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include "corvexdemo.h"
#include "corvexsheet.h"
#include "dispatch.h"

#include <stddef.h>

// ---- the module ----

extern HMODULE g_module;

// Every COM object of the component counts itself while it lives; the
// module may be unloaded when none lives and no client holds a lock.
void ObjectCreated();
void ObjectDestroyed();
LONG LiveObjects();
void LockModule(bool lock);
bool ModuleInUse();

// ---- errors ----

// The failure a host error (a failed conversion or plug-in call) becomes.
const HRESULT CORVEXDEMO_E_HOST = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x0301);

// Sets the thread's error information (the description, the ProgID as the
// source, the interface) and answers code, for a method to return.
HRESULT ComError(HRESULT code, const wchar_t *source, REFIID iid, const wchar_t *description);
HRESULT ComErrorA(HRESULT code, const wchar_t *source, REFIID iid, const char *description);

// ---- the host error trap ----

// Runs body(work) inside the runtime's error trap. Answers 0 when body
// returned, 1 when a host error was raised inside it; the error's message is
// then in message (cut to size). A raised error long-jumps out of body
// without running destructors: body and what it calls must own nothing that
// needs one. What body acquires goes into work, which the caller releases
// afterwards on both paths. The host's lock (HostLock) is held from before
// the trap is entered until after it is left, on both paths.
int RunProtected(void (*body)(void *), void *work, char *message, size_t size);

// ---- the host's lock ----

// The host's array library is not safe to call from several threads at
// once, and varcon leaves serialising to its callers through its
// process-wide lock. A HostLock holds that lock for the frame it lives in:
// every member that calls the host or varcon holds one while it does
// (members are frames a host error never jumps over: the trap is below
// them, in RunProtected). The lock is a mutex the holding thread may take
// again, so a conversion that reads an object calling back into the
// component on the same thread goes on.
class HostLock {
public:
    HostLock();
    ~HostLock();
    HostLock(const HostLock &) = delete;
    HostLock &operator=(const HostLock &) = delete;
    // False when the lock could not be had (varcon has none): nothing of
    // the host may then be called.
    bool held() const { return held_; }

private:
    bool held_;
};

// ---- by-reference arrays of callers in another process ----

// The by-reference arguments of a remoted call holding arrays of two or
// more dimensions, as they arrived (copyback.cpp). NoteByRefArrays notes
// them before the member runs; PrepareByRefArraysForCopyBack readies them
// for the copy the reply carries back into the caller's variables, so that
// the caller gets its arrays back as they went. Both do nothing for a call
// made in process, or where the platform's copy-back is faithful.
struct SentArrays {
    static const UINT kMost = 16;
    struct Sent {
        UINT argument;
        USHORT dims;
        USHORT form;
    } at[kMost];
    UINT count;
};
void NoteByRefArrays(const DISPPARAMS *params, SentArrays *sent);
void PrepareByRefArraysForCopyBack(DISPPARAMS *params, const SentArrays *sent);

// ---- type information ----

// What the dispatch layer knows of one of the component's interfaces, for
// IDispatch: learned from the module's own type libraries, loaded once
// without registration (TYPELIB 1, the registered library, and TYPELIB 2,
// the sheet's Range), and kept while any object lives. Shared by every
// object of the interface.
HRESULT InterfaceDispatch(REFIID iid, const DispatchInterface **dispatch);
// Releases what the module keeps loaded (when it may be unloaded): the type
// libraries, what the dispatch layer learned and the window plug-in.
void ReleaseModuleCaches();
void ReleaseWindowPlugin();

// The full path of a file in the component's own folder.
bool ModuleFolderFile(const char *name, char *path, size_t size);

// A property get's answer; E_POINTER where there is nowhere to put it.
template <class T>
HRESULT Deliver(T value, T *result) {
    if (!result) return E_POINTER;
    *result = value;
    return S_OK;
}

// ---- IDispatch through the dispatch layer ----

// The base of every object: IUnknown, IDispatch through the dispatch layer
// (dispatch.h) over the interface's type information, and
// ISupportErrorInfo. Derived classes implement the interface's own methods.
template <class Interface>
class Automation : public Interface, public ISupportErrorInfo {
public:
    Automation(REFIID iid, const wchar_t *source) : iid_(iid), source_(source) { ObjectCreated(); }
    virtual ~Automation() { ObjectDestroyed(); }
    Automation(const Automation &) = delete;
    Automation &operator=(const Automation &) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, iid_))
            *out = static_cast<Interface *>(this);
        else if (IsEqualIID(iid, IID_ISupportErrorInfo))
            *out = static_cast<ISupportErrorInfo *>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo **info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        const DispatchInterface *dispatch = nullptr;
        const HRESULT hr = InterfaceDispatch(iid_, &dispatch);
        if (FAILED(hr)) return hr;
        *info = DispatchInterfaceTypeInfo(dispatch);
        (*info)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR *names, UINT count, LCID, DISPID *ids) override {
        const DispatchInterface *dispatch = nullptr;
        const HRESULT hr = InterfaceDispatch(iid_, &dispatch);
        if (FAILED(hr)) return hr;
        return DispatchGetIDsOfNames(dispatch, iid, names, count, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS *params, VARIANT *result,
                                     EXCEPINFO *excepInfo, UINT *argErr) override {
        const DispatchInterface *dispatch = nullptr;
        const HRESULT hr = InterfaceDispatch(iid_, &dispatch);
        if (FAILED(hr)) return hr;
        SentArrays sent;
        NoteByRefArrays(params, &sent);
        const HRESULT invoked = DispatchInvoke(dispatch, static_cast<Interface *>(this), source_, id, iid, flags,
                                               params, result, excepInfo, argErr);
        PrepareByRefArraysForCopyBack(params, &sent);
        return invoked;
    }

    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override {
        return IsEqualIID(iid, iid_) ? S_OK : S_FALSE;
    }

protected:
    // A failure of this object's own: the description, this class's ProgID
    // as the source.
    HRESULT Fail(HRESULT code, const wchar_t *description) const {
        return ComError(code, source_, iid_, description);
    }
    HRESULT FailA(HRESULT code, const char *description) const {
        return ComErrorA(code, source_, iid_, description);
    }

private:
    volatile LONG refs_ = 1;
    const IID &iid_;
    const wchar_t *source_;
};

// ---- the classes ----

// New objects with one reference, the caller's (null when out of memory).
IConversionOptions *NewOptions();
IDemo *NewDemo();
ISheet *NewSheet();

const wchar_t kOptionsProgId[] = L"Corvex.Options";
const wchar_t kDemoProgId[] = L"Corvex.Demo";
const wchar_t kSheetProgId[] = L"Corvex.Sheet";
