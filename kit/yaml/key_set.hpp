#pragma once
// The keys of one mapping as the core schema compares them (`16` and `0x10` are one key, and so
// are `~` and `null`; a text is only ever equal to the same text), to find a duplicate key as it
// is read. A flat table: a mapping of many keys costs one probe per key and no allocation for a
// text key, so reading keys takes time in proportion to their number. Internal to kit/yaml.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/yaml/document.hpp"

namespace kit::yaml::detail {

// What a key is under the core schema: a text, or a value of another type in one canonical
// form.
struct KeyIdentity {
    char type = 's';    // 's' text, '~' null, 'b' boolean, 'i' integer, 'f' float
    std::string value;  // the canonical form of a key that is no text ("16" for 0x10)
};

// The identity of scalar `key` of `file`. A plain number too large for a value is still a key
// as written: a text.
[[nodiscard]] KeyIdentity identity_of(const Node& key, const std::filesystem::path& file);

class KeySet {
  public:
    // The index (in `entries`, the mapping's entries so far) of the earlier key that equals
    // the key `text` of identity `identity`; none after recording it as entry `index`.
    [[nodiscard]] std::optional<std::size_t> insert(std::string_view text, KeyIdentity identity,
                                                    std::size_t index,
                                                    const std::vector<Node::Entry>& entries);

  private:
    static constexpr std::uint32_t TEXT = UINT32_MAX;

    bool same(std::size_t index, std::string_view text, const KeyIdentity& identity,
              const std::vector<Node::Entry>& entries) const;
    void grow();

    std::vector<std::uint64_t> hashes_;  // per slot
    std::vector<std::uint32_t> slots_;   // entry index + 1; 0 for an empty slot
    std::size_t used_ = 0;
    std::vector<std::uint32_t> refs_;  // per entry: TEXT, or its index in others_
    std::vector<KeyIdentity> others_;  // the keys that are no text
};

}  // namespace kit::yaml::detail
