/*
 * Backs the configuration value model: typed reads from a value, ordered lookup and edits in a
 * mapping, and failures that point to where a value was written. A read checks which alternative
 * the variant holds and, on a mismatch, hands the value's place to one shared failure path. A
 * mapping keeps entries and key places in two parallel vectors, with an index from key to
 * position, so every edit must keep all three in step. Equality recurses through lists and
 * mappings by way of their shared handles.
 */
#include "kit/project_config/value.hpp"

#include "kit/yaml/shown.hpp"
#include "support/failures.hpp"

namespace kit::project_config {
namespace {

// Being noreturn, it lets the accessors below end without a return after a mismatch.
[[noreturn]] void wrong_type(const Place& place, Value::Kind expected, Value::Kind held) {
    fail_at<support::WrongType>(place,
                                "expected " + a_kind(expected) + " value, got " + a_kind(held));
}

template <class T>
bool same_pointee(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b) {
    // Comparing handles first spares walking a shared list or mapping. It also makes a list
    // holding NaN equal to a copy of itself, though not to one built separately.
    return a == b || *a == *b;
}

}  // namespace

std::string Place::text() const {
    if (!known()) return {};
    return yaml::place_text(line, column, *file);
}

support::Diagnostic diagnostic_at(const Place& place, const std::string& message,
                                  support::Severity severity) {
    if (!place.known()) return {"", 0, 0, severity, message, nullptr};
    return {*place.file, place.line, place.column, severity, message, place.source};
}

// The pointer leads into entries_, so a later set() that appends or an erase() may invalidate it;
// get() returns a copy instead.
const Value* Mapping::find(std::string_view key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

std::optional<Value> Mapping::get(std::string_view key) const {
    if (const Value* v = find(key)) return *v;
    return std::nullopt;
}

Place Mapping::key_place(std::string_view key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? Place{} : key_places_[it->second];
}

void Mapping::set(std::string key, Value value, Place key_place) {
    // The size before the append is the new entry's position. The key is copied here because the
    // append below still moves from it.
    const auto [it, added] = index_.try_emplace(key, entries_.size());
    if (!added) {
        // The entry keeps its position; the new key place replaces the old one even when it is the
        // empty default.
        entries_[it->second].second = std::move(value);
        key_places_[it->second] = std::move(key_place);
        return;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    key_places_.push_back(std::move(key_place));
}

bool Mapping::erase(std::string_view key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return false;
    const size_t at = it->second;
    index_.erase(it);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
    key_places_.erase(key_places_.begin() + static_cast<std::ptrdiff_t>(at));
    // Entries behind the gap moved down by one: erasing b from a, b, c (0, 1, 2) leaves a at 0 and
    // takes c from 2 to 1. This makes erase linear in the number of keys.
    for (auto& [k, pos] : index_) {
        if (pos > at) --pos;
    }
    return true;
}

// Order counts: a, b and b, a with the same values are unequal. Key places are ignored.
bool operator==(const Mapping& a, const Mapping& b) { return a.entries_ == b.entries_; }

bool operator==(const Value& a, const Value& b) {
    // Integer 1 and float 1.0 differ here. The check also ensures that std::get below finds the
    // same alternative in b.
    if (a.v_.index() != b.v_.index()) return false;
    return std::visit(
        [&b](const auto& held) {
            using T = std::decay_t<decltype(held)>;
            const T& other = std::get<T>(b.v_);
            if constexpr (std::is_same_v<T, std::monostate>) {
                return true;
            } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> ||
                                 std::is_same_v<T, double>) {
                return held == other;
            } else {
                return same_pointee(held, other);
            }
        },
        a.v_);
}

bool Value::as_bool() const {
    if (const bool* b = std::get_if<bool>(&v_)) return *b;
    wrong_type(place_, Kind::boolean, kind());
}

std::int64_t Value::as_integer() const {
    if (const auto* i = std::get_if<std::int64_t>(&v_)) return *i;
    wrong_type(place_, Kind::integer, kind());
}

double Value::as_float() const {
    if (const auto* d = std::get_if<double>(&v_)) return *d;
    // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    if (const auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
    wrong_type(place_, Kind::floating, kind());
}

// The reference lasts only while some Value still holds the shared text, so don't keep one taken
// from a temporary.
const std::string& Value::as_text() const {
    if (const auto* s = std::get_if<std::shared_ptr<const std::string>>(&v_)) return **s;
    wrong_type(place_, Kind::text, kind());
}

const List& Value::as_list() const {
    if (const auto* l = std::get_if<std::shared_ptr<const List>>(&v_)) return **l;
    wrong_type(place_, Kind::list, kind());
}

const Mapping& Value::as_mapping() const {
    if (const auto* m = std::get_if<std::shared_ptr<const Mapping>>(&v_)) return **m;
    wrong_type(place_, Kind::mapping, kind());
}

// Only emptiness counts for texts and containers: the text "false" and a list holding one null are
// both true. NaN is true as well, since it differs from 0.0.
bool Value::truthy() const {
    switch (kind()) {
        case Kind::null:
            return false;
        case Kind::boolean:
            return std::get<bool>(v_);
        case Kind::integer:
            return std::get<std::int64_t>(v_) != 0;
        case Kind::floating:
            return std::get<double>(v_) != 0.0;
        case Kind::text:
            return !as_text().empty();
        case Kind::list:
            return !as_list().empty();
        case Kind::mapping:
            return !as_mapping().empty();
    }
    return false;
}

std::string_view kind_name(Value::Kind kind) {
    switch (kind) {
        case Value::Kind::null:
            return "null";
        case Value::Kind::boolean:
            return "boolean";
        case Value::Kind::integer:
            return "integer";
        case Value::Kind::floating:
            return "float";
        case Value::Kind::text:
            return "text";
        case Value::Kind::list:
            return "list";
        case Value::Kind::mapping:
            return "mapping";
    }
    return "unknown";
}

std::string a_kind(Value::Kind kind) {
    const std::string_view name = kind_name(kind);
    // Null takes no article, giving messages such as "expected an integer value, got null".
    if (kind == Value::Kind::null) return std::string(name);
    return (kind == Value::Kind::integer ? "an " : "a ") + std::string(name);
}

}  // namespace kit::project_config
