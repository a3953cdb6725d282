#include "drennic_network/sockets/message_sink.h"

namespace drennic {

MessageSink::~MessageSink() = default;

MessageCommit::~MessageCommit() = default;

} // namespace drennic
