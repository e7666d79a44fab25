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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>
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

// Why an administrator's run does not use `path`, part of its machine ("" when it
// may): a link, something else than it should be, not root's, or open to writes by
// others would let a user choose what root reads, or which file root creates, changes
// or opens to all. A missing entry is no reason: it is made, or reads find nothing.
std::string distrust(const std::string& path, bool directory)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? "" : std::string("cannot be looked at (") + std::strerror(errno) + ")";
    if (S_ISLNK(st.st_mode))
        return "is a symbolic link";
    if (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return directory ? "is not a directory" : "is not a plain file";
    if (st.st_uid != 0)
        return "is owned by uid " + std::to_string(st.st_uid) + ", not by root";
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string("may be written by its group or others (mode ") + mode + ")";
    }
    return "";
}

// "" when this process may use the machine in `dir`, else the entry and why not. Only
// an administrator's run (effective uid 0) checks its machine: any other user's run
// can do nothing there that the user could not do himself.
std::string refusal(const std::string& dir)
{
    if (::geteuid() != 0)
        return "";
    const std::pair<std::string, bool> entries[] = {
        {dir, true}, {dir + "/drive_c", true}, {dir + "/system.reg", false}};
    for (const auto& [path, directory] : entries)
        if (const std::string why = distrust(path, directory); !why.empty())
            return path + " " + why;
    return "";
}

// Says once in a run for each machine directory, on standard error, that it is refused
// and why: the callers see only the failures of their registry and file calls.
void reportRefusal(const std::string& dir, const std::string& why)
{
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> hold(mutex);
    if (!reported.insert(dir).second)
        return;
    // On a line of its own: the debugger output on the same stream ends no line.
    std::fprintf(stderr, "\n%s: an administrator's run refuses the machine directory %s: %s\n",
                 program_invocation_short_name, dir.c_str(), why.c_str());
    std::fflush(stderr);
}

}  // namespace

std::string machineDir()
{
    const std::string dir = locate();
    // Nothing is made in a machine an administrator's run refuses; a new one is looked
    // at after it was made, before anything is written in it.
    struct stat st;
    if (::stat((dir + "/system.reg").c_str(), &st) != 0) {
        makeDirs(dir);
        if (refusal(dir).empty())
            registry::seedHive(dir, seed);
    }
    if (::stat((dir + "/drive_c").c_str(), &st) != 0 && refusal(dir).empty())
        makeFixedDir(dir + "/drive_c");
    return dir;
}

bool usableMachine(std::string& dir)
{
    dir = machineDir();
    const std::string why = refusal(dir);
    if (why.empty())
        return true;
    reportRefusal(dir, why);
    return false;
}

std::string driveC()
{
    std::string dir;
    if (!usableMachine(dir))
        return kNoDriveC;
    return dir + "/drive_c";
}

std::string hivePath()
{
    return machineDir() + "/system.reg";
}

}  // namespace standin
