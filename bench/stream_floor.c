/* The zero-copy floor for a streamed message on Linux: what a pair of
 * processes can do at the least to move a file or pipe through a TCP
 * connection and out again.
 *
 *   stream_floor send HOST PORT   standard input to HOST:PORT (IPv4): sendfile
 *                                 from a regular file, splice from a pipe;
 *                                 then the end of its side, and the peer's end
 *   stream_floor receive PORT     one client on PORT, its bytes to standard
 *                                 output: splice into a pipe, or through a
 *                                 pipe of its own into a file or /dev/null
 *
 * The same whole-message steps as the console (the sender waits for the
 * receiver's end), and no more: one step of 8 MiB at most. Status 0 when
 * every byte moved. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#define STEP (8 << 20)

static int fail(const char* what) {
    perror(what);
    return 1;
}

static int is_kind(int descriptor, mode_t kind) {
    struct stat status;
    return fstat(descriptor, &status) == 0 && (status.st_mode & S_IFMT) == kind;
}

static int send_side(const char* host, int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in to;
    memset(&to, 0, sizeof(to));
    to.sin_family = AF_INET;
    to.sin_port = htons((unsigned short)port);
    if (s < 0 || inet_pton(AF_INET, host, &to.sin_addr) != 1 || connect(s, (struct sockaddr*)&to, sizeof(to)) != 0) {
        return fail("connect");
    }
    int file = is_kind(0, S_IFREG);
    for (;;) {
        ssize_t sent = file ? sendfile(s, 0, NULL, STEP)
                            : splice(0, NULL, s, NULL, STEP, SPLICE_F_MOVE | SPLICE_F_MORE);
        if (sent < 0) {
            return fail(file ? "sendfile" : "splice");
        }
        if (sent == 0) {
            break;
        }
    }
    char end;
    if (shutdown(s, SHUT_WR) != 0 || recv(s, &end, 1, 0) != 0) {
        return fail("the peer's end");
    }
    close(s);
    return 0;
}

static int receive_side(int port) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    struct sockaddr_in any;
    memset(&any, 0, sizeof(any));
    any.sin_family = AF_INET;
    any.sin_port = htons((unsigned short)port);
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (bind(listener, (struct sockaddr*)&any, sizeof(any)) != 0 || listen(listener, 1) != 0) {
        return fail("listen");
    }
    int s = accept(listener, NULL, NULL);
    if (s < 0) {
        return fail("accept");
    }
    close(listener);
    int direct = is_kind(1, S_IFIFO);
    int ends[2] = {-1, -1};
    if (!direct) {
        if (pipe(ends) != 0) {
            return fail("pipe");
        }
        fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
    }
    for (;;) {
        ssize_t got = splice(s, NULL, direct ? 1 : ends[1], NULL, direct ? (1 << 20) : STEP, SPLICE_F_MOVE);
        if (got < 0) {
            return fail("splice from the socket");
        }
        if (got == 0) {
            break;
        }
        while (!direct && got > 0) {
            ssize_t out = splice(ends[0], NULL, 1, NULL, (size_t)got, SPLICE_F_MOVE);
            if (out <= 0) {
                return fail("splice to the output");
            }
            got -= out;
        }
    }
    close(s);
    return 0;
}

int main(int argc, char* argv[]) {
    signal(SIGPIPE, SIG_IGN);
    if (argc == 4 && strcmp(argv[1], "send") == 0) {
        return send_side(argv[2], atoi(argv[3]));
    }
    if (argc == 3 && strcmp(argv[1], "receive") == 0) {
        return receive_side(atoi(argv[2]));
    }
    fprintf(stderr, "usage: stream_floor send HOST PORT < source | stream_floor receive PORT > target\n");
    return 2;
}
