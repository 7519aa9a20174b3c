#pragma once
// The process as the system starts it: its standard streams, its arguments, its threads'
// names, the machine's memory, its local time.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace platform {

// First thing in main, before anything is opened. Standard input, output and error are
// made valid so that no file opened later takes the place of a closed one: on POSIX a
// closed one is opened on /dev/null, and SIGPIPE and SIGXFSZ are ignored so that a closed
// pipe and a file size limit as a shell sets it show as write errors to report (EPIPE,
// EFBIG), not as a silent death. On Windows the program, a windowed one with no console
// of its own, joins the console it was started from, if any, so that its Ctrl-C and
// closing reach it: a stream not redirected goes there, else to NUL; all three are binary.
void SetUpStandardStreams();
// The command line's arguments after the program's name, in UTF-8.
std::vector<std::string> Arguments(int argc, char** argv);
// Names the calling thread, for a look at the threads of a running show (top -H, perf, a
// debugger).
void NameThread(const char* name);
// The processors the process may run on, at least 1.
unsigned Cores();
// The machine's memory in bytes; 0 when unknown.
uint64_t PhysicalMemory();
// t in the local time zone, from any thread.
std::tm LocalTime(std::time_t t);

}  // namespace platform
