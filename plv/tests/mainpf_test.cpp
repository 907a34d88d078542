// The graphics program main: its steps in order, the arguments the main
// function receives, and the exit code it gives for every kind of result.
#include "hosttest.h"
#include "plv.h"
#include "records.h"
#include "torun.h"

#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace {

// What the test main function saw and what it answers.
std::vector<std::string> seenWords;
int seenResults = -1;
kaArray *(*makeResult)() = nullptr;

void TestMain(int nresults, kaArray *results[], int nargs, kaArray *args[]) {
    seenResults = nresults;
    seenWords.clear();
    for (int i = 0; i < nargs; ++i) {
        char word[64];
        kaGetString(args[i], word, sizeof word);
        seenWords.push_back(kaGetClassID(args[i]) == kaCHAR_CLASS ? word : "(not text)");
    }
    // The result is made whatever was asked for: with no result asked for
    // the runtime discards it.
    results[0] = makeResult ? makeResult() : nullptr;
}

kaArray *Double(double v) {
    kaArray *a = kaCreateDoubleMatrix(1, 1, kaREAL);
    kaGetPr(a)[0] = v;
    return a;
}

template <class T>
kaArray *Numeric(kaClassID c, T v, bool logical = false) {
    kaArray *a = kaCreateNumericMatrix(1, 2, c, kaREAL);
    static_cast<T *>(static_cast<void *>(kaGetPr(a)))[0] = v;
    static_cast<T *>(static_cast<void *>(kaGetPr(a)))[1] = v;
    if (logical) kaSetLogical(a, true);
    return a;
}

int RunMain(std::vector<const char *> words, uint8_t returnsValue, void *libdesc = nullptr) {
    std::vector<char *> argv;
    for (const char *w : words) argv.push_back(const_cast<char *>(w));
    argv.push_back(nullptr);
    return zrtMainpf(static_cast<int32_t>(words.size()), argv.data(), TestMain, returnsValue, libdesc);
}

class ProgramMain : public HostLeakCheck {
protected:
    void SetUp() override {
        // A first run of the wait loop makes its four texts, so that every
        // later run replaces them the same way.
        vfnPFWaitForFiguresToDie();
        HostLeakCheck::SetUp();
        scopes_ = zrtHostOpenScopes();
        makeResult = nullptr;
    }
    void TearDown() override {
        EXPECT_EQ(zrtHostOpenScopes(), scopes_) << "the context was restored";
        HostLeakCheck::TearDown();
    }

private:
    int scopes_ = 0;
};

TEST_F(ProgramMain, RunsItsStepsInOrder) {
    // In the module's data, not on the stack: under Wine stack addresses
    // lie below 4 GB even in a 64-bit process and would hide a descriptor
    // cut to 32 bits; a 64-bit image lies above.
    static int descriptor = 0;
    const std::string desc = RecordedAddress(&descriptor);
    makeResult = [] { return Double(3.7); };

    CallRecording recording;
    EXPECT_EQ(RunMain({"prog", "alpha", "-zrt:quiet", "beta"}, 1, &descriptor), 3);
    // The host operations of the program main, with the first and last
    // steps of start-up, wait loop and shut-down standing for theirs.
    const std::vector<std::string> expected = {
        "zrtLibtorunInitialize(4, \"prog\", \"alpha\", \"-zrt:quiet\", \"beta\")",
        "vfnEnterNewContext(0, 0)",
        "zrtInitLibrary(\"prog\", 0)",
        "zrtInitCorvexRoot(4, \"prog\", \"alpha\", \"-zrt:quiet\", \"beta\")",
        "vfnCorvexrc()",
        "zrtInitialize()",
        "zrtInitialize()",
        "zrtLibInitCommon(" + desc + ")",
        "zrtPlxInitGlobals(" + desc + ")",
        "zrtCreateCellFromStrings(2, \"alpha\", \"beta\")",
        "vfnAssign(cell 1x2)",
        "vfnCreateColonIndex()",
        "vfnIndexRef(cell 1x2, \"{?}\", ':')",
        "zrtValueVarargout()",
        "zrtFeval(value, 2 arguments, 'alpha', 'beta')",
        "vfnAssign(3.7000000000000002)",
        "zrtGetPr(3.7000000000000002)",
        "kaDestroyArray(cell 1x2)",
        "kaDestroyArray(3.7000000000000002)",
        "vfnInitFcn()",
        "vfnCleanupFcn()",
        "zrtLibTermCommon(" + desc + ")",
        "libvkplvmTerminate()",
        "gwiExit()",
        "vfnRestorePreviousContext(0, 0)",
        "zrtLibtorunTerminate()",
    };
    const auto names = {"zrtLibtorunInitialize", "vfnEnterNewContext", "zrtInitLibrary", "zrtInitCorvexRoot",
                        "vfnCorvexrc", "zrtInitialize", "zrtLibInitCommon", "zrtPlxInitGlobals",
                        "zrtCreateCellFromStrings", "vfnCreateColonIndex", "vfnIndexRef", "zrtAnsVarargout",
                        "zrtValueVarargout", "zrtFeval", "zrtGetPr", "zrtLibTermCommon", "libvkplvmTerminate",
                        "gwiExit", "vfnRestorePreviousContext", "zrtLibtorunTerminate", "vfnInitFcn",
                        "vfnCleanupFcn"};
    // Inside the wait loop only its bracket is kept; outside it also the
    // program main's own vfnAssign and kaDestroyArray.
    std::vector<std::string> merged;
    bool inLoop = false;
    for (const std::string &line : RecordedCalls()) {
        const std::string name = CallName(line);
        if (name == "vfnInitFcn") inLoop = true;
        if (name == "vfnCleanupFcn") inLoop = false;
        bool listed = false;
        for (const char *n : names) listed = listed || name == n;
        if (listed || (!inLoop && (name == "vfnAssign" || name == "kaDestroyArray"))) merged.push_back(line);
    }
    EXPECT_EQ(merged, expected) << Listing(merged);
    EXPECT_EQ(seenResults, 1);
}

