// plxrun, the command-line plug-in runner, run as a child process: what it
// passes, how it prints, and its exit statuses.
#include "childprocess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Runs plxrun.exe from the test folder with the given command-line text.
ChildRun Plxrun(const std::string &arguments) { return RunTestFolderProgram("plxrun.exe", arguments); }

// echoplugin prints each argument back, one line per element. Finite values must read back bit for
// bit, so -0 keeps its sign and the largest and smallest doubles survive. 1e999 overflows to inf,
// and NaN prints as "nan".
TEST(Plxrun, PassesEachArgumentAndPrintsEveryElementExactly) {
    struct Value {
        const char *argument;
        double expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Value values[] = {
        {"5", 5},
        {"0.1", 0.1},
        {"-0", -0.0},
        {"-2.5e-3", -2.5e-3},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"4.9406564584124654e-324", 4.9406564584124654e-324},
        {"1e999", inf},
        {"inf", inf},
        {"-Infinity", -inf},
        {"NaN", std::nan("")},
    };
    std::string arguments = "echoplugin.dll";
    for (const Value &v : values) arguments += std::string(" ") + v.argument;
    const ChildRun run = Plxrun(arguments);
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), sizeof values / sizeof values[0]) << run.out;
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(values[i].argument);
        const double expected = values[i].expected;
        if (std::isnan(expected)) {
            EXPECT_EQ(lines[i], "nan");
        } else if (std::isinf(expected)) {
            EXPECT_EQ(lines[i], expected > 0 ? "inf" : "-inf");
        } else {
            char *end = nullptr;
            const double printed = std::strtod(lines[i].c_str(), &end);
            EXPECT_EQ(*end, '\0') << lines[i];
            // memcmp rather than ==, because -0.0 == 0.0 would hide a lost sign.
            EXPECT_EQ(std::memcmp(&printed, &expected, sizeof printed), 0) << lines[i] << " does not read back";
        }
    }
}

TEST(Plxrun, TakesAPluginPathWithForwardSlashes) {
    std::string folder = TestFolder();
    for (char &c : folder) {
        if (c == '\\') c = '/';
    }
    // The quotes keep the whole forward-slash path as one argument.
    const ChildRun run = Plxrun("\"" + folder + "echoplugin.dll\" 3");
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.out, "3\n");
}

TEST(Plxrun, RaisedErrorGoesToStandardErrorWithStatusOne) {
    // Mode 1 raises. The message goes to standard error, followed by a line with the argument
    // count; status is 1.
    const ChildRun run = Plxrun("testplugin.dll 1");
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "plug-in failed\n"
              "plxrun: the plug-in was given 1 argument (plxrun --help describes what taperx.dll takes)\n");
}

TEST(Plxrun, APluginsOwnMessageIsFollowedByTheArgumentCount) {
    // taperx's own message stays as it is; the count and the pointer to the
    // help follow it.
    const ChildRun run = Plxrun("taperx.dll 64");
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(run.err,
              "Incorrect number of input arguments.\n"
              "plxrun: the plug-in was given 1 argument (plxrun --help describes what taperx.dll takes)\n");
    const ChildRun none = Plxrun("taperx.dll");
    EXPECT_NE(none.err.find("was given 0 arguments"), std::string::npos) << none.err;
}

TEST(Plxrun, ResultThatCannotBePrintedGivesStatusOne) {
    // testplugin mode 2 prints a line through the host and stores no result.
    const ChildRun none = Plxrun("testplugin.dll 2");
    EXPECT_EQ(none.exitCode, 1u);
    EXPECT_EQ(none.out, "plug-in says 1\n");
    EXPECT_NE(none.err.find("no result"), std::string::npos) << none.err;

    // With no arguments echoplugin's result is refused as not a full numeric array, again with
    // status 1.
    const ChildRun text = Plxrun("echoplugin.dll");
    EXPECT_EQ(text.exitCode, 1u);
    EXPECT_EQ(text.out, "");
    EXPECT_NE(text.err.find("not a full numeric array"), std::string::npos) << text.err;
}

// Command-line faults give status 2 with nothing on standard output, unlike errors raised by a
// plug-in, which give 1. Arguments are counted from 1 after the plug-in; trailing text, an empty
// argument and "nan5" are all refused.
TEST(Plxrun, CommandLineFaultsGiveStatusTwo) {
    struct Fault {
        const char *arguments;
        const char *message;  // part of what goes to standard error
    };
    const Fault faults[] = {
        {"", "usage: plxrun PLUGIN [ARG ...]"},
        {"echoplugin.dll 5 abc", "argument 2 is not a number: \"abc\""},
        {"echoplugin.dll 5x", "argument 1 is not a number: \"5x\""},
        {"echoplugin.dll \"\"", "argument 1 is not a number: \"\""},
        {"echoplugin.dll nan5", "argument 1 is not a number"},
        {"no-such-plugin.dll 1", "Cannot load the plug-in no-such-plugin.dll"},
        {"libka.dll 1", "does not export plxFunction"},
    };
    for (const Fault &f : faults) {
        SCOPED_TRACE(f.arguments);
        const ChildRun run = Plxrun(f.arguments);
        EXPECT_EQ(run.exitCode, 2u);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(f.message), std::string::npos) << run.err;
    }
}

TEST(Plxrun, HelpPrintsTheUsageAndTheExitStatuses) {
    // Help goes to standard output and ends with status 0.
    const ChildRun run = Plxrun("--help");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_NE(run.out.find("usage: plxrun PLUGIN [ARG ...]"), std::string::npos);
    EXPECT_NE(run.out.find("Exit status"), std::string::npos);
    EXPECT_NE(run.out.find("plxrun taperx.dll LENGTH DB"), std::string::npos);
}

}  // namespace
