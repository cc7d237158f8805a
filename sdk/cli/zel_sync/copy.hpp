#pragma once
// How the public tree's writer fills the temporary file that it renames over a destination: the
// copy of a source's content (holes kept) and of its extended attributes.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "sdk/cli/zel_sync/reader.hpp"

namespace sdk::cli::zel_sync::detail {

// The recognisable names of the temporary files that a write uses until its rename.
inline constexpr std::string_view TEMP_PREFIX = ".zel_sync-";
inline constexpr std::string_view TEMP_SUFFIX = ".tmp";

// Makes the empty file `dst` a copy of `source`, as the file was when it was opened: its content
// (a shared-extent clone while `try_reflink` holds, which is cleared when the file system has
// none; else in-kernel copies, else reads and writes; a sparse source stays sparse), then its
// permission bits, access and modification times (nanoseconds) and the extended attributes
// that the file systems keep. A copy with another owner than the source's (a sync run by root
// of another user's file) does not take its set-user-ID bit or its file capability, nor, with
// another group, its set-group-ID bit. Throws, naming `dst_text`, when a part cannot be copied.
void copy_file(const SourceFile& source, int dst, const std::string& dst_text, bool& try_reflink);

}  // namespace sdk::cli::zel_sync::detail
