// Propagation builtin -> public: copies, deletions and the splice of the public descriptor,
// decided from the trees as they are and written through PublicTree, which keeps every write
// inside the public tree and every file whole.
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/cli/zel_sync.hpp"
#include "sdk/cli/zel_sync_public_tree.hpp"
#include "support/path_text.hpp"
#include "support/utf8.hpp"

namespace fs = std::filesystem;
using support::path_text;

namespace sdk::cli::zel_sync {
namespace detail {

std::string descriptor_text(std::string_view bytes) {
    const std::string decoded = support::decode_utf8_replace(bytes);
    std::string text;
    text.reserve(decoded.size());
    for (size_t i = 0; i < decoded.size(); ++i) {
        if (decoded[i] != '\r') {
            text.push_back(decoded[i]);
            continue;
        }
        text.push_back('\n');
        if (i + 1 < decoded.size() && decoded[i + 1] == '\n') ++i;
    }
    return text;
}

}  // namespace detail

namespace {

constexpr std::string_view IP_YML = "ip.yml";

}  // namespace

std::vector<std::string> sync_trees(const fs::path& builtin_tree, const fs::path& public_tree,
                                    SyncOptions options) {
    std::vector<std::string> actions;
    // Both lists come sorted in path order.
    const std::vector<std::string> b_files = detail::shared_rel_paths(builtin_tree);
    const std::vector<std::string> p_files = detail::shared_rel_paths(public_tree);
    detail::BuiltinTree source_tree(builtin_tree);
    detail::PublicTree tree(public_tree);

    for (const std::string& rel : b_files) {
        if (rel == IP_YML) {
            const std::string b_text =
                detail::descriptor_text(detail::read_all(source_tree.open(rel)));
            std::string p_text;
            if (const auto dst = tree.open_regular(rel)) {
                p_text = detail::descriptor_text(detail::read_all(*dst));
            }
            if (normalize_ip_yml(b_text) != normalize_ip_yml(p_text)) {
                actions.push_back("splice ip.yml (exempt lines preserved): " +
                                  path_text(public_tree / fs::path(IP_YML)));
                if (!options.dry_run) {
                    tree.write_durable(rel, detail::splice_public_ip_yml(b_text, p_text));
                }
            }
            continue;  // the public descriptor is spliced, never copied
        }

        // The builtin file is opened only when there is something to compare it with or to
        // copy, so a dry run names a copy even of a file that the real run could not read.
        std::optional<detail::SourceFile> source;
        if (const auto dst = tree.open_regular(rel)) {
            source = source_tree.open(rel);
            if (detail::same_bytes(*source, *dst)) continue;
        }
        actions.push_back("copy " + path_text(rel));
        if (options.dry_run) continue;
        if (!source) source = source_tree.open(rel);
        tree.copy_in(rel, *source);
    }

    std::vector<std::string> extra;
    std::set_difference(p_files.begin(), p_files.end(), b_files.begin(), b_files.end(),
                        std::back_inserter(extra), detail::rel_path_less);
    for (const std::string& rel : extra) {
        actions.push_back("delete (extra in public) " + path_text(rel));
        if (!options.dry_run) tree.remove(rel);
    }
    return actions;
}

}  // namespace sdk::cli::zel_sync
