/*
 * Turns QSF text into a flat map of scoped keys. Both public functions end in parse_script, which
 * decodes the bytes through sourced_script, has read_tcl_commands split them into words and acts
 * on each command as it arrives. Later commands overwrite or erase what earlier ones stored, so
 * script order decides the result.
 */
#include "kit/qsf/qsf_parser.hpp"

#include <fcntl.h>

#include <cerrno>
#include <vector>

#include "kit/qsf/tcl_reader.hpp"
#include "support/failures.hpp"
#include "support/files.hpp"
#include "support/path_text.hpp"
#include "support/quote.hpp"

namespace kit::qsf {
namespace {

using support::ValueError;

// Changes only a to z, whatever the locale, so the bytes of a multi-byte UTF-8 character pass
// through untouched.
std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

void record_global_assignment(const std::vector<std::string>& words, AssignmentLookup& flat) {
    static const std::vector<std::string_view> with_value{"-name",    "-section_id", "-entity",
                                                          "-family",  "-comment",    "-tag",
                                                          "-library", "-hdl_version"};
    // The views point into `words`, which must stay unchanged while they are in use; an option
    // given twice keeps its last value.
    std::map<std::string_view, std::string_view> options;
    bool remove = false, disable = false;
    std::string value;
    bool have_value = false;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        bool takes_value = false;
        for (const std::string_view option : with_value) takes_value = takes_value || w == option;
        // An option in last place has no word to take and falls through to the value: `-name X
        // -tag` files "-tag" under global:X.
        if (takes_value && i + 1 < words.size()) {
            options[w] = words[++i];
        } else if (w == "-remove") {
            remove = true;
        } else if (w == "-disable") {
            disable = true;
        } else if (w == "-rise" || w == "-fall") {
            // edge-specific timing assignments share one key
        } else {
            if (have_value) value.push_back(' ');
            value.append(w);
            have_value = true;
        }
    }
    const std::string name = upper_ascii(options["-name"]);
    std::string key;
    // Only one scope enters the key, tested in this order: with both -section_id S and -entity E
    // the entity is dropped.
    if (options.contains("-section_id"))
        key = "section:" + std::string(options["-section_id"]) + ":" + name;
    else if (options.contains("-entity"))
        key = "entity:" + std::string(options["-entity"]) + ":" + name;
    else if (options.contains("-family"))
        key = "family:" + std::string(options["-family"]) + ":" + name;
    else
        key = "global:" + name;

    if (remove) {
        flat.erase(key);
    } else if (disable) {
        flat["disabled:" + key] = value;
    } else {
        flat[key] = value;
    }
}

AssignmentLookup parse_script(std::string_view content) {
    AssignmentLookup flat;
    size_t sources = 0;
    read_tcl_commands(sourced_script(content), [&](const std::vector<std::string>& words) {
        const std::string& command = words.front();
        if (command == "set_global_assignment") {
            record_global_assignment(words, flat);
        } else if (command == "source") {
            // Taking the last word steps over options: `source -encoding utf-8 files.qip` records
            // files.qip.
            flat["source:" + std::to_string(++sources)] = words.size() > 1 ? words.back() : "";
        } else if (command == "exit") {
            return false;
        }
        return true;
    });
    return flat;
}

}  // namespace

AssignmentLookup parse_qsf_text(std::string_view content) { return parse_script(content); }

AssignmentLookup parse_qsf_assignments(const std::filesystem::path& qsf_path) {
    const std::string shown = support::quote_path(support::path_text(qsf_path));
    // The system takes a name only up to a NUL byte: such a path would open the file that its
    // first part names, which it does not name.
    if (qsf_path.native().find('\0') != std::string::npos)
        support::throw_os_error(ENOENT, "cannot open QSF " + shown);
    const std::string bytes = support::read_regular_file_shown(
        AT_FDCWD, qsf_path, "QSF " + shown, {support::MAX_TEXT_FILE_BYTES, "a QSF file"});
    // Only the parse sits inside the try: read failures already carry the path and must not get it
    // twice.
    try {
        return parse_script(bytes);
    } catch (const ValueError& e) {
        throw ValueError(shown + ": " + e.what());
    }
}

}  // namespace kit::qsf
