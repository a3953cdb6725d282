#pragma once

namespace drennic {

// The Winsock number of a failure code of the GNU C library's resolver
// (EAI_NONAME, -2, and the rest). Linux's getaddrinfo gives these codes, and
// Wine's passes them through where Winsock has a number of its own, so both
// builds translate them here.
int WinsockNumberOfResolverCode(int code) noexcept;

} // namespace drennic
