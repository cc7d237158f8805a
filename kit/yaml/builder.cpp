#include "kit/yaml/builder.hpp"

#include <libfyaml.h>

#include <functional>
#include <map>
#include <optional>

#include "kit/yaml/characters.hpp"
#include "kit/yaml/core_schema.hpp"
#include "kit/yaml/diagnostics.hpp"
#include "kit/yaml/key_set.hpp"
#include "kit/yaml/shown.hpp"
#include "support/quote.hpp"

namespace fs = std::filesystem;

namespace kit::yaml::detail {
namespace {

// The parser and its diagnostics, released together.
class Parser {
  public:
    explicit Parser(std::string_view bytes) {
        fy_diag_cfg dcfg{};
        fy_diag_cfg_default(&dcfg);
        // With no stream to print to, libfyaml stays silent; errors are collected in diag_
        // instead, where error() finds them.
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
            // An object whose constructor throws gets no destructor call, so the handles made so
            // far are released by hand. The destructor skips null handles, which covers a parser
            // that was never created.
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
        // unique_ptr calls no deleter for a null event, so the end and an error need no special
        // case. The deleter uses the parser, which must therefore outlive the event.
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
// for some quoted scalars (libfyaml 0.7.12). A tag token's text is the tag resolved. None when
// the parser cannot give it: libfyaml 0.7.12 fails so on a block scalar whose lines are all
// blank, where fy_token_get_text() even returns a NUL byte as its text.
std::optional<std::string> token_text_if_any(fy_token* t) {
    std::string out;
    // A missing token counts as empty text, unlike a token that cannot be read, which gives none.
    if (t == nullptr) return out;
    fy_token_iter* it = fy_token_iter_create(t);
    if (it == nullptr) throw std::bad_alloc();
    const fy_iter_chunk* chunk = nullptr;
    int err = 0;
    while ((chunk = fy_token_iter_chunk_next(it, chunk, &err)) != nullptr)
        out.append(chunk->str, chunk->len);
    fy_token_iter_destroy(it);
    if (err != 0) return std::nullopt;
    return out;
}

// The text of a token that the parser has always been able to give (anchors, aliases, tags).
std::string token_text(fy_token* t) {
    std::optional<std::string> text = token_text_if_any(t);
    if (!text) throw std::bad_alloc();
    return std::move(*text);
}

// A tag as it was written: "!!binary", "!include", "!<tag:example.com,2024:x>"; with what it
// stands for when a %TAG directive gave "!!" another meaning.
std::string written_tag(fy_token* tag, const std::string& resolved) {
    const char* handle = fy_tag_token_handle0(tag);
    const char* suffix = fy_tag_token_suffix0(tag);
    const std::string h = handle ? handle : "", s = suffix ? suffix : "";
    if (h.empty()) return "!<" + s + ">";
    if (h == "!!" && resolved.rfind("tag:yaml.org,2002:", 0) != 0)
        return h + s + " (" + resolved + ")";
    return h + s;
}

std::string a_kind(Node::Kind kind) {
    return kind == Node::Kind::mapping    ? "a mapping"
           : kind == Node::Kind::sequence ? "a list"
                                          : "a scalar";
}

// Builds the tree from the parser's events, with an explicit stack.
class Builder {
  public:
    Builder(std::shared_ptr<const support::SourceText> source, const fs::path& file)
        : source_(std::move(source)), bytes_(source_->bytes()), file_(file) {}

    [[noreturn]] void fail(Mark at, const std::string& problem) const {
        throw ParseError(source_, file_, at, problem);
    }

    // Where the character at byte `offset` is.
    Mark place_of(size_t offset) const {
        const auto at = source_->position(offset);
        return {at.line, at.column};
    }

    NodePtr run() {
        if (const auto flaw = characters::first_flaw(bytes_, true))
            fail(place_of(flaw->offset), characters::describe(*flaw));
        Parser parser(bytes_);
        bool ended = false;
        while (auto event = parser.next()) {
            if (event->type == FYET_STREAM_END) ended = true;
            take(*event);
        }
        if (const auto e = parser.error()) {
            const Mark at{e->line, e->column};
            fail(at, diagnostics::in_our_words(e->msg ? e->msg : "", at, place_of(bytes_.size()),
                                               open_flow()));
        }
        if (!ended) fail(last_, "the YAML parser stopped before the end of the file");
        if (root_) {
            // The root is this reader's own until it is returned.
            auto root = std::const_pointer_cast<Node>(root_);
            root->source = source_;
        }
        return root_;
    }

  private:
    struct Frame {
        std::shared_ptr<Node> node;
        std::string anchor;
        bool flow = false;               // written as [...] or {...}
        KeySet keys;                     // of a mapping, as the core schema compares them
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
                return open(
                    Node::Kind::sequence, e.sequence_start.anchor, e.sequence_start.tag,
                    fy_token_get_type(e.sequence_start.sequence_start) == FYTT_FLOW_SEQUENCE_START,
                    at);
            case FYET_MAPPING_START:
                return open(
                    Node::Kind::mapping, e.mapping_start.anchor, e.mapping_start.tag,
                    fy_token_get_type(e.mapping_start.mapping_start) == FYTT_FLOW_MAPPING_START,
                    at);
            case FYET_SEQUENCE_END:
            case FYET_MAPPING_END:
                return close();
            default:
                return;
        }
    }

    void scalar(const fy_event& e, Mark at) {
        at = start_of(e.scalar.tag, at);
        auto node = std::make_shared<Node>();
        node->mark = at;
        std::optional<std::string> text = token_text_if_any(e.scalar.value);
        if (!text) {
            // Refused rather than read as some other text: the value would be a guess.
            fail(at,
                 "a block scalar whose lines are all blank cannot be read; write '' for an "
                 "empty text, or remove the blank line's spaces");
        }
        node->text = std::move(*text);
        node->bytes = node->text.size();
        node->plain = fy_token_scalar_style(e.scalar.value) == FYSS_PLAIN;
        node->tag = tag_of(e.scalar.tag, Node::Kind::scalar, at);
        check_text(e.scalar.value, *node);
        if (node->tag != Node::Tag::none) (void)core_value(*node, file_, source_);
        count(1, node->bytes, at);
        if (e.scalar.anchor) anchor(token_text(e.scalar.anchor), node);
        add(node, at);
    }

    // Escapes can give what the stream may not hold: refused at the escape.
    void check_text(fy_token* token, const Node& node) const {
        const auto flaw = characters::first_flaw(node.text, false);
        if (!flaw) return;
        const fy_mark* start = fy_token_start_mark(token);
        const fy_mark* end = fy_token_end_mark(token);
        if (start && end && end->input_pos <= bytes_.size()) {
            const std::string_view raw =
                bytes_.substr(start->input_pos, end->input_pos - start->input_pos);
            if (const auto escape = characters::escape_flaw(raw))
                fail(place_of(start->input_pos + escape->offset),
                     characters::describe(*escape, raw));
        }
        fail(node.mark, "the text holds " + characters::describe(*flaw));
    }

    // A tagged node starts at its tag, which is what a message about it points at.
    static Mark start_of(fy_token* tag, Mark at) {
        const Mark tag_at = tag ? mark_of(fy_token_start_mark(tag)) : Mark{};
        return tag_at.line > 0 ? tag_at : at;
    }

    Node::Tag tag_of(fy_token* tag, Node::Kind kind, Mark at) const {
        if (tag == nullptr) return Node::Tag::none;
        const std::string resolved = token_text(tag);
        // Checked like the escapes of a text: a % escape can give what the file may not hold.
        if (const auto flaw = characters::tag_flaw(resolved))
            fail(at, characters::describe_tag_flaw(*flaw, source_of(tag)));
        const auto core = core_tag(resolved, kind);
        if (!core) {
            fail(at, "tag " + shown_text(written_tag(tag, resolved)) +
                         " is not supported (only the core schema's !!str, !!int, !!float, "
                         "!!bool, !!null, !!map and !!seq)");
        }
        // Every tag but the mapping and sequence ones lands on the scalar kind. That includes
        // Tag::none, which is why the comparison below leaves it out: a list with no core tag
        // would otherwise be refused.
        const Node::Kind wanted = *core == Node::Tag::mapping    ? Node::Kind::mapping
                                  : *core == Node::Tag::sequence ? Node::Kind::sequence
                                                                 : Node::Kind::scalar;
        if (*core != Node::Tag::none && wanted != kind) {
            fail(at, a_kind(kind) + " is tagged " + std::string(tag_name(*core)) + " but is not " +
                         held_by(*core));
        }
        return *core;
    }

    // The text of `token` as it stands in the file.
    std::string source_of(fy_token* token) const {
        const fy_mark* start = fy_token_start_mark(token);
        const fy_mark* end = fy_token_end_mark(token);
        if (start == nullptr || end == nullptr || end->input_pos > bytes_.size() ||
            start->input_pos > end->input_pos)
            return token_text(token);
        return std::string(bytes_.substr(start->input_pos, end->input_pos - start->input_pos));
    }

    // The node is shared, not copied, so a change to it would show wherever it is used. Its full
    // weight is charged again for each alias, which keeps a few lines of nested aliases from
    // standing for a huge tree.
    void alias(const std::string& name, Mark at) {
        const auto it = anchors_.find(name);
        if (it == anchors_.end())
            fail(at, "alias " + support::quote_path("*" + name) + " names no anchor before it");
        count(it->second->weight, it->second->bytes, at);
        add(it->second, at);
    }

    // A name used twice means the newer node from then on; aliases already resolved keep the older
    // one.
    void anchor(const std::string& name, const std::shared_ptr<Node>& node) {
        node->anchored = true;
        anchors_[name] = node;
    }

    void open(Node::Kind kind, fy_token* anchor, fy_token* tag, bool flow, Mark at) {
        at = start_of(tag, at);
        // Checked before the push, so MAX_DEPTH collections may be open at once and the next one
        // fails. Scalars open no frame and add no depth.
        if (static_cast<int>(stack_.size()) >= MAX_DEPTH)
            fail(at, "nesting deeper than " + std::to_string(MAX_DEPTH) + " levels");
        count(1, 0, at);
        auto node = std::make_shared<Node>();
        node->kind = kind;
        node->mark = at;
        node->tag = tag_of(tag, kind, at);
        stack_.push_back(
            {node, anchor ? token_text(anchor) : std::string(), flow, {}, std::nullopt});
    }

    // Takes the frame off before add() runs, so that add() sees the parent on top, or an empty
    // stack for the root. The sums include aliased children, so an anchored collection carries its
    // expanded size for later aliases.
    void close() {
        Frame frame = std::move(stack_.back());
        stack_.pop_back();
        for (const NodePtr& item : frame.node->items) {
            frame.node->weight += item->weight;
            frame.node->bytes += item->bytes;
        }
        for (const Node::Entry& entry : frame.node->entries) {
            frame.node->weight += entry.value->weight;
            frame.node->bytes += entry.key.size() + entry.value->bytes;
        }
        // Registered only now, when the node is complete: in `&a [*a]` the alias finds no anchor,
        // or an earlier node of that name, but never the list around it. So the tree can hold no
        // cycle.
        if (!frame.anchor.empty()) anchor(frame.anchor, frame.node);
        add(frame.node, frame.node->mark);
    }

    // Keeps the running totals, in which an alias weighs as much as what it stands for. An
    // anchored text of 1000 bytes with 50 aliases comes to 1000 + 50 * 1000 = 51000 bytes. Totals
    // equal to the limits pass.
    void count(std::size_t values, std::size_t bytes, Mark at) {
        values_ += values;
        bytes_expanded_ += bytes;
        if (values_ > MAX_VALUES || bytes_expanded_ > MAX_EXPANDED_BYTES)
            fail(at, "more than " + std::to_string(MAX_VALUES) + " values or " +
                         std::to_string(MAX_EXPANDED_BYTES >> 20) +
                         " MiB of text (aliases expanded)");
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
            if (node->plain && node->tag == Node::Tag::none && node->text == "<<")
                fail(at, "merge keys ('<<') are not supported; write the keys out");
            if (const auto first = top.keys.insert(node->text, identity_of(*node, file_),
                                                   top.node->entries.size(), top.node->entries)) {
                const Node::Entry& other = top.node->entries[*first];
                std::string problem = "duplicate key " + shown_text(node->text);
                if (other.key != node->text)
                    problem += " (the same key as " + shown_text(other.key) + " on line " +
                               std::to_string(other.key_mark.line) + ")";
                fail(at, problem);
            }
            // A key read here is no one else's (an alias's node is anchored): its text moves.
            std::string text =
                node->anchored ? node->text : std::move(std::const_pointer_cast<Node>(node)->text);
            top.key = Node::Entry{std::move(text), at, nullptr};
        } else {
            top.key->value = node;
            top.node->entries.push_back(std::move(*top.key));
            top.key.reset();
        }
    }

    // The innermost flow collection still open, for a parser error.
    std::optional<diagnostics::OpenFlow> open_flow() const {
        for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
            if (it->flow)
                return diagnostics::OpenFlow{it->node->is_mapping() ? '{' : '[', it->node->mark};
        }
        return std::nullopt;
    }

    static constexpr const char* SECOND_DOCUMENT =
        "a second document (a kit YAML file holds one document)";

    std::shared_ptr<const support::SourceText> source_;
    // A view here and a reference below: the bytes and the path given to the constructor must
    // outlive the builder.
    std::string_view bytes_;
    const fs::path& file_;
    std::vector<Frame> stack_;
    std::map<std::string, NodePtr, std::less<>> anchors_;
    NodePtr root_;
    int documents_ = 0;
    std::size_t values_ = 0;
    std::size_t bytes_expanded_ = 0;
    // The place of the latest event that had one, for the message about a parser that stops short.
    Mark last_{1, 1};
};

}  // namespace

NodePtr build(std::string_view bytes, const fs::path& file) {
    Builder builder(
        std::make_shared<const support::SourceText>(shown_file(file), std::string(bytes)), file);
    return builder.run();
}

}  // namespace kit::yaml::detail
