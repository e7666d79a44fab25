// What the GUI tests share: one process runs every GUI test under one X display. The
// main() in GuiMain.cpp starts wx, turns wx asserts into test failures, sends the wx log
// to standard error, and answers every message box itself so that no box can hang a
// run. Tests read the boxes shown and may queue the answers to give.
//
// Built as tolvane_guitest_boxguard_main, for test programs whose cases expect no box
// at all (those that run the program's code in their own process without a dialog of
// theirs): a box is answered as well, and fails the case that reached it; in a child
// process a case made, it ends the child with the exit code kBoxInChild.
#pragma once

#include <wx/string.h>

#include <functional>
#include <vector>

namespace guitest {

// The exit code of a child process that reached a message box, in a program built with
// the box guard.
constexpr int kBoxInChild = 97;

struct Box {
    wxString message;
    wxString caption;
    long style;
};

// Every message box shown since the last clearBoxes(), in order.
const std::vector<Box>& boxes();
void clearBoxes();

// The answer the next box gets (wxID_OK, wxID_CANCEL, wxID_YES, wxID_NO); boxes with no
// queued answer get wxID_OK, or wxID_YES when they have no OK button.
void queueAnswer(int answer);

// Every message of the wx log since the last clearLog(), as "level: text"; the log
// also goes to standard error.
const std::vector<wxString>& logMessages();
void clearLog();

// Runs `action` once the next modal loop is running (for a dialog shown with
// ShowModal). `action` should end the modal loop itself.
void whenModal(std::function<void()> action);

// Lets the toolkit handle what is pending (drawing, focus, simulated input) for about
// `ms` milliseconds.
void settle(int ms = 100);

// Lets the toolkit work until `done` holds, for at most `ms` milliseconds; whether it
// holds in the end.
bool waitFor(const std::function<bool()>& done, int ms = 2000);

}  // namespace guitest
