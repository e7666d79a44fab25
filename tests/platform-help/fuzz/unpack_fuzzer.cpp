// libFuzzer target for the help stand-in's .chm unpacking; not part of the build or the
// test run (run-fuzzer.sh builds and runs it).
//
// By default each input goes through unpackBook in this process, so that the sanitizers
// see the unpacking code itself; chmlib's own crashes and hangs on damaged archives are
// expected there (run-fuzzer.sh lets the fuzzer go on past them). With
// TOLVANE_FUZZ_ISOLATED=1 each input goes through unpackBookIsolated, as the program
// uses it: then nothing may crash, hang or be left behind.
#include "platform/gtk/chmunpack.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool isolated = getenv("TOLVANE_FUZZ_ISOLATED") && *getenv("TOLVANE_FUZZ_ISOLATED") == '1';
    // A directory of this process's own in the current one (run-fuzzer.sh runs the
    // fuzzer in the build tree and removes them after the run).
    static const std::string work = [] {
        std::string pattern = fs::current_path().string() + "/work-XXXXXX";
        if (!mkdtemp(&pattern[0]))
            abort();
        return pattern;
    }();
    const std::string chm = work + "/in.chm";
    const std::string root = work + "/out";
    FILE* f = fopen(chm.c_str(), "wb");
    if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0)
        abort();
    fs::remove_all(root);
    fs::create_directory(root);

    std::string book;
    const bool ok = isolated ? chmunpack::unpackBookIsolated(chm, root, book, 2)
                             : chmunpack::unpackBook(chm, root, book);
    if (ok && !fs::is_regular_file(root + "/" + book))
        abort();   // success names a book file that is there
    // Nothing lands outside the directory it unpacks into.
    for (const fs::directory_entry& e : fs::directory_iterator(work))
        if (e.path().filename() != "in.chm" && e.path().filename() != "out")
            abort();
    fs::remove_all(root);
    return 0;
}
