#pragma once
// Signals while the show runs. Ctrl-C, SIGTERM and SIGHUP are requests to end the show:
// while caught they are counted rather than ending the process, and each makes a pipe
// readable so that a blocking read can stop for it; SIGQUIT (Ctrl-\) counts as two, the
// show ends at once. The other signals that would end the process still end it, but first
// remove the files the program created and put the terminal back. A signal that was
// ignored when the run began (nohup, trap '') stays ignored, except the end requests.
// Process-wide; every host catches them while it plays.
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
// Readable once an end signal has come since the last DrainEndSignalFd; -1 when not
// catching.
int EndSignalFd();
void DrainEndSignalFd();

}  // namespace host
