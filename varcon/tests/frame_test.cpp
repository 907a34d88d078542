// The library frame through varcon.dll as a client loads it: options read
// from COM objects, the process-wide lock across threads, the omitted
// argument test, registration forwarders and version texts.
#include "hosttest.h"
#include "options_double.h"
#include "varcon.h"
#include "yt.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace {

// Positions used as keys when the options doubles are set up or made to fail, and compared against
// the order in which their getters were called; the array double answers its getters at 7, 9, 11,
// 13, 15 and 17.
const int kInputRegroup = 7, kInputRegroupDepth = 9, kOutputRegroup = 11, kOutputRegroupDepth = 13;
const int kFitRange = 15, kReverseDims = 17, kTargetClass = 7, kDateForm = 9;
const int kArrayOptions = 7, kDataOptions = 9;

// The three options objects a client hands over, with distinct values.
struct ClientOptions {
    // The conversion double hands out the array and data doubles from its kArrayOptions and
    // kDataOptions getters; the other two hold the values the reader should copy.
    OptionsDouble conversion, array, data;
    ClientOptions() {
        conversion.SetObject(kArrayOptions, &array);
        conversion.SetObject(kDataOptions, &data);
        array.SetInt(kInputRegroup, 1);
        array.SetInt(kInputRegroupDepth, 2);
        array.SetInt(kOutputRegroup, 2);
        array.SetInt(kOutputRegroupDepth, 3);
        array.SetBool(kFitRange, VARIANT_TRUE);
        array.SetBool(kReverseDims, VARIANT_TRUE);
        data.SetInt(kTargetClass, kaINT32_CLASS);
        data.SetInt(kDateForm, 1);
    }
    // The export takes an IConversionOptions pointer, so the conversion double's IDispatch base is
    // passed in under that type.
    IConversionOptions *get() { return reinterpret_cast<IConversionOptions *>(static_cast<IDispatch *>(&conversion)); }
    // A count of one on all three after a read means every object the export got from a getter was
    // released again.
    void ExpectReferencesBalanced() const {
        EXPECT_EQ(conversion.refs(), 1u);
        EXPECT_EQ(array.refs(), 1u);
        EXPECT_EQ(data.refs(), 1u);
    }
};

// A record whose every field holds a marker value, to see what was written.
ConversionFlags Marked() {
    // Each field gets a marker no getter answers, so a field left unwritten keeps its marker; for
    // example, a failure at kOutputRegroup leaves outputRegroup at 93.
    ConversionFlags f;
    f.inputRegroup = 91;
    f.inputRegroupDepth = 92;
    f.outputRegroup = 93;
    f.outputRegroupDepth = 94;
    f.fitRange = 95;
    f.reverseDims = 96;
    // reverseDepth is marked with 3, and every read expects it back at 0, whether or not a getter
    // fails.
    f.reverseDepth = 3;
    f.targetClass = 98;
    f.dateForm = 99;
    return f;
}

TEST(ConversionFlagsTest, InitClearsEveryFieldAndAnswersTheRecord) {
    ConversionFlags f;
    // Every byte, padding included, starts as 0xAB, so any byte the initialiser skips shows in the
    // comparisons below.
    memset(&f, 0xAB, sizeof f);
    EXPECT_EQ(zrtInitConversionFlags(&f), &f);
    const ConversionFlags zero = {};
    // Compares the raw bytes from the start through the two one-byte flags after fitRange; the
    // int32 fields after them are checked one by one.
    EXPECT_EQ(memcmp(&f, &zero, offsetof(ConversionFlags, fitRange) + 2), 0);
    EXPECT_EQ(f.reverseDepth, 0);
    EXPECT_EQ(f.targetClass, 0);
    EXPECT_EQ(f.dateForm, 0);
}

