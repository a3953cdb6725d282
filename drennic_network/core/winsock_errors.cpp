#include "drennic_network/core/winsock_errors.h"

#include "drennic_network/core/winsock_error_list.h"

#include <cstring>
#include <string>

namespace drennic {

namespace {

// One row of the table. Both strings are literals, so the pointers given to callers need no
// freeing and do not depend on any call's lifetime.
struct WinsockError {
    // The key of the search, so it has to be unique: of two rows with one number, only the first
    // would be found.
    int code;
    const char* name;
    const char* meaning;
    // The portable condition it compares equal to; a default errc{} for none.
    std::errc condition;
};

constexpr std::errc noCondition = std::errc{};

#define DRENNIC_WINSOCK_ERROR(number, name, errnos, condition, meaning) {number, #name, meaning, std::condition},
const WinsockError winsockErrors[] = {DRENNIC_WINSOCK_ERRORS(DRENNIC_WINSOCK_ERROR)};
#undef DRENNIC_WINSOCK_ERROR

// A plain search from the first row, which does not rely on the rows being sorted. A number that
// is not listed, 0 among them, gives null, so each caller tests the result before it reads a
// field.
const WinsockError* FindWinsockError(int code) {
    // Bound by reference because the address of the row itself is handed out; the address of a
    // loop copy would dangle after the return.
    for (const WinsockError& error : winsockErrors) {
        if (error.code == code) {
            return &error;
        }
    }
    return nullptr;
}

// Has no data members: its answers come from the table and the number passed in, so one shared
// object serves every error code. The standard library calls these overrides when a code is
// printed, described or compared with a condition.
class WinsockCategory : public std::error_category {
public:
    // Also what streaming an error_code puts before the number, as in "winsock:10061".
    const char* name() const noexcept override { return "winsock"; }

    std::string message(int code) const override {
        const WinsockError* error = FindWinsockError(code);
        if (error == nullptr) {
            // With no symbol to show, the number itself goes into the text: 12345 gives "Winsock
            // error 12345: an error number that Winsock does not define".
            return "Winsock error " + std::to_string(code) + ": " + WinsockErrorMeaning(code);
        }
        // The first part is made a std::string because two char pointers cannot be joined with +.
        // For 10061 the text starts "WSAECONNREFUSED: the host refused the connection".
        return std::string(error->name) + ": " + error->meaning;
    }

    // By name as well as by address: a layer built as a DLL with a C++
    // run-time of its own has a generic category of its own, so its caller's
    // std::errc conditions would otherwise never compare equal.
    bool equivalent(int code, const std::error_condition& condition) const noexcept override {
        const WinsockError* error = FindWinsockError(code);
        // The address test comes first and settles the usual case without comparing text.
        bool generic = &condition.category() == &std::generic_category()
                       || std::strcmp(condition.category().name(), "generic") == 0;
        // The null test must stand before the row is read. The noCondition test keeps a code such
        // as 10058 from matching a generic condition of value 0, which stands for no error.
        if (error != nullptr && error->condition != noCondition && generic) {
            // Only the values are compared, as the category was settled above: 10054 matches
            // std::errc::connection_reset. Several codes may match one condition, as 10064 and
            // 10065 both match host_unreachable, so a condition does not lead back to a single
            // code.
            return condition.value() == static_cast<int>(error->condition);
        }
        // Reached for a code without a portable condition, or a condition of another category.
        // This comparison needs the same category object as well as the same value, so 10058
        // matches no generic condition here.
        return default_error_condition(code) == condition;
    }

    // The portable form of a code, for callers that ask for it directly and for the last step of
    // equivalent().
    std::error_condition default_error_condition(int code) const noexcept override {
        const WinsockError* error = FindWinsockError(code);
        if (error == nullptr || error->condition == noCondition) {
            // The number stays in this category instead of being forced onto a near std::errc:
            // 10093 becomes condition 10093 of "winsock".
            return std::error_condition(code, *this);
        }
        // Gives a condition of the generic category, so the Winsock number is gone from it: 10060
        // becomes std::errc::timed_out.
        return std::make_error_condition(error->condition);
    }
};

} // namespace

// Null for a number without a row, so the result must be tested before it is used as text.
const char* WinsockErrorName(int code) {
    const WinsockError* error = FindWinsockError(code);
    return error == nullptr ? nullptr : error->name;
}

// Unlike the name, the meaning is never null: an unlisted number gets a fixed sentence, which
// message() also relies on.
const char* WinsockErrorMeaning(int code) {
    const WinsockError* error = FindWinsockError(code);
    return error == nullptr ? "an error number that Winsock does not define" : error->meaning;
}

// Categories are compared by address, so codes must all refer to this one object to compare equal.
// As a local static it is built on the first call, even one made while another file's globals are
// being set up, and C++ makes that first call thread-safe.
const std::error_category& WinsockErrorCategory() {
    static const WinsockCategory category;
    return category;
}

// The number is taken as it is, without a search: 0 gives a code that tests false, as success
// does, and an unlisted number is kept for message() to show.
std::error_code MakeWinsockErrorCode(int code) {
    return std::error_code(code, WinsockErrorCategory());
}

} // namespace drennic
