/*
 * Runs the test server as a child process, with one pipe feeding its standard input and another
 * collecting its standard output. Spawn starts it and reads its announcements, which fill the port
 * table and the CA path, until the line "ready". Order then writes a line and waits for one line
 * back. Both read through ReadLine, which keeps surplus bytes in m_pending. Restart relies on the
 * port table and certificate folder outliving Kill; the folder is removed only by the destructor.
 */
#include "tests/net/TestServerProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// Limits the whole start-up, not each line read during it.
constexpr int kStartTimeoutMs = 15000;
constexpr int kOrderTimeoutMs = 5000;

} // namespace

TestServerProcess::TestServerProcess(std::vector<std::string> arguments) : m_arguments(std::move(arguments)) {
    char dirTemplate[] = "/tmp/qx-testserver-XXXXXX";
    // mkdtemp writes the final name into the array, which is why it is not a constant. If it
    // fails, nothing is spawned and the server never becomes ready.
    if (!::mkdtemp(dirTemplate))
        return;
    m_certDir = dirTemplate;
    Spawn();
}

void TestServerProcess::Spawn() {
    m_ready = false;
    // Leftover output of an earlier server would otherwise be taken for lines of the new one.
    m_pending.clear();
    int in[2];
    int out[2];
    // Close-on-exec keeps the parent's ends out of the child. If the child inherited the write end
    // of its own input, it would never see that input end, and Stop depends on that.
    if (::pipe2(in, O_CLOEXEC) != 0)
        return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    std::vector<std::string> all = {QX_TESTSERVER_PATH, "--control-stdin", "--cert-dir", m_certDir};
    all.insert(all.end(), m_arguments.begin(), m_arguments.end());
    // The pointers refer into the strings of "all", so that vector must be complete before they
    // are taken and must live until the spawn call returns.
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates made by dup2 do not carry close-on-exec, so they are the pipe ends that
    // survive into the server.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int spawned = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The child's ends are closed here too. While the parent held the write end of the output
    // pipe, a read would not report end of file after the server died.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    m_toServer = in[1];
    m_fromServer = out[0];
    if (spawned != 0) {
        // The pid is not meaningful after a failed spawn; -1 keeps Stop and Kill from signalling
        // or waiting for it.
        m_pid = -1;
        return;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        std::optional<std::string> line = ReadLine(static_cast<int>(left.count()));
        if (!line)
            return;
        if (*line == "ready") {
            m_ready = true;
            return;
        }
        if (line->rfind("tcp ", 0) == 0) {
            // "tcp queued plain 127.0.0.1:PORT"
            const std::size_t colon = line->rfind(':');
            const std::size_t space = line->rfind(' ');
            m_ports[line->substr(4, space - 4)] = std::atoi(line->c_str() + colon + 1);
        } else if (line->rfind("https ", 0) == 0 || line->rfind("crl ", 0) == 0) {
            // "https 127.0.0.1:PORT", "crl 127.0.0.1:PORT"
            m_ports[line->substr(0, line->find(' '))] = std::atoi(line->c_str() + line->rfind(':') + 1);
        } else if (line->rfind("ca ", 0) == 0) {
            m_caFile = line->substr(3);
        }
    }
}

TestServerProcess::~TestServerProcess() {
    Stop();
    if (!m_certDir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_certDir, ignored);
    }
}

void TestServerProcess::Stop() {
    if (m_toServer >= 0) {
        ::close(m_toServer); // the server ends when its control input ends
        m_toServer = -1;
    }
    if (m_pid > 0) {
        int status = 0;
        bool ended = false;
        // Allows about two seconds, 100 polls 20 ms apart, for a voluntary exit. After that the
        // server is killed and reaped with a blocking wait.
        for (int i = 0; i < 100 && !ended; ++i) {
            ended = ::waitpid(m_pid, &status, WNOHANG) == m_pid;
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }
    // Closed only after the server has ended, so that its last output does not meet a broken pipe.
    if (m_fromServer >= 0) {
        ::close(m_fromServer);
        m_fromServer = -1;
    }
}

void TestServerProcess::Kill() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        // Waiting reaps the child and makes sure it is gone before Restart asks for the same
        // ports.
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    for (int* fd : {&m_toServer, &m_fromServer}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    m_ready = false;
}

bool TestServerProcess::Restart() {
    Kill();
    // The listeners that picked a free port get the port they had, so that clients find the server again.
    auto fixed = [this](const std::string& key) { return std::to_string(Port(key)); };
    // An option needs a value behind it, hence the bound i + 1. Values are rewritten in
    // m_arguments itself, so later restarts use the fixed ports too.
    for (std::size_t i = 0; i + 1 < m_arguments.size(); ++i) {
        const std::string& option = m_arguments[i];
        std::string& value = m_arguments[i + 1];
        if (option == "--tcp") {
            // "MODE:0" or "MODE:0:tls"
            const std::size_t colon = value.find(':');
            const bool tls = value.size() > 4 && value.compare(value.size() - 4, 4, ":tls") == 0;
            const std::string mode = value.substr(0, colon);
            // For "queued:0:tls" the colons are at 6 and 8, giving a length of 1 and the port "0".
            // Without a second colon the length wraps to a huge number and substr takes the rest.
            const std::string port = value.substr(colon + 1, value.find(':', colon + 1) - colon - 1);
            if (port == "0")
                value = mode + ":" + fixed(mode + (tls ? " tls" : " plain")) + (tls ? ":tls" : "");
        } else if ((option == "--https" || option == "--crl") && value == "0") {
            value = fixed(option.substr(2));
        }
    }
    // Another process of a parallel test run may hold one of those ports for a moment (as the local end of a
    // connection of its own): the server then cannot listen and ends; it is started again until it can.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        Spawn();
        if (m_ready || std::chrono::steady_clock::now() >= deadline)
            return m_ready;
        // Spawn overwrites the pid and both descriptors, so a failed attempt must be cleaned up
        // before the next one.
        Kill();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

int TestServerProcess::Port(const std::string& modeAndKind) const {
    const auto it = m_ports.find(modeAndKind);
    return it == m_ports.end() ? 0 : it->second;
}

std::optional<std::string> TestServerProcess::ReadLine(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Buffered lines are served before the time is checked, since one read may bring several
        // lines; what follows the newline stays for the next call.
        const std::size_t end = m_pending.find('\n');
        if (end != std::string::npos) {
            std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || m_fromServer < 0)
            return std::nullopt;
        pollfd pfd{m_fromServer, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char buffer[512];
        const ssize_t n = ::read(m_fromServer, buffer, sizeof buffer);
        // Zero means the server closed its output, so no further line can come.
        if (n <= 0)
            return std::nullopt;
        m_pending.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string TestServerProcess::Order(const std::string& line) {
    if (m_toServer < 0)
        return {};
    const std::string text = line + "\n";
    // A server that died must fail the order, not raise SIGPIPE in the test.
    sigset_t pipeSignal;
    sigset_t previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // While blocked, a SIGPIPE from the write stays pending on this thread and the write merely
    // fails. The zero-timeout loop below takes it away before the old mask returns; otherwise it
    // would be delivered at that moment.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const bool written = ::write(m_toServer, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const timespec none{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &none) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!written)
        return {};
    return ReadLine(kOrderTimeoutMs).value_or(std::string());
}
