#include "drennic_network/provider/message_handler.h"

namespace drennic {

// Out of line, so that the library holds the class's virtual table for
// every program that derives from it, a DLL's users too.
MessageHandler::~MessageHandler() = default;

bool MessageHandler::Take(const char*, int) {
    return true;
}

} // namespace drennic
