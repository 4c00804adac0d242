#pragma once
// Writing files the system owns so that a crash or a concurrent reader never
// sees half of one: the bytes go to a temporary file in the same folder
// (".<name>.being-written-by-parlowen.XXXXXX", a name no user picks), are
// flushed to disk, and the temporary file is renamed over the target. A
// target that is a symbolic link is written through: the temporary file
// goes beside the file the link leads to and replaces that one, and the
// link stays; what is there and no regular file (a device, a FIFO, a
// folder) is never replaced: the write fails. The writer holds an exclusive flock on its temporary file
// until the rename, so a temporary file nobody holds is one a killed writer
// left behind. Missing folders are created private to the user (0700). Blocks
// the calling thread; safe on any thread. Failures throw std::system_error and
// leave the target as it was.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace AtomicFile {

/// Replaces `file` (or the file it links to) whole with `contents`, with
/// the permission bits `mode`, creating its folder.
void write(const std::filesystem::path& file, std::string_view contents, mode_t mode = 0600);

/// Removes the temporary files of `file` that write() made and no running
/// writer holds (left by a writer that was killed): regular files named as
/// write() names them, beside the file a link leads to, nothing else.
/// Returns how many went; errors skip.
std::size_t removeLeftovers(const std::filesystem::path& file);

}  // namespace AtomicFile
