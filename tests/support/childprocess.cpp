/*
 * Runs a command line as a child process whose standard output and error go to two inheritable
 * temporary files, waits for it to exit, then reads both files back, deletes them and turns CR LF
 * pairs into LF. RunTestFolderProgram only builds the command from the running program's folder
 * and hands it to RunCommandLine. The capture handles are closed before reading, since
 * ReadCapture's open does not share write access and would fail while a write handle is still
 * open.
 */
#include "childprocess.h"

#include <windows.h>

namespace {

// An inheritable temporary file for one redirected stream.
HANDLE CreateCapture(char *path) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    // With 0 as the unique number, GetTempFileNameA creates an empty file under a fresh name; path
    // must hold MAX_PATH characters.
    GetTempFileNameA(folder, "chd", 0, path);
    // Inheritable, so the child, started with handle inheritance on, can write through it.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
}

std::string ReadCapture(const char *path) {
    std::string text;
    HANDLE in = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in != INVALID_HANDLE_VALUE) {
        char chunk[65536];
        DWORD got = 0;
        while (ReadFile(in, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
        CloseHandle(in);
    }
    // The file is deleted even when it could not be opened, leaving the text empty.
    DeleteFileA(path);
    std::string lf;
    lf.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before an LF is dropped: "a\r\nb\r" becomes "a\nb\r".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        lf.push_back(text[i]);
    }
    return lf;
}

}  // namespace

std::string TestFolder() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    // With no backslash, npos + 1 wraps to 0 and the folder is empty.
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

ChildRun RunTestFolderProgram(const char *program, const std::string &arguments) {
    // Quoting the path keeps spaces in the folder inside one argument; the arguments follow after
    // a single space as given.
    std::string command = "\"" + TestFolder() + program + "\"";
    if (!arguments.empty()) command += " " + arguments;
    return RunCommandLine(command);
}

ChildRun RunCommandLine(const std::string &command) {
    ChildRun run;
    char outPath[MAX_PATH], errPath[MAX_PATH];
    HANDLE out = CreateCapture(outPath);
    HANDLE err = CreateCapture(errPath);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi = {};
    // CreateProcessA may write into its command-line buffer, so it gets a writable, terminated
    // copy.
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    // When the process cannot start, exitCode keeps its default and out and err are read from the
    // empty capture files.
    if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        // A child that never exits blocks the test here.
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        run.exitCode = code;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(out);
    CloseHandle(err);
    run.out = ReadCapture(outPath);
    run.err = ReadCapture(errPath);
    return run;
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        // A final LF moves start to the end, so "a\nb\n" gives {"a","b"}, "a\n\nb" gives
        // {"a","","b"} and empty text gives no lines.
        start = end + 1;
    }
    return lines;
}
