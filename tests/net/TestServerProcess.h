#pragma once
// Starts tools/testserver on free loopback ports for one test, talks to its control input and stops it.

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class TestServerProcess {
public:
    // Starts the server with these arguments (besides --control-stdin and a private --cert-dir).
    explicit TestServerProcess(std::vector<std::string> arguments);
    ~TestServerProcess();
    TestServerProcess(const TestServerProcess&) = delete;
    TestServerProcess& operator=(const TestServerProcess&) = delete;

    bool Ready() const { return m_ready; }
    // The port of the listener "queued plain", "fenwa tls", ..., "https", "crl"; 0 when there is none.
    int Port(const std::string& modeAndKind) const;
    const std::string& CaFile() const { return m_caFile; }
    const std::string& CertDir() const { return m_certDir; }

    // Sends one order and returns the server's answer line (empty on time-out).
    std::string Order(const std::string& line);

    // Ends the server at once (SIGKILL), as a crash or a pulled plug would: open connections are cut.
    void Kill();
    // Kills the server if it runs and starts it again with the same arguments, on the ports it had and with
    // the same certificate authority. True when it is ready again.
    bool Restart();

private:
    void Spawn();
    std::optional<std::string> ReadLine(int timeoutMs);
    void Stop();

    std::vector<std::string> m_arguments;
    pid_t m_pid{-1};
    int m_toServer{-1};
    int m_fromServer{-1};
    std::string m_pending;
    std::map<std::string, int> m_ports;
    std::string m_caFile;
    std::string m_certDir;
    bool m_ready{false};
};
