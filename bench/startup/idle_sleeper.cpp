// What the machine charges any process for waking up: it holds the given MiB of touched memory
// and wakes every given number of milliseconds, doing nothing else. The start-up bench sets it
// beside the idle program at the program's size and wake-up rate: under a virtual machine the
// CPU time charged for a wake-up grows with the memory the process holds.
//
// usage: idle_sleeper <MiB> <milliseconds> [ignored...]

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::size_t bytes = std::strtoul(argv[1], nullptr, 10) << 20;
  const auto period = std::chrono::milliseconds(std::strtol(argv[2], nullptr, 10));
  const auto held = std::make_unique<char[]>(bytes);
  // Written through a volatile pointer, so every page is really touched.
  volatile char* pages = held.get();
  for (std::size_t at = 0; at < bytes; at += 4096) pages[at] = 1;
  for (;;) std::this_thread::sleep_for(period);
}
