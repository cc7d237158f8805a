#include "kit/project_config/value.hpp"

#include "support/failures.hpp"

namespace kit::project_config {
namespace {

[[noreturn]] void wrong_type(Value::Kind expected, Value::Kind held) {
    throw support::WrongType("expected a " + std::string(kind_name(expected)) + " value, got a " +
                             std::string(kind_name(held)));
}

}  // namespace

const Value* Mapping::find(std::string_view key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

std::optional<Value> Mapping::get(std::string_view key) const {
    if (const Value* v = find(key)) return *v;
    return std::nullopt;
}

void Mapping::set(std::string key, Value value) {
    const auto [it, added] = index_.try_emplace(key, entries_.size());
    if (!added) {
        entries_[it->second].second = std::move(value);
        return;
    }
    entries_.emplace_back(std::move(key), std::move(value));
}

bool Mapping::erase(std::string_view key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return false;
    const size_t at = it->second;
    index_.erase(it);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
    for (auto& [k, pos] : index_) {
        if (pos > at) --pos;
    }
    return true;
}

bool operator==(const Mapping& a, const Mapping& b) { return a.entries_ == b.entries_; }

bool Value::as_bool() const {
    if (const bool* b = std::get_if<bool>(&v_)) return *b;
    wrong_type(Kind::boolean, kind());
}

std::int64_t Value::as_integer() const {
    if (const auto* i = std::get_if<std::int64_t>(&v_)) return *i;
    wrong_type(Kind::integer, kind());
}

double Value::as_float() const {
    if (const auto* d = std::get_if<double>(&v_)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
    wrong_type(Kind::floating, kind());
}

const std::string& Value::as_text() const {
    if (const auto* s = std::get_if<std::string>(&v_)) return *s;
    wrong_type(Kind::text, kind());
}

const List& Value::as_list() const {
    if (const auto* l = std::get_if<List>(&v_)) return *l;
    wrong_type(Kind::list, kind());
}

const Mapping& Value::as_mapping() const {
    if (const auto* m = std::get_if<Mapping>(&v_)) return *m;
    wrong_type(Kind::mapping, kind());
}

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
            return !std::get<std::string>(v_).empty();
        case Kind::list:
            return !std::get<List>(v_).empty();
        case Kind::mapping:
            return !std::get<Mapping>(v_).empty();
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

}  // namespace kit::project_config
