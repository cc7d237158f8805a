#pragma once
// How the public tree's writer puts one file in place: a temporary file in the destination's
// directory, renamed over the destination once complete, and the copy of a source's content
// (holes kept) and extended attributes into it.

#include <sys/types.h>

#include <random>
#include <string>
#include <string_view>

#include "sdk/cli/zel_sync_beneath.hpp"
#include "sdk/cli/zel_sync_files.hpp"

namespace sdk::cli::zel_sync::detail {

// The recognisable names of the temporary files that a write uses until its rename.
inline constexpr std::string_view TEMP_PREFIX = ".zel_sync-";
inline constexpr std::string_view TEMP_SUFFIX = ".tmp";

// A temporary file in the directory `dir_fd`, opened for writing; removed again unless commit()
// renames it over its destination.
class TempFile {
  public:
    TempFile(int dir_fd, mode_t mode, std::mt19937_64& rng, const std::string& dir_text);
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    [[nodiscard]] int fd() const noexcept { return fd_.get(); }

    // Closes the file and renames it over `name` in the same directory.
    void commit(const std::string& name, const std::string& dst_text);

  private:
    int dir_fd_;
    std::string name_;
    Fd fd_;
    bool committed_ = false;
};

// Writes all of `data`; false with errno set when a write fails.
[[nodiscard]] bool write_full(int fd, const char* data, size_t size);

// Copies the content of `source` (as large as it was when opened) into the empty file `dst`:
// a shared-extent clone while `try_reflink` holds (cleared when the file system has none),
// else in-kernel copies, else reads and writes. A sparse source stays sparse.
void copy_content(const SourceFile& source, int dst, const std::string& dst_text,
                  bool& try_reflink);

// Copies the extended attributes that the file systems keep from `source` to `dst`.
void copy_xattrs(const SourceFile& source, int dst, const std::string& dst_text);

}  // namespace sdk::cli::zel_sync::detail
