/*
 * Where the stand-in fax service keeps its state in the registry (HKLM), in one place
 * for the code that seeds a new machine, the Linux stand-in of the fax service and the
 * winfax.dll that stands in for it under Wine (which is C: this header is C as well).
 *
 * Service key: HKLM\SYSTEM\CurrentControlSet\Services\Fax. The service counts as
 * installed and running while this key exists with a Start other than 4 (disabled).
 *
 * Configuration key: HKLM\SOFTWARE\Microsoft\Fax, one value for each member of
 * FAX_CONFIGURATIONA, listed in TOLVANE_FAX_CONFIGURATION below. Every number is a
 * REG_DWORD; the two FAX_TIME members are split into an hour and a minute value each;
 * the two texts are REG_SZ.
 *
 * Device providers: HKLM\SOFTWARE\Microsoft\Fax\Device Providers\<name>, with
 * "FriendlyName", "ImageName" and "ProviderName" (REG_SZ).
 */
#pragma once

#define TOLVANE_FAX_SERVICE_KEY "SYSTEM\\CurrentControlSet\\Services\\Fax"
#define TOLVANE_FAX_SERVICE_START "Start" /* REG_DWORD; 4 = disabled */
#define TOLVANE_FAX_CONFIG_KEY "SOFTWARE\\Microsoft\\Fax"
#define TOLVANE_FAX_PROVIDERS_KEY "SOFTWARE\\Microsoft\\Fax\\Device Providers"
#define TOLVANE_FAX_PROVIDER_FRIENDLY_NAME "FriendlyName"
#define TOLVANE_FAX_PROVIDER_IMAGE_NAME "ImageName"
#define TOLVANE_FAX_PROVIDER_PROVIDER_NAME "ProviderName"

/*
 * The configuration's values, in the order they are written:
 *   NUMBER(value, member, type, seed)  the REG_DWORD "value" holds FAX_CONFIGURATIONA's
 *                                      `member` (of `type`); a new machine has `seed`
 *   TEXT(value, member, seed)          the REG_SZ "value" holds the text `member`
 * Each value's name is its first argument as a string (#value).
 */
#define TOLVANE_FAX_CONFIGURATION(NUMBER, TEXT)                     \
    NUMBER(Retries, Retries, DWORD, 3)                              \
    NUMBER(RetryDelay, RetryDelay, DWORD, 10)                       \
    NUMBER(DirtyDays, DirtyDays, DWORD, 30)                         \
    NUMBER(Branding, Branding, BOOL, 1)                             \
    NUMBER(UseDeviceTsid, UseDeviceTsid, BOOL, 1)                   \
    NUMBER(ServerCp, ServerCp, BOOL, 0)                             \
    NUMBER(PauseServerQueue, PauseServerQueue, BOOL, 0)             \
    NUMBER(StartCheapHour, StartCheapTime.Hour, WORD, 20)           \
    NUMBER(StartCheapMinute, StartCheapTime.Minute, WORD, 0)        \
    NUMBER(StopCheapHour, StopCheapTime.Hour, WORD, 7)              \
    NUMBER(StopCheapMinute, StopCheapTime.Minute, WORD, 0)          \
    NUMBER(ArchiveOutgoingFaxes, ArchiveOutgoingFaxes, BOOL, 0)     \
    TEXT(ArchiveDirectory, ArchiveDirectory, "")                    \
    TEXT(InboundProfile, InboundProfile, "")

/* For a list that wants only one kind of value. */
#define TOLVANE_FAX_SKIP(...)

#ifdef __cplusplus
namespace standin {
namespace faxconfig {

// Key paths below HKEY_LOCAL_MACHINE.
constexpr const char* kServiceKey = TOLVANE_FAX_SERVICE_KEY;
constexpr const char* kServiceStart = TOLVANE_FAX_SERVICE_START;
constexpr unsigned kServiceDisabled = 4;

constexpr const char* kConfigKey = TOLVANE_FAX_CONFIG_KEY;
// kRetries = "Retries", ... one for each configuration value.
#define TOLVANE_FAX_VALUE_NAME(value, ...) constexpr const char* k##value = #value;
TOLVANE_FAX_CONFIGURATION(TOLVANE_FAX_VALUE_NAME, TOLVANE_FAX_VALUE_NAME)
#undef TOLVANE_FAX_VALUE_NAME

constexpr const char* kProvidersKey = TOLVANE_FAX_PROVIDERS_KEY;
constexpr const char* kProviderFriendlyName = TOLVANE_FAX_PROVIDER_FRIENDLY_NAME;
constexpr const char* kProviderImageName = TOLVANE_FAX_PROVIDER_IMAGE_NAME;
constexpr const char* kProviderProviderName = TOLVANE_FAX_PROVIDER_PROVIDER_NAME;

}  // namespace faxconfig
}  // namespace standin
#endif
