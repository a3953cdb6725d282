#pragma once

// The consumer's own buffer, under the same path as one of the layer's headers.
struct ConsumerBuffer {
    int bytes;
};
