#pragma once

#include "drennic_network/core/export.h"

#include <system_error>

namespace drennic {

// What a Winsock error number means, in the same words on every build: its
// name as Winsock's headers spell it, and one line saying what happened with a
// hint at what to look at. The numbers are Winsock's own, so the text does not
// depend on which system's strerror or FormatMessage runs.

// "WSAECONNREFUSED" for 10061; null for a number Winsock does not define.
DRENNIC_API const char* WinsockErrorName(int code);

// One line of plain ASCII, for example "the host refused the connection:
// nothing listens on that port there, or a firewall rejected it"; for a
// number Winsock does not define, a line that says so.
DRENNIC_API const char* WinsockErrorMeaning(int code);

// Lets a C++ caller hold the layer's numbers as std::error_code. Its message
// is "NAME: meaning"; codes with a portable counterpart (10061 and
// std::errc::connection_refused, ...) compare equal to it.
DRENNIC_API const std::error_category& WinsockErrorCategory();

DRENNIC_API std::error_code MakeWinsockErrorCode(int code);

} // namespace drennic

#if !defined(DRENNIC_NO_GLOBAL_NAMES)
using drennic::MakeWinsockErrorCode;
using drennic::WinsockErrorCategory;
using drennic::WinsockErrorMeaning;
using drennic::WinsockErrorName;
#endif
