#include "kit/project_config/project_config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>

#include "support/failures.hpp"
#include "support/path_text.hpp"

namespace fs = std::filesystem;

namespace kit::project_config {
namespace {

// Deeper nesting or more nodes than any real configuration has point at a runaway document
// (aliases expanding into each other), which we refuse instead of exhausting memory.
constexpr int MAX_DEPTH = 128;
constexpr size_t MAX_NODES = 1'000'000;

bool is_regular(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string read_bytes(const fs::path& file) {
    const std::string shown = support::path_text(file);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) support::throw_os_error(errno, "cannot open " + shown);
    std::string data;
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            support::throw_os_error(err, "cannot read " + shown);
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

bool one_of(std::string_view s, std::initializer_list<std::string_view> options) {
    for (std::string_view o : options) {
        if (s == o) return true;
    }
    return false;
}

bool all_digits(std::string_view s, bool (*ok)(char)) {
    if (s.empty()) return false;
    for (char c : s) {
        if (!ok(c)) return false;
    }
    return true;
}

bool is_dec(char c) { return c >= '0' && c <= '9'; }
bool is_oct(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) { return is_dec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_float_text(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t int_digits = 0, frac_digits = 0;
    while (i < s.size() && is_dec(s[i])) ++i, ++int_digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_dec(s[i])) ++i, ++frac_digits;
    }
    if (int_digits == 0 && frac_digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        size_t exp_digits = 0;
        while (i < s.size() && is_dec(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == s.size();
}

class Reader {
  public:
    explicit Reader(fs::path file) : file_(std::move(file)) {}

    [[noreturn]] void fail(const YAML::Mark& mark, const std::string& problem) const {
        const bool known = !mark.is_null();
        throw ParseError(file_, known ? mark.line + 1 : 0, known ? mark.column + 1 : 0, problem);
    }

    Value convert(const YAML::Node& node, int depth) {
        if (depth > MAX_DEPTH)
            fail(node.Mark(), "nesting deeper than " + std::to_string(MAX_DEPTH));
        if (++nodes_ > MAX_NODES)
            fail(node.Mark(), "more than " + std::to_string(MAX_NODES) + " values");
        switch (node.Type()) {
            case YAML::NodeType::Undefined:
            case YAML::NodeType::Null:
                return Value();
            case YAML::NodeType::Scalar:
                return scalar(node);
            case YAML::NodeType::Sequence: {
                List list;
                list.reserve(node.size());
                for (const YAML::Node& item : node) list.push_back(convert(item, depth + 1));
                return list;
            }
            case YAML::NodeType::Map: {
                Mapping map;
                for (const auto& kv : node) {
                    if (!kv.first.IsScalar()) fail(kv.first.Mark(), "a key must be a scalar");
                    const std::string& key = kv.first.Scalar();
                    if (map.contains(key)) fail(kv.first.Mark(), "duplicate key '" + key + "'");
                    map.set(key, convert(kv.second, depth + 1));
                }
                return map;
            }
        }
        fail(node.Mark(), "unknown YAML node");
    }

  private:
    Value scalar(const YAML::Node& node) const {
        const std::string& s = node.Scalar();
        const std::string& tag = node.Tag();
        if (tag == "!" || tag == "tag:yaml.org,2002:str") return s;  // quoted or explicit text
        if (one_of(s, {"", "~", "null", "Null", "NULL"})) return Value();
        if (one_of(s, {"true", "True", "TRUE"})) return true;
        if (one_of(s, {"false", "False", "FALSE"})) return false;
        if (auto i = integer(node, s)) return *i;
        if (one_of(s, {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"})) {
            return std::numeric_limits<double>::infinity();
        }
        if (one_of(s, {"-.inf", "-.Inf", "-.INF"})) return -std::numeric_limits<double>::infinity();
        if (one_of(s, {".nan", ".NaN", ".NAN"})) return std::numeric_limits<double>::quiet_NaN();
        if (is_float_text(s)) {
            double d = 0;
            std::string_view digits = s;
            if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), d);
            if (ec == std::errc() && end == digits.data() + digits.size()) return d;
            fail(node.Mark(), "number out of range: " + s);
        }
        return s;
    }

    std::optional<std::int64_t> integer(const YAML::Node& node, std::string_view s) const {
        std::string_view digits = s;
        int base = 10;
        bool negative = false;
        if (s.size() > 2 && s[0] == '0' && s[1] == 'x' && all_digits(s.substr(2), is_hex)) {
            base = 16;
            digits = s.substr(2);
        } else if (s.size() > 2 && s[0] == '0' && s[1] == 'o' && all_digits(s.substr(2), is_oct)) {
            base = 8;
            digits = s.substr(2);
        } else {
            if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
                negative = digits[0] == '-';
                digits.remove_prefix(1);
            }
            if (!all_digits(digits, is_dec)) return std::nullopt;
        }
        // Parse the magnitude unsigned so that the most negative value still fits.
        std::uint64_t magnitude = 0;
        const auto [end, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
        const std::uint64_t limit =
            negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
        if (ec != std::errc() || end != digits.data() + digits.size() || magnitude > limit) {
            fail(node.Mark(), "integer out of range: " + std::string(s));
        }
        if (!negative) return static_cast<std::int64_t>(magnitude);
        return magnitude == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                     : -static_cast<std::int64_t>(magnitude);
    }

    fs::path file_;
    size_t nodes_ = 0;
};

}  // namespace

ParseError::ParseError(fs::path file, int line, int column, const std::string& problem)
    : support::ParseFailure(support::path_text(file) + ":" + std::to_string(line) + ":" +
                                 std::to_string(column) + ": " + problem),
      file_(std::move(file)),
      line_(line),
      column_(column) {}

std::optional<fs::path> find_project_file(const fs::path& start) {
    fs::path dir = support::absolute_lexical(start);
    while (true) {
        fs::path candidate = dir / PROJECT_FILE;
        if (is_regular(candidate)) return candidate;
        if (dir == dir.root_path()) return std::nullopt;
        dir = dir.parent_path();
    }
}

Mapping read_config_file(const fs::path& file) {
    const std::string text = read_bytes(file);
    Reader reader(file);
    YAML::Node root;
    try {
        root = YAML::Load(text);
    } catch (const YAML::Exception& e) {
        reader.fail(e.mark, e.msg);
    }
    if (root.IsNull() || !root.IsDefined()) return {};
    if (!root.IsMap()) reader.fail(root.Mark(), "the top level must be a mapping of settings");
    try {
        return reader.convert(root, 0).as_mapping();
    } catch (const YAML::Exception& e) {
        reader.fail(e.mark, e.msg);
    }
}

Mapping merge(const Mapping& base, const Mapping& overlay) {
    Mapping out = base;
    for (const auto& [key, value] : overlay) {
        const Value* under = out.find(key);
        if (under != nullptr && under->is_mapping() && value.is_mapping()) {
            out.set(key, merge(under->as_mapping(), value.as_mapping()));
        } else {
            out.set(key, value);
        }
    }
    return out;
}

ProjectConfig load_project_config() { return load_project_config(fs::current_path()); }

ProjectConfig load_project_config(const fs::path& start) {
    const std::optional<fs::path> file = find_project_file(start);
    if (!file) {
        throw support::FileNotFound(
            "no " + std::string(PROJECT_FILE) + " in " +
            support::path_text(support::absolute_lexical(start)) +
            " or any directory above it");
    }
    const fs::path root = file->parent_path();
    Mapping values = read_config_file(*file);
    const Value* pointer = values.find(TARGET_POINTER_KEY);
    if (pointer == nullptr || pointer->is_null()) return ProjectConfig(root, std::move(values));
    if (!pointer->is_text()) {
        throw support::WrongType(
            std::string(TARGET_POINTER_KEY) + " in " + support::path_text(*file) +
            " must be a text (a path), got a " + std::string(kind_name(pointer->kind())));
    }
    const fs::path target = support::normalize_lexical(root / fs::path(pointer->as_text()));
    Mapping target_values;
    try {
        target_values = read_config_file(target);
    } catch (const support::FileNotFound&) {
        throw support::FileNotFound("target configuration " + support::path_text(target) +
                                         " (" + std::string(TARGET_POINTER_KEY) + " in " +
                                         support::path_text(*file) + ") does not exist");
    }
    Mapping merged = merge(target_values, values);
    return ProjectConfig(root, std::move(merged), target);
}

}  // namespace kit::project_config
