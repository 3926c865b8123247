#pragma once

#include <filesystem>
#include <string>

namespace vm::test {

// Runs a shell command line, its output dropped; a failure fails the test.
void run_tool(const std::string& command);

// Base64, with '=' padding unless told otherwise.
std::string base64(const std::string& bytes, bool padded = true);

// A certificate authority made for one run and the certificate it signed for
// 127.0.0.1: a client that trusts ca_pem trusts a server with the pair.
struct LoopbackCertificates {
    std::filesystem::path ca_pem;
    std::filesystem::path server_pem;
    std::filesystem::path server_key;
};
// Made with the openssl tool in the folder (created if need be).
LoopbackCertificates make_loopback_certificates(const std::filesystem::path& folder);

// A socket listening on a free port of the loopback address, closed with it.
class LoopbackListener {
public:
    explicit LoopbackListener(int backlog = 16);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int fd() const { return fd_; }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace vm::test
