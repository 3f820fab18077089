#pragma once
// Runs a cpp-httplib server on 127.0.0.1 on a thread of its own, for tests.

#include <httplib.h>

#include <thread>

namespace kiln::test {

// Binds `server` on 127.0.0.1 (any free port for 0), raises its listen backlog (cpp-httplib's
// 5 drops bursts of connections), runs it on `thread` and returns once it runs: a stop before
// that would be lost and leave the thread in accept() for ever. Returns the port, or -1 when
// the port cannot be bound.
int StartLoopbackServer(httplib::Server& server, std::thread& thread, int port = 0);
// Stops the server and joins its thread.
void StopLoopbackServer(httplib::Server& server, std::thread& thread);

}  // namespace kiln::test