TEST(ConversionFlagsTest, ReadsEveryOptionInOrderAndReleasesTheObjects) {
    ClientOptions options;
    ConversionFlags f = Marked();
    // The reader asks the conversion object for the array options, then the data options, and
    // copies each getter's answer into its field.
    EXPECT_EQ(zrtGetConversionFlags(options.get(), &f), S_OK);
    EXPECT_EQ(f.inputRegroup, 1);
    EXPECT_EQ(f.inputRegroupDepth, 2);
    EXPECT_EQ(f.outputRegroup, 2);
    EXPECT_EQ(f.outputRegroupDepth, 3);
    EXPECT_EQ(f.fitRange, 1);
    EXPECT_EQ(f.reverseDims, 1);
    EXPECT_EQ(f.reverseDepth, 0) << "a client-set depth is reset";
    EXPECT_EQ(f.targetClass, kaINT32_CLASS);
    EXPECT_EQ(f.dateForm, 1);
    // The calls prove the order in which the getters are called: the array getters in rising
    // position, then both data getters.
    EXPECT_EQ(options.conversion.calls(), (std::vector<int>{kArrayOptions, kDataOptions}));
    EXPECT_EQ(options.array.calls(), (std::vector<int>{7, 9, 11, 13, 15, 17}));
    EXPECT_EQ(options.data.calls(), (std::vector<int>{7, 9}));
    options.ExpectReferencesBalanced();
}

TEST(ConversionFlagsTest, NullArgumentsWriteNothing) {
    ClientOptions options;
    ConversionFlags f = Marked();
    // A null options object answers E_INVALIDARG and leaves every marked field as it was.
    EXPECT_EQ(zrtGetConversionFlags(nullptr, &f), E_INVALIDARG);
    const ConversionFlags m = Marked();
    EXPECT_TRUE(f.inputRegroup == m.inputRegroup && f.inputRegroupDepth == m.inputRegroupDepth &&
                f.outputRegroup == m.outputRegroup && f.outputRegroupDepth == m.outputRegroupDepth &&
                f.fitRange == m.fitRange && f.reverseDims == m.reverseDims && f.reverseDepth == m.reverseDepth &&
                f.targetClass == m.targetClass && f.dateForm == m.dateForm);
    // A null record is refused before the conversion object is asked for anything.
    EXPECT_EQ(zrtGetConversionFlags(options.get(), nullptr), E_INVALIDARG);
    EXPECT_TRUE(options.conversion.calls().empty());
}

TEST(ConversionFlagsTest, OnlyVariantTrueSetsABooleanOption) {
    ClientOptions options;
    // 1 and 0x7FFF are both nonzero but not VARIANT_TRUE (-1), and both leave the flag 0.
    options.array.SetBool(kFitRange, 1);
    options.array.SetBool(kReverseDims, static_cast<VARIANT_BOOL>(0x7FFF));
    ConversionFlags f = Marked();
    EXPECT_EQ(zrtGetConversionFlags(options.get(), &f), S_OK);
    EXPECT_EQ(f.fitRange, 0);
    EXPECT_EQ(f.reverseDims, 0);
}

TEST(ConversionFlagsTest, FirstFailingGetterEndsTheReading) {
    ClientOptions options;
    // The third array getter fails, so only the two fields read before it are written; the later
    // ones, and the data object, are never reached.
    options.array.Fail(kOutputRegroup, E_FAIL);
    ConversionFlags f = Marked();
    EXPECT_EQ(zrtGetConversionFlags(options.get(), &f), E_FAIL);
    EXPECT_EQ(f.inputRegroup, 1);
    EXPECT_EQ(f.inputRegroupDepth, 2);
    EXPECT_EQ(f.outputRegroup, 93);
    EXPECT_EQ(f.outputRegroupDepth, 94);
    EXPECT_EQ(f.fitRange, 95);
    EXPECT_EQ(f.reverseDims, 96);
    EXPECT_EQ(f.reverseDepth, 0);
    EXPECT_EQ(f.targetClass, 98);
    EXPECT_EQ(f.dateForm, 99);
    // Reading stops at the first failure, so the conversion object is asked for its array options
    // only.
    EXPECT_EQ(options.conversion.calls(), std::vector<int>{kArrayOptions}) << "get_DataOptions is never called";
    options.ExpectReferencesBalanced();
}

