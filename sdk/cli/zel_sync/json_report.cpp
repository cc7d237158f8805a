// The JSON report of a check or a sync (its layout: sdk/cli/zel_sync-report.schema.json).
#include "sdk/cli/zel_sync/json_report.hpp"

#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "support/path_text.hpp"
#include "support/utf8.hpp"

namespace sdk::cli::zel_sync::detail {
namespace {

using Json = nlohmann::ordered_json;

// `raw` under `key`, and its bytes under key + "_base64" when it is not UTF-8.
void put_text(Json& object, const std::string& key, std::string_view raw) {
    if (support::is_valid_utf8(raw)) {
        object[key] = raw;
        return;
    }
    // The reading loses bytes: names ending in \xff and in \xfe both read as ending in U+FFFD, so
    // only the base64 text tells them apart.
    object[key] = support::decode_utf8_replace(raw);
    object[key + "_base64"] = base64(raw);
}

// The key is there either way: null stands for no path, and a path that is not UTF-8 gets its
// "_base64" key as well through put_text().
void put_path(Json& object, const std::string& key,
              const std::optional<std::filesystem::path>& path) {
    if (path) {
        put_text(object, key, support::path_text(*path));
    } else {
        object[key] = nullptr;
    }
}

// A version comes from the decoded descriptor: it is UTF-8 already.
Json optional_text(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    return *text;
}

// These words serve twice: as an action's "kind" and as the keys that counts() sets to 0
// beforehand. A new kind needs a case here and a zero there; the "" it would otherwise get names
// no zeroed count, and the get<size_t>() in counts() would throw on the null it finds.
const char* action_kind(Action::Kind kind) {
    switch (kind) {
        case Action::Kind::splice:
            return "splice";
        case Action::Kind::copy:
            return "copy";
        case Action::Kind::remove:
            return "delete";
    }
    return "";
}

// `diffs` goes with `drifts` by index and may be shorter. A finding past its end, or whose entry
// is empty, has no "diff" key at all rather than a null one.
Json findings(const std::vector<Drift>& drifts,
              const std::vector<std::optional<ContentDiff>>& diffs) {
    Json list = Json::array();
    for (size_t i = 0; i < drifts.size(); ++i) {
        const Drift& drift = drifts[i];
        Json item = Json::object();
        item["kind"] = to_string(drift.kind);
        put_text(item, "path", drift.path);
        put_text(item, "detail", drift.detail);
        if (i < diffs.size() && diffs[i]) {
            // The text is quoted as the text form prints it, so it is valid UTF-8 already.
            item["diff"] = {{"shown", shown_name(diffs[i]->shown)},
                            {"text", diffs[i]->text},
                            {"lines_left_out", diffs[i]->lines_left_out}};
        }
        list.push_back(std::move(item));
    }
    return list;
}

// The actions keep the order of the log.
Json actions(const std::vector<Action>& log) {
    Json list = Json::array();
    for (const Action& action : log) {
        Json item = Json::object();
        item["kind"] = action_kind(action.kind);
        put_text(item, "path", action.path);
        list.push_back(std::move(item));
    }
    return list;
}

// The three totals, then one count per kind. The zeros are set before the counting so that a kind
// that never occurred still has its key, and because adding to a key not yet set would read a
// number out of null, which throws. Two copies and one removal give "splice": 0, "copy": 2,
// "delete": 1.
Json counts(const Outcome& outcome) {
    Json out = Json::object();
    out["findings"] = outcome.findings.size();
    out["actions"] = outcome.actions.size();
    out["warnings"] = outcome.warnings.size();
    for (const char* kind :
         {"missing-in-public", "missing-in-builtin", "content", "ip-yml-content"})
        out[kind] = 0;
    for (const Drift& drift : outcome.findings) {
        Json& count = out[std::string(to_string(drift.kind))];
        count = count.get<size_t>() + 1;
    }
    for (const char* kind : {"splice", "copy", "delete"}) out[kind] = 0;
    for (const Action& action : outcome.actions) {
        const char* kind = action_kind(action.kind);
        out[kind] = out[kind].get<size_t>() + 1;
    }
    return out;
}

// Null unless the run was skipped and what it resolved is known. A tree without a root is listed
// once in "absent", but once per place tried in "reasons", so one that was looked for in two
// places has two reasons there.
Json skip(const Outcome& outcome) {
    if (outcome.result != "skipped" || !outcome.resolved) return nullptr;
    const Resolved& resolved = *outcome.resolved;
    Json out = Json::object();
    out["line"] = resolved.skip_line();
    Json absent = Json::array();
    Json reasons = Json::array();
    const std::array<std::pair<const char*, const Located*>, 2> trees = {
        {{"builtin", &resolved.builtin}, {"public", &resolved.public_}}};
    for (const auto& [tree, located] : trees) {
        // A tree that was found is no reason for the skip, whatever places were tried for it.
        if (located->root) continue;
        absent.push_back(tree);
        for (const NotATree& place : located->tried) {
            Json reason = Json::object();
            reason["tree"] = tree;
            put_text(reason, "place", support::path_text(place.place));
            reason["reason"] = place.why;
            reasons.push_back(std::move(reason));
        }
    }
    out["absent"] = std::move(absent);
    out["reasons"] = std::move(reasons);
    return out;
}

Json failure(const std::optional<Outcome::Failure>& failure) {
    if (!failure) return nullptr;
    Json out = Json::object();
    out["kind"] = failure->kind;
    put_text(out, "message", failure->message);
    return out;
}

}  // namespace

// Each group of three bytes becomes one 24-bit number, cut into four 6-bit indexes into ALPHABET:
// "foo" is 0x666f6f, which gives 25, 38, 61, 47, so "Zm9v". Empty input passes both steps below
// and gives "".
std::string base64(std::string_view bytes) {
    static constexpr char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each group of three begun: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size, since size - 2 would wrap around for fewer than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // Without the casts a byte from 0x80 up could be a negative char, and its sign bits would
        // overwrite the bytes beside it.
        const unsigned n = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += ALPHABET[n >> 18 & 63];
        out += ALPHABET[n >> 12 & 63];
        out += ALPHABET[n >> 6 & 63];
        out += ALPHABET[n & 63];
    }
    // One or two bytes are left, with zero bits in place of the absent ones. "f" is 0x660000:
    // indexes 25 and 32 give "Zg", then "==". With two bytes the third character carries data too
    // and only one "=" follows.
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        const unsigned n = static_cast<unsigned char>(bytes[i]) << 16 |
                           (two ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0);
        out += ALPHABET[n >> 18 & 63];
        out += ALPHABET[n >> 12 & 63];
        out += two ? ALPHABET[n >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

// Keys come out in the order they are set here, as ordered_json keeps it.
std::string json_report(const Outcome& outcome) {
    Json doc = Json::object();
    doc["schema_version"] = JSON_SCHEMA_VERSION;
    doc["command"] = outcome.command;
    doc["dry_run"] = outcome.dry_run;
    doc["strict"] = outcome.strict;
    doc["status"] = outcome.status;
    doc["result"] = outcome.result;
    put_path(doc, "sdk_root", outcome.sdk_root);
    // Null both when nothing was resolved and when the resolving found no such tree.
    put_path(doc, "builtin_root", outcome.resolved ? outcome.resolved->builtin.root : std::nullopt);
    put_path(doc, "public_root", outcome.resolved ? outcome.resolved->public_.root : std::nullopt);
    doc["versions"] = Json::object();
    doc["versions"]["builtin"] = optional_text(outcome.builtin_version);
    doc["versions"]["public"] = optional_text(outcome.public_version);
    doc["findings"] = findings(outcome.findings, outcome.diffs);
    doc["actions"] = actions(outcome.actions);
    // A warning shows its names quoted (support::quote_path): it is UTF-8 already.
    doc["warnings"] = outcome.warnings;
    doc["counts"] = counts(outcome);
    doc["skip"] = skip(outcome);
    doc["failure"] = failure(outcome.failure);
    // ASCII alone (ensure_ascii): every other character, and every control character, escaped.
    return doc.dump(2, ' ', true, Json::error_handler_t::replace);
}

}  // namespace sdk::cli::zel_sync::detail
