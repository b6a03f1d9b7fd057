// Lets test threads start their work together. A spin with yields, not std::latch: the
// latch's blocking wait has hung under Wine on a loaded machine.
#pragma once

#include <atomic>
#include <thread>

namespace glimmerax::test {

class TStartLine {
 public:
  explicit TStartLine(int count) : waiting_(count) {}
  void ArriveAndWait() {
    waiting_.fetch_sub(1);
    while (waiting_.load() > 0) std::this_thread::yield();
  }

 private:
  std::atomic<int> waiting_;
};

}  // namespace glimmerax::test
