#pragma once
// Run-time threads with one pointer argument, the stop flag they poll, and the end of the
// process. Threads are joined with a bound at shutdown (JoinThreads).
#include <atomic>

namespace platform {

using ThreadFunction = unsigned (*)(void* argument);

// Starts fn(argument) on a new thread. stopFlag, when given, is the flag the thread polls
// (non-zero: end); waits of that thread for the user-interface thread (sends, marshalled
// calls) give up once it is set. False when no thread could be started.
bool StartThread(ThreadFunction fn, void* argument, const std::atomic<int>* stopFlag = nullptr);

// The stop flag of the calling thread (null for threads not started by StartThread).
const std::atomic<int>* CurrentThreadStopFlag();
// True when the calling thread's stop flag is set or the process is shutting down.
bool CurrentThreadShouldStop();

// Number of started threads that have not ended yet.
int RunningThreadCount();

// Marks the process as shutting down (waits of worker threads give up), then waits up to
// boundMs for every started thread to end. Threads that have not ended by then are left to
// the end of the process; returns false in that case.
bool JoinThreads(unsigned boundMs);

// Shutdown flag: set by JoinThreads and by the program's own closing.
void BeginShutdown();
bool ShuttingDown();
// Tests: clears the shutdown and termination flags again.
void ResetShutdownForTests();

// A termination signal (logout, shutdown, the end of the session) asked the program to end: its
// own closing runs without asking anyone, and boxes and modal dialogs asked from then on are
// answered as cancelled without being shown.
void RequestTermination();
bool TerminationRequested();
// The signal handler's own note that a termination signal arrived, made before the GUI thread
// takes it (RequestTermination): long work on the GUI thread that runs no event loop (the
// start-up's resend) looks at it between two files. Safe to call in a signal handler.
void NoteTerminationSignal();
// A termination signal arrived, taken by the GUI thread or not yet.
bool TerminationSignalled();

// Ends the process at once with the exit code: buffered output is flushed, nothing else runs
// (no destructors, no closing sequence).
[[noreturn]] void ExitProcess(int exitCode);

}  // namespace platform
