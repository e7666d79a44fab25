// The stand-in machine directory (see machine.h) and what a new machine starts with:
//
//   drive_c/        drive C:
//   system.reg      HKEY_LOCAL_MACHINE, holding
//     SOFTWARE\Microsoft\Windows NT\CurrentVersion   Windows 10.0.19045
//     SYSTEM\CurrentControlSet\Services\Fax          the fax service, installed and running
//     SOFTWARE\Microsoft\Fax                         the fax service's configuration
//                                                    (value names in faxconfig.h)

#include "platform/standin/machine.h"

#include "platform/standin/faxconfig.h"
#include "platform/standin/hivefile.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace standin {

namespace {

std::string homeDir()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    std::vector<char> buf(16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/tmp";
}

// The machine directory and drive_c are made 0755 whatever the umask: others may read
// the machine, only its owner (the administrator) changes it. A directory that exists
// already keeps the mode it has.
constexpr mode_t kMachineDirMode = 0755;

void makeFixedDir(const std::string& dir)
{
    if (::mkdir(dir.c_str(), kMachineDirMode) == 0)
        ::chmod(dir.c_str(), kMachineDirMode);
}

// Makes the machine directory and the missing directories above it. Those above get
// at most 0755 (less when the umask says so): a directory others may write in would let
// them move the machine away and put one of their own in its place.
void makeDirs(const std::string& dir)
{
    for (size_t pos = 1; pos < dir.size(); ++pos) {
        if (dir[pos] == '/') {
            const std::string part = dir.substr(0, pos);
            if (::mkdir(part.c_str(), kMachineDirMode) != 0 && errno != EEXIST) {
                // Left to the operations on the machine to report: they fail to
                // open their files.
                return;
            }
        }
    }
    makeFixedDir(dir);
}

void seed(registry::Hive& hive)
{
    using namespace faxconfig;
    using registry::dwordValue;
    using registry::textValue;

    hive.createKey(kVersionKey);
    hive.setValue(kVersionKey, "CurrentMajorVersionNumber", dwordValue(10));
    hive.setValue(kVersionKey, "CurrentMinorVersionNumber", dwordValue(0));
    hive.setValue(kVersionKey, "CurrentBuildNumber", textValue("19045"));

    hive.createKey(kServiceKey);
    hive.setValue(kServiceKey, kServiceStart, dwordValue(2));   // automatic: running

    hive.createKey(kConfigKey);
#define SEED_NUMBER(value, member, type, seed) hive.setValue(kConfigKey, k##value, dwordValue(seed));
#define SEED_TEXT(value, member, seed) hive.setValue(kConfigKey, k##value, textValue(seed));
    TOLVANE_FAX_CONFIGURATION(SEED_NUMBER, SEED_TEXT)
#undef SEED_NUMBER
#undef SEED_TEXT
}

// Where the machine lies, read afresh on every call.
std::string locate()
{
    std::string dir;
    const char* machine = std::getenv("TOLVANE_MACHINE");
    if (machine && *machine) {
        dir = machine;
    } else {
        const char* data = std::getenv("XDG_DATA_HOME");
        dir = (data && *data ? std::string(data) : homeDir() + "/.local/share") + "/tolvane/machine";
    }
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

}  // namespace

std::string machineDir()
{
    const std::string dir = locate();
    struct stat st;
    if (::stat((dir + "/system.reg").c_str(), &st) != 0) {
        makeDirs(dir);
        registry::seedHive(dir, seed);
    }
    if (::stat((dir + "/drive_c").c_str(), &st) != 0)
        makeFixedDir(dir + "/drive_c");
    return dir;
}

std::string driveC()
{
    return machineDir() + "/drive_c";
}

std::string hivePath()
{
    return machineDir() + "/system.reg";
}

}  // namespace standin
