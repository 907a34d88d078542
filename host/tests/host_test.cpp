// The host stand-ins, where the run-time files rely on them: array shapes
// and storage, deep copies, ownership of stored values, the error model,
// lifetime lists, the plug-in loader and the utility library.
#include "hosttest.h"
#include "plx.h"
#include "torun.h"
#include "yt.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class HostArrays : public HostLeakCheck {};

// Each shape rule is traced with numbers: size {5} becomes a 5x1 two-dimensional array, {2,3,1,1}
// drops its trailing ones to 2x3 with 6 elements, and {2,3,4} keeps three dimensions. INT16
// elements are 2 bytes wide, and a complex matrix is zero-filled.
TEST_F(HostArrays, ShapesFollowTheHostRules) {
    const int one[] = {5};
    HostArray column(kaCreateNumericArray(1, one, kaINT16_CLASS, kaREAL));
    EXPECT_EQ(kaGetDimCount(column), 2);
    EXPECT_EQ(kaGetM(column), 5);
    EXPECT_EQ(kaGetN(column), 1);
    EXPECT_EQ(kaGetElementSize(column), 2);

    const int trailing[] = {2, 3, 1, 1};
    HostArray matrix(kaCreateNumericArray(4, trailing, kaDOUBLE_CLASS, kaCOMPLEX));
    EXPECT_EQ(kaGetDimCount(matrix), 2);
    EXPECT_EQ(kaGetNumberOfElements(matrix), 6);
    ASSERT_NE(kaGetImagData(matrix), nullptr);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(kaGetPr(matrix)[i], 0.0);

    const int three[] = {2, 3, 4};
    HostArray cube(kaCreateNumericArray(3, three, kaUINT8_CLASS, kaREAL));
    EXPECT_EQ(kaGetDimCount(cube), 3);
    // With three dimensions, kaGetN folds every dimension after the first into one: 3*4 = 12.
    EXPECT_EQ(kaGetN(cube), 12);

    HostArray empty(kaCreateDoubleMatrix(0, 3, kaREAL));
    EXPECT_TRUE(kaIsEmpty(empty));
    // An empty numeric array, here 0x3, carries no data block at all.
    EXPECT_EQ(kaGetPr(empty), nullptr);

    // 65536*65536 is 2^32 one-byte elements; creation answers null instead of raising an error.
    const int huge[] = {65536, 65536};
    EXPECT_EQ(kaCreateNumericArray(2, huge, kaUINT8_CLASS, kaREAL), nullptr);
}

// Numeric creation accepts the char class with data. It also accepts four classes that hold no
// numbers, giving arrays with a null data pointer. The cell, struct and sparse classes and the
// out-of-range ids 18 and -1 give null.
TEST_F(HostArrays, NumericCreationTakesEveryClassItCanHold) {
    HostArray text(kaCreateNumericMatrix(1, 3, kaCHAR_CLASS, kaREAL));
    EXPECT_EQ(kaGetClassID(text), kaCHAR_CLASS);
    EXPECT_NE(kaGetPr(text), nullptr);
    for (kaClassID c : {int(kaUNKNOWN_CLASS), int(kaOBJECT_CLASS), int(kaFUNCTION_CLASS), int(kaOPAQUE_CLASS)}) {
        HostArray a(kaCreateNumericMatrix(2, 2, c, kaREAL));
        ASSERT_NE(a.get(), nullptr) << c;
        EXPECT_EQ(kaGetClassID(a), c);
        EXPECT_EQ(kaGetPr(a), nullptr);
    }
    for (kaClassID c : {int(kaCELL_CLASS), int(kaSTRUCT_CLASS), int(kaSPARSE_CLASS), 18, -1})
        EXPECT_EQ(kaCreateNumericMatrix(1, 1, c, kaREAL), nullptr) << c;
}

