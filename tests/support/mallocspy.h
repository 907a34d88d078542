// A spy on the platform's task allocator (CoTaskMemAlloc, which BSTRs,
// SAFEARRAYs and many COM routines allocate from), registered with
// CoRegisterMallocSpy: it counts the blocks allocated while it is
// registered and not yet freed, and can make the k-th allocation fail, so
// that tests can run code with memory running out at every point in turn.
//
// The platform keeps freed strings in a cache of its own unless the
// environment variable OANOCACHE is set when the process starts; with the
// cache on, a freed string never reaches the allocator and counts as live.
// Tests that count live blocks run with OANOCACHE=1 and check
// BstrCacheIsOff() first.
//
// There is one task allocator per process, so there is one spy: use
// MallocSpy::Instance(). It is registered from Register() until Revoke();
// revoking waits (inside the platform) until every block allocated under
// the spy has been freed.
#pragma once

#include <windows.h>
#include <objidl.h>

class MallocSpy : public IMallocSpy {
public:
    static MallocSpy &Instance();

    // Registers the spy with CoRegisterMallocSpy; answers its HRESULT.
    HRESULT Register();
    HRESULT Revoke();

    // Makes the k-th allocation from now on fail, once (k = 1: the next
    // one); k of 0 or less turns failing off.
    void FailAllocation(long k);
    // Allocations asked for while registered (the failed one included).
    long Allocations() const;
    // Blocks allocated while registered and not yet freed.
    long LiveBlocks() const;
    // Whether the allocation set to fail by FailAllocation has been asked
    // for.
    bool FailureHappened() const;

    // Whether freed strings go back to the allocator (OANOCACHE was set
    // when the process started). Needs the spy registered.
    bool BstrCacheIsOff();

    // IUnknown: the spy lives as long as the process; counting references
    // would only hide a release too many.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IMallocSpy
    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T request) override;
    void *STDMETHODCALLTYPE PostAlloc(void *actual) override;
    void *STDMETHODCALLTYPE PreFree(void *request, BOOL spyed) override;
    void STDMETHODCALLTYPE PostFree(BOOL spyed) override;
    SIZE_T STDMETHODCALLTYPE PreRealloc(void *request, SIZE_T size, void **newRequest, BOOL spyed) override;
    void *STDMETHODCALLTYPE PostRealloc(void *actual, BOOL spyed) override;
    void *STDMETHODCALLTYPE PreGetSize(void *request, BOOL spyed) override;
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T actual, BOOL spyed) override;
    void *STDMETHODCALLTYPE PreDidAlloc(void *request, BOOL spyed) override;
    int STDMETHODCALLTYPE PostDidAlloc(void *request, BOOL spyed, int actual) override;
    void STDMETHODCALLTYPE PreHeapMinimize() override;
    void STDMETHODCALLTYPE PostHeapMinimize() override;

private:
    MallocSpy() = default;
    // Counts one allocation; false when it is the one to fail.
    bool TakeAllocation();

    volatile LONG allocations_ = 0;
    volatile LONG failing_ = 0;  // the allocation number that fails; 0 for none
    volatile LONG live_ = 0;
    volatile LONG failed_ = 0;
};
