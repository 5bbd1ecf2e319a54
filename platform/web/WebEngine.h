#pragma once
// The engine thread: the one thread that initialises GTK and runs its main loop, and so the only one that
// touches a GTK or WebKit object. Other threads hand it work through Post; work posted while the engine is
// starting waits for it, and work posted to an engine that could not start (no display) or has stopped runs its
// `dead` part on the posting thread instead, so that callers can report the failure rather than wait.

#include <functional>
#include <string>

namespace web {

enum class EngineState { NotStarted, Starting, Running, Failed, Stopped };

// Starts the thread once; later calls do nothing.
void StartEngine();
// Stops the main loop after running `cleanup` on the engine thread (bounded waits); the thread is then left
// parked until the process ends, never joined.
void StopEngine(std::function<void()> cleanup);
EngineState GetEngineState();
// Why the engine is not running ("" while it runs).
std::string EngineFailure();

// Runs `work` on the engine thread, or `dead` on this thread when the engine failed or stopped.
void Post(std::function<void()> work, std::function<void()> dead = {});

// True on the engine thread.
bool OnEngineThread();

} // namespace web
