// The stand-in registry: HKEY_LOCAL_MACHINE of the stand-in machine, the hive file
// (hivefile.h) in the machine directory (machine.h). Key paths, names and text are as
// hive.h describes them.
#pragma once

#include "platform/standin/errors.h"
#include "platform/standin/hive.h"

#include <cstdint>
#include <functional>
#include <string>

namespace standin {
namespace registry {

// The Windows error codes the store reports besides ERROR_FILE_NOT_FOUND (no such key
// or value) and ERROR_ACCESS_DENIED (the hive cannot be written).
using standin::kErrorBadDb;
using standin::kErrorBadPathname;
using standin::kErrorDiskFull;
using standin::kErrorPossibleDeadlock;
using standin::kErrorRegistryIoFailed;

// The machine's hive, read without a lock and changed under the writers' lock, as
// readHive() and updateHive() in hivefile.h do; on a machine this run refuses
// (machine.h) both fail with ERROR_ACCESS_DENIED.
Status read(const std::function<void(const Hive&)>& reader);
Status update(const std::function<bool(Hive&)>& change);

// Convenience reads for the rest of the stand-in.
bool getString(const std::string& key, const std::string& name, std::string& out);  // Sz/ExpandSz, unexpanded
bool getDword(const std::string& key, const std::string& name, uint32_t& out);
bool keyExists(const std::string& key);

// %VAR% references expanded from the process environment, as Windows expands
// REG_EXPAND_SZ for a non-raw read; unknown references stay as written.
std::string expandEnvironment(const std::string& text);

}  // namespace registry
}  // namespace standin
