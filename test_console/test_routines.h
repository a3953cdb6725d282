#pragma once

// The four roles of the test console. Each makes one call on the global
// network provider; failures show only as the sockets' own reports.

// Sends the four bytes of the integer 20 over TCP.
void RunTcpClientTest(const char* address, int port);
// Waits for one TCP message of up to 1024 bytes and prints it as text.
void RunTcpServerTest(int port);
// Sends the four bytes of the integer 20 as one UDP datagram.
void RunUdpClientTest(const char* address, int port);
// Waits for one UDP datagram of up to 1024 bytes and prints it as text.
void RunUdpServerTest(int port);
