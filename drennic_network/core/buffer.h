#pragma once

// A view of caller memory: the bytes to send, or the space to receive into.
// It owns nothing and checks nothing; the socket call that uses it decides.
class Buffer {
public:
    Buffer(char* data, int length) : data(data), length(length) {}

    char* GetData() const { return data; }
    int GetLength() const { return length; }

private:
    char* data;
    int length;
};
