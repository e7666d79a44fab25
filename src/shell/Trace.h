// The program's one diagnostic channel and its common way of telling the user
// something. Trace adds nothing to the classes that derive from it; any code may call
// its two functions by their qualified names.
#pragma once

class Trace {
public:
    // One trace line: formatted (at most 4095 characters), sent unchanged to the
    // debugger output, and appended with a newline to "C:\Tolvane-debug.log".
    static void print(const char* format, ...)
#ifdef __GNUC__
        __attribute__((format(printf, 1, 2)))
#endif
        ;

    // A modal information box without parent, captioned "Tolvane", with one OK button.
    static void message(const char* format, ...)
#ifdef __GNUC__
        __attribute__((format(printf, 1, 2)))
#endif
        ;
};

// The fixed trace file, as a Windows path.
extern const char* const TRACE_FILE;
