/* secinfo.exe PATH: prints the owner and the access list of PATH as descriptor text
   ("O:...D:..."), read with GetFileSecurityA, so that a Wine case can see what the
   program gave a directory. Exit code 1 when they cannot be read. */
#include <windows.h>
#include <sddl.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: secinfo PATH\n");
        return 2;
    }
    const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD size = 0;
    GetFileSecurityA(argv[1], what, NULL, 0, &size);
    if (!size) {
        fprintf(stderr, "GetFileSecurityA: %lu\n", GetLastError());
        return 1;
    }
    PSECURITY_DESCRIPTOR sd = malloc(size);
    LPSTR text = NULL;
    if (!sd || !GetFileSecurityA(argv[1], what, sd, size, &size) ||
        !ConvertSecurityDescriptorToStringSecurityDescriptorA(sd, SDDL_REVISION_1, what, &text, NULL)) {
        fprintf(stderr, "cannot read: %lu\n", GetLastError());
        return 1;
    }
    printf("%s\n", text);
    LocalFree(text);
    free(sd);
    return 0;
}
