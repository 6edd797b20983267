// Names a thread as debuggers and system monitors show it (at most 15 characters
// are kept). Called by the thread's creator, so the name is there as soon as the
// thread is.
#pragma once

#include <thread>

namespace vantor::platform {

void name_thread(std::thread& thread, const char* name);

}  // namespace vantor::platform
