#pragma once
// Opening this computer for browsing while it shares no folder: the share-folder page asks
// for a first one, and once the page has gone this computer opens again. Still sharing
// nothing, there is nothing to browse. The devices list supplies how to open, what an
// opening holds and how to let go of one; this decides the order.

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "shell/welcome/welcome_gate.hpp"

namespace qv::shell {

template <class Opening>
struct ThisDeviceOpening {
  // Opens this computer; answers on the GUI thread.
  std::function<void(std::function<void(Opening)>)> open;
  // The title of the share-folder page when this opening shares nothing; none when it
  // shares a folder or failed (a failure is the caller's to show).
  std::function<std::optional<QString>(const Opening&)> sharesNothing;
  // Lets go of an opening that will not be browsed.
  std::function<void(Opening)> release;
};

// `done` gets the opening to browse (or the failed one), or none when nothing is shared
// even after the page. Without a gate the first opening goes straight to `done`.
template <class Opening>
void openThisDeviceSharing(QPointer<WelcomeGate> gate, ThisDeviceOpening<Opening> steps,
                           std::function<void(std::optional<Opening>)> done) {
  auto shared = std::make_shared<ThisDeviceOpening<Opening>>(std::move(steps));
  shared->open([gate, shared, done](Opening first) {
    const std::optional<QString> title = shared->sharesNothing(first);
    if (!title || !gate) {
      done(std::move(first));
      return;
    }
    shared->release(std::move(first));
    gate->requestShareFolderPage(*title, [shared, done] {
      shared->open([shared, done](Opening again) {
        if (shared->sharesNothing(again)) {
          shared->release(std::move(again));
          done(std::nullopt);
          return;
        }
        done(std::move(again));
      });
    });
  });
}

}  // namespace qv::shell
