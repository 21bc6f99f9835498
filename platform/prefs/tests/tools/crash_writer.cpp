// Saves an ever-growing counter into a preference file until killed, printing each value
// once its save has completed. Usage: crash_writer <file>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <cstdio>
#include <string>

#include "platform/async/app_loop.hpp"
#include "platform/prefs/preference_store.hpp"
#include "platform/prefs/tests/tools/crash_payload.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <file>\n", argv[0]);
    return 2;
  }
  qv::AppLoop loop;
  auto store = qv::FilePreferenceStore::open(argv[1]);
  boost::asio::co_spawn(
      loop.context(),
      [store]() -> boost::asio::awaitable<void> {
        std::int64_t n = 0;
        // Continues from the stored number, so the count keeps growing across restarts and the
        // crash test can compare one run with the next.
        if (auto stored = store->getStringList("counter")) n = std::stoll(stored->at(0));
        for (;;) {
          ++n;
          std::vector<std::string> value;
          value.push_back(std::to_string(n));
          value.push_back(qv::testing::crashWriterPayload(n));
          co_await store->setStringList("counter", std::move(value));
          std::printf("%lld\n", static_cast<long long>(n));
          // Output to a pipe is buffered in full, and SIGKILL discards that buffer. Without the
          // flush, completed saves would go unreported and the stored number could be more than
          // one ahead of the last printed one.
          std::fflush(stdout);
        }
      },
      [](std::exception_ptr error) {
        if (error) std::abort();
      });
  loop.start();
  loop.join();
}
