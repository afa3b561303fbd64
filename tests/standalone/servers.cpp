/*
 * Starts private audio servers for tests and stops them again: a jackd on the dummy driver under a
 * unique name, a pulseaudio daemon with null sinks inside its own temporary directory, and a bare
 * Unix socket that takes PulseAudio connections but never replies. The two real servers run as a
 * Child, and their constructors poll every 20 ms for up to 60 s until the server answers, the
 * child exits or time runs out. Those constructors export JACK_DEFAULT_SERVER or PULSE_SERVER,
 * which are process-wide, and their destructors unset them and remove the files left behind.
 */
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
#include <vector>

#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <jack/jack.h>

extern char** environ;

namespace tonvik_test {

using namespace std::chrono_literals;

namespace {

// mkdtemp replaces the trailing six X's in place and creates the directory. Writing through
// templ.data() works because the length does not change. A failure throws, so no fixture goes on
// without its directory.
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

// Whether a client can open on the server now: its socket exists a moment before it accepts.
bool jack_server_accepts(const std::string& name) {
    jack_status_t status{};
    // JackNoStartServer stops libjack from launching a server of its own while ours is not yet
    // accepting. JackServerName makes it use the name passed as the last argument.
    jack_client_t* client = jack_client_open(
        "tonvik-test-probe", jack_options_t(JackNoStartServer | JackServerName), &status, name.c_str());
    if (!client) return false;
    jack_client_close(client);
    return true;
}

} // namespace

JackServer::JackServer(unsigned rate, unsigned period)
    : name_(unique_name("tonvik-test-")) {
    const std::string log = (std::filesystem::temp_directory_path() / (name_ + ".log")).string();
    child_ = new Child({"jackd", "--no-realtime", "-n", name_, "-d", "dummy", "-r", std::to_string(rate),
                        "-p", std::to_string(period)},
                       {}, log);
    // Generous: jackd starts slowly on a loaded machine.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The loop ends once the server is ready, when jackd exits, or at the deadline. In the last
    // two cases ready_ stays false, and tests must check ready().
    while (!ready_ && child_->running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        ready_ = jack_server_up(name_) && jack_server_accepts(name_);
    }
    // This is set whether or not the server came up.
    setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
}

JackServer::~JackServer() {
    delete child_;
    unsetenv("JACK_DEFAULT_SERVER");
    // Semaphores of clients that outlived the server stay behind in /dev/shm.
    std::error_code ec;
    std::filesystem::remove(std::filesystem::temp_directory_path() / (name_ + ".log"), ec);
    // The error_code overloads skip a missing /dev/shm and failed removals. Any entry whose name
    // contains "_<name>_" matches, such as the system semaphore checked in jack_server_up.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec))
        if (entry.path().filename().string().find("_" + name_ + "_") != std::string::npos)
            std::filesystem::remove(entry.path(), ec);
}

PulseServer::PulseServer(unsigned sink_rate, int sinks)
    : dir_(temp_dir("tonvik-pulse-"))
    , sink_(unique_name("tonvik_sink_")) {
    // Every '-' in the generated name becomes '_'. sink() returns this changed name.
    for (char& c : sink_)
        if (c == '-') c = '_';
    const std::string socket = dir_ + "/native";
    std::vector<std::string> args{"pulseaudio",
                                  "--daemonize=no",
                                  "-n",
                                  "--use-pid-file=no",
                                  "--exit-idle-time=-1",
                                  "--disallow-exit",
                                  "--disallow-module-loading=no",
                                  "--log-target=stderr",
                                  "--load=module-native-protocol-unix socket=" + socket + " auth-anonymous=1",
                                  "--load=module-null-sink sink_name=" + sink_ +
                                      " rate=" + std::to_string(sink_rate)};
    // With sinks at 1 or less, second_sink_ stays empty. Any count above 2 still loads only two
    // sinks.
    if (sinks > 1) {
        second_sink_ = sink_ + "_second";
        args.push_back("--load=module-null-sink sink_name=" + second_sink_ +
                       " rate=" + std::to_string(sink_rate));
    }
    // The daemon's runtime, home and state paths all point inside dir_, which the destructor
    // removes whole.
    child_ = new Child(args,
                       {"XDG_RUNTIME_DIR=" + dir_, "PULSE_RUNTIME_PATH=" + dir_, "HOME=" + dir_,
                        "PULSE_STATE_PATH=" + dir_ + "/state"},
                       dir_ + "/server.log");
    // This is exported before the wait loop because readiness is judged by a device query made
    // from this process.
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    const auto deadline = std::chrono::steady_clock::now() + 60s; // generous, as for jackd
    while (!ready_ && child_->running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        // The socket file appears before the daemon answers, so a successful device query is also
        // required.
        ready_ = std::filesystem::exists(socket) && framework::standalone::query_audio_devices().has_value();
    }
}

PulseServer::~PulseServer() {
    delete child_;
    unsetenv("PULSE_SERVER");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

SilentPulseServer::SilentPulseServer()
    : dir_(temp_dir("tonvik-silent-")) {
    const std::string socket_path = dir_ + "/native";
    // Non-blocking lets accept4 in asked() return at once when nothing is pending. CLOEXEC keeps
    // the descriptor out of child processes.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path longer than sun_path minus one is cut short. The zeroed address keeps it terminated.
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    // On any failure listener_ stays -1, so ready() is false and asked() never takes a connection.
    if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        listen(fd, 16) == 0) {
        listener_ = fd;
    } else if (fd >= 0) {
        close(fd);
    }
    // The JACK name is fresh and unique, with no server started under it. JACK_NO_START_SERVER
    // keeps libjack from launching one.
    env_ = {"PULSE_SERVER=unix:" + socket_path, "JACK_DEFAULT_SERVER=" + unique_name("none-"),
            "JACK_NO_START_SERVER=1"};
}

SilentPulseServer::~SilentPulseServer() {
    for (int fd : accepted_)
        close(fd);
    if (listener_ >= 0) close(listener_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

bool SilentPulseServer::asked() {
    // Each call takes at most one pending connection. The accepted socket is non-blocking so
    // still_waiting can peek without stalling.
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) accepted_.push_back(fd);
    return fd >= 0;
}

bool SilentPulseServer::still_waiting() {
    if (accepted_.empty()) return false;
    char byte;
    // Only the newest accepted connection is checked, and MSG_PEEK leaves the byte unread. Data or
    // EAGAIN means the client is still connected. Any other error counts as not waiting.
    const ssize_t n = recv(accepted_.back(), &byte, 1, MSG_PEEK);
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)); // 0: the client hung up
}

} // namespace tonvik_test
