// Scripts run by Wine's 32-bit script host (cscript) against the component
// registered from the test folder; what each prints is compared line by
// line with its expected output under examples/tests/expected.
//
// The script host reports neither parse nor run-time errors (it just stops),
// so every script ends with a summary line, the last line expected: a
// script that stopped early misses it. The test scripts of
// examples/tests/scripts run with common.vbs put in front of them, as
// Wine's VBScript has no ExecuteGlobal to include it.
#include "childprocess.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A path of the source tree as Wine's programs see it (drive Z: is /).
std::string SourcePath(const std::string &relative) {
    std::string path = "Z:" + std::string(CORVEX_EXAMPLES_SOURCE) + "/" + relative;
    for (char &c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string lf;
    for (char c : text.str())
        if (c != '\r') lf.push_back(c);
    return lf;
}

bool WriteFile(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

std::string TempFolder() {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return folder;
}

class ScriptTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const ChildRun run = RunCommandLine("regsvr32 /s \"" + TestFolder() + "corvexdemo.dll\"");
        registered_ = run.exitCode == 0;
    }

    void SetUp() override { ASSERT_TRUE(registered_) << "regsvr32 could not register corvexdemo.dll"; }

    // Runs the script and compares its output with the expected lines.
    static void RunAndCompare(const std::string &scriptPath, const std::string &expectedRelative) {
        const ChildRun run = RunCommandLine("cscript //nologo \"" + scriptPath + "\"");
        const std::vector<std::string> expected = Lines(ReadFile(SourcePath(expectedRelative)));
        const std::vector<std::string> actual = Lines(run.out);
        ASSERT_FALSE(expected.empty()) << "no expected output in " << expectedRelative;
        EXPECT_EQ(run.exitCode, 0u);
        EXPECT_EQ(run.err, "");
        const size_t common = expected.size() < actual.size() ? expected.size() : actual.size();
        for (size_t i = 0; i < common; ++i)
            EXPECT_EQ(actual[i], expected[i]) << "line " << i + 1 << " of the output of " << scriptPath;
        if (actual.size() < expected.size())
            ADD_FAILURE() << "the script stopped after line " << actual.size() << " of " << expected.size()
                          << "; the summary line \"" << expected.back() << "\" is missing";
        else if (actual.size() > expected.size())
            ADD_FAILURE() << "the script printed " << actual.size() - expected.size() << " lines more than expected";
        if (HasFailure()) std::cout << "---- output of " << scriptPath << " ----\n" << run.out << "----\n";
    }

    // A test script with common.vbs in front of it.
    static void RunTestScript(const char *name) {
        const std::string text = ReadFile(SourcePath("tests/scripts/common.vbs")) +
                                 ReadFile(SourcePath(std::string("tests/scripts/") + name + ".vbs"));
        const std::string path = TempFolder() + "corvexdemo_" + name + ".vbs";
        ASSERT_TRUE(WriteFile(path, text));
        RunAndCompare(path, std::string("tests/expected/") + name + ".txt");
        DeleteFileA(path.c_str());
    }

    static bool registered_;
};

bool ScriptTest::registered_ = false;

TEST_F(ScriptTest, DemoVbs) { RunAndCompare(SourcePath("scripts/demo.vbs"), "tests/expected/demo.vbs.txt"); }
TEST_F(ScriptTest, DemoJs) { RunAndCompare(SourcePath("scripts/demo.js"), "tests/expected/demo.js.txt"); }
TEST_F(ScriptTest, Conversions) { RunTestScript("conversions"); }
TEST_F(ScriptTest, Options) { RunTestScript("options"); }
TEST_F(ScriptTest, Window) { RunTestScript("window"); }
TEST_F(ScriptTest, Ranges) { RunTestScript("ranges"); }
TEST_F(ScriptTest, Errors) { RunTestScript("errors"); }
TEST_F(ScriptTest, JScript) {
    RunAndCompare(SourcePath("tests/scripts/jscript.js"), "tests/expected/jscript.txt");
}

}  // namespace
