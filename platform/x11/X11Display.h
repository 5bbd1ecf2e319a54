#pragma once
// The lock every use of the X display takes. Xlib may read events into its queue during any round trip, where
// the event reader, asleep on the connection, cannot see them; the outermost unlock therefore wakes the reader
// when events wait in the queue.

#include <X11/Xlib.h>

#include <functional>
#include <mutex>

namespace platform::x11 {

class DisplayLock {
public:
    DisplayLock(Display* dpy, std::function<void()> wakeReader) : m_dpy(dpy), m_wakeReader(std::move(wakeReader)) {}

    void lock() {
        m_mutex.lock();
        ++m_depth;
    }
    bool try_lock() {
        if (!m_mutex.try_lock())
            return false;
        ++m_depth;
        return true;
    }
    void unlock() {
        bool wake = --m_depth == 0 && XEventsQueued(m_dpy, QueuedAlready) > 0;
        m_mutex.unlock();
        if (wake && m_wakeReader)
            m_wakeReader();
    }

private:
    Display* m_dpy;
    std::function<void()> m_wakeReader;
    std::recursive_mutex m_mutex;
    int m_depth{0}; // guarded by m_mutex
};

} // namespace platform::x11
