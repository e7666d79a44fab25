// MachineFixture for the unit tests built for Windows and run under Wine.
//
// There the machine is the Wine prefix that tests/wine/run-unit-tests.sh made for the
// run: TOLVANE_WINE_MACHINE names it as a Windows path (Z:/...), so that the fixture's
// driveC() is the prefix's drive_c, which is the C: that the program under test uses.
// Every case starts from drive C: as the run found it: what a case left at the top of
// C: (the trace file, a settings tree) is removed before the next one.
#include "MachineFixture.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

std::set<std::wstring>& baseline()
{
    static std::set<std::wstring> names;
    return names;
}

std::set<std::wstring> topOfDriveC()
{
    std::set<std::wstring> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(L"C:\\", ec))
        names.insert(e.path().filename().wstring());
    return names;
}

// Only ever under Wine: this clears what is new at the top of drive C:.
bool underWine()
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

void restoreDriveC()
{
    std::error_code ec;
    for (const std::wstring& name : topOfDriveC())
        if (!baseline().count(name))
            std::filesystem::remove_all(std::filesystem::path(L"C:\\") / name, ec);
}

}  // namespace

void MachineFixture::SetUp()
{
    ASSERT_TRUE(underWine()) << "these tests change drive C: and run only under Wine";
    const char* prefix = getenv("TOLVANE_WINE_MACHINE");
    ASSERT_TRUE(prefix && *prefix) << "TOLVANE_WINE_MACHINE names the Wine prefix";
    machine = prefix;
    static bool first = true;
    if (first) {
        DeleteFileA("C:\\Tolvane-debug.log");
        baseline() = topOfDriveC();
        first = false;
    }
    restoreDriveC();
}

void MachineFixture::TearDown() { restoreDriveC(); }

std::string MachineFixture::traceFile() const { return readFile(driveC() + "/Tolvane-debug.log"); }

// Windows keeps text files with CR LF (the trace file in text mode, wxFileConfig's
// files): they are compared as the same lines with LF.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    std::string text = s.str(), out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}
