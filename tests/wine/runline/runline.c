/* Starts a program with a command line given byte for byte: the line is read from a
 * file (so that no shell or launcher quotes it on the way), handed to CreateProcessA
 * as it is, and the program's exit code becomes runline's own.
 *
 * Usage: runline FILE   (the first line of FILE, without its line end) */
#include <windows.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: runline FILE\n");
        return 2;
    }
    char line[4096];
    FILE* f = fopen(argv[1], "rb");
    if (!f || !fgets(line, sizeof line, f)) {
        fprintf(stderr, "runline: cannot read %s\n", argv[1]);
        return 2;
    }
    fclose(f);
    line[strcspn(line, "\r\n")] = '\0';

    STARTUPINFOA si;
    PROCESS_INFORMATION pi;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    if (!CreateProcessA(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
        fprintf(stderr, "runline: CreateProcess failed (%lu)\n", GetLastError());
        return 2;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 2;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return (int)code;
}
