// Scripts run by Wine's script host (cscript) against the component
// registered from the test folder; what each prints is compared line by
// line with its expected output under examples/tests/expected.
//
// The script host reports neither parse nor run-time errors (it just stops),
// so every script ends with a summary line, the last line expected: a
// script that stopped early misses it. The test scripts of
// examples/tests/scripts show values with the functions of the demo scripts
// and, in VBScript, report with common.vbs: those are put in front of them,
// as Wine's script engines have no way to include a file.
#include "childprocess.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <stdlib.h>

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

// The lines of text from the line that begins with from up to (not
// including) the next line that begins with next.
std::string Section(const std::string &text, const std::string &from, const std::string &next) {
    const size_t begin = text.find("\n" + from);
    if (begin == std::string::npos) return "";
    const size_t end = text.find("\n" + next, begin + 1 + from.size());
    return text.substr(begin + 1, end == std::string::npos ? std::string::npos : end - begin);
}

// Run by the tests across bitness (bitness_test.sh), in a 64-bit prefix
// where that script has registered the component of one bitness or of
// both: CORVEX_COMPONENT_BITS names the bitness whose component the script
// host reaches (32 or 64), and the test then registers nothing itself;
// CORVEX_EXPECT_SURROGATE (0 or 1) says whether the platform's surrogate
// must have served it. Unset, the test registers the component of its own
// build, which the script host of its own bitness loads in process.
int ComponentBits() {
    const char *bits = getenv("CORVEX_COMPONENT_BITS");
    return bits ? atoi(bits) : 0;
}

// The size of a VARIANT in the component's process: 16 bytes in a 32-bit
// one, 24 in a 64-bit one.
size_t ComponentVariantSize() {
    switch (ComponentBits()) {
    case 32: return 16;
    case 64: return 24;
    default: return sizeof(VARIANT);
    }
}

bool AcrossProcesses() {
    const char *surrogate = getenv("CORVEX_EXPECT_SURROGATE");
    return surrogate && atoi(surrogate) != 0;
}

// Across processes the platform copies every by-reference argument back
// into the caller's variable after the call, one after the other, whatever
// the member did with it; a variable given as two of them ends with the
// copy made last. In Unpack(x, 0, b, x) the list x, which Unpack only
// reads, is copied back after the output x: x keeps the list, where in
// process it receives the output.
struct AcrossProcessesLine {
    const char *file;
    const char *inProcess;
    const char *acrossProcesses;
};
const AcrossProcessesLine kAcrossProcesses[] = {
    {"tests/expected/lists.txt", "  b, x -> Array(0 To 1) {Integer 1, Integer 2}",
     "  b, x -> Array(0 To 1) {Integer 1, Array(1 To 2) {Integer 1, Integer 2}}"},
};

// The expected lines as the component prints them, in process or across
// processes. They are written for the 32-bit component in process. The one
// difference of the 64-bit component is the platform's VARIANT size, 24
// bytes instead of 16, in the element size the dumps show for an array of
// VARIANTs (the nearest "Type:" line above names it); across processes the
// lines of kAcrossProcesses differ, each of which must be found.
std::vector<std::string> ForThisComponent(std::vector<std::string> lines, const std::string &file) {
    if (AcrossProcesses()) {
        for (const AcrossProcessesLine &d : kAcrossProcesses) {
            if (file != d.file) continue;
            bool found = false;
            for (std::string &line : lines) {
                if (line != d.inProcess) continue;
                line = d.acrossProcesses;
                found = true;
            }
            EXPECT_TRUE(found) << file << " no longer has the line \"" << d.inProcess << "\"";
        }
    }
    const std::string elementSize = "cbElements: 16";
    std::string type;
    for (std::string &line : lines) {
        const size_t text = line.find_first_not_of(" \t");
        if (text == std::string::npos) continue;
        if (line.compare(text, 6, "Type: ") == 0) type = line.substr(text);
        if (line.compare(text, std::string::npos, elementSize) == 0 && type.find("VT_VARIANT|VT_ARRAY") != std::string::npos)
            line = line.substr(0, text) + "cbElements: " + std::to_string(ComponentVariantSize());
    }
    return lines;
}

