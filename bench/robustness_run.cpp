/*
 * Runs a program's cases in child processes of the same executable and restarts them after
 * failures. The parent creates named shared memory, starts a child at a case and polls it every
 * 500 ms. The child maps that memory with OpenRunMemory and writes into its RunHeader which case
 * it is in, when a watched call started and whether it finished. When a child crashes, hangs or
 * stalls, the parent records the case from the header and starts a new child at the next case.
 * RunMain picks the parent, child or single-case form from the arguments.
 */
#include "robustness_run.h"

#include "bench_clock.h"
#include "mallocspy.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Set only by OpenRunMemory, so in the parent and in --case runs it stays null and OnCrash records
// nothing.
RunHeader *g_header = nullptr;
bool g_trace = false;

// Ends the process with status 3 instead of returning, so the parent sees both a nonzero status
// and the exception code; the return value is never reached.
LONG WINAPI OnCrash(EXCEPTION_POINTERS *e) {
    if (g_header) g_header->exceptionCode = static_cast<LONG>(e->ExceptionRecord->ExceptionCode);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void TraceOn(bool on) { g_trace = on; }
bool Tracing() { return g_trace; }

void Trace(const char *format, ...) {
    if (!g_trace) return;
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
}

void PrintProblemCases(const ProblemCases &p, const char *unit, unsigned seed) {
    if (p.count == 0) return;
    // The total count is printed, but at most kProblemCasesKept case numbers, since NoteProblem
    // stores only that many: a count of 40 lists 16.
    printf("  %s with a problem: %ld; the first ones (run again with --case K %u):", unit, static_cast<long>(p.count), seed);
    for (LONG i = 0; i < p.count && i < kProblemCasesKept; ++i) printf(" %ld", static_cast<long>(p.cases[i]));
    printf("\n");
}

void *CreateRunMemory(const char *run, size_t size, char *name, size_t nameSize) {
    // The parent's process id in the name keeps two runs of the same program from sharing a
    // mapping.
    snprintf(name, nameSize, "Local\\%s-%lu", run, GetCurrentProcessId());
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(size), name);
    if (!mapping) return nullptr;
    void *memory = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
    if (memory) memset(memory, 0, size);
    return memory;
}

void *OpenRunMemory(const char *name, size_t size) {
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
    if (!mapping) return nullptr;
    void *memory = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
    if (!memory) return nullptr;
    g_header = static_cast<RunHeader *>(memory);
    SetUnhandledExceptionFilter(OnCrash);
    // Without the fault dialog, a crashing child ends at once instead of waiting on a box until
    // the parent ends it as stalled.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    return memory;
}

bool HeapsValid() {
    HANDLE heaps[64];
    // GetProcessHeaps returns the full count, which may exceed 64, so the loop is bounded by both.
    const DWORD n = GetProcessHeaps(64, heaps);
    for (DWORD i = 0; i < n && i < 64; ++i)
        if (!HeapValidate(heaps[i], 0, nullptr)) return false;
    return true;
}

bool StringCacheIsOff(const char *script) {
    CoInitialize(nullptr);
    MallocSpy::Instance().Register();
    const bool off = MallocSpy::Instance().BstrCacheIsOff();
    MallocSpy::Instance().Revoke();
    CoUninitialize();
    if (!off) fprintf(stderr, "set OANOCACHE=1 in the environment (%s does)\n", script);
    return off;
}

