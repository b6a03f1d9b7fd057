// kvCoalescedRun: work that must never run on two threads at once, requested from any
// thread without waiting. A request made while another thread runs the work is taken over
// by that thread, which runs the work once more before it lets go.
#pragma once

#include <atomic>
#include <cstdint>

namespace glimmerax {

class TCoalescedRun {
 public:
  // [any] Returns at once when another thread is running the work.
  template <typename F>
  void Run(F&& work) {
    requests_.fetch_add(1);
    for (;;) {
      if (busy_.exchange(true)) return;
      while (requests_.exchange(0) != 0) work();
      busy_.store(false);
      // A request that found us busy after our last look is ours to run.
      if (requests_.load() == 0) return;
    }
  }

 private:
  std::atomic<bool> busy_{false};
  std::atomic<uint32_t> requests_{0};
};

}  // namespace glimmerax
