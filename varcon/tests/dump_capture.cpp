/*
 * Captures what a dump produces in two ways for the tests. The first is a callback that records
 * each format text and the text msvcrt makes from it, in two module-level buffers. The second
 * sends descriptor 1 into a temporary file. VariantDump and ArrayDump clear the buffers, run a
 * dump whose only output is the collector, and return the collected text. The buffers keep that
 * dump's pieces until the next clear.
 */
#include "dump_capture.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <sys/stat.h>

namespace {
std::vector<std::string> g_formats;
std::string g_text;
}  // namespace

int __cdecl CollectPiece(const char *format, va_list args) {
    g_formats.push_back(format);
    // The platform's own formatting (msvcrt), as a caller's callback would use it.
    std::vector<char> buffer(256);
    for (;;) {
        va_list copy;
        va_copy(copy, args);
        // A negative result means the text did not fit. The loop then grows the buffer fourfold
        // (256, 1024, 4096, ...) and retries with a fresh copy of args, because a va_list cannot
        // be read twice.
        const int n = _vsnprintf(buffer.data(), buffer.size() - 1, format, copy);
        va_end(copy);
        if (n >= 0) {
            g_text.append(buffer.data(), static_cast<size_t>(n));
            return n;
        }
        buffer.resize(buffer.size() * 4);
    }
}

void ClearPieces() {
    g_formats.clear();
    g_text.clear();
}

const std::vector<std::string> &PieceFormats() { return g_formats; }
const std::string &PieceText() { return g_text; }

std::string CapturedStdout(const std::function<void()> &f) {
    char folder[MAX_PATH], path[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    GetTempFileNameA(folder, "dmp", 0, path);
    // The flush before the swap keeps earlier buffered output out of the file. The flush after f
    // makes sure f's buffered output reaches it.
    fflush(stdout);
    // A duplicate of descriptor 1 is kept so standard output can be put back once f returns.
    const int saved = _dup(1);
    const int file = _open(path, _O_WRONLY | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    _dup2(file, 1);
    _close(file);
    f();
    fflush(stdout);
    _dup2(saved, 1);
    _close(saved);
    std::string text;
    if (FILE *in = fopen(path, "rb")) {
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) text.append(chunk, n);
        fclose(in);
    }
    // The temporary file is removed whether or not it could be read back.
    DeleteFileA(path);
    return text;
}

std::string VariantDump(const VARIANT &value, int depth) {
    ClearPieces();
    zrtPrintVariant(value, depth, 0, 0, CollectPiece);
    return PieceText();
}

std::string ArrayDump(const kaArray *array, int depth) {
    ClearPieces();
    zrtPrintkaArray(array, depth, 0, 0, CollectPiece);
    return PieceText();
}
