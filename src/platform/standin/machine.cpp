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
#include "platform/standin/registry.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace standin {

namespace {

const char kVersionKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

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

void makeDirs(const std::string& dir)
{
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos == dir.size() || dir[pos] == '/') {
            const std::string part = dir.substr(0, pos);
            if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
                // Left to the operations on the machine to report: they fail to
                // open their files.
                return;
            }
        }
    }
}

registry::Value dword(uint32_t n)
{
    registry::Value v;
    v.type = registry::Type::Dword;
    v.dword = n;
    return v;
}

registry::Value text(const std::string& s)
{
    registry::Value v;
    v.type = registry::Type::Sz;
    v.text = s;
    return v;
}

void seed(registry::Hive& hive)
{
    using namespace faxconfig;

    hive.createKey(kVersionKey);
    hive.setValue(kVersionKey, "CurrentMajorVersionNumber", dword(10));
    hive.setValue(kVersionKey, "CurrentMinorVersionNumber", dword(0));
    hive.setValue(kVersionKey, "CurrentBuildNumber", text("19045"));

    hive.createKey(kServiceKey);
    hive.setValue(kServiceKey, kServiceStart, dword(2));   // automatic: running

    hive.createKey(kConfigKey);
    hive.setValue(kConfigKey, kRetries, dword(3));
    hive.setValue(kConfigKey, kRetryDelay, dword(10));
    hive.setValue(kConfigKey, kDirtyDays, dword(30));
    hive.setValue(kConfigKey, kBranding, dword(1));
    hive.setValue(kConfigKey, kUseDeviceTsid, dword(1));
    hive.setValue(kConfigKey, kServerCp, dword(0));
    hive.setValue(kConfigKey, kPauseServerQueue, dword(0));
    hive.setValue(kConfigKey, kStartCheapHour, dword(20));
    hive.setValue(kConfigKey, kStartCheapMinute, dword(0));
    hive.setValue(kConfigKey, kStopCheapHour, dword(7));
    hive.setValue(kConfigKey, kStopCheapMinute, dword(0));
    hive.setValue(kConfigKey, kArchiveOutgoingFaxes, dword(0));
    hive.setValue(kConfigKey, kArchiveDirectory, text(""));
    hive.setValue(kConfigKey, kInboundProfile, text(""));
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
        registry::detail::seedIfMissing(dir, seed);
    }
    if (::stat((dir + "/drive_c").c_str(), &st) != 0)
        ::mkdir((dir + "/drive_c").c_str(), 0777);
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
