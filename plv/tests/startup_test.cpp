// Start-up and shut-down of the graphics system, checked against the record
// of host calls. What depends on the state of a whole process (the first
// look-up of the run-time library's entry points, a failed load) runs in a
// fresh process of this program: the tests of the FreshProcess suite are
// disabled here and started one by one by FreshProcessRuns.
#include "hosttest.h"
#include "childprocess.h"
#include "plv.h"
#include "records.h"
#include "vkplvm.h"
#include "yt.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

Calls Append(Calls a, const Calls &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The start-up steps for a program name and the root's arguments as the
// record shows them ("1, \"dummy\""); the look-ups of the entry points only
// on the first start-up of a process.
Calls StartUp(const std::string &program, const std::string &root, bool lookUps) {
    Calls calls = {
        "zrtInitLibrary(\"" + program + "\", 0)",
        "zrtInitCorvexRoot(" + root + ")",
        "ytLoadLibrary(\"libvkplvm.dll\")",
        "zrtRegisterPFFunctions(0, 0)",
        "pfInitialize()",
        "hcInitialize()",
        "gwiInitializeApplication(plv.dll)",
        "gwiInitializeInstance(plv.dll, 0)",
        "ytResetFPU()",
        "gwiSetupWindows(plv.dll, 1, 0)",
        "GWI_get_printer_setup(0, 0)",
        "GWI_SetDontBufferFlag()",
        "ytResetFPU()",
        "svRegisterFeature(\"DetachableToolbar\", 0, 0, 0)",
        "ouInitOpaqueOXDInterface()",
    };
    if (lookUps) calls.push_back("ytFindSymbolInLibrary(libvkplvm.dll, \"libvkplvmInitialize\")");
    calls.push_back("libvkplvmInitialize()");
    if (lookUps) calls.push_back("ytFindSymbolInLibrary(libvkplvm.dll, \"vfnCorvexrc\")");
    calls.push_back("vfnCorvexrc()");
    return calls;
}

Calls ShutDown(bool lookUp) {
    Calls calls;
    if (lookUp) calls.push_back("ytFindSymbolInLibrary(libvkplvm.dll, \"libvkplvmTerminate\")");
    Calls rest = {"libvkplvmTerminate()", "pfTerminate()", "ouTerminateOXDOpaqueInterface()", "gwiExit()"};
    return Append(calls, rest);
}

const char kDummy[] = "1, \"dummy\"";

Calls StartUp(bool lookUps) { return StartUp("dummy", kDummy, lookUps); }

// In-process tests run after other start-ups of this process may have
// looked the entry points up already, so look-ups are left out.
Calls CallsWithoutLookUps() { return RecordedCallsExcept({"ytFindSymbolInLibrary"}); }

// One start-up and shut-down of the graphics system, each half checked
// against the record; with lookUps, the record is taken whole, look-ups of
// the entry points included.
void StartAndStop(bool lookUps) {
    kaHostRecordCalls(1);
    vfnPFInitialize(nullptr, nullptr);
    EXPECT_EQ(lookUps ? RecordedCalls() : CallsWithoutLookUps(), StartUp(lookUps));
    kaHostRecordCalls(1);
    vfnPFTerminate();
    EXPECT_EQ(lookUps ? RecordedCalls() : CallsWithoutLookUps(), ShutDown(lookUps));
}

// How many times the run-time library's initialise, start-up routine and
// terminate entry points ran in this process.
std::vector<int> RunningCounts() {
    HMODULE library = GetModuleHandleA("libvkplvm.dll");
    auto state = library ? reinterpret_cast<libvkplvmHostStateEntry>(
                               reinterpret_cast<void *>(GetProcAddress(library, "libvkplvmHostState")))
                         : nullptr;
    int counts[3] = {-1, -1, -1};
    if (state) state(counts);
    return std::vector<int>(counts, counts + 3);
}

class StartUpCounts : public HostLeakCheck {};

TEST_F(StartUpCounts, OnlyTheOutermostPairStartsAndStops) {
    CallRecording recording;
    vfnPFInitialize(nullptr, nullptr);
    EXPECT_EQ(CallsWithoutLookUps(), StartUp(false));
    kaHostRecordCalls(1);
    vfnPFInitialize(nullptr, nullptr);
    vfnPFTerminate();
    EXPECT_EQ(RecordedCalls(), Calls()) << "the inner pair only counts";
    vfnPFTerminate();
    EXPECT_EQ(CallsWithoutLookUps(), ShutDown(false));
}

TEST_F(StartUpCounts, AnExtraTerminateIsMadeUpByTheNextInitialize) {
    CallRecording recording;
    vfnPFTerminate();  // count -1
    vfnPFInitialize(nullptr, nullptr);  // back to 0: nothing starts
    EXPECT_EQ(RecordedCalls(), Calls());
    StartAndStop(false);
}

TEST_F(StartUpCounts, ArgumentsGoToTheRootWhichMayChangeTheCount) {
    char program[] = "prog", option[] = "-zrt:quiet", word[] = "word";
    struct Case {
        bool giveCount;
        bool giveVector;
        const char *root;
    };
    const Case cases[] = {
        {true, true, "3, \"prog\", \"-zrt:quiet\", \"word\""},
        {false, true, "3, \"prog\", \"-zrt:quiet\", \"word\""},  // the root counts the entries itself
        {true, false, kDummy},
        {false, false, kDummy},
    };
    for (const Case &c : cases) {
        char *argv[] = {program, option, word, nullptr};
        int argc = 3;
        CallRecording recording;
        vfnPFInitialize(c.giveCount ? &argc : nullptr, c.giveVector ? argv : nullptr);
        const Calls calls = CallsWithoutLookUps();
        vfnPFTerminate();
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[0], c.giveVector ? "zrtInitLibrary(\"prog\", 0)" : "zrtInitLibrary(\"dummy\", 0)");
        EXPECT_EQ(calls[1], std::string("zrtInitCorvexRoot(") + c.root + ")");
        if (c.giveVector) {
            EXPECT_STREQ(argv[1], "word") << "the runtime took its option out";
            EXPECT_EQ(argc, c.giveCount ? 2 : 3);
        } else {
            EXPECT_EQ(argc, 3) << "without a vector the caller's count is not touched";
        }
    }
}

