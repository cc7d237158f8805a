#pragma once
// Canonical requirement identifiers: "req:" + contract URI + "#" + local id.
//
// A requirement's local id is unique only inside the contract that defines it, so the
// identifier qualifies it with a URI of that contract, in one of four forms:
//
//   no source URI (or an empty one)     project://<requirements path>
//   source "./..." or "../..."          project://<source resolved against the file's directory>
//   source without ":" and without "/"  corvane:protocol_contracts/<source>
//   source with ":"                     <source> unchanged
//   source with "/" but no ":"          contract://<source>
//
// "/" is the only separator whatever the host; backslashes in either input become "/" first.
// Nothing is trimmed and letter case is kept. Paths are texts: pass a std::filesystem::path as
// p.string().
//
//     contract_uri("docs/sub/reqs.yml", "../contract.yml");  // "project://docs/contract.yml"
//     canonical_requirement_id("docs/reqs.yml", "REQ-1");    // "req:project://docs/reqs.yml#REQ-1"
//
// Failures (support::ValueError, a std::invalid_argument), with these exact messages:
//   a source beginning with "/":              "absolute requirement source URIs are not portable"
//   a relative source that leaves the project: "requirement source URI escapes the project root"

#include <optional>
#include <string>
#include <string_view>

namespace sdk::engine::req_canon {

inline constexpr std::string_view ABSOLUTE_SOURCE_MESSAGE =
    "absolute requirement source URIs are not portable";
inline constexpr std::string_view ESCAPING_SOURCE_MESSAGE =
    "requirement source URI escapes the project root";

// The URI of the contract that defines the requirements of `requirements_path` (relative to
// the project root). `source_uri` names the defining contract; nothing or "" means the file
// defines its own requirements.
[[nodiscard]] std::string contract_uri(std::string_view requirements_path,
                                       std::optional<std::string_view> source_uri = std::nullopt);

// "req:" + contract_uri(requirements_path, source_uri) + "#" + local_id, as the evidence
// graph's record builds it. Fails as contract_uri does.
[[nodiscard]] std::string canonical_requirement_id(
    std::string_view requirements_path, std::string_view local_id,
    std::optional<std::string_view> source_uri = std::nullopt);

namespace detail {

// POSIX lexical normalisation: "." components and repeated separators go, ".." removes the
// component before it (and is dropped at the root, kept at the start of a relative path), one
// or three-plus leading "/" become one while exactly two stay two; "" becomes ".".
[[nodiscard]] std::string normalize_posix(std::string_view path);

// The text up to the last "/", without trailing "/" unless only "/" remain; "" when there is
// no "/".
[[nodiscard]] std::string_view directory_part(std::string_view path);

}  // namespace detail

}  // namespace sdk::engine::req_canon
