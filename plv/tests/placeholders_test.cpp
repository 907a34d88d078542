// The placeholder entry points of plv.dll, found by name as the graphics
// libraries find them: every name of placeholders.txt is exported, the
// names of a family share one body, and every body answers its family's
// constant whatever it is passed, touching nothing.
#include "plv.h"
#include "plvtest.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct Placeholder {
    const char *name;
    int family;
};

const Placeholder kPlaceholders[] = {
#define PLACEHOLDER(name, family) {name, family},
#include "placeholders.inc"
#undef PLACEHOLDER
};

// Family number: how many names it holds.
const std::map<int, size_t> kFamilySizes = {{1, 107}, {2, 154}, {3, 14}, {4, 15}, {5, 7},
                                            {6, 31},  {7, 2},   {8, 3},  {9, 1},  {10, 3}};

// The runtime's working exports, none of which may share a body with a
// placeholder. Those not built yet are simply not found.
const char *const kWorkingExports[] = {
    "vfnPFInitialize", "vfnPFTerminate", "zrtLibpfInit", "zrtLibpfTerm", "vfnAllocFigureHandle",
    "vfnAllocHandle", "vfnNumHandles", "vfnGetNthHandle", "vfnFreeHandles", "vfnPFWaitForFiguresToDie",
    "inSetEvalInWSFcn", "inEvalExpInWS", "inEvalExp", "inEvalCmd", "inCallFcn", "inFullFevalFcn",
    "inCallFcnWithTrap", "inEcho", "inGetEcho", "qnQInitHeader", "qnQEnqueue", "qnQDequeue", "zrtMainpf",
    "Zdefaultprinter_windows", "bkDiaColor2rgb", "GetNewline", "inSetMaxFrameCount", "inGetMaxFrameCount",
    "inCreateJavaData", "inGetJavaObject", "inFindFirstFileName", "libvkplv_version", "libvkplv_build_date"};

FARPROC Find(const char *name) { return GetProcAddress(PlvModule(), name); }

// An entry point taken as a function of the given type.
template <class F>
F As(FARPROC entry) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(entry));
}

class PlaceholdersTest : public PlvLeakCheck {};

TEST_F(PlaceholdersTest, The337NamesShareTenBodiesOnePerFamily) {
    ASSERT_NE(PlvModule(), nullptr);
    ASSERT_EQ(sizeof kPlaceholders / sizeof kPlaceholders[0], 337u);
    std::map<int, std::set<FARPROC>> bodiesOfFamily;
    std::map<int, size_t> sizes;
    std::set<std::string> names;
    for (const Placeholder &p : kPlaceholders) {
        const FARPROC body = Find(p.name);
        ASSERT_NE(body, nullptr) << p.name << " is not exported";
        bodiesOfFamily[p.family].insert(body);
        ++sizes[p.family];
        EXPECT_TRUE(names.insert(p.name).second) << p.name << " listed twice";
    }
    EXPECT_EQ(sizes, kFamilySizes);
    std::set<FARPROC> bodies;
    for (const auto &family : bodiesOfFamily) {
        EXPECT_EQ(family.second.size(), 1u) << "family " << family.first << " has more than one body";
        bodies.insert(family.second.begin(), family.second.end());
    }
    EXPECT_EQ(bodies.size(), 10u) << "two families share a body";
    for (const char *name : kWorkingExports) {
        const FARPROC working = Find(name);
        if (working) {
            EXPECT_EQ(bodies.count(working), 0u) << name << " is a placeholder";
        }
    }
}

// Four dummy arguments: pointers to a guarded buffer, so that a body writing
// through an argument would show. The buffer lies in the module's data, not
// on the stack: in a 64-bit process that is above 4 GB, so a first argument
// handed back cut to 32 bits shows too.
struct Canary {
    unsigned char bytes[64];
    Canary() { memset(bytes, 0xA5, sizeof bytes); }
    bool Intact() const {
        for (unsigned char b : bytes) {
            if (b != 0xA5) return false;
        }
        return true;
    }
    uintptr_t Arg(int i) { return reinterpret_cast<uintptr_t>(bytes + 16 * i); }
};

template <class R>
R Call4(FARPROC body, Canary &canary) {
    return As<R (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t)>(body)(
        canary.Arg(0), canary.Arg(1), canary.Arg(2), canary.Arg(3));
}

TEST_F(PlaceholdersTest, EveryNameAnswersItsFamilysConstantAndChangesNothing) {
    inSetMaxFrameCount(77);
    for (const Placeholder &p : kPlaceholders) {
        const FARPROC body = Find(p.name);
        ASSERT_NE(body, nullptr) << p.name;
        static Canary canary;
        canary = Canary();
        switch (p.family) {
        case 1: Call4<void>(body, canary); break;
        case 2: EXPECT_EQ(Call4<uintptr_t>(body, canary), 0u) << p.name; break;
        case 3: EXPECT_EQ(Call4<uint16_t>(body, canary), 0u) << p.name; break;
        case 4: EXPECT_EQ(Call4<double>(body, canary), 0.0) << p.name; break;
        case 5: EXPECT_EQ(Call4<float>(body, canary), 0.0f) << p.name; break;
        case 6: EXPECT_EQ(Call4<uint8_t>(body, canary), 0u) << p.name; break;
        case 7: EXPECT_EQ(Call4<uint8_t>(body, canary), 1u) << p.name; break;
        case 8: EXPECT_EQ(Call4<uint32_t>(body, canary), 1u) << p.name; break;
        case 9: {
            const char *text = Call4<const char *>(body, canary);
            ASSERT_NE(text, nullptr) << p.name;
            EXPECT_STREQ(text, "") << p.name;
            break;
        }
        case 10: EXPECT_EQ(Call4<uintptr_t>(body, canary), canary.Arg(0)) << p.name; break;
        default: ADD_FAILURE() << p.name << " has no family " << p.family;
        }
        EXPECT_TRUE(canary.Intact()) << p.name << " wrote through an argument";
    }
    EXPECT_EQ(inGetMaxFrameCount(), 77) << "a placeholder changed the runtime's state";
    inSetMaxFrameCount(100);
}

// Callers pass whatever their own declarations say: none, one, many.
TEST_F(PlaceholdersTest, BodiesTakeAnyNumberOfArguments) {
    const FARPROC first = Find("inConsoleFilterOutput");
    const FARPROC one = Find("inDebugGetStackDepth");
    const FARPROC real = Find("inProfilerGetTotalTime");
    ASSERT_TRUE(first && one && real);
    for (uintptr_t value : {uintptr_t(0), uintptr_t(1), uintptr_t(0x80000000), UINTPTR_MAX / 2 + 1, UINTPTR_MAX}) {
        EXPECT_EQ(As<uintptr_t (*)(uintptr_t)>(first)(value), value);
        EXPECT_EQ(As<uintptr_t (*)(uintptr_t, double, uint32_t, uint32_t, uint32_t, uint32_t)>(first)(
                      value, 2.5, 3, 4, 5, 6),
                  value);
    }
    EXPECT_EQ(As<uint32_t (*)()>(one)(), 1u);
    EXPECT_EQ(As<double (*)(double, double, double)>(real)(1.0, 2.0, 3.0), 0.0);
    // The x87 stack is balanced after a double or single answer taken as such:
    // a long series of calls would otherwise overflow it and turn results
    // into NaN.
    double sum = 0.0;
    for (int i = 0; i < 20; ++i) sum += As<double (*)()>(real)() + 1.0;
    EXPECT_EQ(sum, 20.0);
}

}  // namespace
