#pragma once

// The system's own socket call. Everywhere else, socket is the layer's
// (core/socket_api.h).
int SystemSocket(int family, int type, int protocol);
