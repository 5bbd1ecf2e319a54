#pragma once
// The web engine's libraries (the toolkit and the engine, over a hundred shared libraries) are not linked
// into the program: loading them before main cost the start 0.2 s on a quiet machine and seconds on a busy
// one. The layer's calls into them go through stubs (EngineSymbols.txt) that point into the libraries once
// LoadEngineLibrary has run; the engine thread runs it before its first toolkit call, and a program that will
// show web pages can start it earlier on a thread of its own, at a moment when it waits anyway: the load holds
// the loader's lock and maps a hundred files, which slows whatever else the process does meanwhile.

#include <string>

namespace web {

// Loads the libraries and points every stub at them; later calls answer at once with the first call's
// result. Any thread; concurrent callers wait for the one loading. On failure, `failure` says why.
bool LoadEngineLibrary(std::string* failure = nullptr);

// Starts LoadEngineLibrary on a thread of its own and returns at once (once; later calls do nothing).
void PreloadEngineLibrary();

} // namespace web
