/*
 * Implements the single IMallocSpy: PreAlloc numbers each allocation through TakeAllocation and
 * refuses the one whose number FailAllocation stored, while PostAlloc, PreFree and PostRealloc
 * keep live_ as the count of blocks allocated under the spy and not yet freed. Counters change
 * only through Interlocked calls, as allocations may come from several threads. The Pre and Post
 * halves of a reallocation pass their cases to each other through thread-local flags.
 */
#include "mallocspy.h"

#include <oleauto.h>

MallocSpy &MallocSpy::Instance() {
    // A function-local static, built on the first call; the private constructor keeps it the only
    // instance.
    static MallocSpy spy;
    return spy;
}

HRESULT MallocSpy::Register() { return CoRegisterMallocSpy(this); }

HRESULT MallocSpy::Revoke() {
    // Clears a pending failure so it cannot fire after a later Register.
    FailAllocation(0);
    return CoRevokeMallocSpy();
}

void MallocSpy::FailAllocation(long k) {
    InterlockedExchange(&failed_, 0);
    // failing_ is an absolute number: with 10 allocations so far and k = 3, allocation 13 fails.
    InterlockedExchange(&failing_, k > 0 ? allocations_ + k : 0);
}

long MallocSpy::Allocations() const { return allocations_; }
long MallocSpy::LiveBlocks() const { return live_; }
bool MallocSpy::FailureHappened() const { return failed_ != 0; }

bool MallocSpy::BstrCacheIsOff() {
    const long before = LiveBlocks();
    // With the cache on, the freed string stays in the cache and live_ ends one higher than
    // before.
    SysFreeString(SysAllocString(L"cache probe"));
    return LiveBlocks() == before;
}

bool MallocSpy::TakeAllocation() {
    const LONG number = InterlockedIncrement(&allocations_);
    // Numbers start at 1, so a failing_ of 0 matches none; once passed, a failure number never
    // matches again.
    if (number != failing_) return true;
    InterlockedExchange(&failed_, 1);
    return false;
}

HRESULT STDMETHODCALLTYPE MallocSpy::QueryInterface(REFIID riid, void **object) {
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMallocSpy)) {
        *object = static_cast<IMallocSpy *>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// Fixed counts: the object is never deleted, whatever the callers count.
ULONG STDMETHODCALLTYPE MallocSpy::AddRef() { return 2; }
ULONG STDMETHODCALLTYPE MallocSpy::Release() { return 1; }

// A request the spy refuses is answered with 0 bytes: the allocator then
// fails the allocation without calling PostAlloc.
SIZE_T STDMETHODCALLTYPE MallocSpy::PreAlloc(SIZE_T request) { return TakeAllocation() ? request : 0; }

void *STDMETHODCALLTYPE MallocSpy::PostAlloc(void *actual) {
    // A null result is a failed allocation and adds no live block.
    if (actual) InterlockedIncrement(&live_);
    return actual;
}

void *STDMETHODCALLTYPE MallocSpy::PreFree(void *request, BOOL spyed) {
    // spyed is false for blocks allocated before registration, which were never counted.
    if (request && spyed) InterlockedDecrement(&live_);
    return request;
}

void STDMETHODCALLTYPE MallocSpy::PostFree(BOOL) {}

// Reallocations are counted but never refused: a refused reallocation of a
// block is not something the allocator can report without freeing it. A
// reallocation of no block makes one, one to no bytes frees one.
namespace {
thread_local bool t_reallocOfNothing = false;
thread_local bool t_reallocToNothing = false;
}  // namespace

SIZE_T STDMETHODCALLTYPE MallocSpy::PreRealloc(void *request, SIZE_T size, void **newRequest, BOOL spyed) {
    *newRequest = request;
    // Counted without TakeAllocation, so never refused, yet it moves the numbering on:
    // FailAllocation's k counts reallocations too.
    InterlockedIncrement(&allocations_);
    t_reallocOfNothing = request == nullptr;
    // spyed is required so that shrinking a block from before registration does not lower live_.
    t_reallocToNothing = request != nullptr && size == 0 && spyed;
    return size;
}

void *STDMETHODCALLTYPE MallocSpy::PostRealloc(void *actual, BOOL) {
    // Reallocating null yields a new block only when the result is non-null.
    if (t_reallocOfNothing && actual) InterlockedIncrement(&live_);
    if (t_reallocToNothing) InterlockedDecrement(&live_);
    return actual;
}

void *STDMETHODCALLTYPE MallocSpy::PreGetSize(void *request, BOOL) { return request; }
SIZE_T STDMETHODCALLTYPE MallocSpy::PostGetSize(SIZE_T actual, BOOL) { return actual; }
void *STDMETHODCALLTYPE MallocSpy::PreDidAlloc(void *request, BOOL) { return request; }
int STDMETHODCALLTYPE MallocSpy::PostDidAlloc(void *, BOOL, int actual) { return actual; }
void STDMETHODCALLTYPE MallocSpy::PreHeapMinimize() {}
void STDMETHODCALLTYPE MallocSpy::PostHeapMinimize() {}
