#pragma once
// What the browser asks of the page's entry list while it brings an entry into view. The
// page's list implements it; the list builds tiles lazily, so the tile may not exist yet.

#include <QString>
#include <optional>

namespace qv::screens {

class RevealViewport {
 public:
  virtual ~RevealViewport() = default;
  virtual bool hasScrollPosition() const = 0;
  virtual double offset() const = 0;
  virtual double maxExtent() const = 0;
  // Absent while the list does not know its size yet.
  virtual std::optional<double> viewportHeight() const = 0;
  // Whether the tile of the entry with `key` is built and on screen.
  virtual bool tileBuilt(const QString& key) const = 0;
  // The offset that puts that tile at `alignment` of the viewport (0 top, 1 bottom); absent
  // when the tile has no enclosing scrollable viewport.
  virtual std::optional<double> tileOffset(const QString& key, double alignment) const = 0;
  virtual void jumpTo(double offset) = 0;
  // Scrolls with the standard ease-out curve.
  virtual void animateTo(double offset, int durationMs) = 0;
  virtual void ensureVisible(const QString& key, double alignment, int durationMs) = 0;
};

}  // namespace qv::screens
