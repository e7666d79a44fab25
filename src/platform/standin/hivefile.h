// The hive file: a hive kept in <dir>/system.reg in its text form (hive.h). Every read
// takes a shared lock, every change an exclusive one (flock on system.reg.lock), and a
// change is written to a temporary file, synced and renamed over the hive, so a crash or
// a second process never leaves a torn or lost hive; the next writer removes the
// temporary file of one that died while writing. A damaged hive (one that does not
// parse, or nests keys deeper than 512 levels) is reported with its file and line and
// never overwritten; the first time a process meets it, it also says so on standard
// error. The directory is the caller's: the store knows nothing of where it lies.
#pragma once

#include "platform/standin/hive.h"

#include <functional>
#include <string>

namespace standin {
namespace registry {

// Read the hive in `dir` under a shared lock; a missing file is an empty hive.
Status readHive(const std::string& dir, const std::function<void(const Hive&)>& reader);

// Change the hive in `dir` under an exclusive lock: load, let `change` modify it, and
// write it back atomically when `change` returns true. Even when `change` returns
// false the exclusive lock is taken, so a caller without the right to change the hive
// fails with ERROR_ACCESS_DENIED as a write access to HKLM does on Windows. `change`
// may read the hive (it sees it as it was before the change) but may not change a hive
// itself: that fails with kErrorPossibleDeadlock.
Status updateHive(const std::string& dir, const std::function<bool(Hive&)>& change);

// Under the exclusive lock, when <dir>/system.reg does not exist yet, let `fill` build
// the first hive and write it. Two processes seeding the same directory at once give
// one hive.
Status seedHive(const std::string& dir, const std::function<void(Hive&)>& fill);

}  // namespace registry
}  // namespace standin