TEST(ConversionFlagsTest, LaterFailuresKeepTheFieldsOfTheirGetters) {
    struct Case {
        const char *what;
        OptionsDouble ClientOptions::*object;
        int position;
        HRESULT hr;
        uint8_t fitRange, reverseDims;
        int32_t targetClass, dateForm;
    };
    // Each row names the failing getter and the fields expected after it. Fields read before the
    // failure hold the client's values, while the failing field and those after keep their
    // markers; for example, "reverse dims" gives fitRange 1 but reverseDims 96.
    const Case cases[] = {
        {"fit range", &ClientOptions::array, kFitRange, E_FAIL, 95, 96, 98, 99},
        {"reverse dims", &ClientOptions::array, kReverseDims, DISP_E_EXCEPTION, 1, 96, 98, 99},
        {"target class", &ClientOptions::data, kTargetClass, E_OUTOFMEMORY, 1, 1, 98, 99},
        {"date form", &ClientOptions::data, kDateForm, E_FAIL, 1, 1, kaINT32_CLASS, 99},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ClientOptions options;
        (options.*c.object).Fail(c.position, c.hr);
        ConversionFlags f = Marked();
        EXPECT_EQ(zrtGetConversionFlags(options.get(), &f), c.hr);
        // Every failure in this table comes after kOutputRegroupDepth, so that field is always
        // read.
        EXPECT_EQ(f.outputRegroupDepth, 3);
        EXPECT_EQ(f.fitRange, c.fitRange);
        EXPECT_EQ(f.reverseDims, c.reverseDims);
        EXPECT_EQ(f.targetClass, c.targetClass);
        EXPECT_EQ(f.dateForm, c.dateForm);
        options.ExpectReferencesBalanced();
    }
}

TEST(ConversionFlagsTest, SuccessWithoutAnObjectIsAFailureNotACrash) {
    ClientOptions options;
    // The getter answers success with a null object, and the reader must check for this rather
    // than call through it. The array fields are already read (reverseDims 1); the data fields
    // keep their markers.
    options.conversion.SetInt(kDataOptions, 0);  // success, null object
    ConversionFlags f = Marked();
    EXPECT_EQ(zrtGetConversionFlags(options.get(), &f), E_POINTER);
    EXPECT_EQ(f.reverseDims, 1);
    EXPECT_EQ(f.targetClass, 98);
    options.ExpectReferencesBalanced();
}

// ---- the lock ----

struct LockProbe {
    // Manual-reset events start unsignalled. ready is set once the thread's request has returned,
    // and finish tells the thread to release.
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE finish = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // 99 means the thread has not yet written a result.
    volatile LONG result = 99;
    volatile LONG releaseResult = 99;
    bool holdAndQuit = false;
    ~LockProbe() {
        CloseHandle(ready);
        CloseHandle(finish);
    }
};

// Requests the lock; with holdAndQuit, ends the thread holding it, else
// waits for the finish signal and releases.
DWORD WINAPI LockThread(void *p) {
    LockProbe *probe = static_cast<LockProbe *>(p);
    probe->result = zrtRequestGlobalLock();
    SetEvent(probe->ready);
    // Returning here ends the thread while it still owns the lock, so the lock is left abandoned.
    if (probe->holdAndQuit) return 0;
    WaitForSingleObject(probe->finish, INFINITE);
    // Releases only a lock that was actually granted (result 0).
    if (probe->result == 0) probe->releaseResult = zrtReleaseGlobalLock();
    return 0;
}

DWORD WINAPI ReleaseThread(void *p) {
    *static_cast<volatile LONG *>(p) = zrtReleaseGlobalLock();
    return 0;
}

HANDLE Start(LPTHREAD_START_ROUTINE routine, void *arg) { return CreateThread(nullptr, 0, routine, arg, 0, nullptr); }

// Waits at most ten seconds, so a thread stuck on the lock fails the test instead of hanging it.
void Join(HANDLE thread) {
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    CloseHandle(thread);
}

