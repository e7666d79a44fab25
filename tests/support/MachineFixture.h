// Every test case gets a fresh stand-in machine: TOLVANE_MACHINE points at a new
// temporary directory for the length of the case, and is removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

class MachineFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string machine;   // the machine directory of this case
    std::string driveC() const { return machine + "/drive_c"; }
    std::string hive() const { return machine + "/system.reg"; }

    // The whole trace file of this machine ("" when there is none).
    std::string traceFile() const;
    // Its lines, with every address ("0x..." or "(nil)") written as "P", so that runs can
    // be compared.
    std::vector<std::string> trace() const;
};

// Reads a whole file; "" when it cannot be read.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

// The lines of a text, without their line ends.
std::vector<std::string> linesOf(const std::string& text);

bool isDir(const std::string& path);

// Makes the machine's hive large: a binary value of `bytes` bytes (each 0x5a), "blob"
// under SOFTWARE\Big, which the hive file holds as some three times as many characters.
// Whether the registry took it.
bool growHive(size_t bytes);

// The registry's temporary files ("system.reg.tmp-*") in a machine directory, sorted.
std::vector<std::string> hiveTemporaries(const std::string& machineDir);

// Runs `child(i)` for i from 0 to n-1, each in a process of its own, all let go at the
// same moment; each process exits with what its call returns. The wait statuses, in
// order.
std::vector<int> runTogether(int n, const std::function<int(int)>& child);
