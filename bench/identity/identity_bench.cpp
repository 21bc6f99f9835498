// Creates the device identity N times and prints the time of each creation and the median,
// in milliseconds. Usage: identity_bench [N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "records/device_identity.hpp"

namespace {
// An odd number, so the median is one measured time and not a mean of two.
constexpr int kDefaultRounds = 15;
}

int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number, which the check below refuses.
  const int rounds = argc > 1 ? std::atoi(argv[1]) : kDefaultRounds;
  if (rounds < 1) {
    std::fprintf(stderr, "usage: %s [rounds >= 1]\n", argv[0]);
    return 2;
  }
  std::vector<double> millis;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const qv::StoredSecurityContext identity = qv::createDeviceIdentity();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    // The time is already taken, so this check costs the figure nothing. A hash of another length
    // ends the run without a median.
    if (identity.certificateHash.size() != 40) return 1;
    millis.push_back(took.count());
    std::printf("round %d: %.1f ms\n", i + 1, took.count());
  }
  std::sort(millis.begin(), millis.end());
  // Relies on the sort above. 15 rounds take index 7; 4 rounds take the mean of indexes 1 and 2.
  const double median =
      rounds % 2 ? millis[rounds / 2] : (millis[rounds / 2 - 1] + millis[rounds / 2]) / 2;
  std::printf("median %.1f ms over %d rounds\n", median, rounds);
}
