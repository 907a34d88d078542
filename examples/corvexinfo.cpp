// corvexinfo DLL...: loads each DLL as an application would, says whether
// it loaded, and lists what it exports. For varcon.dll it also prints the
// two version texts it exports as data.
#include <windows.h>

#include <stdio.h>
#include <string.h>

namespace {

// The names in the export directory of a loaded module.
void PrintExports(HMODULE module) {
    // The module handle is the base address of the mapped image, so every RVA in its headers is
    // added to this base to get a pointer.
    const BYTE *base = reinterpret_cast<const BYTE *>(module);
    const IMAGE_DOS_HEADER *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const IMAGE_NT_HEADERS *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (dir.Size == 0) {
        printf("  (no exports)\n");
        return;
    }
    const IMAGE_EXPORT_DIRECTORY *exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + dir.VirtualAddress);
    // AddressOfNames is the RVA of NumberOfNames name RVAs; an export with an ordinal only has no
    // entry here and is not listed.
    const DWORD *names = reinterpret_cast<const DWORD *>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) printf("  %s\n", reinterpret_cast<const char *>(base + names[i]));
}

void PrintVersionTexts(HMODULE module) {
    const char *const items[] = {"libvkvarcon_version", "libvkvarcon_build_date"};
    for (const char *item : items) {
        // These exports are data: the address answered holds a pointer to the text, hence the
        // extra dereference. A name that is absent is skipped.
        const char *const *text = reinterpret_cast<const char *const *>(GetProcAddress(module, item));
        if (text) printf("  %s = \"%s\"\n", item, *text);
    }
}

const char kUsage[] =
    "usage: corvexinfo DLL...\n"
    "\n"
    "Loads each DLL as an application would (LoadLibrary: a bare file name is\n"
    "looked for as Windows looks for DLLs), says whether it loaded, and lists the\n"
    "names it exports. For varcon.dll it also prints the two version texts it\n"
    "exports as data. A DLL that does not load is named with the platform's\n"
    "reason, usually a DLL it imports that is missing.\n"
    "\n"
    "Exit status: 0 when every DLL loaded, 1 when one did not, 2 for a wrong\n"
    "command line.\n";

// The platform's text for an error code, without its line end.
void SystemMessage(DWORD code, char *text, DWORD size) {
    // System texts end in a line break, stripped below so that the reason fits on one printed
    // line. FormatMessageA answers 0 when it has no text.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  size, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' '))
        text[--length] = '\0';
    if (length == 0) snprintf(text, size, "unknown error");
}

bool IsHelp(const char *word) {
    return strcmp(word, "--help") == 0 || strcmp(word, "-h") == 0 || strcmp(word, "/?") == 0;
}

}  // namespace

int main(int argc, char **argv) {
    // With no argument, the usage goes to stderr with status 2. A single help word prints it to
    // stdout with status 0. A help word among other arguments is taken as a DLL name.
    if (argc < 2 || (argc == 2 && IsHelp(argv[1]))) {
        fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        HMODULE module = LoadLibraryA(argv[i]);
        if (!module) {
            // Read at once, before a later call can overwrite the thread's last error.
            const DWORD code = GetLastError();
            char reason[512];
            SystemMessage(code, reason, sizeof reason);
            printf("%s: does not load: %s (error %lu)\n", argv[i], reason, static_cast<unsigned long>(code));
            ++failures;
            continue;
        }
        printf("%s: loaded, exports:\n", argv[i]);
        PrintExports(module);
        // Decided by the export alone, so any DLL that exports this name gets the version lines.
        if (GetProcAddress(module, "libvkvarcon_version")) PrintVersionTexts(module);
        FreeLibrary(module);
    }
    return failures == 0 ? 0 : 1;
}