RunOutcome RunInChildren(const char *name, RunHeader *header, long first, long count, unsigned seed,
                         const RunWatch &watch) {
    RunOutcome outcome;
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    // Opened inheritable so the child can be given it as standard output; standard input and
    // standard error are the parent's own.
    HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    const double started = Now();
    LONG64 reported = 0;
    while (first < count) {
        char command[MAX_PATH + 128];
        snprintf(command, sizeof command, "\"%s\" --child %s %ld %ld %u", self, name, first, count, seed);
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = nul;
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION pi = {};
        // Reset before every start so that values left by the previous child are not read as this
        // one's.
        header->current = first;
        header->exceptionCode = 0;
        header->finished = 0;
        header->callStarted = 0;
        if (!CreateProcessA(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
            fprintf(stderr, "cannot start %s (%lu)\n", command, GetLastError());
            outcome.failed = true;
            break;
        }
        LONG64 last = *watch.progress;
        double lastProgress = Now();
        bool hung = false, stalled = false;
        while (WaitForSingleObject(pi.hProcess, 500) == WAIT_TIMEOUT) {
            const LONG64 callStarted = header->callStarted;
            // A callStarted of 0 means no watched call is running; a hangMilliseconds of 0 turns
            // the check off.
            if (watch.hangMilliseconds && callStarted &&
                GetTickCount64() - static_cast<ULONGLONG>(callStarted) > watch.hangMilliseconds) {
                TerminateProcess(pi.hProcess, 4);
                hung = true;
                break;
            }
            const LONG64 done = *watch.progress;
            if (done != last) {
                last = done;
                lastProgress = Now();
            } else if (Now() - lastProgress > watch.stallSeconds) {
                TerminateProcess(pi.hProcess, 4);
                stalled = true;
                break;
            }
            // Prints when done passes a multiple of reportEvery: with 1000, going from 1990 to
            // 2010 gives 1 against 2, so a line is printed.
            if (done / watch.reportEvery != reported / watch.reportEvery) {
                reported = done;
                printf("  ... %lld %s, %.0f s\n", static_cast<long long>(done), watch.unit, Now() - started);
                fflush(stdout);
            }
        }
        // Waits again because TerminateProcess does not wait for the process to end; only then is
        // the exit code final.
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD status = 0;
        GetExitCodeProcess(pi.hProcess, &status);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        // A clean end needs both the finished flag and status 0; otherwise the child's current
        // case counts as interrupted.
        if (header->finished && status == 0) break;
        const long at = header->current;
        if (at < first) {  // it never got to a case: nothing to skip past
            fprintf(stderr, "the child ended before its first case (status %lu)\n", status);
            outcome.failed = true;
            break;
        }
        char note[160];
        if (hung) {
            ++outcome.hangs;
            snprintf(note, sizeof note, "case %ld: a call took over %llu s", at, watch.hangMilliseconds / 1000);
        } else {
            ++outcome.crashes;
            if (stalled) snprintf(note, sizeof note, "case %ld made no progress for %.0f s", at, watch.stallSeconds);
            else if (status == watch.heapDamagedStatus) snprintf(note, sizeof note, "case %ld damaged the heap", at);
            else if (header->exceptionCode)
                snprintf(note, sizeof note, "case %ld: exception 0x%08lx", at, static_cast<unsigned long>(header->exceptionCode));
            else snprintf(note, sizeof note, "case %ld: the process ended with status %lu", at, status);
        }
        if (outcome.notes.size() < 20) outcome.notes.push_back(note);
        outcome.interrupted.push_back(at);
        printf("  %s\n", note);
        fflush(stdout);
        // A child that was interrupted at case 37 is followed by one that starts at 38.
        first = at + 1;
    }
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    return outcome;
}

int RunMain(int argc, char **argv, const RunProgram &program) {
    auto seedAt = [&](int i) {
        return argc > i ? static_cast<unsigned>(strtoul(argv[i], nullptr, 10)) : program.defaultSeed;
    };
    // The child and single-case forms are chosen before the count is read, so their arguments are
    // never checked as COUNT.
    if (argc >= 6 && strcmp(argv[1], "--child") == 0)
        return program.child(argv[2], atol(argv[3]), atol(argv[4]), seedAt(5));
    if (argc >= 3 && strcmp(argv[1], "--case") == 0) return program.oneCase(atol(argv[2]), seedAt(3));
    const long count = argc >= 2 ? atol(argv[1]) : program.defaultCount;
    const long first = argc >= 4 ? atol(argv[3]) : 0;
    // For example, "NAME 100 7 100" is rejected because FIRST must be below COUNT.
    if (count < 1 || first < 0 || first >= count) {
        fprintf(stderr, "usage: %s [COUNT [SEED [FIRST]]] | --case K [SEED]\n", program.name);
        return 2;
    }
    // Only the parent form checks the string cache; the child runs it starts do not check it
    // again.
    if (!StringCacheIsOff(program.script)) return 2;
    return program.parent(first, count, seedAt(2));
}
