// zendra2: a stand-in for the application that vont.exe and zendra.exe
// start, so that the launchers can be tried from dist/. It tells what it
// finds: whether the hand-off file ini\zendra.txt is there (vont writes it
// while the application runs; zendra does not), its bytes, its current
// folder and its arguments (the launchers pass none). It ends with the
// status named by the environment variable ZENDRA2_STATUS (default 0),
// which zendra.exe passes on as its own and vont.exe ignores.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

namespace {

const char kHandOffFile[] = "ini\\zendra.txt";

void ShowHandOffFile() {
    FILE *file = fopen(kHandOffFile, "rb");
    if (!file) {
        printf("zendra2: %s is not there (started through zendra, or there is no ini folder)\n", kHandOffFile);
        return;
    }
    unsigned char bytes[64];
    const size_t count = fread(bytes, 1, sizeof bytes, file);
    const bool more = fgetc(file) != EOF;
    fclose(file);
    printf("zendra2: %s is there, %u bytes%s:", kHandOffFile, static_cast<unsigned>(count), more ? " and more" : "");
    for (size_t i = 0; i < count; ++i) printf(" %02X", bytes[i]);
    printf("\n");
}

}  // namespace

int main(int argc, char **argv) {
    char folder[MAX_PATH] = "";
    GetCurrentDirectoryA(MAX_PATH, folder);
    printf("zendra2: running in %s\n", folder);
    ShowHandOffFile();
    if (argc > 1) {
        printf("zendra2: %d arguments:", argc - 1);
        for (int i = 1; i < argc; ++i) printf(" %s", argv[i]);
        printf("\n");
    } else {
        printf("zendra2: no arguments\n");
    }
    const char *status = getenv("ZENDRA2_STATUS");
    const int code = status ? atoi(status) : 0;
    printf("zendra2: ending with status %d (set ZENDRA2_STATUS to choose it)\n", code);
    return code;
}