TEST(GlobalLock, HeldRecursivelyUntilEveryRequestIsReleased) {
    // The same thread requests twice; each request must be matched by its own release.
    ASSERT_EQ(zrtRequestGlobalLock(), 0);
    ASSERT_EQ(zrtRequestGlobalLock(), 0);
    LockProbe other;
    HANDLE thread = Start(LockThread, &other);
    // A 200 ms timeout on ready shows that the other thread is still blocked in its request.
    EXPECT_EQ(WaitForSingleObject(other.ready, 200), static_cast<DWORD>(WAIT_TIMEOUT)) << "held twice";
    EXPECT_EQ(zrtReleaseGlobalLock(), 0);
    EXPECT_EQ(WaitForSingleObject(other.ready, 200), static_cast<DWORD>(WAIT_TIMEOUT)) << "still held once";
    EXPECT_EQ(zrtReleaseGlobalLock(), 0);
    EXPECT_EQ(WaitForSingleObject(other.ready, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(other.result, 0);
    SetEvent(other.finish);
    Join(thread);
    EXPECT_EQ(other.releaseResult, 0);
}

TEST(GlobalLock, ReleaseByANonOwnerAnswersZeroAndChangesNothing) {
    LockProbe owner;
    HANDLE thread = Start(LockThread, &owner);
    ASSERT_EQ(WaitForSingleObject(owner.ready, 10000), WAIT_OBJECT_0);
    ASSERT_EQ(owner.result, 0);
    volatile LONG released = 99;
    // A thread that never requested the lock releases it; this answers 0 but must not free the
    // owner's hold.
    Join(Start(ReleaseThread, const_cast<LONG *>(&released)));
    EXPECT_EQ(released, 0);
    LockProbe waiter;
    HANDLE second = Start(LockThread, &waiter);
    // The waiter stays blocked until the owner releases after finish is set.
    EXPECT_EQ(WaitForSingleObject(waiter.ready, 200), static_cast<DWORD>(WAIT_TIMEOUT)) << "the owner still holds it";
    SetEvent(owner.finish);
    Join(thread);
    EXPECT_EQ(WaitForSingleObject(waiter.ready, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(waiter.result, 0);
    SetEvent(waiter.finish);
    Join(second);
}

TEST(GlobalLock, AbandonedLockIsReportedOnceAndNotLeftHeld) {
    LockProbe quitter;
    quitter.holdAndQuit = true;
    Join(Start(LockThread, &quitter));
    ASSERT_EQ(quitter.result, 0);

    LockProbe next;
    HANDLE thread = Start(LockThread, &next);
    ASSERT_EQ(WaitForSingleObject(next.ready, 10000), WAIT_OBJECT_0);
    // The next requester is told -1 about the abandonment, and the test below shows it does not
    // come away holding the lock.
    EXPECT_EQ(next.result, -1) << "the previous holder ended without releasing";
    SetEvent(next.finish);
    Join(thread);
    // The thread told -1 does not hold the lock: others get it at once.
    EXPECT_EQ(zrtRequestGlobalLock(), 0);
    EXPECT_EQ(zrtReleaseGlobalLock(), 0);
}

// ---- omitted arguments ----

TEST(VisualBasicDefault, OmittedArgumentsAreRecognised) {
    VARIANT notFound, empty, failed, nullValue, text, inner, byRefToByRef;
    V_VT(&notFound) = VT_ERROR;
    V_ERROR(&notFound) = DISP_E_PARAMNOTFOUND;
    V_VT(&empty) = VT_EMPTY;
    V_VT(&failed) = VT_ERROR;
    V_ERROR(&failed) = E_FAIL;
    V_VT(&nullValue) = VT_NULL;
    V_VT(&text) = VT_I4;
    V_I4(&text) = 0;
    V_VT(&inner) = VT_VARIANT | VT_BYREF;
    V_VARIANTREF(&inner) = &notFound;
    // Two levels of VARIANT reference: the inner target is not-found, yet the case expects false,
    // so only one level is followed.
    V_VT(&byRefToByRef) = VT_VARIANT | VT_BYREF;
    V_VARIANTREF(&byRefToByRef) = &inner;
    SCODE missing = DISP_E_PARAMNOTFOUND, other = S_OK;

    auto ref = [](VARIANT *target) {
        VARIANT v;
        V_VT(&v) = VT_VARIANT | VT_BYREF;
        V_VARIANTREF(&v) = target;
        return v;
    };
    auto errorRef = [](SCODE *target) {
        VARIANT v;
        V_VT(&v) = VT_ERROR | VT_BYREF;
        V_ERRORREF(&v) = target;
        return v;
    };
    struct Case {
        const char *what;
        VARIANT v;
        bool omitted;
    };
    const Case cases[] = {
        {"error not found", notFound, true},
        {"empty", empty, true},
        {"error E_FAIL", failed, false},
        {"null", nullValue, false},
        {"integer", text, false},
        {"by reference, null reference", ref(nullptr), true},
        {"by reference to not found", ref(&notFound), true},
        {"by reference to empty", ref(&empty), true},
        {"by reference to E_FAIL", ref(&failed), false},
        {"by reference to a by-reference", byRefToByRef, false},
        {"error by reference, null", errorRef(nullptr), true},
        {"error by reference, not found", errorRef(&missing), true},
        {"error by reference, other", errorRef(&other), false},
    };
    for (const Case &c : cases) EXPECT_EQ(zrtisVisualBasicDefault(&c.v), c.omitted) << c.what;
    // A null argument pointer counts as omitted.
    EXPECT_TRUE(zrtisVisualBasicDefault(nullptr));
}

// ---- registration and version ----

TEST(Registration, ForwardersPassArgumentsAndResultsUnchanged) {
    struct Case {
        const char *name;
        int count;
        uintptr_t (*call)();
    };
    const Case cases[] = {
        {"ytRegisterServer", 9, [] { return zrtRegisterServer(11, 12, 13, 14, 15, 16, 17, 18, UINTPTR_MAX); }},
        {"ytUnregisterServer", 3, [] { return zrtUnregisterServer(11, 12, UINTPTR_MAX); }},
        {"ytRegisterCorVexXLComponent", 8, [] { return zrtRegisterCorVexXLComponent(11, 12, 13, 14, 15, 16, 17, UINTPTR_MAX); }},
        {"ytUnRegisterCorVexXLComponent", 3, [] { return zrtUnRegisterCorVexXLComponent(11, 12, UINTPTR_MAX); }},
    };
    // Every bit of the last argument is set, so that a value cut to 32 bits
    // in the 64-bit build shows; the answer's upper half as well.
    uintptr_t answer = UINTPTR_MAX - 0xFF;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Pre-incrementing gives each forwarder its own result to pass back, with the upper bits
        // set.
        ytHostSetRegistrationResult(++answer);
        EXPECT_EQ(c.call(), answer);
        char name[64];
        uintptr_t args[9];
        ASSERT_EQ(ytHostLastRegistration(name, sizeof name, args), c.count);
        EXPECT_STREQ(name, c.name);
        // Every argument but the last must arrive as 11 + i, in order.
        for (int i = 0; i + 1 < c.count; ++i) EXPECT_EQ(args[i], 11u + i);
        EXPECT_EQ(args[c.count - 1], UINTPTR_MAX);
    }
    // Clears the stored result so later tests see 0.
    ytHostSetRegistrationResult(0);
}

TEST(Version, TextsAreExportedData) {
    EXPECT_STREQ(libvkvarcon_version, "6.1.0.1229c");
    EXPECT_STREQ(libvkvarcon_build_date, "Aug 17 2001");
    HMODULE module = GetModuleHandleA("varcon.dll");
    ASSERT_NE(module, nullptr);
    // GetProcAddress on a data export gives the address of the exported pointer variable, so the
    // address is read once more to reach the text.
    auto version = reinterpret_cast<const char *const *>(GetProcAddress(module, "libvkvarcon_version"));
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(*version, "6.1.0.1229c");
}

}  // namespace
