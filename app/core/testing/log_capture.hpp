// Catches what one named logger writes while it lives (attach before the writer starts).
#pragma once
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <thread>

#include "core/log.hpp"

namespace pln {

class LogCapture {
 public:
  explicit LogCapture(std::string_view target)
      : logger_(logger(target)), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)) {
    sink_->set_pattern("%l %v");
    logger_->sinks().push_back(sink_);
  }
  ~LogCapture() { std::erase(logger_->sinks(), sink_); }

  std::vector<std::string> lines() const { return sink_->last_formatted(); }
  // Waits up to `timeout` for a line that contains `text`.
  bool wait_for(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      for (const auto& line : lines())
        if (line.find(text) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace pln
