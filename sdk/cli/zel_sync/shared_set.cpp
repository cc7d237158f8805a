// A tree's shared set held compactly (see the header).
#include "sdk/cli/zel_sync/shared_set.hpp"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace sdk::cli::zel_sync::detail {
namespace {

// `dir` below `above`, or `above` itself.
bool within(std::string_view dir, std::string_view above) {
    return dir.size() >= above.size() && dir.substr(0, above.size()) == above &&
           (dir.size() == above.size() || dir[above.size()] == '/');
}

[[noreturn]] void refuse(const std::string& what) {
    throw std::length_error("a shared set of more than " + what +
                            " is beyond what this gate can hold");
}

}  // namespace

std::string_view SharedSet::name(size_t i) const noexcept {
    const uint32_t at = entries_[i].name_at;
    const char* p = chunks_[at >> CHUNK_BITS].get() + (at & (CHUNK - 1));
    return {p + 1, static_cast<unsigned char>(p[0])};
}

const std::string& SharedSet::rel(size_t i, std::string& buf) const {
    const std::string_view d = dir(i);
    buf.assign(d);
    if (!d.empty()) buf.push_back('/');
    buf.append(name(i));
    return buf;
}

// The walk adds a directory's files depth first: once it has left a directory for one that is
// not below it, it never comes back, so the chain of open directories finds each one's path
// where it was first held. Files added in another order are held as well, a directory's path
// then perhaps more than once.
uint32_t SharedSet::dir_index(std::string_view dir) {
    if (dir.empty()) {
        if (root_dir_ != NO_DIR) return root_dir_;
    } else {
        while (!open_dirs_.empty() && !within(dir, dirs_[open_dirs_.back()])) open_dirs_.pop_back();
        if (!open_dirs_.empty() && dirs_[open_dirs_.back()].size() == dir.size())
            return open_dirs_.back();
    }
    if (dirs_.size() >= limits_.dirs) refuse(std::to_string(limits_.dirs) + " directories");
    dirs_.emplace_back(dir);
    const auto index = static_cast<uint32_t>(dirs_.size() - 1);
    if (dir.empty()) {
        root_dir_ = index;
    } else {
        open_dirs_.push_back(index);
    }
    return index;
}

void SharedSet::add(std::string_view dir, std::string_view name, bool is_link) {
    if (name.size() > MAX_NAME) {
        throw std::length_error("a file name of " + std::to_string(name.size()) +
                                " bytes is longer than a name can be");
    }
    if (entries_.size() >= limits_.files) refuse(std::to_string(limits_.files) + " files");
    const uint32_t d = dir_index(dir);
    const size_t need = name.size() + 1;
    if (used_ + need > CHUNK) {
        if (chunks_.size() >= limits_.chunks) {
            refuse(std::to_string(limits_.chunks) + " chunks of " + std::to_string(CHUNK) +
                   " bytes of names");
        }
        chunks_.push_back(std::make_unique_for_overwrite<char[]>(CHUNK));
        current_ = chunks_.size() - 1;
        used_ = 0;
    }
    char* p = chunks_[current_].get() + used_;
    p[0] = static_cast<char>(static_cast<unsigned char>(name.size()));
    std::memcpy(p + 1, name.data(), name.size());
    entries_.push_back(
        {d << 1 | (is_link ? 1u : 0u), static_cast<uint32_t>(current_ << CHUNK_BITS | used_)});
    used_ += need;
}

void SharedSet::append(SharedSet&& piece) {
    if (piece.entries_.empty()) {
        piece = SharedSet(piece.limits_);
        return;
    }
    // The piece's partly filled chunk is copied into ours when it fits; otherwise ours is
    // trimmed to what it holds and the piece's becomes the one filled next.
    const bool merge = !chunks_.empty() && used_ + piece.used_ <= CHUNK;
    const size_t chunks = chunks_.size() + piece.chunks_.size() - (merge ? 1 : 0);
    if (entries_.size() + piece.entries_.size() > limits_.files)
        refuse(std::to_string(limits_.files) + " files");
    if (dirs_.size() + piece.dirs_.size() > limits_.dirs)
        refuse(std::to_string(limits_.dirs) + " directories");
    if (chunks > limits_.chunks) {
        refuse(std::to_string(limits_.chunks) + " chunks of " + std::to_string(CHUNK) +
               " bytes of names");
    }
    entries_.reserve(entries_.size() + piece.entries_.size());
    dirs_.reserve(dirs_.size() + piece.dirs_.size());
    chunks_.reserve(chunks);
    std::vector<uint32_t> chunk_of(piece.chunks_.size());
    if (!merge && !chunks_.empty() && used_ < CHUNK) {
        auto trimmed = std::make_unique_for_overwrite<char[]>(used_);
        std::memcpy(trimmed.get(), chunks_[current_].get(), used_);
        chunks_[current_] = std::move(trimmed);
    }
    // From here on nothing throws (a trimmed chunk is never added to again).
    const auto dir_base = static_cast<uint32_t>(dirs_.size());
    for (size_t c = 0; c < piece.chunks_.size(); ++c) {
        if (merge && c == piece.current_) continue;
        chunk_of[c] = static_cast<uint32_t>(chunks_.size());
        chunks_.push_back(std::move(piece.chunks_[c]));
    }
    const auto merged_at = static_cast<uint32_t>(current_ << CHUNK_BITS | used_);
    for (const Entry& e : piece.entries_) {
        const uint32_t c = e.name_at >> CHUNK_BITS;
        const uint32_t offset = e.name_at & (CHUNK - 1);
        const uint32_t at =
            merge && c == piece.current_ ? merged_at + offset : chunk_of[c] << CHUNK_BITS | offset;
        entries_.push_back({e.dir_link + (dir_base << 1), at});
    }
    for (std::string& d : piece.dirs_) dirs_.push_back(std::move(d));
    if (root_dir_ == NO_DIR && piece.root_dir_ != NO_DIR) root_dir_ = dir_base + piece.root_dir_;
    if (merge) {
        std::memcpy(chunks_[current_].get() + used_, piece.chunks_[piece.current_].get(),
                    piece.used_);
        used_ += piece.used_;
    } else {
        current_ = chunk_of[piece.current_];
        used_ = piece.used_;
    }
    open_dirs_.clear();
    piece = SharedSet(piece.limits_);
}

}  // namespace sdk::cli::zel_sync::detail