// Unlike the empty 0x3 matrix, the empty string is 1x0 and still has a data pointer.
TEST_F(HostArrays, StringsAlwaysHaveDataAndReadBackCut) {
    HostArray empty(kaCreateString(""));
    EXPECT_EQ(kaGetM(empty), 1);
    EXPECT_EQ(kaGetN(empty), 0);
    EXPECT_NE(kaGetPr(empty), nullptr);

    HostArray hello(kaCreateString("hello"));
    char buffer[4];
    // kaGetString answers 1 when the text is cut. A 4-byte buffer keeps three characters plus the
    // terminator, so "hello" reads back as "hel".
    EXPECT_EQ(kaGetString(hello, buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "hel");
    char whole[16];
    EXPECT_EQ(kaGetString(hello, whole, sizeof whole), 0);
    EXPECT_STREQ(whole, "hello");
    HostArray number(kaCreateDoubleMatrix(1, 1, kaREAL));
    // For a non-text array kaGetString also answers 1 and leaves an empty string in the buffer.
    EXPECT_EQ(kaGetString(number, whole, sizeof whole), 1);
    EXPECT_STREQ(whole, "");
}

// Builds a 1x3 cell: slot 0 holds a 1x2 struct, slot 1 stays empty and slot 2 holds a 4x3 sparse
// array with room for 2 elements. kaSetFieldByNumber takes the element index before the field
// number, so element 1 field 0 gets "abc" and element 0 field 1 gets the complex, logical values.
TEST_F(HostArrays, DuplicatesAreDeep) {
    const char *names[] = {"label", "values"};
    HostArray cell(kaCreateCellMatrix(1, 3));
    kaArray *record = kaCreateStructMatrix(1, 2, 2, names);
    kaSetFieldByNumber(record, 1, 0, kaCreateString("abc"));
    kaArray *values = kaCreateDoubleMatrix(1, 2, kaCOMPLEX);
    kaGetPr(values)[1] = 7;
    static_cast<double *>(kaGetImagData(values))[1] = -7;
    kaSetLogical(values, true);
    kaSetFieldByNumber(record, 0, 1, values);
    kaSetCell(cell, 0, record);
    kaArray *sparse = kaCreateSparse(4, 3, 2, kaREAL);
    kaGetPr(sparse)[1] = 2.5;
    kaGetIr(sparse)[1] = 3;
    // A 4x3 sparse array has three columns, so its column-start table reaches index 3.
    kaGetJc(sparse)[3] = 2;
    kaSetCell(cell, 2, sparse);

    const int before = kaHostLiveArrays();
    HostArray copy(kaDuplicateArray(cell));
    ASSERT_NE(copy.get(), nullptr);
    // The empty middle slot is copied as null and adds no array, which leaves exactly the five
    // named.
    EXPECT_EQ(kaHostLiveArrays() - before, 5) << "cell, struct, text, values, sparse";

    kaArray *copiedRecord = kaGetCell(copy, 0);
    // Distinct pointers at every level show that the copy shares no array with the source.
    ASSERT_NE(copiedRecord, record);
    EXPECT_EQ(kaGetCell(copy, 1), nullptr);
    EXPECT_STREQ(kaGetFieldNameByNumber(copiedRecord, 1), "values");
    kaArray *copiedValues = kaGetFieldByNumber(copiedRecord, 0, 1);
    ASSERT_NE(copiedValues, values);
    EXPECT_TRUE(kaIsLogical(copiedValues));
    EXPECT_EQ(kaGetPr(copiedValues)[1], 7);
    EXPECT_EQ(static_cast<double *>(kaGetImagData(copiedValues))[1], -7);
    // Writing through the copy must leave the source's element at 7.
    kaGetPr(copiedValues)[1] = 8;
    EXPECT_EQ(kaGetPr(values)[1], 7);
    char text[8];
    kaGetString(kaGetFieldByNumber(copiedRecord, 1, 0), text, sizeof text);
    EXPECT_STREQ(text, "abc");

    kaArray *copiedSparse = kaGetCell(copy, 2);
    EXPECT_EQ(kaGetClassID(copiedSparse), kaSPARSE_CLASS);
    EXPECT_EQ(kaGetNzmax(copiedSparse), 2);
    EXPECT_EQ(kaGetPr(copiedSparse)[1], 2.5);
    EXPECT_EQ(kaGetIr(copiedSparse)[1], 3);
    EXPECT_EQ(kaGetJc(copiedSparse)[3], 2);
    // The sparse index tables are copied into new storage, not aliased.
    EXPECT_NE(kaGetIr(copiedSparse), kaGetIr(sparse));
}

// kaSetCell takes ownership of the stored array. Replacing a slot does not destroy its old value,
// so the old value is wrapped in a HostArray before it is overwritten.
TEST_F(HostArrays, StoringMovesOwnershipAndKeepsTheOldValue) {
    HostArray cell(kaCreateCellMatrix(2, 1));
    kaArray *first = kaCreateString("first");
    kaSetCell(cell, 1, first);
    HostArray replaced(kaGetCell(cell, 1));
    kaSetCell(cell, 1, kaCreateString("second"));
    char text[16];
    kaGetString(replaced, text, sizeof text);
    EXPECT_STREQ(text, "first") << "the replaced value is still alive and the caller's";

    // A 2x1 cell has indices 0 and 1, so index 2 raises. RaisedBy answers the message of the error
    // it trapped.
    auto outside = RaisedBy([&] { kaSetCell(cell, 2, nullptr); });
    ASSERT_TRUE(outside);
    EXPECT_EQ(*outside, "kaSetCell: index outside the array");
}

// Arrays nested far deeper than any stack could follow are still freed,
// cells and struct fields alike.
TEST_F(HostArrays, ArraysNestedHoweverDeepAreFreed) {
    const char *names[] = {"f"};
    kaArray *deep = kaCreateDoubleMatrix(1, 1, kaREAL);
    // Even rounds wrap the chain in a struct field and odd rounds wrap it in a cell. Each new
    // outer array takes ownership of the previous one, so only the outermost is left to destroy.
    for (int k = 0; k < 200000; ++k) {
        kaArray *outer = k % 2 ? kaCreateCellMatrix(1, 1) : kaCreateStructMatrix(1, 1, 1, names);
        if (k % 2) kaSetCell(outer, 0, deep);
        else kaSetFieldByNumber(outer, 0, 0, deep);
        deep = outer;
    }
    kaDestroyArray(deep);
}

// Arming the count at 2 makes the second allocation from now fail, once.
TEST_F(HostArrays, TheKthAllocationCanBeMadeToFail) {
    const int start = kaHostAllocations();
    kaHostFailAllocation(2);
    HostArray first(kaCreateDoubleMatrix(1, 1, kaREAL));  // header, dimensions, data: the dimensions fail
    HostArray second(kaCreateDoubleMatrix(1, 1, kaREAL));
    EXPECT_EQ(first.get(), nullptr);
    EXPECT_NE(second.get(), nullptr) << "only the one allocation fails";
    // The failed attempt is counted and creation stops there. So the first matrix adds 2
    // allocations and the second adds its full 3.
    EXPECT_EQ(kaHostAllocations() - start, 2 + 3);

    kaHostFailAllocation(1);
    // Arming with 0 disarms the earlier request, so neither the string nor kaCalloc fails.
    kaHostFailAllocation(0);  // turned off again before it was reached
    HostArray third(kaCreateString("x"));
    EXPECT_NE(third.get(), nullptr);
    void *block = kaCalloc(1, 8);
    EXPECT_NE(block, nullptr);
    kaFree(block);
}

class HostErrors : public HostLeakCheck {};

// Errors from libka, from libplx and from libtorun's vfnError all end at the trap RaisedBy sets. A
// body that raises nothing gives nullopt.
TEST_F(HostErrors, EveryLibraryRaisesThroughTheInnermostTrap) {
    EXPECT_EQ(RaisedBy([] { kaErrMsgTxt("from libka"); }), "from libka");
    EXPECT_EQ(RaisedBy([] { plxErrMsgTxt("from libplx"); }), "from libplx");
    HostArray message(kaCreateString("from libtorun"));
    kaArray *m = message.get();
    EXPECT_EQ(RaisedBy([m] { vfnError(m); }), "from libtorun");
    EXPECT_EQ(RaisedBy([] {}), std::nullopt);
}

TEST_F(HostErrors, NestedTrapsUnwindInnermostFirst) {
    // Static so that the captureless lambdas can reach it.
    static bool innerCaught;
    innerCaught = false;
    auto outerRaised = RaisedBy([] {
        innerCaught = RaisedBy([] { kaErrMsgTxt("inner"); }).has_value();
        kaErrMsgTxt("outer");
    });
    EXPECT_TRUE(innerCaught);
    EXPECT_EQ(outerRaised, "outer");
    EXPECT_STREQ(kaHostLastError(), "outer");
    // kaHostTrapBuffer(-1) names the innermost trap still set; null means the nesting fully
    // unwound.
    EXPECT_EQ(kaHostTrapBuffer(-1), nullptr) << "every trap was left";
}

namespace trapped {
int routineCalls;
zrtTryCatchContext context;
jmp_buf buffer;
// Trap routine handed to zrtEnterTryCatchContext. It counts its call, runs
// zrtCleanupProtectedItems, then jumps with -1 to the buffer zrtGetSetjmpData(-1) names, which
// here is trapped::buffer.
void Routine(void) {
    ++routineCalls;
    zrtCleanupProtectedItems();
    longjmp(*zrtGetSetjmpData(-1), -1);
}
}  // namespace trapped

TEST_F(HostErrors, RuntimeTrapRoutineIsCalledAndJumps) {
    trapped::routineCalls = 0;
    volatile int failed = 0;
    zrtEnterTryCatchContext(&trapped::context, &trapped::buffer, trapped::Routine);
    // setjmp answers 0 first. kaErrMsgTxt then calls Routine, whose jump returns here with -1, so
    // the else branch must run and the line after the raise never does.
    if (setjmp(trapped::buffer) == 0) {
        kaErrMsgTxt("runtime trap");
        zrtExitTryCatchContext(&trapped::context, 0);
    } else {
        failed = 1;
        zrtExitTryCatchContext(&trapped::context, 1);
    }
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(trapped::routineCalls, 1);
    // vfnLasterr answers the last message as a string array, which the HostArray then owns.
    HostArray last(vfnLasterr(nullptr));
    char text[32];
    kaGetString(last, text, sizeof text);
    EXPECT_STREQ(text, "runtime trap");
}

// The trap set by the program itself, a plug-in DLL called by the program,
// and the error raised inside a host DLL (libplx, which hands it to libka):
// the long jump crosses frames of three modules back into the program's
// setjmp. On 64-bit Windows that jump unwinds through every frame between
// by the modules' unwind tables, which a 32-bit longjmp does not use; it
// must land every time, with the program's state intact, and the program
// must go on normally afterwards.
namespace fromPlugin {
// Shared by all 2000 rounds; each round enters and leaves the trap again.
kaTrapContext context;
jmp_buf buffer;
}  // namespace fromPlugin

// The plug-in stores the number of arguments it got as its result. With the mode argument at 1 and
// three arguments, it stores 3 and then raises.
TEST_F(HostErrors, ErrorRaisedUnderAPluginLandsInTheProgramsTrapEveryTime) {
    HMODULE plugin = LoadLibraryA("testplugin.dll");
    ASSERT_NE(plugin, nullptr);
    const auto entry = reinterpret_cast<plxFunctionEntry>(reinterpret_cast<void *>(GetProcAddress(plugin, "plxFunction")));
    ASSERT_NE(entry, nullptr);
    HostArray raise(kaCreateDoubleMatrix(1, 1, kaREAL));
    kaGetPr(raise)[0] = 1;  // the plug-in stores a result, then raises "plug-in failed"
    const kaArray *args[] = {raise.get(), raise.get(), raise.get()};
    const int kRounds = 2000;
    // Volatile so that the counts stay reliable in a function that calls setjmp and is re-entered
    // by longjmp.
    volatile int landed = 0, fellThrough = 0, wrongMessage = 0, keptCount = 0;
    for (volatile int round = 0; round < kRounds; round = round + 1) {
        kaArray *results[1] = {nullptr};
        // No trap routine is given, so the error jumps straight to fromPlugin::buffer.
        kaHostEnterTrap(&fromPlugin::context, &fromPlugin::buffer, nullptr);
        if (setjmp(fromPlugin::buffer) == 0) {
            entry(1, results, 3, args);
            kaHostExitTrap(&fromPlugin::context, 0);
            // Reached only if the plug-in returned without raising, which must never happen in
            // mode 1.
            fellThrough = fellThrough + 1;
        } else {
            kaHostExitTrap(&fromPlugin::context, 1);
            landed = landed + 1;
            if (strcmp(kaHostLastError(), "plug-in failed") != 0) wrongMessage = wrongMessage + 1;
            // Stored before the raise: the program finds it in its slot.
            if (results[0] && kaGetPr(results[0])[0] == 3) keptCount = keptCount + 1;
        }
        // The result stored before the raise stays the program's to destroy; freeing it each round
        // keeps 2000 rounds from piling up arrays.
        kaDestroyArray(results[0]);
    }
    EXPECT_EQ(landed, kRounds);
    EXPECT_EQ(fellThrough, 0);
    EXPECT_EQ(wrongMessage, 0);
    EXPECT_EQ(keptCount, kRounds);
    EXPECT_EQ(kaHostTrapBuffer(-1), nullptr) << "every trap was left";

    // Afterwards the same plug-in returns normally, and a trap of the test
    // support catches the next error as well.
    HostArray store(kaCreateDoubleMatrix(1, 1, kaREAL));
    const kaArray *storeArgs[] = {store.get()};
    kaArray *result[1] = {nullptr};
    // One zero-valued argument selects mode 0, which returns normally and stores 1, the argument
    // count.
    entry(1, result, 1, storeArgs);
    ASSERT_NE(result[0], nullptr);
    EXPECT_EQ(kaGetPr(result[0])[0], 1);
    kaDestroyArray(result[0]);
    static kaArray *slot[1];
    slot[0] = nullptr;
    // args still holds three 1-valued arrays, so this call raises again, now under RaisedBy's
    // trap.
    EXPECT_EQ(RaisedBy([&] { entry(1, slot, 1, args); }), "plug-in failed");
    // As in the loop, the result stored before the error is destroyed here.
    kaDestroyArray(slot[0]);
    FreeLibrary(plugin);
}

// Runs a program of the test folder and answers its exit code and what it
// wrote on standard error.
DWORD RunProgram(const char *name, std::string *errorText) {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string command(path);
    // The child is looked up next to the running test executable: its folder, up to and including
    // the last backslash, plus the name.
    command = command.substr(0, command.find_last_of('\\') + 1) + name;
    char tempDir[MAX_PATH], errFile[MAX_PATH];
    GetTempPathA(MAX_PATH, tempDir);
    GetTempFileNameA(tempDir, "err", 0, errFile);
    // The error file's handle is made inheritable, and CreateProcessA is told to inherit handles.
    // Without both, the child could not write to it.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE err = CreateFileA(errFile, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = err;
    PROCESS_INFORMATION pi = {};
    // CreateProcessA takes a non-const command line, so a writable, NUL-terminated copy is passed.
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    // Left as the answer when the process cannot be started.
    DWORD code = 0xDEAD;
    if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    // The write handle is closed before the file is reopened for reading.
    CloseHandle(err);
    HANDLE in = CreateFileA(errFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    char text[512] = {};
    DWORD got = 0;
    // At most 511 bytes are read; the length assigned afterwards is the byte count actually read.
    ReadFile(in, text, sizeof text - 1, &got, nullptr);
    CloseHandle(in);
    DeleteFileA(errFile);
    errorText->assign(text, got);
    return code;
}

TEST_F(HostErrors, UntrappedErrorPrintsAndEndsTheProcess) {
    std::string errorText;
    // The child is expected to end with status 1 and print the message as its first line of
    // standard error.
    EXPECT_EQ(RunProgram("raise_untrapped.exe", &errorText), 1u);
    EXPECT_EQ(errorText.substr(0, errorText.find_first_of("\r\n")), "nobody catches this");
}

class HostLists : public HostLeakCheck {};

// Arrays made after kaEnterNewAllocListContext join the new list. Freeing that list spares an
// array with a raised reference count and one whose scope was set to 0. The array made before
// entering is not on the list at all.
TEST_F(HostLists, FreeingAListSparesProtectedAndScopedArrays) {
    HostArray before(kaCreateDoubleMatrix(1, 1, kaREAL));
    void *previous = kaEnterNewAllocListContext();
    const int live = kaHostLiveArrays();
    kaArray *temporary = kaCreateDoubleMatrix(2, 2, kaREAL);
    kaArray *stored = kaCreateCellMatrix(1, 1);
    kaSetCell(stored, 0, kaCreateString("inside"));
    HostArray protectedOne(kaCreateString("protected"));
    kaIncrementRefCount(protectedOne);
    HostArray global(kaCreateString("global"));
    kaSetArrayScope(global, 0);
    ASSERT_NE(temporary, nullptr);
    // Five arrays: the temporary, the cell, its stored string, the protected one and the global
    // one.
    EXPECT_EQ(kaHostLiveArrays() - live, 5);

    kaFreeAllocListContext();
    EXPECT_EQ(kaHostLiveArrays() - live, 2) << "the temporary and the cell with its content are gone";
    kaRestorePreviousAllocListContext(previous);
    kaDecrementRefCount(protectedOne);
    // Once the count is back to 0, the array is an ordinary one on no active list.
    EXPECT_EQ(kaGetRefCount(protectedOne), 0);

    // A later list's clean-up leaves the arrays of the restored list alone.
    previous = kaEnterNewAllocListContext();
    kaFreeAllocListContext();
    kaRestorePreviousAllocListContext(previous);
    EXPECT_EQ(kaGetNumberOfElements(before), 1);
    // It is still intact after the later list is freed: "protected" has 9 characters.
    EXPECT_EQ(kaGetNumberOfElements(protectedOne), 9);
}

class HostPlugins : public HostLeakCheck {};

TEST_F(HostPlugins, LoaderCallsThePluginAndCleansUpAfterAnError) {
    char why[300];
    // A missing file gives null, and the reason names the file.
    EXPECT_EQ(plxHostLoadPlugin("no-such-plugin.dll", why, sizeof why), nullptr);
    EXPECT_NE(std::string(why).find("no-such-plugin.dll"), std::string::npos);
    // libka.dll loads but exports no plxFunction, which the reason names.
    EXPECT_EQ(plxHostLoadPlugin("libka.dll", why, sizeof why), nullptr);
    EXPECT_NE(std::string(why).find("plxFunction"), std::string::npos);

    plxPlugin *plugin = plxHostLoadPlugin("testplugin.dll", why, sizeof why);
    ASSERT_NE(plugin, nullptr) << why;
    for (int mode : {0, 1}) {
        HostArray arg(kaCreateDoubleMatrix(1, 1, kaREAL));
        kaGetPr(arg)[0] = mode;
        const kaArray *args[] = {arg.get(), arg.get()};
        // Preset to a non-null marker, so that a null after the error shows the loader cleared the
        // slot.
        kaArray *results[1] = {reinterpret_cast<kaArray *>(1)};
        // The answer is 1 when the plug-in raised and 0 otherwise, matching mode 0 and 1. In mode
        // 0 the stored result is 2, the argument count.
        const int raised = plxHostCallPlugin(plugin, 1, results, 2, args);
        EXPECT_EQ(raised, mode);
        if (mode == 0) {
            ASSERT_NE(results[0], nullptr);
            EXPECT_EQ(kaGetPr(results[0])[0], 2);
            kaDestroyArray(results[0]);
        } else {
            EXPECT_EQ(results[0], nullptr) << "the loader destroys a result stored before the error";
            EXPECT_STREQ(kaHostLastError(), "plug-in failed");
        }
    }
    HostOutputCapture capture;
    HostArray arg(kaCreateDoubleMatrix(1, 1, kaREAL));
    kaGetPr(arg)[0] = 2;
    const kaArray *args[] = {arg.get()};
    kaArray *results[1];
    // Mode 2 asked for no results prints its line through the host, which the capture collects,
    // and answers 0.
    EXPECT_EQ(plxHostCallPlugin(plugin, 0, results, 1, args), 0);
    EXPECT_EQ(capture.text(), "plug-in says 0\n");
    plxHostUnloadPlugin(plugin);
}

TEST(HostUtility, RegistrationCallsAreRecordedAndAnswered) {
    // Sets what ytRegisterServer answers. ytHostLastRegistration then reports the call's name and
    // all nine pointer-wide arguments.
    ytHostSetRegistrationResult(0x80004005u);
    EXPECT_EQ(ytRegisterServer(1, 2, 3, 4, 5, 6, 7, 8, 9), 0x80004005u);
    char name[64];
    uintptr_t args[9];
    ASSERT_EQ(ytHostLastRegistration(name, sizeof name, args), 9);
    EXPECT_STREQ(name, "ytRegisterServer");
    EXPECT_EQ(args[8], 9u);
    // Set back to 0, the answer the following registration tests expect.
    ytHostSetRegistrationResult(0);
}

namespace {

// A value below HKEY_CLASSES_ROOT ("" the default one), or "(missing)".
std::string ClassesValue(const std::string &path, const char *name = "") {
    char text[512];
    DWORD size = sizeof text;
    if (RegGetValueA(HKEY_CLASSES_ROOT, path.c_str(), *name ? name : nullptr, RRF_RT_REG_SZ, nullptr, text, &size) !=
        ERROR_SUCCESS)
        return "(missing)";
    return text;
}

// True only if the key opens for reading; it is closed at once.
bool ClassesKey(const std::string &path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Passes pointers through ytRegisterServer's pointer-wide uintptr_t parameters.
uintptr_t Arg(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// {5E1D7A33-0C4B-4E8F-9D2A-61B7C3E4F501}, a class of this test only.
const GUID kTestClass = {0x5e1d7a33, 0x0c4b, 0x4e8f, {0x9d, 0x2a, 0x61, 0xb7, 0xc3, 0xe4, 0xf5, 0x01}};
// The class key, with the GUID in the braced text form the ProgIDs' CLSID values also carry.
const char kTestClassKey[] = "CLSID\\{5E1D7A33-0C4B-4E8F-9D2A-61B7C3E4F501}";

}  // namespace

TEST(HostUtility, ServerRegistrationWritesAndRemovesTheClass) {
    HMODULE module = GetModuleHandleA(nullptr);
    char path[MAX_PATH];
    GetModuleFileNameA(module, path, MAX_PATH);
    // Arguments in order: module, class, description, versioned ProgID, version-independent
    // ProgID, threading model, a type-library request, flags and a last argument that must be 0.
    const uintptr_t hr = ytRegisterServer(Arg(module), Arg(&kTestClass), Arg("Host test class"),
                                         Arg("CorvexHostTest.Server.1"), Arg("CorvexHostTest.Server"), Arg("Apartment"),
                                         0, YT_SERVER_PROGRAMMABLE, 0);
    ASSERT_EQ(hr, 0u);
    const std::string key = kTestClassKey;
    EXPECT_EQ(ClassesValue(key), "Host test class");
    // InprocServer32 names the module that registered, here the test executable.
    EXPECT_EQ(ClassesValue(key + "\\InprocServer32"), path);
    EXPECT_EQ(ClassesValue(key + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(ClassesValue(key + "\\ProgID"), "CorvexHostTest.Server.1");
    EXPECT_EQ(ClassesValue(key + "\\VersionIndependentProgID"), "CorvexHostTest.Server");
    EXPECT_TRUE(ClassesKey(key + "\\Programmable"));
    EXPECT_FALSE(ClassesKey(key + "\\TypeLib"));
    EXPECT_EQ(ClassesValue("CorvexHostTest.Server\\CLSID"), "{5E1D7A33-0C4B-4E8F-9D2A-61B7C3E4F501}");
    EXPECT_EQ(ClassesValue("CorvexHostTest.Server\\CurVer"), "CorvexHostTest.Server.1");
    EXPECT_EQ(ClassesValue("CorvexHostTest.Server.1\\CLSID"), "{5E1D7A33-0C4B-4E8F-9D2A-61B7C3E4F501}");

    // Registered again without a threading model and under another
    // versioned ProgID: what the first registration wrote goes.
    ASSERT_EQ(ytRegisterServer(Arg(module), Arg(&kTestClass), 0, Arg("CorvexHostTest.Server.2"),
                               Arg("CorvexHostTest.Server"), 0, 0, 0, 0),
              0u);
    // With no threading model given, the earlier value is removed rather than kept.
    EXPECT_EQ(ClassesValue(key + "\\InprocServer32", "ThreadingModel"), "(missing)");
    EXPECT_FALSE(ClassesKey(key + "\\Programmable"));
    // The first versioned ProgID's key is deleted once CurVer moves to the second.
    EXPECT_FALSE(ClassesKey("CorvexHostTest.Server.1"));
    EXPECT_EQ(ClassesValue("CorvexHostTest.Server\\CurVer"), "CorvexHostTest.Server.2");

    // A ProgID another class has taken over since stays when this one goes.
    RegSetValueA(HKEY_CLASSES_ROOT, "CorvexHostTest.Server\\CLSID", REG_SZ, "{00000000-0000-0000-0000-000000000001}", 38);
    EXPECT_EQ(ytUnregisterServer(Arg(module), Arg(&kTestClass), 0), 0u);
    EXPECT_FALSE(ClassesKey(key));
    // The class key and its own versioned ProgID go, while the taken-over version-independent
    // ProgID stays and is removed by the test itself.
    EXPECT_FALSE(ClassesKey("CorvexHostTest.Server.2"));
    EXPECT_EQ(ClassesValue("CorvexHostTest.Server\\CLSID"), "{00000000-0000-0000-0000-000000000001}");
    RegDeleteTreeA(HKEY_CLASSES_ROOT, "CorvexHostTest.Server");
    // Unregistering a class that is already gone answers 0, even with no module.
    EXPECT_EQ(ytUnregisterServer(0, Arg(&kTestClass), 0), 0u) << "nothing left to remove is no failure";
}

TEST(HostUtility, ServerRegistrationRefusesWhatItCannotWrite) {
    HMODULE module = GetModuleHandleA(nullptr);
    // HRESULTs travel in the pointer-wide answer as signed values do: widened
    // with their sign, so that the low 32 bits are the HRESULT.
    const uintptr_t invalidArg = static_cast<uintptr_t>(E_INVALIDARG);
    const uintptr_t typeLibFailed = static_cast<uintptr_t>(static_cast<HRESULT>(0x80040200u));
    const char longProgId[] = "CorvexHostTest.AProgIdOfMoreThan39Chars1";
    // Refused, each with E_INVALIDARG: no module, no class, flags of 2, a last argument of 1, or a
    // 40-character ProgID.
    EXPECT_EQ(ytRegisterServer(0, Arg(&kTestClass), 0, 0, 0, 0, 0, 0, 0), invalidArg);
    EXPECT_EQ(ytRegisterServer(Arg(module), 0, 0, 0, 0, 0, 0, 0, 0), invalidArg);
    EXPECT_EQ(ytRegisterServer(Arg(module), Arg(&kTestClass), 0, 0, 0, 0, 0, 2, 0), invalidArg);
    EXPECT_EQ(ytRegisterServer(Arg(module), Arg(&kTestClass), 0, 0, 0, 0, 0, 0, 1), invalidArg);
    EXPECT_EQ(ytRegisterServer(Arg(module), Arg(&kTestClass), 0, Arg(longProgId), 0, 0, 0, 0, 0), invalidArg);
    EXPECT_FALSE(ClassesKey(kTestClassKey)) << "a refused registration writes nothing";
    EXPECT_EQ(ytUnregisterServer(0, 0, 0), invalidArg);
    // Unregistering refuses a missing class and a nonzero last argument.
    EXPECT_EQ(ytUnregisterServer(0, Arg(&kTestClass), 1), invalidArg);
    // The test program has no type library to register.
    EXPECT_EQ(ytRegisterServer(Arg(module), Arg(&kTestClass), 0, 0, 0, 0, 1, 0, 0), typeLibFailed);
    // Unregistering afterwards answers 0 and leaves no class key, whatever the failed registration
    // had written.
    EXPECT_EQ(ytUnregisterServer(Arg(module), Arg(&kTestClass), 0), 0u);
    EXPECT_FALSE(ClassesKey(kTestClassKey));
}

TEST(HostUtility, LibrariesAllocatorAndOutput) {
    unsigned long error = 0;
    void *kernel = ytLoadLibrary("kernel32.dll", &error);
    ASSERT_NE(kernel, nullptr);
    // A symbol the library exports is found; an unknown name gives null.
    EXPECT_NE(ytFindSymbolInLibrary(kernel, "GetTickCount"), nullptr);
    EXPECT_EQ(ytFindSymbolInLibrary(kernel, "NoSuchEntry"), nullptr);
    EXPECT_EQ(ytLoadLibrary("no-such-library.dll", &error), nullptr);
    // A failed load reports a nonzero error code through its second argument.
    EXPECT_NE(error, 0u);

    const int blocks = ytHostLiveBlocks();
    void *p = ytCalloc(4, 8);
    ASSERT_NE(p, nullptr);
    // Each ytCalloc block is counted as live until ytFree.
    EXPECT_EQ(ytHostLiveBlocks(), blocks + 1);
    ytFree(p);
    EXPECT_EQ(ytHostLiveBlocks(), blocks);

    HostOutputCapture capture;
    std::string longLine(3000, 'x');
    ytPrintf("%s|%d\n", longLine.c_str(), 42);
    plxPrintf("%.3f\n", 1.5);
    // A 3000-character line passes through ytPrintf whole, and plxPrintf writes to the same output
    // in call order.
    EXPECT_EQ(capture.text(), longLine + "|42\n1.500\n");
}

}  // namespace
