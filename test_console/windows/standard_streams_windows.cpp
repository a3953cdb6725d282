/*
 * Fills empty standard handle slots with the NUL device, switches stdin to untranslated bytes, and
 * gives out the current standard handles.
 */
#include "test_console/standard_streams.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

void HoldClosedStandardStreams() {
    const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (DWORD stream : streams) {
        HANDLE handle = GetStdHandle(stream);
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            continue;
        }
        // The access is the reverse of the stream's use: the slot is taken, yet reading input or
        // writing output through it fails instead of seeming to succeed.
        DWORD access = stream == STD_INPUT_HANDLE ? GENERIC_WRITE : GENERIC_READ;
        HANDLE nul = CreateFileA("NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (nul != INVALID_HANDLE_VALUE) {
            SetStdHandle(stream, nul);
        }
    }
}

// Windows has no SIGPIPE: a write to a pipe whose reader has gone fails.
void MakeBrokenPipeAWriteError() {}

void ReadStandardInputAsBytes() {
    // Text mode would turn CR LF into LF and end the input at a Ctrl+Z byte.
    _setmode(_fileno(stdin), _O_BINARY);
}

NativeHandle StandardInputHandle() {
    return GetStdHandle(STD_INPUT_HANDLE);
}

NativeHandle StandardOutputHandle() {
    return GetStdHandle(STD_OUTPUT_HANDLE);
}
