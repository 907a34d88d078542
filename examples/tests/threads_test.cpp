// The component on many threads at once (threading model Both): every
// member of every class called through IDispatch from 4 threads of the
// multithreaded apartment sharing one Corvex.Demo and one Corvex.Options,
// and from 2 single-threaded apartments with objects of their own, for a
// few seconds, gives exactly what the same calls give on one thread, and
// leaves nothing behind. The component holds varcon's lock around its host
// work: a call waits while another thread holds it, and a call whose host
// error was trapped gives it back. Prints the calls per second on one
// thread and on six.
#include "component_client.h"
#include "hosttest.h"
#include "mallocspy.h"
#include "varcon.h"

#include "corvexdemo.h"
#include "corvexsheet.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The objects one thread calls: Demo and Options shared or its own, a
// Sheet and one of its Ranges always its own.
struct Objects {
    IDispatch *demo = nullptr;
    IDispatch *options = nullptr;
    IDispatch *arrayOptions = nullptr;
    IDispatch *dataOptions = nullptr;
    IDispatch *sheet = nullptr;
    IDispatch *range = nullptr;
};

void MakeShared(Objects &o) {
    o.demo = NewComponentObject(CLSID_Demo);
    o.options = NewComponentObject(CLSID_Options);
    o.arrayOptions = PropertyObject(o.options, L"ArrayOptions");
    o.dataOptions = PropertyObject(o.options, L"DataOptions");
}

void MakeOwn(Objects &o) {
    o.sheet = NewComponentObject(CLSID_Sheet);
    o.range = PropertyObject(o.sheet, L"Range", {Text(L"B2:C3")});
}

void Release(IDispatch *&object) {
    if (object) object->Release();
    object = nullptr;
}

void ReleaseOwn(Objects &o) {
    Release(o.range);
    Release(o.sheet);
}

void ReleaseShared(Objects &o) {
    Release(o.dataOptions);
    Release(o.arrayOptions);
    Release(o.options);
    Release(o.demo);
}

// One call of the list: what it answered and gave, as text.
std::wstring Outcome(const Answer &a, const VARIANT &result) {
    wchar_t code[16];
    _snwprintf(code, 16, L"%08X ", static_cast<unsigned>(a.hr));
    return code + (a.hr == S_OK ? Render(result) : a.description);
}

