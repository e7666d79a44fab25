#include "MachineFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/standin/machine.h"

void MachineFixture::SetUp()
{
    char templ[] = "/tmp/tolvane-machine-XXXXXX";
    char* dir = mkdtemp(templ);
    ASSERT_NE(dir, nullptr);
    machine = dir;
    setenv("TOLVANE_MACHINE", machine.c_str(), 1);
    standin::machineDir();   // seeded now, so that a case can put files on drive C: first
}

void MachineFixture::TearDown()
{
    std::error_code ec;
    std::filesystem::remove_all(machine, ec);
    unsetenv("TOLVANE_MACHINE");
}

std::string MachineFixture::traceFile() const
{
    return readFile(driveC() + "/Tolvane-debug.log");
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}
