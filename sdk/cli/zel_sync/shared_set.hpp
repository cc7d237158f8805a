#pragma once
// A tree's shared set held compactly: the gate keeps both trees' sets whole while it compares
// or plans, so on a million files what one path costs decides the run's memory. A file is one
// 8-byte entry (its directory, whether it is a link, where its name lies); each directory's path
// is held once; names lie in 64 KiB chunks that never move, so that the pieces walked side by
// side are joined by moving their chunks, not their bytes. A path is composed on demand in a
// buffer of the caller's.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sdk::cli::zel_sync::detail {

class SharedSet {
  public:
    // How far the 32-bit entries reach (smaller in tests, to meet the limits). Going beyond one
    // is refused with std::length_error, never wrapped.
    struct Limits {
        size_t files = UINT32_MAX;      // so that a file's index fits 32 bits
        size_t dirs = size_t{1} << 31;  // a directory's index beside the link bit
        size_t chunks = size_t{1} << 16;
    };
    static constexpr size_t MAX_NAME = 255;  // NAME_MAX: a name's length fits its length byte

    SharedSet() = default;
    explicit SharedSet(const Limits& limits) : limits_(limits) {}

    [[nodiscard]] size_t size() const noexcept { return entries_.size(); }
    [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
    [[nodiscard]] bool is_link(size_t i) const noexcept { return (entries_[i].dir_link & 1) != 0; }
    // The root-relative path of the directory file i is in ("" for the root).
    [[nodiscard]] std::string_view dir(size_t i) const noexcept {
        return dirs_[entries_[i].dir_link >> 1];
    }
    [[nodiscard]] std::string_view name(size_t i) const noexcept;
    // The root-relative path of file i, composed in `buf` (and returned as it).
    const std::string& rel(size_t i, std::string& buf) const;

    // File `name` in the directory `dir` ("" for the root) after the files held. The set keeps
    // the order files are added in. Throws std::length_error for a name longer than MAX_NAME or
    // a set beyond its limits.
    void add(std::string_view dir, std::string_view name, bool is_link);
    // The files of `piece` after the files held, in their order; `piece` is left empty. Its
    // name chunks are taken over (a small last one is copied into the one being filled here).
    // Throws std::length_error, leaving both sets as they were, beyond the limits.
    void append(SharedSet&& piece);
    void reserve(size_t files) { entries_.reserve(files); }

  private:
    static constexpr unsigned CHUNK_BITS = 16;
    static constexpr size_t CHUNK = size_t{1} << CHUNK_BITS;
    static constexpr uint32_t NO_DIR = UINT32_MAX;
    struct Entry {
        uint32_t dir_link;  // the directory's index << 1 | is_link
        uint32_t name_at;   // chunk << CHUNK_BITS | offset of the name's length byte
    };

    uint32_t dir_index(std::string_view dir);

    Limits limits_;
    std::vector<Entry> entries_;
    std::vector<std::string> dirs_;
    std::vector<std::unique_ptr<char[]>> chunks_;
    size_t current_ = 0;  // the chunk names are added to (a whole CHUNK, `used_` bytes of it)
    size_t used_ = CHUNK;
    uint32_t root_dir_ = NO_DIR;
    std::vector<uint32_t> open_dirs_;  // the chain of directories the last file was added in
};

}  // namespace sdk::cli::zel_sync::detail
