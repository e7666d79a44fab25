// Unpacking a .chm into a directory, for the help stand-in's viewer.
//
// chmlib is not safe on damaged archives: it can crash (division by zero, wild
// pointers) or loop for ever, and an entry may claim any length. So the program reads
// a .chm only through unpackBookIsolated, which runs the unpacking in a child process
// under limits on memory, CPU time, file size and wall time; whatever the archive
// does, the program gets a plain "no". The code here uses no wx: in the child process
// only chmlib and plain file calls run, and the check of the unpacked book the caller
// may give.
#pragma once

#include <string>

namespace chmunpack {

// What an unpacking may take at most. An entry or a whole book beyond these is
// refused before anything is allocated for it.
struct Limits {
    unsigned long long entryBytes = 64ull << 20;   // one file of the book
    unsigned long long totalBytes = 256ull << 20;  // all its files together
    unsigned long entries = 65536;                 // files the archive lists
};

// Unpacks the .chm at `chm` into the existing, empty directory `root` and writes there
// the book file (.hhp) that wx's HTML help viewer opens: the title, default topic,
// contents and index the archive records. On success `book` is that file's name inside
// `root`. False when the file is not a readable help book with at least one page, or
// a file could not be written; `root` may then hold part of the book. Runs chmlib in
// this process: the program uses unpackBookIsolated.
bool unpackBook(const std::string& chm, const std::string& root, std::string& book,
                const Limits& limits = Limits());

// A look at the unpacked book that the child takes before it says yes, for what the
// viewer will do with the book later in the program: false refuses the book, and so do
// a crash and a hang in it. It runs on a thread of its own whose stack holds
// `stackBytes` (behind a wide guard area), so that work that would overflow the
// program's main thread overflows there first, in the child.
struct BookCheck {
    bool (*run)(const std::string& root, const std::string& book) = nullptr;
    size_t stackBytes = 0;
};

// unpackBook, then `check`, in a child process that may use at most `memoryBytes` more
// address space, `seconds` of CPU time and `seconds` of wall time (then it is killed).
// False when the child fails, crashes, or is killed, or the check says no; `root` may
// then hold part of the book.
bool unpackBookIsolated(const std::string& chm, const std::string& root, std::string& book,
                        unsigned seconds = 5, unsigned long long memoryBytes = 512ull << 20,
                        const BookCheck& check = BookCheck());

}  // namespace chmunpack
