#pragma once
// Typed configuration values: what a project configuration file holds once it is read.
//
// A Value is null, a boolean, an integer, a floating-point number, a text, a list of values or a
// mapping from text keys to values. Mappings keep the order in which their keys were written.
// The typed accessors (as_text(), as_list(), ...) throw support::WrongType when the value
// holds another kind; lookups of a missing key return "absent" (std::nullopt / nullptr) and
// never throw.
//
// Texts, lists and mappings are immutable and shared: copying a Value copies a handle, so an
// alias of a long text or a large list costs no more than its anchor, however often it is used.
// A Value read from a file keeps the place where it was written (Place), so that a failure about
// it can point there.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/diagnostic.hpp"

namespace kit::project_config {

class Value;

using List = std::vector<Value>;

// Where a value or key was written: the file as messages name it, line and column from 1. A
// value made in code has no place (no file, line 0).
struct Place {
    std::shared_ptr<const std::string> file;
    int line = 0;
    int column = 0;
    // The file's text, so that a message can quote the line; none for a value made in code.
    std::shared_ptr<const support::SourceText> source = nullptr;

    [[nodiscard]] bool known() const { return file != nullptr && line > 0; }
    // "<file>:<line>:<column>", or "" when the place is not known.
    [[nodiscard]] std::string text() const;
};

// The diagnostic `message` at `place` (support/diagnostic.hpp), with its source line.
[[nodiscard]] support::Diagnostic diagnostic_at(
    const Place& place, const std::string& message,
    support::Severity severity = support::Severity::error);

// Fails with a failure of kind `Kind` (support::WrongType, support::ValueError, ...): written as
// compilers write it, with the source line, when the place is known; `message` alone otherwise.
template <class Kind>
[[noreturn]] void fail_at(const Place& place, const std::string& message) {
    if (place.known()) throw support::Located<Kind>(diagnostic_at(place, message));
    throw Kind(message);
}

// A mapping from text keys to values, in the order the keys were first set.
class Mapping {
  public:
    using Entry = std::pair<std::string, Value>;

    Mapping() = default;

    // The value under `key`, or nullptr when the mapping has no such key.
    [[nodiscard]] const Value* find(std::string_view key) const;
    // A copy of the value under `key`, or std::nullopt when there is none.
    [[nodiscard]] std::optional<Value> get(std::string_view key) const;
    [[nodiscard]] bool contains(std::string_view key) const { return find(key) != nullptr; }
    // Where `key` was written (no place for a key that is missing or was set in code).
    [[nodiscard]] Place key_place(std::string_view key) const;

    // Sets `key` to `value`: in place when the key exists, appended otherwise.
    void set(std::string key, Value value, Place key_place = {});
    // Removes `key`; false when it was not there.
    bool erase(std::string_view key);

    [[nodiscard]] size_t size() const;
    [[nodiscard]] bool empty() const;
    [[nodiscard]] const Entry* begin() const;
    [[nodiscard]] const Entry* end() const;

    friend bool operator==(const Mapping& a, const Mapping& b);

  private:
    std::vector<Entry> entries_;
    std::vector<Place> key_places_;  // beside entries_
    // Key -> position in entries_, so that lookups and sets take log n even for many keys.
    std::map<std::string, size_t, std::less<>> index_;
};

class Value {
  public:
    enum class Kind { null, boolean, integer, floating, text, list, mapping };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(std::int64_t i) : v_(i) {}
    Value(int i) : v_(std::int64_t{i}) {}
    Value(double d) : v_(d) {}
    Value(std::string s) : v_(std::make_shared<const std::string>(std::move(s))) {}
    Value(std::string_view s) : Value(std::string(s)) {}
    Value(const char* s) : Value(std::string(s)) {}
    Value(List l) : v_(std::make_shared<const List>(std::move(l))) {}
    Value(Mapping m) : v_(std::make_shared<const Mapping>(std::move(m))) {}

    // This value, written at `place`.
    [[nodiscard]] Value written_at(Place place) && {
        place_ = std::move(place);
        return std::move(*this);
    }
    [[nodiscard]] const Place& place() const { return place_; }

    [[nodiscard]] Kind kind() const { return static_cast<Kind>(v_.index()); }
    [[nodiscard]] bool is_null() const { return kind() == Kind::null; }
    [[nodiscard]] bool is_text() const { return kind() == Kind::text; }
    [[nodiscard]] bool is_mapping() const { return kind() == Kind::mapping; }

    // The held value; WrongType naming the place, the expected and the held kind otherwise.
    [[nodiscard]] bool as_bool() const;
    [[nodiscard]] std::int64_t as_integer() const;
    [[nodiscard]] double as_float() const;  // an integer is widened
    [[nodiscard]] const std::string& as_text() const;
    [[nodiscard]] const List& as_list() const;
    [[nodiscard]] const Mapping& as_mapping() const;

    // False for null, false, zero, the empty text, the empty list and the empty mapping; true
    // for every other value.
    [[nodiscard]] bool truthy() const;

    // Equal kinds and contents; places do not count.
    friend bool operator==(const Value& a, const Value& b);

  private:
    std::variant<std::monostate, bool, std::int64_t, double, std::shared_ptr<const std::string>,
                 std::shared_ptr<const List>, std::shared_ptr<const Mapping>>
        v_;
    Place place_;
};

// Defined here, where Value is complete.
inline size_t Mapping::size() const { return entries_.size(); }
inline bool Mapping::empty() const { return entries_.empty(); }
inline const Mapping::Entry* Mapping::begin() const { return entries_.data(); }
inline const Mapping::Entry* Mapping::end() const { return entries_.data() + entries_.size(); }

// "null", "boolean", "integer", "float", "text", "list" or "mapping".
[[nodiscard]] std::string_view kind_name(Value::Kind kind);
// The kind's name with its article: "an integer", "a list", "null".
[[nodiscard]] std::string a_kind(Value::Kind kind);

}  // namespace kit::project_config