// Every member of every class once, with arguments that give the same
// answer every time: the option puts put the values they hold, the Range
// and Sheet calls work on the thread's own sheet. The diagnostics (whose
// values are the process's) answer only their type.
std::vector<std::wstring> CallEveryMember(const Objects &o) {
    std::vector<std::wstring> outcomes;
    auto call = [&](IDispatch *object, const wchar_t *name, WORD flags, std::vector<VARIANT> args) {
        VARIANT result;
        VariantInit(&result);
        const Answer a = CallMember(object, name, flags, std::move(args), &result);
        outcomes.push_back(std::wstring(name) + L": " + Outcome(a, result));
        VariantClear(&result);
    };
    const WORD get = DISPATCH_PROPERTYGET, method = DISPATCH_METHOD, put = DISPATCH_PROPERTYPUT;
    // Corvex.Options and its two parts.
    call(o.options, L"ArrayOptions", get, {});
    call(o.options, L"DataOptions", get, {});
    call(o.options, L"ArrayOptions", DISPATCH_PROPERTYPUTREF, {Object(o.arrayOptions)});
    call(o.options, L"DataOptions", DISPATCH_PROPERTYPUTREF, {Object(o.dataOptions)});
    for (const wchar_t *name : {L"InputRegroup", L"InputRegroupDepth", L"OutputRegroup", L"OutputRegroupDepth"}) {
        call(o.arrayOptions, name, put, {Long(0)});
        call(o.arrayOptions, name, get, {});
    }
    for (const wchar_t *name : {L"FitRange", L"ReverseDims"}) {
        VARIANT no;
        V_VT(&no) = VT_BOOL;
        V_BOOL(&no) = VARIANT_FALSE;
        call(o.arrayOptions, name, put, {no});
        call(o.arrayOptions, name, get, {});
    }
    for (const wchar_t *name : {L"TargetClass", L"DateForm"}) {
        call(o.dataOptions, name, put, {Long(0)});
        call(o.dataOptions, name, get, {});
    }
    // Corvex.Demo.
    call(o.demo, L"Convert", method, {VariantArray({Long(1), Text(L"a"), Number(2.5)}), Object(o.options)});
    call(o.demo, L"Sum", method, {VariantArray({Long(1), Long(2), Number(3.5)}), Object(o.options)});
    call(o.demo, L"Transpose", method, {VariantArray({Long(1), Long(2), Long(3)})});
    call(o.demo, L"Window", method, {Long(16), Long(60)});
    call(o.demo, L"Window", method, {Text(L"16"), Long(60)});  // the plug-in's error, trapped
    call(o.demo, L"Describe", method, {Number(42)});
    call(o.demo, L"DescribeArray", method, {VariantArray({Long(1), Text(L"x")}), Object(o.options)});
    VARIANT list;
    VariantInit(&list);
    CallMember(o.demo, L"Pack", method, {Long(1), Omitted(), Text(L"x"), Number(2)}, &list);
    outcomes.push_back(L"Pack: " + Render(list));
    VARIANT first, second;
    VariantInit(&first);
    VariantInit(&second);
    call(o.demo, L"Unpack", method, {list, Long(1), ByRef(&first), ByRef(&second)});
    outcomes.push_back(L"  outputs: " + Render(first) + L", " + Render(second));
    VariantClear(&first);
    VariantClear(&second);
    call(o.demo, L"ToDates", method, {Number(730486)});
    call(o.demo, L"WriteRange", method, {VariantArray({Long(1), Long(2)}), Object(o.range), Object(o.options)});
    call(o.demo, L"ReadRange", method, {Object(o.range), Object(o.options)});
    for (const wchar_t *name : {L"LiveObjects", L"LiveArrays", L"PrivateBytes"}) {
        VARIANT result;
        VariantInit(&result);
        const Answer a = CallMember(o.demo, name, get, {}, &result);
        outcomes.push_back(std::wstring(name) + L": " + std::to_wstring(a.hr) + L" type " + std::to_wstring(V_VT(&result)));
    }
    // Corvex.Sheet and a Range.
    call(o.sheet, L"Range", get, {Text(L"A1:B2")});
    call(o.sheet, L"Cells", get, {Long(2), Long(3)});
    call(o.range, L"Value", put, {VariantArray({Long(7), Text(L"y")})});
    call(o.range, L"Value", get, {});
    call(o.range, L"Resize", get, {Long(2), Long(3)});
    for (const wchar_t *name : {L"Rows", L"Columns", L"Count", L"Address", L"Row", L"Column"}) call(o.range, name, get, {});
    call(o.sheet, L"Text", get, {});
    return outcomes;
}

DWORD WINAPI TakeAndGiveBackTheLock(void *) {
    if (zrtRequestGlobalLock() != 0) return 1;
    zrtReleaseGlobalLock();
    return 0;
}

// Whether another thread could take varcon's lock within the time (it
// keeps it no longer than it takes).
bool LockFreeOnAnotherThread(DWORD milliseconds) {
    HANDLE thread = CreateThread(nullptr, 0, TakeAndGiveBackTheLock, nullptr, 0, nullptr);
    const bool done = WaitForSingleObject(thread, milliseconds) == WAIT_OBJECT_0;
    DWORD status = 1;
    if (done) GetExitCodeThread(thread, &status);
    CloseHandle(thread);  // a thread still waiting ends with the process
    return done && status == 0;
}

class Threads : public HostLeakCheck {
protected:
    void SetUp() override {
        HostLeakCheck::SetUp();
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // What is loaded once (type libraries, the plug-in) before counting.
        Objects warm;
        MakeShared(warm);
        MakeOwn(warm);
        CallEveryMember(warm);
        ReleaseOwn(warm);
        ReleaseShared(warm);
        objects_ = ComponentLiveObjects();
        ASSERT_EQ(MallocSpy::Instance().Register(), S_OK);
        ASSERT_TRUE(MallocSpy::Instance().BstrCacheIsOff()) << "run with OANOCACHE=1";
        blocks_ = MallocSpy::Instance().LiveBlocks();
    }
    void TearDown() override {
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(MallocSpy::Instance().LiveBlocks(), blocks_) << "task-allocator blocks leaked";
        MallocSpy::Instance().Revoke();
        EXPECT_EQ(ComponentLiveObjects(), objects_) << "objects leaked";
        CoUninitialize();
        HostLeakCheck::TearDown();
    }
    long objects_ = 0;
    long blocks_ = 0;
};

