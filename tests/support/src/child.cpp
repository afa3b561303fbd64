#include "test_support/child.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tonvik_test {

using namespace std::chrono_literals;

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
             const std::string& log, int pass_fd) {
    // The environment, with the entries of `extra_env` replacing those of the same name.
    auto key = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (std::none_of(extra_env.begin(), extra_env.end(),
                         [&](const auto& x) { return key(x) == key(entry); }))
            env.push_back(entry);
    }
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> cargv, cenv;
    for (const auto& a : argv)
        cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (const auto& e : env)
        cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    // fork and exec rather than posix_spawn, for PR_SET_PDEATHSIG: a test process that dies (a crash,
    // a ctest timeout) takes its servers with it. Between fork and exec only system calls run. The
    // child keeps no descriptor of ours, above all not ctest's standard output and error.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("cannot start " + argv[0]);
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127); // the parent died before the line above
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(127);
        if (pass_fd >= 0 && pass_fd != 3 && dup2(pass_fd, 3) < 0) _exit(127);
        close_range(pass_fd >= 0 ? 4 : 3, ~0u, 0);
        execvpe(cargv[0], cargv.data(), cenv.data());
        _exit(127);
    }
}

Child::~Child() {
    if (pid_ > 0 && status_ == -1) stop(SIGTERM);
}

bool Child::running() {
    if (status_ != -1) return false;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
    return true;
}

int Child::stop(int sig, std::chrono::milliseconds timeout) {
    if (!running()) return status_;
    kill(pid_, sig);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!running()) return status_;
        std::this_thread::sleep_for(10ms);
    }
    kill(pid_, SIGKILL);
    int st = 0;
    waitpid(pid_, &st, 0);
    status_ = -2;
    return -1;
}

std::string unique_name(const std::string& prefix) {
    static std::atomic<int> counter{0}; // with the pid: unique across parallel test processes
    return prefix + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

} // namespace tonvik_test
