// Messages that carry a heap object: the queue frees the object of a message it drops undelivered, and hands
// the object of a retrieved message to the receiver.

#include "WinTestSupport.h"

#include "platform/win/OwnedMessage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

using namespace wintest;
using platform::win::PostPayloadInLParam;
using platform::win::PostPayloadInWParam;

namespace win_owned_message_test {

namespace {

// Taken from the WM_USER range, so no system message shares the number and the peeks below can
// filter on it alone.
constexpr UINT kCarry = WM_USER + 40;

// Destruction is counted in a counter that the test owns, which must outlive every payload. One
// object ending at 0 was leaked, at 1 was freed once, at 2 was freed twice.
struct Counted {
    explicit Counted(std::atomic<int>& deaths) : deaths(deaths) {}
    ~Counted() { ++deaths; }
    std::atomic<int>& deaths;
};

// The null window filter takes the messages of all the calling thread's windows. It returns as
// soon as the queue is empty and never waits for more.
void PumpAll() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
}

// How the message came to be dropped.
enum class Drop { DestroyedBeforeDispatch, PeekedThenDestroyed, PostedDuringWmDestroy, PostedDuringWmNcDestroy };

} // namespace

TEST(WinOwnedMessage, PayloadOfAMessageDroppedWithItsWindowIsFreedOnce) {
    for (Drop drop : {Drop::DestroyedBeforeDispatch, Drop::PeekedThenDestroyed, Drop::PostedDuringWmDestroy,
                      Drop::PostedDuringWmNcDestroy}) {
        // The trace prints the enumerator's number, so a failure with 2 means
        // PostedDuringWmDestroy.
        SCOPED_TRACE(static_cast<int>(drop));
        std::atomic<int> deaths{0};
        int received = 0;
        {
            // The inner scope ends the window, so the counts before and after its closing brace
            // bracket the destruction.
            TestWindow w;
            // This still runs while ~TestWindow destroys the window, so what it captures by
            // reference has to be declared before the window.
            w.handler = [&](HWND hwnd, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
                if (msg == kCarry)
                    ++received;
                if ((msg == WM_DESTROY && drop == Drop::PostedDuringWmDestroy) ||
                    (msg == WM_NCDESTROY && drop == Drop::PostedDuringWmNcDestroy)) {
                    // The handle still exists during both destruction messages, so the post must
                    // succeed, and the payload then has to be freed although no one will pump it.
                    EXPECT_TRUE(PostPayloadInWParam(hwnd, kCarry, std::make_unique<Counted>(deaths)));
                }
                return std::nullopt;
            };
            if (drop == Drop::DestroyedBeforeDispatch || drop == Drop::PeekedThenDestroyed) {
                ASSERT_TRUE(PostPayloadInLParam(w.hwnd, kCarry, 7, std::make_unique<Counted>(deaths)));
            }
            if (drop == Drop::PeekedThenDestroyed) {
                MSG msg;
                // PM_NOREMOVE copies the message out but leaves it queued, so the object still
                // belongs to the queue and not to the code that peeked.
                ASSERT_TRUE(PeekMessageW(&msg, nullptr, kCarry, kCarry, PM_NOREMOVE));
            }
            // Nothing has died yet in any case: two have a payload waiting, the other two create
            // theirs only during destruction.
            EXPECT_EQ(deaths.load(), 0);
        }
        EXPECT_EQ(deaths.load(), 1);
        // A message left behind would show up here as a delivery or a second free.
        PumpAll();
        EXPECT_EQ(deaths.load(), 1);
        EXPECT_EQ(received, 0);
    }
}

