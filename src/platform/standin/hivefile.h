// The hive file: a hive kept in <dir>/system.reg in its text form (hive.h). A change is
// written to a temporary file, synced and renamed over the hive, so a crash or a second
// process never leaves a torn or lost hive, and a reader, which takes no lock, always
// sees one whole file. Writers take turns through an exclusive flock on
// <dir>/system.reg.lock: a file of the writer's own that nobody else may open (0600,
// opened without following a link or waiting on a FIFO; one that others may open, or
// that is not the writer's, is put anew in its place), so no other user can hold the
// registry; a writer waits for another at most 10 seconds, then fails with
// kErrorRegistryIoFailed and says so in the Status text. The next writer removes the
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

// Read the hive in `dir`, without a lock; a missing file is an empty hive.
Status readHive(const std::string& dir, const std::function<void(const Hive&)>& reader);

// Change the hive in `dir` under the writers' lock: load, let `change` modify it, and
// write it back atomically when `change` returns true. Even when `change` returns
// false the lock is taken, so a caller without the right to change the hive (who may
// not open the lock file) fails with ERROR_ACCESS_DENIED as a write access to HKLM does
// on Windows; one that waited 10 seconds for another writer fails with
// kErrorRegistryIoFailed. `change` may read the hive (it sees it as it was before the
// change) but may not change a hive itself: that fails with kErrorPossibleDeadlock.
Status updateHive(const std::string& dir, const std::function<bool(Hive&)>& change);

// Under the writers' lock, when <dir>/system.reg does not exist yet, let `fill` build
// the first hive and write it. Two processes seeding the same directory at once give
// one hive.
Status seedHive(const std::string& dir, const std::function<void(Hive&)>& fill);

}  // namespace registry
}  // namespace standin
