#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vm::testkit {

// A tiny HTTP server on 127.0.0.1 (port chosen by the system) that answers
// every request with the reply set last, or, when silent, reads the request
// and never answers.
class KeySetServer {
public:
    KeySetServer();
    ~KeySetServer();
    KeySetServer(const KeySetServer&) = delete;
    KeySetServer& operator=(const KeySetServer&) = delete;

    void set_reply(int status, std::string body);
    void set_silent(bool silent);
    std::string url() const;
    int request_count() const { return requests_.load(); }

private:
    void serve();
    void answer(int fd);

    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_{false};
    std::atomic<int> requests_{0};
    mutable std::mutex mutex_;
    int status_ = 200;
    std::string body_ = R"({"keys":[]})";
    std::vector<int> parked_;  // connections of a silent server, closed at the end
    std::thread thread_;
};

}  // namespace vm::testkit