TEST_F(ProgramMain, CommandLineWordsArriveAsSeparateTexts) {
    struct Case {
        std::vector<const char *> argv;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {{"prog"}, {}},
        {{"prog", "one"}, {"one"}},
        {{"prog", "a b", "", "c"}, {"a b", "", "c"}},
        {{"prog", "-zrt:option", "kept"}, {"kept"}},  // the runtime's options are taken out at start-up
        {{}, {}},                                     // no program name at all
    };
    for (const Case &c : cases) {
        seenWords.assign(1, "not called");
        EXPECT_EQ(RunMain(c.argv, 0), 0);
        EXPECT_EQ(seenWords, c.words);
        EXPECT_EQ(seenResults, 0) << "no result is asked for";
    }
}

TEST_F(ProgramMain, TheExitCodeComesFromTheFirstElementByItsClass) {
    struct Case {
        const char *what;
        kaArray *(*make)();
        int code;
    };
    const Case cases[] = {
        {"3.7", [] { return Double(3.7); }, 3},
        {"-2.5", [] { return Double(-2.5); }, -2},
        {"-0.9", [] { return Double(-0.9); }, 0},
        {"empty", [] { return kaCreateDoubleMatrix(0, 3, kaREAL); }, 0},
        {"no result", []() -> kaArray * { return nullptr; }, 0},
        {"NaN", [] { return Double(NAN); }, 0},
        {"1e10", [] { return Double(1e10); }, INT32_MAX},
        {"-1e10", [] { return Double(-1e10); }, INT32_MIN},
        {"+inf", [] { return Double(INFINITY); }, INT32_MAX},
        {"-inf", [] { return Double(-INFINITY); }, INT32_MIN},
        {"2147483647.9", [] { return Double(2147483647.9); }, INT32_MAX},
        {"-2147483648.5", [] { return Double(-2147483648.5); }, INT32_MIN},
        {"complex 2.5+1i", [] {
             kaArray *a = kaCreateDoubleMatrix(1, 1, kaCOMPLEX);
             kaGetPr(a)[0] = 2.5;
             static_cast<double *>(kaGetImagData(a))[0] = 1;
             return a;
         }, 2},
        {"single 2.9", [] { return Numeric<float>(kaSINGLE_CLASS, 2.9f); }, 2},
        {"int8 -7", [] { return Numeric<int8_t>(kaINT8_CLASS, -7); }, -7},
        {"uint8 200", [] { return Numeric<uint8_t>(kaUINT8_CLASS, 200); }, 200},
        {"int16 -300", [] { return Numeric<int16_t>(kaINT16_CLASS, -300); }, -300},
        {"uint16 60000", [] { return Numeric<uint16_t>(kaUINT16_CLASS, 60000); }, 60000},
        {"int32 7", [] { return Numeric<int32_t>(kaINT32_CLASS, 7); }, 7},
        {"uint32 4e9", [] { return Numeric<uint32_t>(kaUINT32_CLASS, 4000000000u); }, INT32_MAX},
        {"int64 -5", [] { return Numeric<int64_t>(kaINT64_CLASS, -5); }, -5},
        {"int64 huge", [] { return Numeric<int64_t>(kaINT64_CLASS, INT64_MIN); }, INT32_MIN},
        {"uint64 12", [] { return Numeric<uint64_t>(kaUINT64_CLASS, 12); }, 12},
        // A logical array is a numeric one with a mark: its element counts
        // like any other of its class.
        {"logical true (uint8 1)", [] { return Numeric<uint8_t>(kaUINT8_CLASS, 1, true); }, 1},
        {"logical uint8 5", [] { return Numeric<uint8_t>(kaUINT8_CLASS, 5, true); }, 5},
        {"logical double 0.5", [] { return Numeric<double>(kaDOUBLE_CLASS, 0.5, true); }, 0},
        {"logical double 2.5", [] { return Numeric<double>(kaDOUBLE_CLASS, 2.5, true); }, 2},
        {"logical false", [] { return Numeric<uint8_t>(kaUINT8_CLASS, 0, true); }, 0},
        {"text '5'", [] { return kaCreateString("5"); }, 0},
        {"cell", [] {
             kaArray *c = kaCreateCellMatrix(1, 1);
             kaSetCell(c, 0, Double(9));
             return c;
         }, 0},
        {"struct", [] {
             const char *names[] = {"f"};
             kaArray *s = kaCreateStructMatrix(1, 1, 1, names);
             kaSetFieldByNumber(s, 0, 0, Double(9));
             return s;
         }, 0},
        {"sparse", [] {
             kaArray *s = kaCreateSparse(2, 2, 1, kaREAL);
             kaGetPr(s)[0] = 9;
             kaGetJc(s)[1] = 1;
             kaGetJc(s)[2] = 1;
             return s;
         }, 0},
        {"unknown class", [] { return kaCreateNumericMatrix(1, 1, kaUNKNOWN_CLASS, kaREAL); }, 0},
        {"function class", [] { return kaCreateNumericMatrix(1, 1, kaFUNCTION_CLASS, kaREAL); }, 0},
    };
    for (const Case &c : cases) {
        makeResult = c.make;
        EXPECT_EQ(RunMain({"prog"}, 1), c.code) << c.what;
        EXPECT_EQ(seenResults, 1) << c.what;
    }
}

