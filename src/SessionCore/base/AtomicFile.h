#pragma once
// Writing files the system owns so that a crash or a concurrent reader never
// sees half of one: the bytes go to a temporary file in the same folder, are
// flushed to disk, and the temporary file is renamed over the target. Missing
// folders are created private to the user (0700). Blocks the calling thread;
// safe on any thread. Failures throw std::system_error and leave the target as
// it was.

#include <filesystem>
#include <string_view>

namespace AtomicFile {

/// Replaces `file` whole with `contents` (mode 0600), creating its folder.
void write(const std::filesystem::path& file, std::string_view contents);

}  // namespace AtomicFile
