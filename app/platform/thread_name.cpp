/*
 * Sets the calling thread's pthread name, cut first because pthreads refuses longer ones.
 */
#include "platform/thread_name.hpp"

#include <pthread.h>

#include <string>

namespace pln {

void name_this_thread(std::string_view name) {
  std::string cut(name.substr(0, 15));
  pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace pln
