// The registry keys the program, its install actions and the provider library share, as
// the tests need them: in full, as trace lines, messages and the program's own calls name
// them, and below their hive, as the stand-in's registry store takes them.
#pragma once

#include "shell/Names.h"

#include <cstring>

// `key` without its leading "HKEY_LOCAL_MACHINE\".
inline const char* belowHive(const char* key)
{
    static const char hive[] = "HKEY_LOCAL_MACHINE\\";
    return std::strncmp(key, hive, sizeof hive - 1) == 0 ? key + sizeof hive - 1 : key;
}

const char* const PROVIDER_SUBKEY = belowHive(PROVIDER_KEY);
const char* const SETTINGS_ROOT_SUBKEY = belowHive(SETTINGS_ROOT_KEY);