TEST(WinOwnedMessage, PostToAGoneWindowAnswersFalseAndFreesThePayload) {
    HWND gone;
    {
        TestWindow w;
        gone = w.hwnd;
    }
    // The three targets are a destroyed window, no window at all, and a broadcast, where a single
    // object would have several receivers.
    for (HWND target : {gone, static_cast<HWND>(nullptr), HWND_BROADCAST}) {
        std::atomic<int> deaths{0};
        EXPECT_FALSE(PostPayloadInWParam(target, kCarry, std::make_unique<Counted>(deaths)));
        // Checked without pumping: a refused post has freed the object by the time it returns.
        EXPECT_EQ(deaths.load(), 1);
    }
    MSG msg;
    // A message queued in spite of the FALSE would carry a pointer to an object already freed.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, kCarry, kCarry, PM_REMOVE));
}

// Two promises fix the order: the window exists before the post, and its thread stays alive,
// without pumping, until the post is made.
TEST(WinOwnedMessage, PayloadQueuedForAThreadThatEndsIsFreedOnce) {
    std::atomic<int> deaths{0};
    std::promise<HWND> created;
    std::promise<void> posted;
    std::thread owner([&] {
        TestWindow w;
        created.set_value(w.hwnd);
        posted.get_future().wait();
        // ~TestWindow calls DestroyWindow only for a handle that IsWindow accepts, so clearing the
        // handle makes it skip the call.
        w.hwnd = nullptr; // the window goes with its thread, not by DestroyWindow
    });
    const HWND window = created.get_future().get();
    EXPECT_TRUE(PostPayloadInWParam(window, kCarry, std::make_unique<Counted>(deaths)));
    posted.set_value();
    owner.join();
    // Read after the join, because the end of the thread is what must free the payload.
    EXPECT_EQ(deaths.load(), 1);
}

TEST(WinOwnedMessage, DeliveredPayloadBelongsToTheReceiver) {
    std::atomic<int> deaths{0};
    Counted* seen = nullptr;
    {
        TestWindow w;
        w.handler = [&](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
            if (msg == kCarry) {
                EXPECT_EQ(wParam, 3u);
                // Taking the pointer out of the message takes over the object, and the queue must
                // not free it from here on.
                seen = reinterpret_cast<Counted*>(lParam);
                return 0;
            }
            return std::nullopt;
        };
        ASSERT_TRUE(PostPayloadInLParam(w.hwnd, kCarry, 3, std::make_unique<Counted>(deaths)));
        PumpAll();
        ASSERT_NE(seen, nullptr);
    }
    // The window is gone and the queue kept nothing of the message: only the receiver frees the object.
    PumpAll();
    EXPECT_EQ(deaths.load(), 0);
    delete seen;
    EXPECT_EQ(deaths.load(), 1);
}

// Posts from another thread race the window's destruction: each payload is either delivered or freed by the
// queue, never both and never neither (AddressSanitizer reports the rest).
TEST(WinOwnedMessage, PostsRacingTheDestructionAreEachDeliveredOrFreed) {
    std::atomic<int> deaths{0};
    std::atomic<int> posts{0};
    // Held by pointer so that the window can be destroyed at a chosen moment while the poster is
    // still running.
    auto w = std::make_unique<TestWindow>();
    w->handler = [&](HWND, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (msg == kCarry)
            delete reinterpret_cast<Counted*>(wParam);
        return std::nullopt;
    };
    const HWND window = w->hwnd;
    std::thread poster([&] {
        for (int i = 0; i < 2000; ++i) {
            // Counted before the post, so that a refused payload counts too: 60 accepted posts and
            // one refused give 61 posts and 61 deaths.
            ++posts;
            // The first refusal means the window has gone, and no later post could succeed.
            if (!PostPayloadInWParam(window, kCarry, std::make_unique<Counted>(deaths)))
                break;
        }
    });
    // Waits until the poster is well under way, so that the destruction falls among its posts.
    while (posts.load() < 50)
        std::this_thread::yield();
    // Delivers what is queued so far; payloads that arrive after this are left for the destruction
    // to free.
    PumpAll();
    w.reset();
    poster.join();
    PumpAll();
    // Both counters are final only after the join, when no post can still be under way.
    EXPECT_EQ(deaths.load(), posts.load());
}

} // namespace win_owned_message_test
