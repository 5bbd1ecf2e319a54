#pragma once
// A test's helper thread that is joined however the test ends: a failed assertion returns from the test body,
// and a thread left joinable would end the whole run in std::terminate instead of failing one test.

#include <functional>
#include <thread>
#include <utility>

namespace testsupport {

class JoiningThread {
public:
    // `stop` runs only when the test did not join the thread itself, and must make `body` end.
    template <class Body>
    explicit JoiningThread(Body body, std::function<void()> stop = {})
        : m_stop(std::move(stop)), m_thread(std::move(body)) {}
    ~JoiningThread() {
        if (!m_thread.joinable())
            return;
        if (m_stop)
            m_stop();
        m_thread.join();
    }
    JoiningThread(const JoiningThread&) = delete;
    JoiningThread& operator=(const JoiningThread&) = delete;

    void Join() {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::function<void()> m_stop;
    std::thread m_thread;
};

} // namespace testsupport