// The private vector is the same on every start-up, whatever the runtime
// did to it last time.
TEST_F(StartUpCounts, ThePrivateVectorIsSetAfreshEachTime) {
    for (int round = 0; round < 2; ++round) {
        CallRecording recording;
        vfnPFInitialize(nullptr, nullptr);
        vfnPFTerminate();
        EXPECT_EQ(RecordedCalls({"zrtInitCorvexRoot"}), Calls{"zrtInitCorvexRoot(1, \"dummy\")"});
    }
}

class LibraryStartUp : public HostLeakCheck {};

TEST_F(LibraryStartUp, TheCallersCounterWrapsRuntimeAndGraphics) {
    // In the module's data, not on the stack: under Wine stack addresses
    // lie below 4 GB even in a 64-bit process and would hide a descriptor
    // cut to 32 bits; a 64-bit image lies above.
    static int descriptor = 0;
    const std::string desc = RecordedAddress(&descriptor);
    int32_t counter = 0;

    CallRecording recording;
    EXPECT_EQ(zrtLibpfInit(7, &counter, &descriptor), 1);
    EXPECT_EQ(CallsWithoutLookUps(), Append(Append(Calls{"zrtLibtorunInitialize(0)"}, StartUp(false)),
                                            Calls{"zrtLibInitCommon(" + desc + ")"}));
    kaHostRecordCalls(1);
    EXPECT_EQ(zrtLibpfInit(7, &counter, &descriptor), 2);
    zrtLibpfTerm(7, &counter, &descriptor);
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(RecordedCalls(), Calls()) << "a positive counter only counts";

    zrtLibpfTerm(7, &counter, &descriptor);
    EXPECT_EQ(counter, 0);
    const Calls expected = Append(Calls{"vfnInitFcn()", "vfnCleanupFcn()", "zrtLibTermCommon(" + desc + ")"},
                                  Append(ShutDown(false), Calls{"zrtLibtorunTerminate()"}));
    EXPECT_EQ(RecordedCalls({"vfnInitFcn", "vfnCleanupFcn", "zrtLibTermCommon", "libvkplvmTerminate", "pfTerminate",
                             "ouTerminateOXDOpaqueInterface", "gwiExit", "zrtLibtorunTerminate"}),
              expected)
        << "the figure wait comes before every shut-down step";
}

