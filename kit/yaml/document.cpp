#include "kit/yaml/document.hpp"

#include <libfyaml.h>

#include <map>
#include <optional>
#include <unordered_set>

#include "support/files.hpp"
#include "support/path_text.hpp"
#include "support/utf8.hpp"

namespace fs = std::filesystem;

namespace kit::yaml {
namespace {

// The parser and its diagnostics, released together.
class Parser {
  public:
    explicit Parser(std::string_view bytes) {
        fy_diag_cfg dcfg{};
        fy_diag_cfg_default(&dcfg);
        dcfg.fp = nullptr;
        diag_ = fy_diag_create(&dcfg);
        if (diag_ == nullptr) throw std::bad_alloc();
        fy_diag_set_collect_errors(diag_, true);
        fy_parse_cfg cfg{};
        cfg.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_2 |
                                                    FYPCF_JSON_NONE);
        cfg.diag = diag_;
        parser_ = fy_parser_create(&cfg);
        if (parser_ == nullptr || fy_parser_set_string(parser_, bytes.data(), bytes.size()) != 0) {
            this->~Parser();
            throw std::bad_alloc();
        }
    }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
    ~Parser() {
        if (parser_ != nullptr) fy_parser_destroy(parser_);
        if (diag_ != nullptr) fy_diag_destroy(diag_);
        parser_ = nullptr;
        diag_ = nullptr;
    }

    // The next event, released when the holder goes out of scope; null at the end or on error.
    [[nodiscard]] std::unique_ptr<fy_event, std::function<void(fy_event*)>> next() {
        return {fy_parser_parse(parser_),
                [p = parser_](fy_event* e) { fy_parser_event_free(p, e); }};
    }

    // The parser's first error, with its place.
    [[nodiscard]] std::optional<fy_diag_error> error() const {
        void* it = nullptr;
        if (const fy_diag_error* e = fy_diag_errors_iterate(diag_, &it)) return *e;
        return std::nullopt;
    }

  private:
    fy_diag* diag_ = nullptr;
    fy_parser* parser_ = nullptr;
};

Mark mark_of(const fy_mark* m) { return m ? Mark{m->line + 1, m->column + 1} : Mark{}; }

// A token's text, read through an iterator: fy_token_get_text() leaks the buffer that it makes
// for some quoted scalars (libfyaml 0.7.12).
std::string token_text(fy_token* t) {
    std::string out;
    if (t == nullptr) return out;
    fy_token_iter* it = fy_token_iter_create(t);
    if (it == nullptr) throw std::bad_alloc();
    const fy_iter_chunk* chunk = nullptr;
    int err = 0;
    while ((chunk = fy_token_iter_chunk_next(it, chunk, &err)) != nullptr)
        out.append(chunk->str, chunk->len);
    fy_token_iter_destroy(it);
    if (err != 0) throw std::bad_alloc();
    return out;
}

// Quoted and block scalars are text; so is a plain one tagged "!" or "!!str".
bool tagged_text(fy_token* tag) {
    if (tag == nullptr) return false;
    const std::string handle = fy_tag_token_handle0(tag) ? fy_tag_token_handle0(tag) : "";
    const std::string suffix = fy_tag_token_suffix0(tag) ? fy_tag_token_suffix0(tag) : "";
    return (handle == "!" && suffix.empty()) || (handle == "!!" && suffix == "str") ||
           (handle.empty() && suffix == "tag:yaml.org,2002:str");
}

// Builds the tree from the parser's events, with an explicit stack.
class Builder {
  public:
    explicit Builder(const fs::path& file) : file_(file) {}

    [[noreturn]] void fail(Mark at, const std::string& problem) const {
        throw ParseError(file_, at.line, at.column, problem);
    }

    NodePtr run(Parser& parser) {
        bool ended = false;
        while (auto event = parser.next()) {
            if (event->type == FYET_STREAM_END) ended = true;
            take(*event);
        }
        if (const auto e = parser.error()) fail({e->line, e->column}, e->msg ? e->msg : "error");
        if (!ended) fail(last_, "the YAML parser stopped before the end of the file");
        return root_;
    }

  private:
    struct Frame {
        std::shared_ptr<Node> node;
        std::string anchor;
        std::unordered_set<std::string> keys;
        std::optional<Node::Entry> key;  // a mapping's key that waits for its value
    };

    void take(fy_event& e) {
        const Mark at = mark_of(fy_event_start_mark(&e));
        if (at.line > 0) last_ = at;
        // An implicit document start has no place of its own: its first node gives it.
        if (documents_ > 1 && at.line > 0) fail(at, SECOND_DOCUMENT);
        switch (e.type) {
            case FYET_DOCUMENT_START:
                if (++documents_ > 1 && at.line > 0) fail(at, SECOND_DOCUMENT);
                return;
            case FYET_SCALAR:
                return scalar(e, at);
            case FYET_ALIAS:
                return alias(token_text(e.alias.anchor), at);
            case FYET_SEQUENCE_START:
                return open(Node::Kind::sequence, e.sequence_start.anchor, at);
            case FYET_MAPPING_START:
                return open(Node::Kind::mapping, e.mapping_start.anchor, at);
            case FYET_SEQUENCE_END:
            case FYET_MAPPING_END:
                return close();
            default:
                return;
        }
    }

