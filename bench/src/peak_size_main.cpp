// camlift-peak-size PROGRAM [ARGS...]: runs PROGRAM with its output thrown
// away and prints its peak resident size in KiB. A child's peak counts the
// memory of the process it was started from, up to its exec; started from
// this small process, that is next to nothing, where from the benchmark
// binary it would be the benchmark's own size.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: camlift-peak-size PROGRAM [ARGS...]\n");
        return 2;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[1], &actions, nullptr, argv + 1, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "camlift-peak-size: cannot start %s: %s\n", argv[1], std::strerror(spawned));
        return 1;
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) {
        std::fprintf(stderr, "camlift-peak-size: lost %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "camlift-peak-size: %s failed (status %d)\n", argv[1], status);
        return 1;
    }
    std::printf("%ld\n", usage.ru_maxrss);  // KiB on Linux
    return 0;
}
