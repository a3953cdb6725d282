#pragma once

namespace drennic {

// A view of caller memory: the bytes to send, or the space to receive into.
// It owns nothing and checks nothing; the socket call that uses it decides.
// A value: copies may be read on several threads at once, while the memory
// they point to is the caller's to guard.
class Buffer {
public:
    Buffer(char* bytes, int byteCount) noexcept : data(bytes), length(byteCount) {}

    char* GetData() const noexcept { return data; }
    int GetLength() const noexcept { return length; }

private:
    char* data;
    int length;
};

} // namespace drennic

// The layer's names are global too, unless the program asks to keep the
// global namespace for its own (DRENNIC_NO_GLOBAL_NAMES before including).
#if !defined(DRENNIC_NO_GLOBAL_NAMES)
using drennic::Buffer;
#endif
