#pragma once
// The comparisons that decide most of a sync's copies, made side by side before the plan's pass.
//
// The plan decides its steps in log order on one thread; a step looks at what the steps before
// it leave. A comparison of a builtin file with the public file at the same path, where the
// public shared set holds a regular file there, is one that no earlier step can change: a
// removal makes way only for a path below a file or in place of a directory, and no builtin file
// lies below another. So those comparisons are made here first, on the gate's threads, and the
// plan takes their answers in its turn. One that fails here is left undecided and made again in
// its turn, where its failure, if it lasts, comes in log order as on one thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/cli/zel_sync/progress.hpp"
#include "sdk/cli/zel_sync/reader.hpp"
#include "sdk/cli/zel_sync/shared_set.hpp"
#include "sdk/cli/zel_sync/trees.hpp"

namespace sdk::cli::zel_sync::detail {

// A shared set walked beside paths asked for in path order (the other tree's set, say): where it
// holds each, found by one pass over both.
class Beside {
  public:
    explicit Beside(const SharedSet& files) : files_(files) {}

    // The position of `rel` in the set, if it is there; `rel` must come after every path asked
    // for before.
    [[nodiscard]] std::optional<size_t> find(std::string_view rel);

  private:
    const SharedSet& files_;
    size_t next_ = 0;
    std::string buf_;
};

// A comparison of builtin rel with public rel: its answer (they differ where no regular file
// stands at public rel), and the builtin file looked at; `undecided` where it was not made.
struct Compared {
    enum class Kind { undecided, same, differs } kind = Kind::undecided;
    std::optional<FileId> source;
};

// The comparison of root/rel of the two readers, the builtin file opened as a sync publishes it
// (beneath `bound`). Throws when a file cannot be read.
[[nodiscard]] Compared compare_for_copy(TreeReader& builtin_side, TreeReader& public_side,
                                        const SourceBound& bound, const std::string& rel);

// The answer for the builtin file at `index` in its set.
struct Ahead {
    size_t index;
    Compared answer;
};

// Every builtin file but `ip.yml` that the public shared set holds at the same path as a regular
// file (not through a link), compared on up to `threads` threads (told to `progress` when
// given), in builtin order; an answer is `undecided` where the comparison failed.
[[nodiscard]] std::vector<Ahead> compare_ahead(const Trees& trees, const SharedSet& b_files,
                                               const SharedSet& p_files, size_t threads,
                                               Progress* progress);

}  // namespace sdk::cli::zel_sync::detail
