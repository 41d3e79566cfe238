#pragma once
// Winsock 2 for the socket backends: started once per process, and waits
// that end on a socket event or on a wake event.
#include <winsock2.h>
#include <ws2tcpip.h>

namespace platform::win32 {

// Starts Winsock 2.2 on first use; false when it cannot start.
bool StartWinsock();

// Waits until the socket has one of the network events (FD_READ, FD_WRITE,
// FD_CONNECT, FD_CLOSE) or the wake event is set; -1 timeoutMs waits without
// end. False on time-out, wake or failure. The socket stays non-blocking.
bool WaitForSocket(SOCKET socket, long networkEvents, HANDLE wake, int timeoutMs);

// errno-style value of the last Winsock failure, for callers that report it.
int LastSocketErrno();

}  // namespace platform::win32
