/*
 * Reads and writes one optional width setting through shared Defaults; without Defaults, reading
 * gives nothing and writing does nothing.
 */
#include "Views/kit/StoredWidth.h"

// The setting is held by reference and must outlive this object.
StoredWidth::StoredWidth(std::shared_ptr<Defaults> defaults, const Setting<std::optional<double>>& setting)
    : defaults_(std::move(defaults)), setting_(setting) {}

std::optional<double> StoredWidth::read() const { return defaults_ ? defaults_->get(setting_) : std::nullopt; }

void StoredWidth::write(double width) {
  if (!defaults_ || defaults_->get(setting_) == width) return;
  defaults_->set(setting_, width);
}
