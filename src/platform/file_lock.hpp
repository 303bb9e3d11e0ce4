#pragma once

#include "platform/error.hpp"
#include "platform/files.hpp"

namespace tavren::platform {

// An operating-system lock on an open file (flock here, LockFileEx on Windows). Unlike
// the file itself it ends with its process, so it tells a live holder from a dead one.
enum class FileLock { Taken, HeldElsewhere };

// Takes the exclusive lock without waiting; it lasts until `file` is closed. Any other
// open of the same file, in this process or another, finds it HeldElsewhere.
Result<FileLock> try_lock_file(const File& file);

// Waits for the same lock.
Status lock_file(const File& file);

// Opens a lock file for reading and writing, creating it (private) when it is missing.
Result<File> open_lock_file(const std::filesystem::path& path);

}  // namespace tavren::platform
