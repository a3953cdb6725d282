#pragma once

// Winsock's interface as test programs write against it, on every build. On
// Windows it is Winsock itself. Elsewhere the calls that take a SOCKET are
// global overloads over the layer's own calls (drennic::socket_ops), so that
// a test says socket, bind, WSAGetLastError ... as a Winsock program does
// and reaches the layer's behaviour; the last error is the layer's
// thread's last error. Only test programs read this header.
//
// Three calls the same on every platform: WaitForSocket and SetSocketBlocking
// (the layer's waits) and GetAddressInfo (getaddrinfo with a Winsock number
// for every failure, left as the last error).

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0601
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include "drennic_network/core/socket_ops.h"

#else

// The C library's socket(int, int, int) is read under another name, so that
// socket is the overload below alone.
#define socket DrennicSystemSocketDeclaration
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#undef socket

#include "drennic_network/core/socket_ops.h"

using drennic::ADDRINFOA;
using drennic::INVALID_SOCKET;
using drennic::MAKEWORD;
using drennic::SD_BOTH;
using drennic::SD_RECEIVE;
using drennic::SD_SEND;
using drennic::SOCKET;
using drennic::SOCKET_ERROR;
using drennic::WORD;
using drennic::WSADATA;
using namespace drennic::winsock_numbers;
typedef ADDRINFOA* PADDRINFOA;

int WSAStartup(WORD versionRequested, WSADATA* data);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);

SOCKET socket(int family, int type, int protocol);
int closesocket(SOCKET s);
int bind(SOCKET s, const sockaddr* name, int nameLength);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr* address, int* addressLength);
int connect(SOCKET s, const sockaddr* name, int nameLength);
int send(SOCKET s, const char* data, int length, int flags);
int recv(SOCKET s, char* data, int length, int flags);
int sendto(SOCKET s, const char* data, int length, int flags, const sockaddr* to, int toLength);
int recvfrom(SOCKET s, char* data, int length, int flags, sockaddr* from, int* fromLength);
int shutdown(SOCKET s, int how);
int getsockname(SOCKET s, sockaddr* name, int* nameLength);
int setsockopt(SOCKET s, int level, int name, const char* value, int length);

#endif

using drennic::socket_ops::SocketWait;

int WaitForSocket(drennic::SOCKET s, SocketWait wait, int milliseconds);
int SetSocketBlocking(drennic::SOCKET s, bool blocking);
int GetAddressInfo(const char* nodeName, const char* serviceName, const ADDRINFOA* hints, ADDRINFOA** result);
