// Where the stand-in fax service keeps its state in the stand-in registry (HKLM), in one
// place for the code that seeds a new machine and the code that plays the fax service.
//
// Service key: HKLM\SYSTEM\CurrentControlSet\Services\Fax. The service counts as
// installed and running while this key exists with a Start other than 4 (disabled).
//
// Configuration key: HKLM\SOFTWARE\Microsoft\Fax, one value for each member of
// FAX_CONFIGURATIONA. Every number is a REG_DWORD; the two FAX_TIME members are split
// into an hour and a minute value each; the two texts are REG_SZ.
//
//   FAX_CONFIGURATIONA member   value name(s)                    seeded as
//   Retries                     "Retries"                        3
//   RetryDelay                  "RetryDelay"                     10
//   DirtyDays                   "DirtyDays"                      30
//   Branding                    "Branding"                       1
//   UseDeviceTsid               "UseDeviceTsid"                  1
//   ServerCp                    "ServerCp"                       0
//   PauseServerQueue            "PauseServerQueue"               0
//   StartCheapTime              "StartCheapHour", "StartCheapMinute"   20, 0
//   StopCheapTime               "StopCheapHour", "StopCheapMinute"     7, 0
//   ArchiveOutgoingFaxes        "ArchiveOutgoingFaxes"           0
//   ArchiveDirectory            "ArchiveDirectory"               ""
//   InboundProfile              "InboundProfile"                 ""
//
// Device providers: HKLM\SOFTWARE\Microsoft\Fax\Device Providers\<name>, with
// "FriendlyName", "ImageName" and "ProviderName" (REG_SZ).
#pragma once

namespace standin {
namespace faxconfig {

// Key paths below HKEY_LOCAL_MACHINE.
constexpr const char* kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\Fax";
constexpr const char* kServiceStart = "Start";          // REG_DWORD; 4 = disabled
constexpr unsigned kServiceDisabled = 4;

constexpr const char* kConfigKey = "SOFTWARE\\Microsoft\\Fax";
constexpr const char* kRetries = "Retries";
constexpr const char* kRetryDelay = "RetryDelay";
constexpr const char* kDirtyDays = "DirtyDays";
constexpr const char* kBranding = "Branding";
constexpr const char* kUseDeviceTsid = "UseDeviceTsid";
constexpr const char* kServerCp = "ServerCp";
constexpr const char* kPauseServerQueue = "PauseServerQueue";
constexpr const char* kStartCheapHour = "StartCheapHour";
constexpr const char* kStartCheapMinute = "StartCheapMinute";
constexpr const char* kStopCheapHour = "StopCheapHour";
constexpr const char* kStopCheapMinute = "StopCheapMinute";
constexpr const char* kArchiveOutgoingFaxes = "ArchiveOutgoingFaxes";
constexpr const char* kArchiveDirectory = "ArchiveDirectory";   // REG_SZ
constexpr const char* kInboundProfile = "InboundProfile";       // REG_SZ

constexpr const char* kProvidersKey = "SOFTWARE\\Microsoft\\Fax\\Device Providers";
constexpr const char* kProviderFriendlyName = "FriendlyName";
constexpr const char* kProviderImageName = "ImageName";
constexpr const char* kProviderProviderName = "ProviderName";

}  // namespace faxconfig
}  // namespace standin
