#include "servers.h"

#include "framework/standalone/audio_devices.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <fcntl.h>

extern char** environ;

namespace tonvik_test {

using namespace std::chrono_literals;

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
             const std::string& log) {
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
        close_range(3, ~0u, 0);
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

namespace {

std::string temp_dir(const std::string& prefix) {
    std::string templ = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    return templ;
}

// jackd creates its request socket and its system client's semaphore while it starts up.
bool jack_server_up(const std::string& name) {
    return std::filesystem::exists("/dev/shm/jack_" + name + "_0_0") &&
           std::filesystem::exists("/dev/shm/jack_sem.0_" + name + "_system");
}

} // namespace

JackServer::JackServer(unsigned rate, unsigned period)
    : name_(unique_name("tonvik-test-")) {
    const std::string log = (std::filesystem::temp_directory_path() / (name_ + ".log")).string();
    child_ = new Child({"jackd", "--no-realtime", "-n", name_, "-d", "dummy", "-r", std::to_string(rate),
                        "-p", std::to_string(period)},
                       {}, log);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!ready_ && child_->running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        ready_ = jack_server_up(name_);
    }
    std::this_thread::sleep_for(200ms); // the socket exists a moment before the server accepts
    setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
}

JackServer::~JackServer() {
    delete child_;
    unsetenv("JACK_DEFAULT_SERVER");
    // Semaphores of clients that outlived the server stay behind in /dev/shm.
    std::error_code ec;
    std::filesystem::remove(std::filesystem::temp_directory_path() / (name_ + ".log"), ec);
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec))
        if (entry.path().filename().string().find("_" + name_ + "_") != std::string::npos)
            std::filesystem::remove(entry.path(), ec);
}

PulseServer::PulseServer(unsigned sink_rate)
    : dir_(temp_dir("tonvik-pulse-"))
    , sink_(unique_name("tonvik_sink_")) {
    for (char& c : sink_)
        if (c == '-') c = '_';
    const std::string socket = dir_ + "/native";
    child_ = new Child({"pulseaudio", "--daemonize=no", "-n", "--use-pid-file=no", "--exit-idle-time=-1",
                        "--disallow-exit", "--disallow-module-loading=no", "--log-target=stderr",
                        "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1",
                        "--load=module-null-sink sink_name=" + sink_ + " rate=" + std::to_string(sink_rate)},
                       {"XDG_RUNTIME_DIR=" + dir_, "PULSE_RUNTIME_PATH=" + dir_, "HOME=" + dir_,
                        "PULSE_STATE_PATH=" + dir_ + "/state"},
                       dir_ + "/server.log");
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!ready_ && child_->running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        ready_ = std::filesystem::exists(socket) && framework::standalone::query_audio_devices().has_value();
    }
}

PulseServer::~PulseServer() {
    delete child_;
    unsetenv("PULSE_SERVER");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

} // namespace tonvik_test
