#pragma once
// Ctrl-C, SIGTERM and SIGHUP as requests to end the show: while caught they are counted
// rather than ending the process, and each makes a pipe readable so that a blocking read
// can stop for it. Process-wide; the real-time host catches them while it plays.
namespace host {

// Starts counting the end signals from zero (SIGPIPE is ignored meanwhile, so a closed
// output shows as a write error).
void CatchEndSignals();
// Puts the signals' previous handling back.
void ReleaseEndSignals();
// End signals received since CatchEndSignals.
int EndSignalCount();
// Readable once an end signal has come since the last DrainEndSignalFd; -1 when not
// catching.
int EndSignalFd();
void DrainEndSignalFd();

}  // namespace host
