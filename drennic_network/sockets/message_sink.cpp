/*
 * Defines the base destructor that destroying any derived sink ends in.
 */
#include "drennic_network/sockets/message_sink.h"

namespace drennic {

MessageSink::~MessageSink() = default;

} // namespace drennic
