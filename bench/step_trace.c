/* Runs a program one instruction at a time and writes where each executed
 * instruction lies in the program's own file: the address less the start of
 * its first mapping, one hexadecimal number a line, each once. That is the
 * link-time address of a position-independent program whose first segment
 * lies at 0, as the static console's does.
 *
 *   step_trace OUTPUT PROGRAM [ARGUMENT...]
 *
 * bench/hot_text lays out the console's text from it. Unlike a profile under
 * valgrind it sees the run as this processor makes it: the C library's
 * start-up finds the kernel's vDSO (which valgrind hides), and its string
 * functions are the variants this processor gets. One thread is followed;
 * the program's signals reach it as they would. Status: the program's. */
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#if !defined(__x86_64__)
#error "step_trace reads the x86-64 instruction pointer"
#endif

/* The largest program this follows, from its first mapping. */
#define SPAN (64UL << 20)

/* Where the program's own file begins in `child`: the first mapping of
 * the file that /proc names as its executable (the kernel's vDSO may lie
 * lower). */
static unsigned long first_mapping(pid_t child) {
    char path[64];
    char program[4096];
    snprintf(path, sizeof path, "/proc/%d/exe", (int)child);
    ssize_t length = readlink(path, program, sizeof program - 1);
    if (length <= 0) {
        return 0;
    }
    program[length] = '\0';
    snprintf(path, sizeof path, "/proc/%d/maps", (int)child);
    FILE* maps = fopen(path, "r");
    unsigned long start = 0;
    char line[4096 + 128];
    while (maps != NULL && fgets(line, sizeof line, maps) != NULL) {
        char* name = strchr(line, '/');
        if (name != NULL) {
            name[strcspn(name, "\n")] = '\0';
            if (strcmp(name, program) == 0 && sscanf(line, "%lx", &start) == 1) {
                break;
            }
        }
    }
    if (maps != NULL) {
        fclose(maps);
    }
    return start;
}

int main(int argc, char* argv[]) {
    if (argc < 3) {
        fprintf(stderr, "usage: step_trace OUTPUT PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    unsigned char* seen = calloc(SPAN, 1);
    if (seen == NULL) {
        perror("step_trace");
        return 2;
    }
    pid_t child = fork();
    if (child < 0) {
        perror("fork");
        return 2;
    }
    if (child == 0) {
        ptrace(PTRACE_TRACEME, 0, NULL, NULL);
        execv(argv[2], argv + 2);
        perror(argv[2]);
        _exit(127);
    }
    int status = 0;
    /* Stopped at its exec: its program is mapped, nothing of it has run. */
    if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
        fprintf(stderr, "step_trace: %s did not start\n", argv[2]);
        return 2;
    }
    ptrace(PTRACE_SETOPTIONS, child, NULL, (void*)(long)PTRACE_O_EXITKILL);
    unsigned long base = first_mapping(child);
    int deliver = 0;
    /* Each stop's instruction pointer is the next instruction to run: the
     * first is where the exec left it. */
    for (;;) {
        struct user_regs_struct registers;
        if (ptrace(PTRACE_GETREGS, child, NULL, &registers) == 0) {
            unsigned long at = (unsigned long)registers.rip - base;
            if (at < SPAN) {
                seen[at] = 1;
            }
        }
        if (ptrace(PTRACE_SINGLESTEP, child, NULL, (void*)(long)deliver) != 0) {
            break;
        }
        deliver = 0;
        if (waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status)) {
            break;
        }
        if (WSTOPSIG(status) != SIGTRAP) {
            deliver = WSTOPSIG(status);
        }
    }
    FILE* output = fopen(argv[1], "w");
    if (output == NULL) {
        perror(argv[1]);
        return 2;
    }
    for (unsigned long at = 0; at < SPAN; ++at) {
        if (seen[at]) {
            fprintf(output, "%lx\n", at);
        }
    }
    fclose(output);
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 2;
}
