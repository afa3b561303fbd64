/*
 * Serves the test HTTP responses from a thread of its own. The constructor binds a listening
 * socket to the loopback address on a port the kernel picks, reads that port back and starts
 * serve(). The destructor writes a byte into the stop pipe, which serve() polls next to the
 * listener and next to each connection it is reading, then joins the thread and closes every
 * descriptor. The request count is shared with the test's threads under mutex_, and each change is
 * announced through changed_, which wait_for_requests sleeps on.
 */
#include "loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

LoopbackServer::LoopbackServer(std::optional<std::string> response)
    : response_(std::move(response)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, and getsockname then reports it, so several
    // servers can run side by side.
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        pipe2(stop_, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot start the loopback server");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
    (void)!write(stop_[1], "x", 1);
    thread_.join();
    close(listener_);
    close(stop_[0]);
    close(stop_[1]);
}

std::string LoopbackServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool LoopbackServer::wait_for_requests(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate is checked again on every wakeup, so true means at least count requests
    // arrived within the timeout.
    return changed_.wait_for(lock, timeout, [&] { return requests_ >= count; });
}

std::string LoopbackServer::response(int status, const std::string& body, bool length,
                                     const std::string& extra_headers) {
    std::string text =
        "HTTP/1.1 " + std::to_string(status) + " Test\r\nConnection: close\r\n" + extra_headers;
    // Without Content-Length the client can only find the body's end when serve closes the
    // connection after sending.
    if (length) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

void LoopbackServer::serve() {
    std::vector<int> held; // connections that never get an answer
    for (;;) {
        pollfd fds[2] = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        // A failed poll, such as one interrupted by a signal, is simply retried.
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents) break;
        const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        // Read the request head.
        std::string request;
        char buffer[4096];
        bool stopped = false;
        // Only the head is read, up to its blank line; a body is never read, and a stop byte
        // abandons the connection and ends the server.
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd wait[2] = {{stop_[0], POLLIN, 0}, {connection, POLLIN, 0}};
            poll(wait, 2, -1);
            if (wait[0].revents) {
                stopped = true;
                break;
            }
            const ssize_t got = read(connection, buffer, sizeof buffer);
            if (got <= 0) break;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        if (stopped) {
            close(connection);
            break;
        }
        {
            std::lock_guard lock(mutex_);
            ++requests_;
        }
        changed_.notify_all();
        // A held connection stays open until the server stops, so the client gets no reply and
        // must give up by its own timeout.
        if (!response_) {
            held.push_back(connection);
            continue;
        }
        // send may write only part of the response, so it loops on the rest; MSG_NOSIGNAL keeps a
        // client that already hung up from raising SIGPIPE.
        for (std::size_t sent = 0; sent < response_->size();) {
            const ssize_t put =
                send(connection, response_->data() + sent, response_->size() - sent, MSG_NOSIGNAL);
            if (put <= 0) break;
            sent += static_cast<std::size_t>(put);
        }
        close(connection);
    }
    for (int connection : held)
        close(connection);
}
