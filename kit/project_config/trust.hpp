#pragma once
// Whether a configuration file may steer what the kit does (run hooks, choose files): not when
// it is owned by neither the user running the program nor root and lies in a directory that
// every user may write, since anyone could have planted it there (/tmp, a shared scratch
// directory). A link planted there counts by its own owner too. Files in directories that only
// their owner may write are used whoever owns them (a CI container's checkout, a colleague's
// checkout read as root).

#include <sys/stat.h>

#include <filesystem>

namespace kit::project_config {

// Throws support::UntrustedFile, naming the file, its owner and why, when `file` (as found, whose
// status when it was opened is `opened`) is not to be used.
void require_trusted(const std::filesystem::path& file, const struct stat& opened);

}  // namespace kit::project_config
