#pragma once
// Near misses of a known word, for the did-you-mean of a misspelt key or name.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// The longest word that gets a hint: a longer one is nobody's typo of a key or stage name, and
// no text from a file may make the search cost more than a glance.
inline constexpr std::size_t MAX_HINT_LENGTH = 48;

// The word of `known` that `word` is most likely a misspelling of, if one is close enough:
// at most one edit away from a known word of up to five characters, two from a longer one, where
// an edit inserts, removes or changes a character (a UTF-8 code point, however many bytes it
// takes) or swaps two neighbours, and case and '-' against '_' do not count. The first of
// equally close words wins; `word` itself never does, and neither does anything for a word
// longer than MAX_HINT_LENGTH characters. Time and memory grow
// linearly with the lengths of the words.
[[nodiscard]] std::optional<std::string> near_miss(std::string_view word,
                                                   const std::vector<std::string_view>& known);

// The did-you-mean of a mistyped word of a command line (a command, a step, an option, an
// option's value): "; did you mean 'check'?" after the error, or "" when no word of `known` is
// near enough: as near_miss() judges, except that a word of four characters or more may be two
// edits from a short known word, since a command line has few words, far apart ("mapp" for
// "mmap"). A word of one or two characters gets none: `-x` is nobody's typo of `-h`.
[[nodiscard]] std::string did_you_mean(std::string_view word,
                                       const std::vector<std::string_view>& known);

}  // namespace support
