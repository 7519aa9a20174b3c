#pragma once
// Signals while the show runs. Ctrl-C, SIGTERM and SIGHUP are requests to end the show:
// while caught they are counted rather than ending the process, and each wakes a blocking
// wait that waits on EndSignalWake too; SIGQUIT (Ctrl-\) counts as two, the show ends at
// once. The other signals that would end the process still end it, but first remove the
// files the program created and put the terminal back. A signal that was ignored when the
// run began (nohup, trap '') stays ignored, except the end requests.
// On Windows the end requests are the console's: Ctrl-C (SIGINT) is one, Ctrl-Break
// (SIGBREAK) counts as two; closing the console, logging off and shutting down (SIGTERM)
// count as two and remove the program's files at once, as the system ends the process
// soon after.
// Process-wide; every host catches them while it plays.
#include <cstdint>

namespace host {

// Starts counting the end signals from zero (SIGPIPE is ignored meanwhile, so a closed
// output shows as a write error).
void CatchEndSignals();
// Puts the signals' previous handling back.
void ReleaseEndSignals();
// End requests received since CatchEndSignals; 0 once released.
int EndSignalCount();
// The number of the first end signal received since CatchEndSignals; 0 when none.
int FirstEndSignal();
// What a blocking wait waits on besides, to stop for an end request: a descriptor that
// is readable (POSIX) or an event that is set (Windows) once an end signal has come since
// the last DrainEndSignalWake; kNoWake when not catching.
using Wake = intptr_t;
inline constexpr Wake kNoWake = -1;
Wake EndSignalWake();
void DrainEndSignalWake();

}  // namespace host
