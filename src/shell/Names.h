// The registry keys and directory names that the program, its install actions and the
// provider library agree on. They are read by the library as they are spelled here.
#pragma once

// The provider's own key: ImageName (written at registration), HelpFile, DebugFile, and
// the subkey "0" with ServerName and ServerPort.
const char* const PROVIDER_KEY = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Fax\\Device Providers\\Tolvane";

// The settings root's record: UserPath, the directory that holds each user's settings.
const char* const SETTINGS_ROOT_KEY = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Ordwell Solutions\\Tolvane";

// The directory below the settings root with the defaults every user inherits.
const char* const DEFAULT_USER_DIR = "__DEFAULT__";
