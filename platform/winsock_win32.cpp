/*
 * Starts Winsock once per process, waits on a socket's network events alongside an optional wake
 * event, and turns Winsock error codes into errno values. WaitForSocket makes a fresh event for
 * each wait, ties it to the socket, waits, then unties and closes it, so no event outlives the
 * call.
 */
#include "platform/winsock_win32.h"

#include <cerrno>

namespace platform::win32 {

bool StartWinsock() {
    // Started once and never cleaned up: sockets may live until the process ends.
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

bool WaitForSocket(SOCKET socket, long networkEvents, HANDLE wake, int timeoutMs) {
    WSAEVENT event = ::WSACreateEvent();
    if (event == WSA_INVALID_EVENT) return false;
    bool ready = false;
    // Associating the event records events that are already pending (data
    // waiting, a connect that finished) at once.
    if (::WSAEventSelect(socket, event, networkEvents) == 0) {
        HANDLE handles[2] = {event, wake};
        // A null wake handle is left out of the count, so only the socket's event is waited for.
        const DWORD count = wake ? 2 : 1;
        const DWORD result = ::WSAWaitForMultipleEvents(
            count, handles, FALSE, timeoutMs < 0 ? WSA_INFINITE : static_cast<DWORD>(timeoutMs), FALSE);
        // Only the socket's event at index 0 counts as ready; the wake event at index 1, a
        // time-out or a failed wait all give false.
        ready = result == WSA_WAIT_EVENT_0;
        ::WSAEventSelect(socket, nullptr, 0);
    }
    ::WSACloseEvent(event);
    return ready;
}

int LastSocketErrno() {
    switch (::WSAGetLastError()) {
    case WSAEWOULDBLOCK:
        return EWOULDBLOCK;
    case WSAEINTR:
        return EINTR;
    case WSAEBADF:
    case WSAENOTSOCK:
        return EBADF;
    case WSAEINVAL:
        return EINVAL;
    case WSAEMSGSIZE:
        return EMSGSIZE;
    case WSAEADDRNOTAVAIL:
        return EADDRNOTAVAIL;
    case WSAEADDRINUSE:
        return EADDRINUSE;
    case WSAEACCES:
        return EACCES;
    case WSAENETUNREACH:
        return ENETUNREACH;
    case WSAEHOSTUNREACH:
        return EHOSTUNREACH;
    case WSAECONNREFUSED:
        return ECONNREFUSED;
    case WSAECONNRESET:
        return ECONNRESET;
    default:
        // Any code not listed becomes EIO.
        return EIO;
    }
}

}  // namespace platform::win32
