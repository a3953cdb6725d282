// The steps of core/handle_transfer.h over Linux's zero-copy calls: sendfile
// from a regular file, splice from a pipe to the socket, and splice from the
// socket into a pipe, or through a pipe of this object's own into anything
// else that takes a splice (a file, /dev/null). What refuses them goes
// through one reused buffer.

#include "drennic_network/core/handle_transfer.h"

#include "drennic_network/core/platform_socket.h"
#include "drennic_network/core/linux/errno_translation.h"
#include "drennic_network/core/linux/socket_table.h"
#include "drennic_network/core/linux/startup_state.h"
#include "drennic_network/core/socket_ops.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <vector>

namespace drennic {

namespace {

// The most that one buffered step moves, and the buffer's size.
constexpr long long bufferStep = 1 << 20;
// The most that one sendfile or splice asks for: big enough that calls cost
// nothing beside the bytes, small enough that progress shows.
constexpr long long zeroCopyStep = 8 << 20;

enum class Way { Unknown, SendFile, Splice, SpliceThroughPipe, Buffered };

// While it lives, a SIGPIPE that this thread's calls raise (sendfile and
// splice into a socket, write into a pipe, take no MSG_NOSIGNAL) is held
// back, and discarded at the end unless one was already pending: the host
// program's signal handling stays as it was.
class BrokenPipeHeld {
public:
    BrokenPipeHeld() {
        sigemptyset(&brokenPipe);
        sigaddset(&brokenPipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &brokenPipe, &previous);
        sigset_t pending;
        sigpending(&pending);
        alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    }
    ~BrokenPipeHeld() {
        int kept = errno;
        if (!alreadyPending) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                timespec none{};
                sigtimedwait(&brokenPipe, nullptr, &none);
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        errno = kept;
    }

    BrokenPipeHeld(const BrokenPipeHeld&) = delete;
    BrokenPipeHeld& operator=(const BrokenPipeHeld&) = delete;

private:
    sigset_t brokenPipe;
    sigset_t previous;
    bool alreadyPending = false;
};

bool IsRegularFile(int descriptor) {
    struct stat status {};
    return fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
}

bool IsPipe(int descriptor) {
    struct stat status {};
    return fstat(descriptor, &status) == 0 && S_ISFIFO(status.st_mode);
}

// Errors that a zero-copy call gives when the pair of descriptors does not
// take it, before it moved anything: the buffered way serves them.
bool RefusedByTheSystem(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ESPIPE;
}

// The checks both steps begin with: true when the step ends there, with its
// result in `early` (a library not started, no socket, nothing to move).
bool EndsBeforeMoving(SOCKET s, long long most, long long& early, int& error) {
    error = 0;
    if (!SocketLibraryStarted()) {
        early = FailNotStarted(error);
        return true;
    }
    if (s == INVALID_SOCKET) {
        early = socket_ops::Fail(WSAENOTSOCK, error);
        return true;
    }
    if (most <= 0) {
        early = 0;
        return true;
    }
    return false;
}

} // namespace

struct HandleTransfer::State {
    Way sendWay = Way::Unknown;
    Way receiveWay = Way::Unknown;
    int handleError = 0;
    std::vector<char> buffer;
    // Bytes of the buffer read from a source and not yet sent.
    std::size_t pendingStart = 0;
    std::size_t pendingEnd = 0;
    // The pipe between the socket and a target that is not a pipe.
    int pipeRead = -1;
    int pipeWrite = -1;
    long long pipeCapacity = 0;

    ~State() {
        if (pipeRead >= 0) {
            close(pipeRead);
            close(pipeWrite);
        }
    }

    char* Buffer() {
        if (buffer.empty()) {
            buffer.resize(static_cast<std::size_t>(bufferStep));
        }
        return buffer.data();
    }

    long long HandleFailed(int& error) {
        handleError = errno;
        error = 0;
        return SOCKET_ERROR;
    }

    // A zero-copy call's failure on the socket's side, read and translated
    // as the layer's send and receive do theirs: a send's (sendfile, splice
    // into the socket) with what the table knows of its shut-down side.
    static long long SendFailed(int descriptor, int& error) {
        return socket_ops::Fail(SendFailureNumber(descriptor, errno), error);
    }
    static long long ReceiveFailed(int& error) { return socket_ops::FailWithErrno(error); }

