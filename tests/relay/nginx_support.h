// Relays behind nginx on 127.0.0.1, as docs/relay.md sets them up: nginx
// ends TLS with a certificate made by openssl for the test, and sends each
// room to a relay by a consistent hash of its code.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "relay_support.h"
#include "temp_dir.h"

namespace relaytest {

// True only for a non-null, non-empty path that access() reports as executable for this process.
inline bool Executable(const char* path) { return path && *path && access(path, X_OK) == 0; }

// Whether nginx and openssl are there to put a relay behind TLS.
inline bool HaveNginx() { return Executable(GORVANTA_NGINX) && Executable(GORVANTA_OPENSSL); }

// Binds a loopback socket to port 0 so the kernel picks an unused port, reads that port back with
// getsockname, then closes the socket so nginx can bind it. Returns 0 when any step fails.
inline int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// True when a TCP connect to the loopback port succeeds, meaning something accepts there. The
// connection is closed at once; Start polls this until nginx is up.
inline bool Listening(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// Builds nginx.conf text with one upstream server line per relay port, so relays {9001, 9002} give
// two lines. The map takes the six-character code from a /room/<code> URI into $room, leaving it
// empty otherwise, and the consistent hash on $room sends every connection for one code to the
// same relay. The pid file, log and temp paths all sit under dir. The Upgrade and Connection
// headers pass the WebSocket handshake through, and the one-hour read timeout keeps quiet rooms
// open.
inline std::string NginxConfig(const std::string& dir, int port, const std::vector<int>& relays) {
    std::string servers;
    for (int r : relays) servers += "    server 127.0.0.1:" + std::to_string(r) + ";\n";
    return "worker_processes 1;\n"
           "pid " +
           dir +
           "/nginx.pid;\n"
           "error_log " +
           dir +
           "/error.log warn;\n"
           "events { worker_connections 256; }\n"
           "http {\n"
           "  access_log off;\n"
           "  client_body_temp_path " +
           dir +
           "/body;\n"
           "  proxy_temp_path " +
           dir +
           "/proxy;\n"
           "  fastcgi_temp_path " +
           dir +
           "/fastcgi;\n"
           "  uwsgi_temp_path " +
           dir +
           "/uwsgi;\n"
           "  scgi_temp_path " +
           dir +
           "/scgi;\n"
           "  map $uri $room {\n"
           "    \"~^/room/(?<code>[2-9A-HJKMNP-Z]{6})$\" $code;\n"
           "    default \"\";\n"
           "  }\n"
           "  upstream gorvanta_relays {\n"
           "    hash $room consistent;\n" +
           servers +
           "  }\n"
           "  server {\n"
           "    listen 127.0.0.1:" +
           std::to_string(port) +
           " ssl;\n"
           "    ssl_certificate " +
           dir +
           "/cert.pem;\n"
           "    ssl_certificate_key " +
           dir +
           "/key.pem;\n"
           "    location /room/ {\n"
           "      proxy_pass http://gorvanta_relays;\n"
           "      proxy_http_version 1.1;\n"
           "      proxy_set_header Upgrade $http_upgrade;\n"
           "      proxy_set_header Connection \"upgrade\";\n"
           "      proxy_set_header X-Real-IP $remote_addr;\n"
           "      proxy_read_timeout 1h;\n"
           "    }\n"
           "  }\n"
           "}\n";
}

// nginx on a free port of 127.0.0.1 in front of the given relays, with a
// self-signed certificate for 127.0.0.1 made now.
class TlsFront {
public:
    TlsFront() : dir_("gorvanta-nginx") {}
    ~TlsFront() { Stop(); }
    // Copying is deleted because each object owns one nginx process and its folder, and the
    // destructor stops that process.
    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;

    // Empty when nginx listens; else what went wrong.
    std::string Start(const std::vector<int>& relays) {
        // The order matters. The certificate and key are made first because the config names them.
        // The port is chosen before the config is written.
        if (dir_.path().empty()) return "no temporary folder";
        chmod(dir_.path().c_str(), 0755);  // nginx's workers may run as another user
        const std::string openssl = std::string(GORVANTA_OPENSSL) +
                                    " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
                                    " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                                    dir_.path() + "/key.pem -out " + Cert() + " >/dev/null 2>&1";
        if (std::system(openssl.c_str()) != 0) return "openssl failed: " + openssl;
        port_ = FreePort();
        if (port_ <= 0) return "no free port";
        {
            std::ofstream conf(dir_.path() + "/nginx.conf");
            conf << NginxConfig(dir_.path(), port_, relays);
        }
        // -p makes the temporary folder nginx's prefix. "daemon off;" keeps nginx in the
        // foreground as the child that Stop signals and waits for.
        if (!nginx_.Start({GORVANTA_NGINX, "-p", dir_.path(), "-c", dir_.path() + "/nginx.conf", "-e",
                           dir_.path() + "/error.log", "-g", "daemon off;"}))
            return "nginx did not start";
        // Polls every 20 ms for up to 10 seconds. A last check then decides the result and adds
        // nginx's own output when it fails.
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!Listening(port_) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return Listening(port_) ? "" : "nginx does not listen: " + nginx_.Raw();
    }
    // Stops nginx (rooms may still be open); its exit status.
    int Stop() {
        // A Pid of 0 or less means nginx was never started, so the result is -1. Otherwise nginx
        // gets SIGTERM and Stop returns what Wait gives.
        if (nginx_.Pid() <= 0) return -1;
        nginx_.Kill(SIGTERM);
        return nginx_.Wait();
    }
    // Uses wss because nginx ends TLS on port_. Before Start succeeds, the port part is 0.
    std::string Url() const { return "wss://127.0.0.1:" + std::to_string(port_); }
    std::string Cert() const { return dir_.path() + "/cert.pem"; }

private:
    TempDir dir_;
    Process nginx_;
    int port_ = 0;
};

}  // namespace relaytest
