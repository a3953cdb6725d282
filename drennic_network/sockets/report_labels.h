#pragma once

// The names that head a socket's report lines ("<label> failed with error
// <n>"). Tests and users match these texts, so each lives here once and
// every report takes it from here.
namespace drennic::report_labels {

inline constexpr const char* TcpCreateSocket = "TCPSocket::CreateSocket";
inline constexpr const char* TcpBindSocket = "TCPSocket::BindSocket";
inline constexpr const char* TcpSetLocalAddress = "TCPSocket::SetLocalAddress";
inline constexpr const char* TcpConnect = "TCPSocket::Connect";
inline constexpr const char* TcpConnectResolve = "TCPSocket::Connect - GetAddrResult";
inline constexpr const char* TcpSend = "TCPSocket::Send";
inline constexpr const char* TcpReceive = "TCPSocket::Receive";
inline constexpr const char* TcpDisconnect = "TCPSocket::Disconnect";

inline constexpr const char* ListenerListen = "TCPListener::Listen";

inline constexpr const char* ServerCreateSocket = "TCPServer::CreateSocket";
inline constexpr const char* ServerSetLocalAddress = "TCPServer::SetLocalAddress";
inline constexpr const char* ServerBindSocket = "TCPServer::BindSocket";
inline constexpr const char* ServerListen = "TCPServer::Listen";
inline constexpr const char* ServerAccept = "TCPServer::Accept";

inline constexpr const char* UdpCreateSocket = "UDPSocket::CreateSocket";
inline constexpr const char* UdpBindSocket = "UDPSocket::BindSocket";
inline constexpr const char* UdpSetLocalAddress = "UDPSocket::SetLocalAddress";
inline constexpr const char* UdpSend = "UDPSocket::Send";
inline constexpr const char* UdpResolveAddress = "UDPSocket::ResolveAddress";

inline constexpr const char* ProviderSetLocalAddress = "DrennicNetworkProvider::SetLocalAddress";

} // namespace drennic::report_labels
