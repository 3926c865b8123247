#include "https_server/loopback_https.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace vm::test {

void run_tool(const std::string& command) {
    const int rc = std::system((command + " >/dev/null 2>&1").c_str());
    ASSERT_EQ(rc, 0) << command;
}

std::string base64(const std::string& bytes, bool padded) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        value = (value << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += table[(value >> bits) & 63];
        }
    }
    if (bits > 0) out += table[(value << (6 - bits)) & 63];
    while (padded && out.size() % 4 != 0) out += '=';
    return out;
}

LoopbackCertificates make_loopback_certificates(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const std::string t = folder.string();
    run_tool("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=vm-e2e-ca"
             " -keyout " + t + "/ca.key -out " + t + "/ca.pem");
    run_tool("openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1 -keyout " + t +
             "/server.key -out " + t + "/server.csr");
    std::ofstream(folder / "ext.cnf") << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
    run_tool("openssl x509 -req -days 1 -in " + t + "/server.csr -CA " + t + "/ca.pem -CAkey " + t +
             "/ca.key -CAcreateserial -extfile " + t + "/ext.cnf -out " + t + "/server.pem");
    return {folder / "ca.pem", folder / "server.pem", folder / "server.key"};
}

LoopbackListener::LoopbackListener(int backlog) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, backlog) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd_);
        throw std::runtime_error("no loopback port to listen on");
    }
    port_ = ntohs(addr.sin_port);
}

LoopbackListener::~LoopbackListener() { ::close(fd_); }

}  // namespace vm::test
