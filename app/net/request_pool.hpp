// One HTTP server's request threads: a finished thread waits for the next request instead of ending, since
// starting one costs as much as serving a small answer. Idle threads end after a minute; stop ends them
// all and joins them, so no handler of the server runs after it has stopped.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace pln {

class RequestPool : public std::enable_shared_from_this<RequestPool> {
 public:
  // Throws std::system_error when no thread can start, or once stopped.
  void run(std::function<void()> job);
  // Lets the queued requests run, then waits for every thread to end. Never called from one of them (a
  // handler stopping its own server leaves this to the server's joiner).
  void stop();

 private:
  using Place = std::list<std::thread>::iterator;

  void work(std::function<void()> job, Place place);
  // Joins the threads that ended idle; each ended its work before it was moved here.
  void reap();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::list<std::thread> threads_, finished_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace pln
