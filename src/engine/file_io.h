// Whole-file reads and atomic replacement of files (temporary file, fsync, rename), so that a
// crash or a full disk leaves either the old file or the new one, never a mix.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace harbor::engine {

std::optional<std::string> ReadWholeFile(const std::string& path);

// On failure returns false, sets `error` to the reason and leaves any existing file untouched.
bool WriteFileAtomically(const std::string& path, std::string_view data, std::string* error = nullptr);

// The same replacement without waiting for the disk: at return the new file survives the process
// being killed; SyncFileAndFolder(path) later makes it survive a power loss too. Failures as above.
bool ReplaceFile(const std::string& path, std::string_view data, std::string* error = nullptr);
bool SyncFileAndFolder(const std::string& path, std::string* error = nullptr);

// True for the name of WriteFileAtomically's temporary file ("<name>.tmp<pid>"), which a killed
// process leaves behind.
bool IsAtomicWriteLeftover(std::string_view fileName);

}  // namespace harbor::engine
