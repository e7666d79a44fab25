// Test hooks of the stand-in's module loader (LoadLibraryA, GetProcAddress,
// FreeLibrary over a table of the stand-in's own modules: "advapi32.dll" and
// "winfax.dll"). Module names are case-insensitive; ".dll" may be left out.
#pragma once

namespace standin {

// While hidden, GetProcAddress does not find the export (ERROR_PROC_NOT_FOUND), as if
// the module lacked it. False when the module or the export is not in the table.
bool hideExport(const char* module, const char* name, bool hidden);

// While hidden, LoadLibraryA does not find the module (ERROR_MOD_NOT_FOUND).
bool hideModule(const char* module, bool hidden);

// Shows every module and export again.
void unhideAll();

// How many loads of the module are not yet released by FreeLibrary (0 when it is not
// loaded); -1 for a module that is not in the table.
int moduleLoadCount(const char* module);

}  // namespace standin
