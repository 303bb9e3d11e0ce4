#pragma once

// The system's socket address types (sockaddr, sockaddr_storage, sockaddr_in, sockaddr_in6,
// socklen_t) and byte-order calls (htons, ntohs), for code that hands addresses to the
// system's own socket calls. Only this header tells the two systems' headers apart.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif
