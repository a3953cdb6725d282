#pragma once

// The consumer's own socket, under the same path as one of the layer's headers.
struct ConsumerSocket {
    int handle;
};
