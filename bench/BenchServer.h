/*
 * Runs the server as a child process joined by two pipes: one is its standard input, held open
 * until the destructor, the other carries its start-up report. The constructor reads that report
 * line by line, collecting the certificate file and the listeners' ports, until `ready`, end of
 * file or about 15 seconds have passed. Ready tells whether that finished, so check it before
 * using the ports.
 */
#pragma once
// Starts the test server (built next to the benchmarks, in tools/testserver) for one benchmark program
// and stops it at exit.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

class BenchServer {
public:
    explicit BenchServer(std::vector<std::string> arguments) {
        // mkdtemp overwrites the X's in place, so this must be a writable array.
        char folder[] = "/tmp/qx-bench-XXXXXX";
        if (!::mkdtemp(folder))
            return;
        m_folder = folder;
        // The path comes from the running program, not the current directory: build/bench/x leads
        // to build/tools/testserver/testserver.
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
        const std::string server = (self.parent_path().parent_path() / "tools" / "testserver" / "testserver").string();
        std::vector<std::string> all = {server, "--control-stdin", "--cert-dir", m_folder + "/ca"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        // These pointers lead into the strings of `all`, which must not change until the spawn is
        // done.
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int in[2];
        int out[2];
        // Close-on-exec keeps the original descriptors out of the server; the dup2 copies below
        // lack the flag and survive.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        // The parent then closes the child's ends. With its own write end open, it would not see
        // end of file when the server dies.
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_toServer = in[1];
        m_fromServer = out[0];
        std::string pending;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
            pollfd pfd{m_fromServer, POLLIN, 0};
            // The wait is cut into seconds so that the deadline is checked even when the server
            // stays silent.
            if (::poll(&pfd, 1, 1000) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = ::read(m_fromServer, buffer, sizeof buffer);
            if (n <= 0)
                return;
            pending.append(buffer, static_cast<std::size_t>(n));
            // A read may end inside a line; the rest waits in `pending` for the next one.
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (line == "ready") {
                    m_ready = true;
                    return;
                }
                // Searching from the right lets names hold spaces: "tcp queued plain host:9000"
                // stores 9000 under "tcp queued plain".
                const std::size_t colon = line.rfind(':');
                if (line.rfind("ca ", 0) == 0)
                    m_caFile = line.substr(3);
                else if (colon != std::string::npos)
                    m_ports[line.substr(0, line.rfind(' '))] = std::atoi(line.c_str() + colon + 1);
            }
        }
    }
    // The server is waited for before its folder is removed, so it can no longer write there.
    ~BenchServer() {
        if (m_toServer >= 0)
            ::close(m_toServer);
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        if (m_fromServer >= 0)
            ::close(m_fromServer);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    BenchServer(const BenchServer&) = delete;
    BenchServer& operator=(const BenchServer&) = delete;

    bool Ready() const { return m_ready; }
    // "tcp queued plain", "https", ...
    int Port(const std::string& listener) const {
        const auto it = m_ports.find(listener);
        return it == m_ports.end() ? 0 : it->second;
    }
    const std::string& CaFile() const { return m_caFile; }
    const std::string& Folder() const { return m_folder; }

private:
    pid_t m_pid{-1};
    int m_toServer{-1};
    int m_fromServer{-1};
    bool m_ready{false};
    std::string m_folder;
    std::string m_caFile;
    std::map<std::string, int> m_ports;
};
