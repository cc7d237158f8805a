#pragma once
// Typed configuration values: what a project configuration file holds once it is read.
//
// A Value is null, a boolean, an integer, a floating-point number, a text, a list of values or a
// mapping from text keys to values. Mappings keep the order in which their keys were written.
// The typed accessors (as_text(), as_list(), ...) throw support::WrongType when the value
// holds another kind; lookups of a missing key return "absent" (std::nullopt / nullptr) and
// never throw.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kit::project_config {

class Value;

using List = std::vector<Value>;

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

    // Sets `key` to `value`: in place when the key exists, appended otherwise.
    void set(std::string key, Value value);
    // Removes `key`; false when it was not there.
    bool erase(std::string_view key);

    [[nodiscard]] size_t size() const;
    [[nodiscard]] bool empty() const;
    [[nodiscard]] const Entry* begin() const;
    [[nodiscard]] const Entry* end() const;

    friend bool operator==(const Mapping& a, const Mapping& b);

  private:
    std::vector<Entry> entries_;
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
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(List l) : v_(std::move(l)) {}
    Value(Mapping m) : v_(std::move(m)) {}

    [[nodiscard]] Kind kind() const { return static_cast<Kind>(v_.index()); }
    [[nodiscard]] bool is_null() const { return kind() == Kind::null; }
    [[nodiscard]] bool is_text() const { return kind() == Kind::text; }
    [[nodiscard]] bool is_mapping() const { return kind() == Kind::mapping; }

    // The held value; WrongType naming the expected and the held kind otherwise.
    [[nodiscard]] bool as_bool() const;
    [[nodiscard]] std::int64_t as_integer() const;
    [[nodiscard]] double as_float() const;  // an integer is widened
    [[nodiscard]] const std::string& as_text() const;
    [[nodiscard]] const List& as_list() const;
    [[nodiscard]] const Mapping& as_mapping() const;

    // False for null, false, zero, the empty text, the empty list and the empty mapping; true
    // for every other value.
    [[nodiscard]] bool truthy() const;

    friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

  private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, List, Mapping> v_;
};

// Defined here, where Value is complete.
inline size_t Mapping::size() const { return entries_.size(); }
inline bool Mapping::empty() const { return entries_.empty(); }
inline const Mapping::Entry* Mapping::begin() const { return entries_.data(); }
inline const Mapping::Entry* Mapping::end() const { return entries_.data() + entries_.size(); }

// "null", "boolean", "integer", "float", "text", "list" or "mapping".
[[nodiscard]] std::string_view kind_name(Value::Kind kind);

}  // namespace kit::project_config
