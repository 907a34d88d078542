// Callback and expression evaluation: the default evaluator and its trap,
// the exchangeable evaluator, the echo flag, and function calls with
// protected arguments, trapped or not.
#include "hosttest.h"
#include "plv.h"
#include "records.h"
#include "torun.h"
#include "yt.h"

#include <string>
#include <vector>

namespace {

// ---- functions the tests call through the runtime ----

void Say(int, kaArray *[], int nargs, kaArray *args[]) {
    // The buffer starts empty, so a call with no arguments prints only a newline; kaGetString is
    // handed the buffer's size, so it writes no more than 256 bytes.
    char text[256] = "";
    if (nargs > 0) kaGetString(args[0], text, sizeof text);
    ytPrintf("%s\n", text);
}

// Three 10-by-10 matrices are made and never freed before the error is raised. A trapped call can
// therefore be checked for releasing what the called function made, through the live-array count.
void MakeAndFail(int, kaArray *[], int, kaArray *[]) {
    for (int i = 0; i < 3; ++i) kaCreateDoubleMatrix(10, 10, kaREAL);
    kaErrMsgTxt("made and failed");
}

// The reference counts of the arguments during the last call.
int seenCounts[8];
// Tests set this to -1 before a call, so a value of -1 afterwards shows that the function never
// ran.
int seenArgs;

void SeeCounts(int nresults, kaArray *results[], int nargs, kaArray *args[]) {
    seenArgs = nargs;
    // Only the first eight counts are stored; seenArgs still holds the full number.
    for (int i = 0; i < nargs && i < 8; ++i) seenCounts[i] = kaGetRefCount(args[i]);
    // The one result is the argument count as a 1-by-1 double; for example, two arguments give
    // 2.0.
    if (nresults >= 1) {
        results[0] = kaCreateDoubleMatrix(1, 1, kaREAL);
        kaGetPr(results[0])[0] = nargs;
    }
}

// The error comes after the counts are recorded, so a failing call still shows whether its
// arguments were protected while it ran.
void SeeCountsAndFail(int nresults, kaArray *results[], int nargs, kaArray *args[]) {
    SeeCounts(nresults, results, nargs, args);
    kaErrMsgTxt("failed after looking");
}

class Evaluation : public HostLeakCheck {
protected:
    // Registered once for the whole suite, under the names that the evaluated texts use.
    static void SetUpTestSuite() {
        zrtRegisterFunction("say", Say);
        zrtRegisterFunction("makeandfail", MakeAndFail);
        zrtRegisterFunction("seecounts", SeeCounts);
        zrtRegisterFunction("seecountsandfail", SeeCountsAndFail);
    }
    void SetUp() override {
        HostLeakCheck::SetUp();
        // Remembered so that TearDown can check that each test leaves as many open function scopes
        // as it found.
        scopes_ = zrtHostOpenScopes();
    }
    void TearDown() override {
        EXPECT_EQ(zrtHostOpenScopes(), scopes_) << "every function scope was closed";
        // Puts back the default evaluator and turns echo off, so one test's settings do not reach
        // the next.
        inSetEvalInWSFcn(nullptr);
        inEcho(0);
        HostLeakCheck::TearDown();
    }

private:
    int scopes_ = 0;
};

TEST_F(Evaluation, TheDefaultEvaluatorRunsTheTextThroughTheRuntime) {
    HostOutputCapture output;
    // The doubled quote inside the literal prints as one quote, and the trailing " ;" after a call
    // is still accepted.
    EXPECT_EQ(inEvalCmd("say('it''s here')"), 0);
    EXPECT_EQ(inEvalExp("say('second') ;", 0, 0), 0);
    EXPECT_EQ(output.text(), "it's here\nsecond\n");
}

TEST_F(Evaluation, EchoPrintsTheCallbackBeforeItsOwnOutput) {
    EXPECT_EQ(inGetEcho(), 0);
    EXPECT_EQ(inEcho(1), 0);
    // The second call answers 1 because the first one already set the flag.
    EXPECT_EQ(inEcho(1), 1) << "inEcho answers the previous flag";
    EXPECT_EQ(inGetEcho(), 1);
    HostOutputCapture output;
    inEvalCmd("say('hello')");
    EXPECT_EQ(output.text(), "Callback: say('hello')\nhello\n");
    EXPECT_EQ(inEcho(0), 1);
}

TEST_F(Evaluation, AFailureIsReportedOnTwoLinesAndReturnsZero) {
    struct Case {
        const char *text;
        std::string message;
    };
    // Each case takes one failure path: an error from the language, an error from a registered
    // function after it has allocated, an unknown name, and text that is not a call. Each report
    // begins with an empty line.
    const Case cases[] = {
        {"error('boom')", "boom"},
        {"makeandfail", "made and failed"},
        {"nosuchfunction(1)", "Undefined function 'nosuchfunction'"},
        {"1 + 2", "Cannot evaluate \"1 + 2\": only a call of a function with literal arguments is understood"},
    };
    for (const Case &c : cases) {
        HostOutputCapture output;
        EXPECT_EQ(inEvalCmd(c.text), 0) << c.text;
        EXPECT_EQ(output.text(), std::string("\nAn error occurred in the callback : ") + c.text +
                                     "\nThe error message caught was      : " + c.message + "\n");
    }
}

TEST_F(Evaluation, ALongMessageIsCutToTheReportBuffer) {
    const std::string longText(3000, 'm');
    const std::string text = "error('" + longText + "')";
    HostOutputCapture output;
    inEvalCmd(text.c_str());
    // Only the first 1023 of the 3000 characters are kept. Only the tail of the output, the
    // message line, is compared.
    const std::string line = "The error message caught was      : " + longText.substr(0, 1023) + "\n";
    ASSERT_GE(output.text().size(), line.size());
    EXPECT_EQ(output.text().substr(output.text().size() - line.size()), line);
}

TEST_F(Evaluation, TheTrapIsSetAndLeftInOrder) {
    CallRecording recording;
    inEvalCmd("say('fine')");
    // Only these calls are kept from the recording. On success no protected items are cleaned up,
    // no error data or last error is read, and the trap is left with 0. The literal argument is
    // destroyed before the function scope is closed.
    const auto kTrapCalls = {"zrtEnterTryCatchContext", "vfnInitFcn", "zrtEvalString", "vfnCleanupFcn",
                             "zrtCleanupProtectedItems", "zrtGetSetjmpData", "zrtExitTryCatchContext",
                             "vfnLasterr", "kaDestroyArray"};
    EXPECT_EQ(RecordedCalls(kTrapCalls),
              (std::vector<std::string>{"zrtEnterTryCatchContext()", "vfnInitFcn()", "zrtEvalString(\"say('fine')\")",
                                        "kaDestroyArray('fine')", "vfnCleanupFcn()", "zrtExitTryCatchContext(0)"}));
    // The second listing holds only the calls of the second evaluation.
    kaHostRecordCalls(1);
    HostOutputCapture output;
    inEvalCmd("error('bad')");
    // On failure the protected items are cleaned up and the error data is read before the trap is
    // left with 1. The literal 'bad' is destroyed only after the last error has been fetched.
    EXPECT_EQ(RecordedCalls(kTrapCalls),
              (std::vector<std::string>{"zrtEnterTryCatchContext()", "vfnInitFcn()", "zrtEvalString(\"error('bad')\")",
                                        "zrtCleanupProtectedItems()", "zrtGetSetjmpData(-1)",
                                        "zrtExitTryCatchContext(1)", "vfnLasterr()", "kaDestroyArray('bad')"}));
}

// ---- the exchangeable evaluator ----

struct EvaluatorCall {
    std::string expression;
    // The workspace number and the two values, as the evaluator received them.
    int32_t workspace;
    uintptr_t a, b;
};
std::vector<EvaluatorCall> evaluatorCalls;

// Answers 42, which the default evaluator does not give, so each result shows that the evaluation
// went through this function.
int32_t RecordingEvaluator(const char *expression, int32_t workspace, uintptr_t a, uintptr_t b) {
    evaluatorCalls.push_back(EvaluatorCall{expression, workspace, a, b});
    return 42;
}

TEST_F(Evaluation, AnInstalledEvaluatorReceivesEveryEvaluation) {
    evaluatorCalls.clear();
    inSetEvalInWSFcn(RecordingEvaluator);
    // The two values pass whole: the largest value and an address in the
    // image, which lies above 4 GB in a 64-bit process.
    static const int inTheImage = 0;
    const uintptr_t image = reinterpret_cast<uintptr_t>(&inTheImage);
    EXPECT_EQ(inEvalExpInWS("one", 5, UINTPTR_MAX, image), 42);
    EXPECT_EQ(inEvalExp("two", image, 4), 42);
    EXPECT_EQ(inEvalCmd("three"), 42);
    ASSERT_EQ(evaluatorCalls.size(), 3u);
    // inEvalExp passes workspace 0 with its two values, and inEvalCmd passes workspace 1 with two
    // zeros.
    const EvaluatorCall expected[] = {{"one", 5, UINTPTR_MAX, image}, {"two", 0, image, 4}, {"three", 1, 0, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(evaluatorCalls[i].expression, expected[i].expression);
        EXPECT_EQ(evaluatorCalls[i].workspace, expected[i].workspace);
        EXPECT_EQ(evaluatorCalls[i].a, expected[i].a);
        EXPECT_EQ(evaluatorCalls[i].b, expected[i].b);
    }

    // With null installed, the default evaluator runs again and the recorder gets no further call.
    inSetEvalInWSFcn(nullptr);
    HostOutputCapture output;
    EXPECT_EQ(inEvalCmd("say('default again')"), 0);
    EXPECT_EQ(output.text(), "default again\n");
    EXPECT_EQ(evaluatorCalls.size(), 3u);
}

// ---- calls with protected arguments ----

class Arguments {
public:
    // The two strings "first" and "second" start with a reference count of 0, which the tests
    // compare against after each call.
    Arguments() {
        for (int i = 0; i < 2; ++i) args_[i] = kaCreateString(i ? "second" : "first");
    }
    ~Arguments() {
        for (kaArray *a : args_) kaDestroyArray(a);
    }
    // Copying is deleted so that the two arrays are destroyed once only.
    Arguments(const Arguments &) = delete;
    Arguments &operator=(const Arguments &) = delete;
    kaArray **get() { return args_; }
    int count(int i) const { return kaGetRefCount(args_[i]); }

private:
    kaArray *args_[2];
};

TEST_F(Evaluation, CallsProtectTheirArgumentsForTheCall) {
    Arguments args;
    HostArray name(kaCreateString("seecounts"));
    kaArray *result = nullptr;
    seenArgs = -1;
    // While the function runs, each argument's count is 1; once the call returns, both counts are
    // back to 0.
    inCallFcn(1, &result, 2, args.get(), name);
    EXPECT_EQ(seenArgs, 2);
    EXPECT_EQ(seenCounts[0], 1);
    EXPECT_EQ(seenCounts[1], 1);
    EXPECT_EQ(args.count(0), 0);
    EXPECT_EQ(args.count(1), 0);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(kaGetPr(result)[0], 2.0);
    kaDestroyArray(result);

    // The array form takes the function's name as its first array, which
    // is protected with the others.
    kaArray *withName[] = {name.get(), args.get()[0], args.get()[1]};
    // Count 3 includes the name, so the function itself sees two arguments.
    inFullFevalFcn(0, nullptr, 3, withName);
    EXPECT_EQ(seenArgs, 2);
    EXPECT_EQ(seenCounts[0], 1);
    EXPECT_EQ(kaGetRefCount(name), 0);
    EXPECT_EQ(args.count(0), 0);

    CallRecording recording;
    // A count of 0 or a negative count leaves every argument untouched.
    inCallFcn(0, nullptr, 0, args.get(), name);
    inCallFcn(0, nullptr, -3, args.get(), name);
    EXPECT_EQ(RecordedCalls({"kaIncrementRefCount", "kaDecrementRefCount"}), std::vector<std::string>())
        << "a count of 0 or less touches no argument";
}

TEST_F(Evaluation, AnUntrappedCallLetsTheErrorThrough) {
    Arguments args;
    HostArray name(kaCreateString("seecountsandfail"));
    kaArray **a = args.get();
    const kaArray *f = name;
    // RaisedBy gives back the error message; without a trap, the lowering of the counts is never
    // reached.
    EXPECT_EQ(RaisedBy([a, f] { inCallFcn(0, nullptr, 2, a, f); }), "failed after looking");
    // The lowering was jumped over: the counts stay raised.
    EXPECT_EQ(args.count(0), 1);
    // Lowered by hand, so the counts stand at 0 again before Arguments destroys the arrays.
    kaDecrementRefCount(a[0]);
    kaDecrementRefCount(a[1]);
}

TEST_F(Evaluation, TheTrappedCallReportsThroughItsResultOrRaisesAgain) {
    // Called through a pointer that passes keep as a full 32-bit word: only
    // its low byte counts.
    typedef int32_t (*WideKeep)(int32_t, kaArray **, int32_t, kaArray **, const kaArray *, uint32_t);
    // The pointer is cast to a signature whose last parameter is a full 32-bit word. A low byte of
    // 1 turns a failure into a result of 1, as with 0x201. A low byte of 0, as with 0 and 0x100,
    // raises the error again. A call that succeeds returns 0 whatever keep is.
    const WideKeep trapped = reinterpret_cast<WideKeep>(reinterpret_cast<void *>(inCallFcnWithTrap));
    struct Case {
        const char *function;
        uint32_t keep;
        int32_t result;  // -1: raised again
    };
    const Case cases[] = {
        {"seecounts", 0, 0},        {"seecounts", 1, 0},         {"makeandfail", 1, 1},
        {"seecountsandfail", 1, 1}, {"seecountsandfail", 0, -1}, {"makeandfail", 0x100, -1},
        {"makeandfail", 0x201, 1},
    };
    for (const Case &c : cases) {
        Arguments args;
        HostArray name(kaCreateString(c.function));
        // Taken before the call, so the check below shows that the called function's arrays are
        // freed whether the failure is reported or raised again.
        const int live = kaHostLiveArrays();
        kaArray **a = args.get();
        const kaArray *f = name;
        const uint32_t keep = c.keep;
        // -2 shows that the trapped call never stored a result.
        int32_t result = -2;
        vfnInitFcn();  // the caller's scope, which owns the message of a raised error
        auto raised = RaisedBy([&result, trapped, a, f, keep] { result = trapped(0, nullptr, 2, a, f, keep); });
        vfnCleanupFcn();
        if (c.result < 0) {
            ASSERT_TRUE(raised) << c.function << " keep " << keep;
            EXPECT_TRUE(*raised == "failed after looking" || *raised == "made and failed") << *raised;
        } else {
            EXPECT_FALSE(raised) << c.function << " keep " << keep;
            EXPECT_EQ(result, c.result) << c.function << " keep " << keep;
        }
        EXPECT_EQ(kaHostLiveArrays(), live) << c.function << ": what the call made is released";
        // The counts come back to 0 even when the error is raised again, unlike the untrapped call
        // above.
        EXPECT_EQ(args.count(0), 0) << c.function << " keep " << keep;
        EXPECT_EQ(args.count(1), 0) << c.function << " keep " << keep;
    }
}

TEST_F(Evaluation, TheTrappedCallFreesItsAllocationListOnlyAfterAFailure) {
    Arguments args;
    HostArray name(kaCreateString("makeandfail"));
    CallRecording recording;
    // With keep 1 and a failing function, the result is 1. A new allocation list is entered before
    // the trap, and the counts are raised inside it. After the trap is left with 1, the list is
    // freed, the counts are lowered, and the previous list is restored last.
    EXPECT_EQ(inCallFcnWithTrap(0, nullptr, 2, args.get(), name, 1), 1);
    EXPECT_EQ(RecordedCalls({"kaEnterNewAllocListContext", "zrtEnterTryCatchContext", "kaIncrementRefCount",
                             "vfnFeval_12", "zrtExitTryCatchContext", "kaFreeAllocListContext",
                             "kaDecrementRefCount", "kaRestorePreviousAllocListContext"}),
              (std::vector<std::string>{
                  "kaEnterNewAllocListContext()", "zrtEnterTryCatchContext()", "kaIncrementRefCount('first')",
                  "kaIncrementRefCount('second')", "vfnFeval_12(0, 2, 'makeandfail')", "zrtExitTryCatchContext(1)",
                  "kaFreeAllocListContext()", "kaDecrementRefCount('first')", "kaDecrementRefCount('second')",
                  "kaRestorePreviousAllocListContext()"}));
}

}  // namespace
