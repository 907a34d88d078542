// What the robustness runs share: their cases run in a child process that
// the parent starts and watches through memory the two share. A crash (or a
// host error raised outside a trap, which ends the process) leaves there
// which case it was in; the parent counts it and starts a new child at the
// next case. A child that makes no progress for a while, or whose call in
// progress takes too long (a hang), is ended and counted the same way, and
// so is one that finds the process's heaps damaged after a case.
//
// The shared memory begins with a RunHeader; each run puts its figures
// after it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct RunHeader {
    volatile LONG current;        // the case a child is in; -1 between cases
    volatile LONG exceptionCode;  // what a crashed child died of
    volatile LONG finished;       // the child ran its last case
    volatile LONG64 callStarted;  // GetTickCount64 at the start of a call being watched; 0 otherwise
};

// The first problem cases a run keeps, to be run again alone.
const int kProblemCasesKept = 16;
struct ProblemCases {
    LONG cases[kProblemCasesKept];
    LONG count;  // all of them
};
inline void NoteProblem(ProblemCases &p, long k) {
    if (p.count < kProblemCasesKept) p.cases[p.count] = k;
    ++p.count;
}

// Prints how many cases had a problem and the first ones, to be run again
// with --case K SEED; nothing when none had.
void PrintProblemCases(const ProblemCases &p, const char *unit, unsigned seed);

// In the parent: memory of size bytes (zeroed) under a name made for this
// process, written into name. Null on failure.
void *CreateRunMemory(const char *run, size_t size, char *name, size_t nameSize);

// In a child: the parent's memory, with a crash handler installed that
// records the exception in its header and ends the process. Null on
// failure.
void *OpenRunMemory(const char *name, size_t size);

// What a case run alone says it does, on standard error: Trace prints only
// once TraceOn(true) was called (by the --case form).
void TraceOn(bool on);
bool Tracing();
void Trace(const char *format, ...);

// Whether every heap of the process is sound.
bool HeapsValid();

// Whether freed strings go back to the task allocator (OANOCACHE=1 was set
// when the process started), as the runs that count its blocks need; says
// so on standard error, naming the script that sets it, when not.
bool StringCacheIsOff(const char *script);

// How the parent watches a child.
struct RunWatch {
    double stallSeconds;           // no progress for this long: ended, counted as a crash
    ULONGLONG hangMilliseconds;    // a call in progress this long: ended, counted as a hang (0: not watched)
    DWORD heapDamagedStatus;       // the exit status of a child that found the heaps damaged
    const volatile LONG64 *progress;  // the figure that counts the cases done
    long reportEvery;              // cases between progress lines
    const char *unit;              // "cases", "calls"
};

// What happened on the way.
struct RunOutcome {
    long crashes = 0;
    long hangs = 0;
    std::vector<std::string> notes;  // the first twenty interruptions
    std::vector<long> interrupted;   // the case of each interruption
    bool failed = false;             // a child could not be started or never got to a case
};

// Runs this program as "--child NAME FIRST COUNT SEED" until the cases
// first .. count - 1 are done, starting it again after each interruption at
// the case after it. The children's standard output goes to the null device.
RunOutcome RunInChildren(const char *name, RunHeader *header, long first, long count, unsigned seed,
                         const RunWatch &watch);

// A robustness run's program:
//   NAME [COUNT [SEED [FIRST]]]   cases FIRST (default 0) to COUNT - 1
//   NAME --case K [SEED]          case K alone
//   NAME --child MEMORY FIRST COUNT SEED   (the parent starts these)
// The platform's string cache must be off (OANOCACHE=1) for the first
// form, or freed strings would count as leaked.
struct RunProgram {
    const char *name;    // for the usage line
    const char *script;  // the script that runs it with OANOCACHE=1
    long defaultCount;
    unsigned defaultSeed;
    int (*parent)(long first, long count, unsigned seed);
    int (*child)(const char *memory, long first, long count, unsigned seed);
    int (*oneCase)(long k, unsigned seed);
};
int RunMain(int argc, char **argv, const RunProgram &program);
