#pragma once
// Copies made ahead of their turn, so that the files of a sync can be copied side by side while
// they are still put in place one by one, in the order of the action log.
//
// A staged copy is a complete file (content, permission bits, times, extended attributes) that
// has no name yet: an unnamed file (O_TMPFILE) on the public tree's file system. Only when its
// turn comes is it linked under a temporary name in the destination's directory and renamed
// over the destination, exactly as a copy made in its turn would be. Until then nothing in the
// public tree refers to it: dropping it (a failure earlier in the log, a killed run) leaves no
// trace.

#include <string>

#include "sdk/cli/zel_sync_beneath.hpp"
#include "sdk/cli/zel_sync_files.hpp"

namespace sdk::cli::zel_sync::detail {

class StagedCopy {
  public:
    // Copies `source` into an unnamed file on the file system of the directory `dir_fd`.
    // Throws when that cannot be done (no O_TMPFILE there, no room, a read that fails ...):
    // the caller then copies the file in its turn, which meets the same failure if it lasts.
    StagedCopy(int dir_fd, const SourceFile& source, bool& try_reflink);

    // Puts the copy in place as `name` in the directory `dir_fd`. False, with nothing left
    // behind, when it cannot (another file system, no permission ...): the caller then copies
    // the file itself.
    [[nodiscard]] bool commit(int dir_fd, const std::string& name);

  private:
    Fd fd_;
};

}  // namespace sdk::cli::zel_sync::detail