TEST_F(ProgramMain, WithoutReturnsValueTheExitCodeIsZero) {
    makeResult = [] { return Double(9); };
    EXPECT_EQ(RunMain({"prog"}, 0), 0);
    EXPECT_EQ(seenResults, 0);

    // returnsValue is a byte: the upper bits of the word it is passed in
    // count for nothing.
    typedef int32_t (*WideFlag)(int32_t, char **, zrtMainFunction, uint32_t, void *);
    const WideFlag wide = reinterpret_cast<WideFlag>(reinterpret_cast<void *>(zrtMainpf));
    char prog[] = "prog";
    char *argv[] = {prog, nullptr};
    EXPECT_EQ(wide(1, argv, TestMain, 0x100, nullptr), 0);
    EXPECT_EQ(wide(1, argv, TestMain, 0xFF01, nullptr), 9);
}

TEST_F(ProgramMain, AnErrorInTheMainFunctionGoesToTheRuntime) {
    // With no error trap of its own, the error reaches the caller's trap
    // and the steps after the main function do not run.
    makeResult = []() -> kaArray * { kaErrMsgTxt("main failed"); };
    CallRecording recording;
    const int scopes = zrtHostOpenScopes();
    static char prog[] = "prog";
    static char *argv[] = {prog, nullptr};
    EXPECT_EQ(RaisedBy([] { zrtMainpf(1, argv, TestMain, 1, nullptr); }), "main failed");
    EXPECT_EQ(RecordedCalls({"zrtLibTermCommon", "vfnRestorePreviousContext", "zrtLibtorunTerminate"}),
              std::vector<std::string>());
    // Tidy up what the interrupted program left: its context, the runtime
    // and the graphics system.
    EXPECT_EQ(zrtHostOpenScopes(), scopes + 1);
    vfnRestorePreviousContext(0, 0);
    vfnPFTerminate();
    zrtLibtorunTerminate();
}

}  // namespace
