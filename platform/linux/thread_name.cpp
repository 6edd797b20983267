/*
 * Names an already created thread; Linux allows at most 15 bytes.
 */
#include "platform/thread_name.hpp"

#include <pthread.h>

namespace vantor::platform {

void name_thread(std::thread& thread, const char* name) {
    pthread_setname_np(thread.native_handle(), name);
}

}  // namespace vantor::platform
