#pragma once
// What the kernel knows about the test's own threads, so that a test can prove a thread is
// blocked, or that no thread was left behind, without sleeping.
#include <cstddef>

namespace velmo::test {

// The calling thread's system id.
int CurrentThreadId();
// True when the thread (a system id of this process) sleeps in the kernel: blocked on a lock, an
// event or a read.
bool ThreadIsBlocked(int threadId);
// How many threads the process has now.
size_t ProcessThreadCount();

// Prints what a timed-out wait saw: the platform clock's waits and the recent debug log.
void ReportTimeout(const char* what);

}  // namespace velmo::test