std::string TempFolder() {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return folder;
}

class ScriptTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (ComponentBits() != 0) {
            registered_ = true;  // by the script that runs this test
            return;
        }
        const ChildRun run = RunCommandLine("regsvr32 /s \"" + TestFolder() + "corvexdemo.dll\"");
        registered_ = run.exitCode == 0;
    }

    void SetUp() override { ASSERT_TRUE(registered_) << "regsvr32 could not register corvexdemo.dll"; }

    // Runs the script and compares its output with the expected lines.
    static void RunAndCompare(const std::string &scriptPath, const std::string &expectedRelative) {
        const ChildRun run = RunCommandLine("cscript //nologo \"" + scriptPath + "\"");
        const std::vector<std::string> expected = ForThisComponent(Lines(ReadFile(SourcePath(expectedRelative))), expectedRelative);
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

    // A test script with what it uses in front of it: for VBScript, demo.vbs's
    // functions that show values and common.vbs; for JScript, demo.js's.
    static void RunTestScript(const char *name, const char *extension) {
        const bool vbs = std::string(extension) == "vbs";
        const std::string demo = ReadFile(SourcePath(std::string("scripts/demo.") + extension));
        const std::string shown = vbs ? Section(demo, "' ---- showing values", "' ----")
                                      : Section(demo, "// ---- showing values", "// ----");
        ASSERT_NE(shown, "") << "demo." << extension << " has no section that shows values";
        const std::string text = (vbs ? "Option Explicit\n" + shown + ReadFile(SourcePath("tests/scripts/common.vbs"))
                                      : shown) +
                                 ReadFile(SourcePath(std::string("tests/scripts/") + name + "." + extension));
        const std::string path = TempFolder() + "corvexdemo_" + name + "." + extension;
        ASSERT_TRUE(WriteFile(path, text));
        RunAndCompare(path, std::string("tests/expected/") + name + ".txt");
        DeleteFileA(path.c_str());
    }

    static bool registered_;
};

bool ScriptTest::registered_ = false;

TEST_F(ScriptTest, DemoVbs) { RunAndCompare(SourcePath("scripts/demo.vbs"), "tests/expected/demo.vbs.txt"); }
TEST_F(ScriptTest, DemoJs) { RunAndCompare(SourcePath("scripts/demo.js"), "tests/expected/demo.js.txt"); }
TEST_F(ScriptTest, Conversions) { RunTestScript("conversions", "vbs"); }
TEST_F(ScriptTest, Options) { RunTestScript("options", "vbs"); }
TEST_F(ScriptTest, Window) { RunTestScript("window", "vbs"); }
TEST_F(ScriptTest, Ranges) { RunTestScript("ranges", "vbs"); }
TEST_F(ScriptTest, Errors) { RunTestScript("errors", "vbs"); }
TEST_F(ScriptTest, Lists) { RunTestScript("lists", "vbs"); }
TEST_F(ScriptTest, Dumps) { RunTestScript("dumps", "vbs"); }
TEST_F(ScriptTest, Dates) { RunTestScript("dates", "vbs"); }
TEST_F(ScriptTest, JScript) { RunTestScript("jscript", "js"); }
TEST_F(ScriptTest, Arrays) { RunTestScript("arrays", "vbs"); }

// The processes of the prefix named dllhost.exe, the platform's surrogate.
int Surrogates() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    int count = 0;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
        if (_stricmp(entry.szExeFile, "dllhost.exe") == 0) ++count;
    CloseHandle(snapshot);
    return count;
}

// Last: whether the scripts above reached the component through the
// surrogate (a client of the other bitness) or in process (no surrogate in
// the prefix, which the script across bitness starts without one).
TEST_F(ScriptTest, ComponentRanWhereExpected) {
    if (!getenv("CORVEX_EXPECT_SURROGATE")) GTEST_SKIP() << "run across bitness only";
    if (AcrossProcesses()) EXPECT_GT(Surrogates(), 0) << "no surrogate served the scripts";
    else EXPECT_EQ(Surrogates(), 0) << "a surrogate served the scripts instead of the script host itself";
}

}  // namespace
