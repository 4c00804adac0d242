/*
 * Converts a Repo to and from a JSON object with the keys root, name and colorIndex, all three
 * required on read.
 */
#include "records/Repo.h"

Repo Json::Codec<Repo>::read(const Value& value) {
  ObjectReader object(value);
  return {object.required<std::string>("root"), object.required<std::string>("name"),
          object.required<std::int64_t>("colorIndex")};
}

Json::Value Json::Codec<Repo>::write(const Repo& repo) {
  return ObjectWriter().set("root", repo.root).set("name", repo.name).set("colorIndex", repo.colorIndex).take();
}
