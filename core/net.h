// The socket layer under the BoIP engine: TCP over integer handles.
//
// Everything is non-blocking: net_accept and net_read return at once when
// nothing is pending, and the engine waits for data with net_wait_readable
// inside its own bounded waits. Handles are plain ints; -1 means none or
// failure. Listening addresses are IPv4 only and never looked up by name:
// null, "" and "localhost" mean 127.0.0.1, anything else must be a dotted
// address such as "0.0.0.0".
#pragma once

#include <cstdint>

// A listening TCP socket (SO_REUSEADDR, backlog 1, non-blocking) on host:port;
// -1 on any failure, with errno saying why (EADDRINUSE for a port that is
// taken, EINVAL for a bad address or port). Port 0 takes a free port chosen
// by the host.
int net_listen(const char* host, int port);

// The local port a socket is bound to, or -1.
int net_local_port(int sock);

// A pending connection (non-blocking, TCP_NODELAY), or -1 when none is waiting.
int net_accept(int listen_sock);

// Bytes read (> 0); 0 when nothing is available; -1 on end of stream or error.
int net_read(int sock, uint8_t* buf, int size);

// Sends all `len` bytes; returns len, or -1 on error.
int net_write(int sock, const uint8_t* data, int len);

// 1 readable, 0 timed out, -1 error or invalid socket. A negative `ms` waits
// without limit.
int net_wait_readable(int sock, int ms);

void net_sleep_ms(int ms);
void net_close(int sock);

// Milliseconds of the host's monotonic clock.
uint64_t net_now_ms();
