#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 (an ephemeral port) for the update check's tests: it reads one
// request per connection, counts it and answers with a fixed response, or holds the connection open and
// never answers.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class LoopbackServer {
public:
    // `response`: the raw bytes sent back (then the connection is closed); none: never answer.
    explicit LoopbackServer(std::optional<std::string> response);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url(const std::string& path = "/tonvik/version.json") const;

    int requests() const; // complete request heads received
    bool wait_for_requests(int count, std::chrono::milliseconds timeout) const;

    // An HTTP response with a Content-Length, or (length false) a body that ends when the connection closes.
    static std::string response(int status, const std::string& body, bool length = true,
                                const std::string& extra_headers = "");

private:
    void serve();

    int listener_ = -1;
    int stop_[2] = {-1, -1}; // a pipe: writing wakes the server to stop
    std::uint16_t port_ = 0;
    std::optional<std::string> response_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int requests_ = 0;
    std::thread thread_;
};
