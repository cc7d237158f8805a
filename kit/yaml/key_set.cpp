/*
 * Reduces each key to a type letter and a canonical text, then looks for an equal earlier key in a
 * hash table with linear probing. A slot holds an entry number, not the key, so the text of an
 * earlier text key is read back from the caller's entries. Those must therefore keep their order
 * and their keys between calls to insert.
 */
#include "kit/yaml/key_set.hpp"

#include <charconv>
#include <functional>
#include <type_traits>
#include <variant>

#include "kit/yaml/core_schema.hpp"

namespace kit::yaml::detail {

KeyIdentity identity_of(const Node& key, const std::filesystem::path& file) {
    // A quoted key without a tag is a text, so "17" and 17 stay two keys.
    if (key.tag == Node::Tag::none && !key.plain) return {};
    CoreValue value;
    try {
        value = core_value(key, file);
    } catch (const ParseError&) {
        return {};
    }
    return std::visit(
        [](const auto& v) -> KeyIdentity {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return {'~', ""};
            } else if constexpr (std::is_same_v<T, bool>) {
                return {'b', v ? "1" : "0"};
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return {'i', std::to_string(v)};
            } else if constexpr (std::is_same_v<T, double>) {
                // NaN is the one value unequal to itself; a fixed text makes all NaN keys one key,
                // whatever their sign.
                if (v != v) return {'f', "nan"};
                char buf[32];
                // The shortest form that reads back as the same double: 1.0 and 1.00 both give
                // "1". It fits in 32 characters, so the error code can be ignored.
                const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
                (void)ec;
                return {'f', std::string(buf, end)};
            } else {
                return {};
            }
        },
        value);
}

namespace {

std::uint64_t hash_of(std::string_view text, const KeyIdentity& identity) {
    const std::string_view canonical = identity.type == 's' ? text : identity.value;
    return std::hash<std::string_view>{}(canonical) ^
           (static_cast<std::uint64_t>(static_cast<unsigned char>(identity.type)) *
            0x9E3779B97F4A7C15ULL);
}

}  // namespace

bool KeySet::same(std::size_t index, std::string_view text, const KeyIdentity& identity,
                  const std::vector<Node::Entry>& entries) const {
    const std::uint32_t ref = refs_[index];
    // The type is checked first, since the integer 17 must not match an entry whose text is "17".
    if (ref == TEXT) return identity.type == 's' && entries[index].key == text;
    const KeyIdentity& other = others_[ref];
    return other.type == identity.type && other.value == identity.value;
}

void KeySet::grow() {
    // The size stays a power of two, as the masks need: 16 slots at first, 32 once eight keys are
    // held and a ninth comes (2 * 9 > 16).
    const std::size_t size = slots_.empty() ? 16 : slots_.size() * 2;
    std::vector<std::uint64_t> hashes(size);
    std::vector<std::uint32_t> slots(size, 0);
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i] == 0) continue;
        std::size_t at = hashes_[i] & (size - 1);
        while (slots[at] != 0) at = (at + 1) & (size - 1);
        slots[at] = slots_[i];
        hashes[at] = hashes_[i];
    }
    hashes_ = std::move(hashes);
    slots_ = std::move(slots);
}

std::optional<std::size_t> KeySet::insert(std::string_view text, KeyIdentity identity,
                                          std::size_t index,
                                          const std::vector<Node::Entry>& entries) {
    // At most half full, so that a probe ends soon.
    if (2 * (used_ + 1) > slots_.size()) grow();
    const std::uint64_t hash = hash_of(text, identity);
    std::size_t at = hash & (slots_.size() - 1);
    for (; slots_[at] != 0; at = (at + 1) & (slots_.size() - 1)) {
        const std::size_t other = slots_[at] - 1;
        if (hashes_[at] == hash && same(other, text, identity, entries)) return other;
    }
    // Stored plus one, because 0 marks an empty slot: entry 0 is kept as 1.
    slots_[at] = static_cast<std::uint32_t>(index + 1);
    hashes_[at] = hash;
    ++used_;
    if (refs_.size() <= index) refs_.resize(index + 1, TEXT);
    if (identity.type != 's') {
        refs_[index] = static_cast<std::uint32_t>(others_.size());
        others_.push_back(std::move(identity));
    }
    return std::nullopt;
}

}  // namespace kit::yaml::detail
