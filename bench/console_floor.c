/* The floor for a console process: the least a program can do for the
 * console's transfer. It reads the same answers from standard input ("2" or
 * "1", then the port), makes the same socket calls as the console's TCP roles
 * and writes what it received; no stdio, no C++ run-time, linked static.
 * bench/run times console pairs against pairs of this. */

#include <netinet/in.h>
#include <stdint.h>
#include <sys/socket.h>
#include <unistd.h>

static int ReadNumber(const char** text, const char* end) {
    int value = 0;
    while (*text < end && (**text < '0' || **text > '9')) {
        ++*text;
    }
    while (*text < end && **text >= '0' && **text <= '9') {
        value = value * 10 + (**text - '0');
        ++*text;
    }
    return value;
}

static struct sockaddr_in Address(int port, uint32_t host) {
    struct sockaddr_in address = {0};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)port);
    address.sin_addr.s_addr = htonl(host);
    return address;
}

static int Serve(int port) {
    int listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    int enable = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &enable, sizeof(enable));
    struct sockaddr_in address = Address(port, INADDR_ANY);
    if (bind(listener, (struct sockaddr*)&address, sizeof(address)) != 0 || listen(listener, SOMAXCONN) != 0) {
        return 1;
    }
    int connection = accept(listener, 0, 0);
    close(listener);
    char buffer[1024] = {0};
    ssize_t count = connection >= 0 ? recv(connection, buffer, sizeof(buffer), 0) : -1;
    close(connection);
    return count > 0 && write(STDOUT_FILENO, buffer, (size_t)count) == count ? 0 : 1;
}

static int Send(int port) {
    int client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    struct sockaddr_in address = Address(port, INADDR_LOOPBACK);
    int32_t payload = 20;
    int sent = connect(client, (struct sockaddr*)&address, sizeof(address)) == 0
               && send(client, &payload, sizeof(payload), MSG_NOSIGNAL) == (ssize_t)sizeof(payload);
    if (sent) {
        shutdown(client, SHUT_WR);
    }
    close(client);
    return sent ? 0 : 1;
}

int main(void) {
    char answers[64];
    ssize_t length = read(STDIN_FILENO, answers, sizeof(answers));
    const char* text = answers;
    const char* end = answers + (length > 0 ? length : 0);
    int role = ReadNumber(&text, end);
    int port = ReadNumber(&text, end);
    if (role == 2) {
        return Serve(port);
    }
    return role == 1 ? Send(port) : 2;
}