TEST_F(Threads, SixThreadsGiveWhatOneThreadGives) {
    using Clock = std::chrono::steady_clock;
    Objects shared;
    MakeShared(shared);
    ASSERT_NE(shared.demo, nullptr);

    // One thread: the outcomes every thread must give, and the rate.
    Objects one = shared;
    MakeOwn(one);
    const std::vector<std::wstring> expected = CallEveryMember(one);
    long calls = 0;
    const auto oneStart = Clock::now();
    while (Clock::now() - oneStart < std::chrono::milliseconds(1000)) {
        EXPECT_EQ(CallEveryMember(one), expected);
        calls += static_cast<long>(expected.size());
    }
    const double oneRate = calls / std::chrono::duration<double>(Clock::now() - oneStart).count();
    ReleaseOwn(one);

    // Six: four of the multithreaded apartment sharing Demo and Options, two
    // single-threaded apartments with objects of their own.
    const int kMta = 4, kSta = 2;
    std::vector<long> mismatches(kMta + kSta, 0), done(kMta + kSta, 0);
    std::atomic<int> ready(0);
    const auto deadline = Clock::now() + std::chrono::seconds(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < kMta + kSta; ++t) {
        threads.emplace_back([&, t] {
            const bool sta = t >= kMta;
            CoInitializeEx(nullptr, sta ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED);
            Objects o = shared;
            if (sta) MakeShared(o);
            MakeOwn(o);
            ++ready;
            while (ready < kMta + kSta) Sleep(1);
            while (Clock::now() < deadline) {
                if (CallEveryMember(o) != expected) ++mismatches[t];
                done[t] += static_cast<long>(expected.size());
            }
            ReleaseOwn(o);
            if (sta) ReleaseShared(o);
            CoUninitialize();
        });
    }
    const auto sixStart = Clock::now();
    for (std::thread &thread : threads) thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - sixStart).count();
    long total = 0;
    for (int t = 0; t < kMta + kSta; ++t) {
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
        EXPECT_GT(done[t], 0) << "thread " << t;
        total += done[t];
    }
    printf("calls per second: %.0f on one thread, %.0f on six (%ld calls in %.1f s)\n", oneRate, total / seconds,
           total, seconds);
    ReleaseShared(shared);
    EXPECT_TRUE(LockFreeOnAnotherThread(10000)) << "varcon's lock was left held";
}

struct ConvertOnAThread {
    IDispatch *demo;
    HRESULT hr;
};

DWORD WINAPI ConvertFive(void *p) {
    ConvertOnAThread *w = static_cast<ConvertOnAThread *>(p);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    VARIANT r;
    VariantInit(&r);
    w->hr = CallMember(w->demo, L"Convert", DISPATCH_METHOD, {Long(5)}, &r).hr;
    VariantClear(&r);
    CoUninitialize();
    return 0;
}

// A call waits for varcon's lock while another thread holds it, and a call
// whose host error was trapped gives the lock back.
TEST_F(Threads, MembersHoldVarconsLockAndGiveItBack) {
    Objects o;
    MakeShared(o);
    ASSERT_EQ(zrtRequestGlobalLock(), 0);
    ConvertOnAThread work = {o.demo, E_UNEXPECTED};
    HANDLE thread = CreateThread(nullptr, 0, ConvertFive, &work, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 300), static_cast<DWORD>(WAIT_TIMEOUT)) << "the call did not wait for the lock";
    zrtReleaseGlobalLock();
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(work.hr, S_OK);

    // A host error (a window of a negative length is the plug-in's error),
    // trapped: the lock is free for another thread afterwards.
    VARIANT r;
    VariantInit(&r);
    const Answer a = CallMember(o.demo, L"Window", DISPATCH_METHOD, {Text(L"64"), Long(60)}, &r);
    EXPECT_EQ(a.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(a.description, L"Input arguments must be double-precision scalars.");
    EXPECT_TRUE(LockFreeOnAnotherThread(10000));
    ReleaseShared(o);
}

}  // namespace
