// Removes the local users that test programs made and left behind when they died (a
// crash, a timeout), with their files: those in the ledger of TestUsers whose program
// has ended. Run by CTest before and after the tests (the fixture "test_users") and by
// tools/test.sh after them; without root there are none, and it does nothing.
#include "Process.h"

#include <unistd.h>

#include <cstdio>

int main()
{
    if (geteuid() != 0) {
        std::printf("not root: the tests made no users\n");
        return 0;
    }
    const std::vector<std::string> removed = TestUsers::removeLeftovers();
    for (const std::string& name : removed)
        std::printf("removed the test user %s, left by a test program that died\n", name.c_str());
    std::printf("%zu test users left behind removed\n", removed.size());
    return 0;
}