    void scalar(const fy_event& e, Mark at) {
        auto node = std::make_shared<Node>();
        node->mark = at;
        node->text = token_text(e.scalar.value);
        node->plain =
            fy_token_scalar_style(e.scalar.value) == FYSS_PLAIN && !tagged_text(e.scalar.tag);
        count(1, at);
        if (e.scalar.anchor) anchors_[token_text(e.scalar.anchor)] = node;
        add(node, at);
    }

    void alias(const std::string& name, Mark at) {
        const auto it = anchors_.find(name);
        if (it == anchors_.end()) fail(at, "alias *" + name + " names no anchor before it");
        count(it->second->weight, at);
        add(it->second, at);
    }

    void open(Node::Kind kind, fy_token* anchor, Mark at) {
        if (static_cast<int>(stack_.size()) >= MAX_DEPTH)
            fail(at, "nesting deeper than " + std::to_string(MAX_DEPTH) + " levels");
        count(1, at);
        auto node = std::make_shared<Node>();
        node->kind = kind;
        node->mark = at;
        stack_.push_back({node, anchor ? token_text(anchor) : std::string(), {}, std::nullopt});
    }

    void close() {
        Frame frame = std::move(stack_.back());
        stack_.pop_back();
        for (const NodePtr& item : frame.node->items) frame.node->weight += item->weight;
        for (const Node::Entry& entry : frame.node->entries)
            frame.node->weight += entry.value->weight;
        if (!frame.anchor.empty()) anchors_[frame.anchor] = frame.node;
        add(frame.node, frame.node->mark);
    }

    void count(std::size_t values, Mark at) {
        values_ += values;
        if (values_ > MAX_VALUES)
            fail(at, "more than " + std::to_string(MAX_VALUES) + " values (aliases expanded)");
    }

    void add(const NodePtr& node, Mark at) {
        if (stack_.empty()) {
            root_ = node;
            return;
        }
        Frame& top = stack_.back();
        if (top.node->is_sequence()) {
            top.node->items.push_back(node);
        } else if (!top.key) {
            if (!node->is_scalar()) fail(at, "a key must be a scalar");
            if (!top.keys.insert(node->text).second) fail(at, "duplicate key '" + node->text + "'");
            top.key = Node::Entry{node->text, at, nullptr};
        } else {
            top.key->value = node;
            top.node->entries.push_back(std::move(*top.key));
            top.key.reset();
        }
    }

    static constexpr const char* SECOND_DOCUMENT =
        "a second document (a kit YAML file holds one document)";

    const fs::path& file_;
    std::vector<Frame> stack_;
    std::map<std::string, NodePtr, std::less<>> anchors_;
    NodePtr root_;
    int documents_ = 0;
    std::size_t values_ = 0;
    Mark last_{1, 1};
};

Mark place_of(std::string_view bytes, size_t offset) {
    Mark m{1, 1};
    for (size_t i = 0; i < offset; ++i) {
        if (bytes[i] == '\n') {
            ++m.line;
            m.column = 1;
        } else if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) {
            ++m.column;
        }
    }
    return m;
}

}  // namespace

ParseError::ParseError(fs::path file, int line, int column, const std::string& problem)
    : support::ParseFailure(
          support::path_text(file) +
          (line > 0 ? ":" + std::to_string(line) + ":" + std::to_string(column) : std::string()) +
          ": " + problem),
      file_(std::move(file)),
      line_(line),
      column_(column) {}

bool Node::is_null() const {
    return plain &&
           (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL");
}

const Node::Entry* Node::find(std::string_view key) const {
    for (const Entry& e : entries) {
        if (e.key == key) return &e;
    }
    return nullptr;
}

NodePtr parse(std::string_view bytes, const fs::path& file) {
    if (const size_t bad = support::valid_utf8_prefix(bytes); bad != bytes.size()) {
        const Mark at = place_of(bytes, bad);
        throw ParseError(file, at.line, at.column, "invalid UTF-8");
    }
    Parser parser(bytes);
    return Builder(file).run(parser);
}

std::string read_file(const fs::path& file, std::string_view what) {
    try {
        return support::read_regular_file(file, what, MAX_FILE_BYTES);
    } catch (const support::FileTooLarge&) {
        throw ParseError(file, 0, 0,
                         "larger than " + std::to_string(MAX_FILE_BYTES >> 20) +
                             " MiB, the limit of a kit YAML file");
    }
}

}  // namespace kit::yaml
