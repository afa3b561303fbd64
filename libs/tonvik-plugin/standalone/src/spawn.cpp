/*
 * Starts child programs with posix_spawn. spawn builds a null-terminated argv from the strings and
 * gives the child /dev/null as input and, when asked, the given descriptor as output. It closes
 * every other descriptor from 3 up and resets the signal state. run_captured wires a pipe into
 * spawn, reads the pipe to end of file and only then waits for the child.
 */
#include "tonvik_plugin/standalone/spawn.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tonvik_plugin::standalone {

Spawned spawn(const std::string& program, const std::vector<std::string>& argv, int stdout_fd) {
    // The pointers borrow the strings of `argv`, which stay alive until the spawn call returns.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // The standalone host blocks SIGINT and SIGTERM on its threads to wait for them; a program started
    // from there would inherit that mask. It starts with no signal blocked and every one at its default.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    Spawned result;
    // A name without a slash is searched on PATH; one with a slash is used as the path itself.
    // Both calls return the error number instead of setting errno.
    const int rc = program.find('/') == std::string::npos
                       ? posix_spawnp(&result.pid, program.c_str(), &actions, &attr, args.data(), environ)
                       : posix_spawn(&result.pid, program.c_str(), &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        result.error = std::error_code(rc, std::generic_category());
        result.pid = -1;
    }
    return result;
}

Captured run_captured(const std::string& program, const std::vector<std::string>& argv) {
    Captured result;
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        result.error = std::error_code(errno, std::generic_category());
        return result;
    }
    // The pipe was made close-on-exec, but dup2 onto standard output gives the child a descriptor
    // without that flag, so the child keeps the write end across exec.
    const Spawned child = spawn(program, argv, pipe_fds[1]);
    // The parent closes its write end at once. Otherwise read would never see end of file, because
    // the pipe would still have a writer.
    close(pipe_fds[1]);
    if (child.error) {
        close(pipe_fds[0]);
        result.error = child.error;
        return result;
    }

    char buffer[4096];
    for (;;) {
        const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n > 0) {
            result.output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            result.error = std::error_code(errno, std::generic_category());
            break;
        }
    }
    close(pipe_fds[0]);

    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(child.pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // exit_status is set only for a child that exited normally; a child ended by a signal leaves
    // it as Captured starts it.
    if (waited == child.pid && WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    return result;
}

} // namespace tonvik_plugin::standalone