// ---- in a fresh process ----

TEST(FreshProcess, DISABLED_EntryPointsAreLookedUpOnceForTheProcess) {
    CallRecording recording;
    StartAndStop(true);

    kaHostRecordCalls(1);
    vfnPFInitialize(nullptr, nullptr);
    vfnPFTerminate();
    EXPECT_EQ(RecordedCalls(), Append(StartUp(false), ShutDown(false)))
        << "the library is loaded again, its entry points are not looked up again";
    EXPECT_EQ(RunningCounts(), (std::vector<int>{2, 2, 2}));
}

TEST(FreshProcess, DISABLED_AFailedLoadLeavesNothingStarted) {
    ytHostRefuseLoad("libvkplvm.dll");
    CallRecording recording;
    EXPECT_EQ(RaisedBy([] { vfnPFInitialize(nullptr, nullptr); }), "Loading of Z-File Library failed");
    EXPECT_EQ(RecordedCalls(), (Calls{"zrtInitLibrary(\"dummy\", 0)", "zrtInitCorvexRoot(1, \"dummy\")",
                                      "ytLoadLibrary(\"libvkplvm.dll\")",
                                      "kaErrMsgTxt(\"Loading of Z-File Library failed\")"}));

    // The next call starts over, and one terminate stops it again.
    ytHostRefuseLoad(nullptr);
    StartAndStop(true);
}

TEST(FreshProcess, DISABLED_AMissingEntryPointIsSkippedAndLookedForAgain) {
    ytHostHideSymbol("vfnCorvexrc");
    CallRecording recording;
    vfnPFInitialize(nullptr, nullptr);
    Calls expected = StartUp(true);
    expected.pop_back();  // vfnCorvexrc() is not called
    EXPECT_EQ(RecordedCalls(), expected);
    vfnPFTerminate();

    ytHostHideSymbol(nullptr);
    kaHostRecordCalls(1);
    vfnPFInitialize(nullptr, nullptr);
    EXPECT_EQ(RecordedCalls({"ytFindSymbolInLibrary", "libvkplvmInitialize", "vfnCorvexrc"}),
              (Calls{"libvkplvmInitialize()", "ytFindSymbolInLibrary(libvkplvm.dll, \"vfnCorvexrc\")", "vfnCorvexrc()"}));
    vfnPFTerminate();
    EXPECT_EQ(RunningCounts(), (std::vector<int>{2, 1, 2})) << "the start-up routine ran once";
}

TEST(FreshProcessRuns, EachScenarioPassesInAProcessOfItsOwn) {
    const char *const scenarios[] = {
        "EntryPointsAreLookedUpOnceForTheProcess",
        "AFailedLoadLeavesNothingStarted",
        "AMissingEntryPointIsSkippedAndLookedForAgain",
    };
    for (const char *scenario : scenarios) {
        const ChildRun run = RunTestFolderProgram(
            "plv_test.exe", std::string("--gtest_also_run_disabled_tests --gtest_filter=FreshProcess.DISABLED_") + scenario);
        EXPECT_EQ(run.exitCode, 0u) << scenario << "\n" << run.out << run.err;
        EXPECT_NE(run.out.find("[  PASSED  ] 1 test."), std::string::npos) << scenario << "\n" << run.out;
    }
}

}  // namespace
