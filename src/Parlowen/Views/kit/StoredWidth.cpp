#include "Views/kit/StoredWidth.h"

StoredWidth::StoredWidth(std::shared_ptr<Defaults> defaults, std::string key)
    : defaults_(std::move(defaults)), key_(std::move(key)) {}

std::optional<double> StoredWidth::read() const { return defaults_ ? defaults_->number(key_) : std::nullopt; }

void StoredWidth::write(double width) {
  if (!defaults_ || defaults_->number(key_) == width) return;
  defaults_->set(key_, Json::Value(width));
}
