/*
 * Joins both parts into the identifier once, at construction, so value() only returns a stored
 * string.
 */
#include "kit/evidence/canonical_requirement_id.hpp"

#include <utility>

namespace kit::evidence {

CanonicalRequirementId::CanonicalRequirementId(std::string contract_uri, std::string local_id)
    : contract_uri_(std::move(contract_uri)), local_id_(std::move(local_id)) {
    // 4 is the length of "req:", 1 that of "#".
    value_.reserve(4 + contract_uri_.size() + 1 + local_id_.size());
    value_.append("req:").append(contract_uri_).append("#").append(local_id_);
}

std::string to_string(const CanonicalRequirementId& id) { return id.value(); }

}  // namespace kit::evidence
