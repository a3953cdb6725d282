#pragma once

// The four roles that the menu dialogue offers, with the message and buffer
// of role_message.h. Each makes one call on the global network provider;
// failures show only as the sockets' own reports.

// Sends the four bytes of the integer 20 over TCP.
void RunTcpClientTest(const char* address, int port);
// Waits for one TCP message of up to 1024 bytes and prints it as text.
void RunTcpServerTest(int port);
// Sends the four bytes of the integer 20 as one UDP datagram.
void RunUdpClientTest(const char* address, int port);
// Waits for one UDP datagram of up to 1024 bytes and prints it as text.
void RunUdpServerTest(int port);
