// Requests from outside the program to close it: on this platform the termination and hang-up
// signals. The program asks for them from its message loop; nothing is delivered asynchronously.
#pragma once

namespace Tivor {

// Starts noting close requests; one that arrived earlier is forgotten.
void WatchCloseRequests();
// Back to the system's default handling (a later request ends the process at once).
void StopWatchingCloseRequests();
// True when a request arrived since the previous call; the request is then taken.
bool TakeCloseRequest();
// True when a request waits to be taken; it stays. Modal waits (message boxes) end on it, so the
// loop that takes it gets to run.
bool CloseRequestPending();

} // namespace Tivor
