/* The floor for a big one-shot message between two processes: one buffer a
 * side, in huge pages where the system offers them, and plain calls.
 *   block_floor -l PORT BYTES   receive one message of at most BYTES and
 *                               write it to standard output
 *   block_floor FILE PORT       send the bytes of FILE to 127.0.0.1:PORT
 * bench/run times console pairs (-f into -l -b) against pairs of this. */

#define _GNU_SOURCE
#include <fcntl.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

static char* Memory(size_t length) {
    const size_t huge = (size_t)2 << 20;
    size_t rounded = (length + huge - 1) / huge * huge + huge;
    char* mapped = mmap(NULL, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        _exit(1);
    }
    char* aligned = (char*)(((uintptr_t)mapped + huge - 1) / huge * huge);
    madvise(aligned, rounded - huge, MADV_HUGEPAGE);
    return aligned;
}

static struct sockaddr_in Address(int port, uint32_t host) {
    struct sockaddr_in address = {0};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)port);
    address.sin_addr.s_addr = htonl(host);
    return address;
}

static int Serve(int port, size_t length) {
    char* buffer = Memory(length + 1);
    int listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    struct sockaddr_in address = Address(port, INADDR_ANY);
    if (bind(listener, (struct sockaddr*)&address, sizeof(address)) != 0 || listen(listener, SOMAXCONN) != 0) {
        return 1;
    }
    int connection = accept(listener, NULL, NULL);
    close(listener);
    size_t received = 0;
    for (;;) {
        ssize_t taken = recv(connection, buffer + received, length + 1 - received, 0);
        if (taken <= 0) {
            break;
        }
        received += (size_t)taken;
    }
    close(connection);
    for (size_t written = 0; written < received;) {
        ssize_t wrote = write(STDOUT_FILENO, buffer + written, received - written);
        if (wrote <= 0) {
            return 1;
        }
        written += (size_t)wrote;
    }
    return received > 0 && received <= length ? 0 : 1;
}

static int Send(const char* path, int port) {
    int file = open(path, O_RDONLY);
    struct stat status;
    if (file < 0 || fstat(file, &status) != 0) {
        return 1;
    }
    size_t length = (size_t)status.st_size;
    char* buffer = Memory(length);
    for (size_t read_ = 0; read_ < length;) {
        ssize_t taken = read(file, buffer + read_, length - read_);
        if (taken <= 0) {
            return 1;
        }
        read_ += (size_t)taken;
    }
    close(file);
    int connection = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    struct sockaddr_in address = Address(port, INADDR_LOOPBACK);
    if (connect(connection, (struct sockaddr*)&address, sizeof(address)) != 0) {
        return 1;
    }
    for (size_t sent = 0; sent < length;) {
        ssize_t taken = send(connection, buffer + sent, length - sent, MSG_NOSIGNAL);
        if (taken <= 0) {
            return 1;
        }
        sent += (size_t)taken;
    }
    shutdown(connection, SHUT_WR);
    /* The receiver's orderly end says that it took every byte. */
    char dropped[256];
    ssize_t last;
    while ((last = recv(connection, dropped, sizeof(dropped), 0)) > 0) {
    }
    return last == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "-l") == 0) {
        return Serve(atoi(argv[2]), (size_t)strtoull(argv[3], NULL, 10));
    }
    if (argc == 3) {
        return Send(argv[1], atoi(argv[2]));
    }
    return 2;
}