    bool OpenPipe() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            return false;
        }
        pipeRead = ends[0];
        pipeWrite = ends[1];
        // As much as the system lets anyone have (1 MiB by default), else its default.
        fcntl(pipeWrite, F_SETPIPE_SZ, static_cast<int>(bufferStep));
        int capacity = fcntl(pipeWrite, F_GETPIPE_SZ);
        pipeCapacity = capacity > 0 ? capacity : 65536;
        return true;
    }

    long long SendPending(SOCKET s, int& error) {
        int length = static_cast<int>(pendingEnd - pendingStart);
        int sent = socket_ops::Send(s, buffer.data() + pendingStart, length, 0, error);
        if (sent == SOCKET_ERROR) {
            return SOCKET_ERROR;
        }
        pendingStart += static_cast<std::size_t>(sent);
        return sent;
    }

    long long SendBuffered(SOCKET s, int source, long long most, int& error) {
        if (pendingStart == pendingEnd) {
            ssize_t got = read(source, Buffer(), static_cast<std::size_t>(std::min(most, bufferStep)));
            if (got < 0) {
                return HandleFailed(error);
            }
            if (got == 0) {
                return 0;
            }
            pendingStart = 0;
            pendingEnd = static_cast<std::size_t>(got);
        }
        return SendPending(s, error);
    }

    // Writes all `length` bytes of the buffer to `target`.
    long long WriteWhole(int target, const char* data, long long length, int& error) {
        long long written = 0;
        while (written < length) {
            ssize_t put = write(target, data + written, static_cast<std::size_t>(length - written));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return HandleFailed(error);
            }
            written += put;
        }
        return written;
    }

    long long ReceiveBuffered(SOCKET s, int target, long long most, int& error) {
        int got = socket_ops::Receive(s, Buffer(), static_cast<int>(std::min(most, bufferStep)), 0, error);
        if (got <= 0) {
            return got;
        }
        return WriteWhole(target, buffer.data(), got, error);
    }

    // Moves what lies in the pipe to `target`, `length` bytes: by splice, or
    // through the buffer where the target takes no splice.
    long long EmptyPipeInto(int target, long long length, int& error) {
        long long left = length;
        while (left > 0) {
            ssize_t moved = -1;
            if (receiveWay == Way::SpliceThroughPipe) {
                moved = splice(pipeRead, nullptr, target, nullptr, static_cast<std::size_t>(left), SPLICE_F_MOVE);
                if (moved < 0 && RefusedByTheSystem(errno)) {
                    receiveWay = Way::Buffered;
                    continue;
                }
            } else {
                moved = read(pipeRead, Buffer(), static_cast<std::size_t>(std::min(left, bufferStep)));
                if (moved > 0 && WriteWhole(target, buffer.data(), moved, error) == SOCKET_ERROR) {
                    return SOCKET_ERROR;
                }
            }
            if (moved < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return HandleFailed(error);
            }
            left -= moved;
        }
        return length;
    }
};

HandleTransfer::HandleTransfer() : state(new State) {}

HandleTransfer::~HandleTransfer() = default;

int HandleTransfer::HandleError() const noexcept {
    return state->handleError;
}

long long HandleTransfer::SendStep(SOCKET s, NativeHandle source, long long most, bool /*socketBlocks*/, int& error) {
    State& self = *state;
    self.handleError = 0;
    long long early = 0;
    if (EndsBeforeMoving(s, most, early, error)) {
        return early;
    }
    const int descriptor = ToDescriptor(s);
    if (self.pendingStart != self.pendingEnd) {
        return self.SendPending(s, error);
    }
    if (self.sendWay == Way::Unknown) {
        self.sendWay = IsRegularFile(source) ? Way::SendFile : IsPipe(source) ? Way::Splice : Way::Buffered;
    }
    BrokenPipeHeld held;
    const std::size_t count = static_cast<std::size_t>(std::min(most, zeroCopyStep));
    if (self.sendWay == Way::SendFile) {
        ssize_t sent = sendfile(descriptor, source, nullptr, count);
        if (sent >= 0) {
            return sent;
        }
        if (RefusedByTheSystem(errno)) {
            self.sendWay = Way::Buffered;
        } else if (errno == EIO || errno == EBADF || errno == EOVERFLOW) {
            return self.HandleFailed(error);
        } else {
            return State::SendFailed(descriptor, error);
        }
    }
    if (self.sendWay == Way::Splice) {
        ssize_t sent = splice(source, nullptr, descriptor, nullptr, count, SPLICE_F_MOVE | SPLICE_F_MORE);
        if (sent >= 0) {
            return sent;
        }
        if (RefusedByTheSystem(errno)) {
            self.sendWay = Way::Buffered;
        } else if (errno == EIO || errno == EBADF) {
            return self.HandleFailed(error);
        } else {
            return State::SendFailed(descriptor, error);
        }
    }
    return self.SendBuffered(s, source, most, error);
}

long long HandleTransfer::ReceiveStep(SOCKET s, NativeHandle target, long long most, int& error) {
    State& self = *state;
    self.handleError = 0;
    long long early = 0;
    if (EndsBeforeMoving(s, most, early, error)) {
        return early;
    }
    const int descriptor = ToDescriptor(s);
    if (self.receiveWay == Way::Unknown) {
        if (IsPipe(target)) {
            self.receiveWay = Way::Splice;
        } else {
            self.receiveWay = self.OpenPipe() ? Way::SpliceThroughPipe : Way::Buffered;
        }
    }
    BrokenPipeHeld held;
    if (self.receiveWay == Way::Splice) {
        ssize_t moved = splice(descriptor, nullptr, target, nullptr,
                               static_cast<std::size_t>(std::min(most, bufferStep)), SPLICE_F_MOVE);
        if (moved >= 0) {
            return moved;
        }
        if (RefusedByTheSystem(errno)) {
            self.receiveWay = Way::Buffered;
        } else if (errno == EPIPE || errno == EBADF || errno == ENOSPC || errno == EIO) {
            return self.HandleFailed(error);
        } else {
            return State::ReceiveFailed(error);
        }
    }
    if (self.pipeRead >= 0 && self.receiveWay == Way::SpliceThroughPipe) {
        ssize_t moved = splice(descriptor, nullptr, self.pipeWrite, nullptr,
                               static_cast<std::size_t>(std::min(most, self.pipeCapacity)), SPLICE_F_MOVE);
        if (moved > 0) {
            return self.EmptyPipeInto(target, moved, error);
        }
        if (moved == 0) {
            return 0;
        }
        if (RefusedByTheSystem(errno)) {
            self.receiveWay = Way::Buffered;
        } else {
            return State::ReceiveFailed(error);
        }
    }
    return self.ReceiveBuffered(s, target, most, error);
}

long long HandleTransfer::LengthToEnd(NativeHandle source) {
    struct stat status {};
    if (fstat(source, &status) != 0 || !S_ISREG(status.st_mode)) {
        return -1;
    }
    off_t position = lseek(source, 0, SEEK_CUR);
    if (position < 0) {
        return -1;
    }
    return status.st_size > position ? static_cast<long long>(status.st_size - position) : 0;
}

} // namespace drennic
