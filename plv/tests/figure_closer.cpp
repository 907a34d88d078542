// figure_closer WINDOW DELAY: waits DELAY milliseconds, then asks the
// top-level window WINDOW (a decimal handle) to close, as a user or another
// program would. Exit status 0 when the request was posted.
#include <windows.h>

#include <stdlib.h>

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(strtoul(argv[1], nullptr, 10)));
    Sleep(static_cast<DWORD>(strtoul(argv[2], nullptr, 10)));
    return PostMessageA(window, WM_CLOSE, 0, 0) ? 0 : 1;
}
