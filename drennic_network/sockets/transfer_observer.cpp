/*
 * Empty bodies for the observer's calls let a derived class override just the steps that it wants
 * to hear about.
 */
#include "drennic_network/sockets/transfer_observer.h"

namespace drennic {

TransferObserver::~TransferObserver() = default;

void TransferObserver::Resolved(const char*, const char*) {}

void TransferObserver::Connected(const char*, int) {}

void TransferObserver::Waiting(int, bool) {}

void TransferObserver::HeardFrom(const char*, int, bool) {}

void TransferObserver::Moved(long long, long long) {}

} // namespace drennic
