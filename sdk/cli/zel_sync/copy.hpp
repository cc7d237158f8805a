#pragma once
// How the public tree's writer fills the temporary file that it renames over a destination: the
// copy of a source's content (holes kept) and of its extended attributes.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "sdk/cli/zel_sync/beneath.hpp"
#include "sdk/cli/zel_sync/reader.hpp"

namespace sdk::cli::zel_sync::detail {

// The recognisable names of the temporary files that a write uses until its rename.
inline constexpr std::string_view TEMP_PREFIX = ".zel_sync-";
inline constexpr std::string_view TEMP_SUFFIX = ".tmp";

// Copies the content of `source` (as large as it was when opened) into the empty file `dst`:
// a shared-extent clone while `try_reflink` holds (cleared when the file system has none),
// else in-kernel copies, else reads and writes. A sparse source stays sparse.
void copy_content(const SourceFile& source, int dst, const std::string& dst_text,
                  bool& try_reflink);

// Copies the extended attributes that the file systems keep from `source` to `dst`.
void copy_xattrs(const SourceFile& source, int dst, const std::string& dst_text);

}  // namespace sdk::cli::zel_sync::detail
