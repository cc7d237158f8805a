#pragma once
// The requirement-id record of the evidence graph.
//
// A requirement's local id is unique only inside the contract that defines it, so the record
// keeps both: the contract URI and the local id exactly as given. Its value, the identifier that
// evidence producers and consumers compare, is "req:" + contract URI + "#" + local id. Neither
// part is checked or escaped; a "#" inside the local id stays as written.

#include <string>

namespace kit::evidence {

class CanonicalRequirementId {
  public:
    CanonicalRequirementId(std::string contract_uri, std::string local_id);

    [[nodiscard]] const std::string& contract_uri() const { return contract_uri_; }
    [[nodiscard]] const std::string& local_id() const { return local_id_; }
    [[nodiscard]] const std::string& value() const { return value_; }

    friend bool operator==(const CanonicalRequirementId&, const CanonicalRequirementId&) = default;

  private:
    std::string contract_uri_;
    std::string local_id_;
    std::string value_;
};

// The identifier text, the same as value().
[[nodiscard]] std::string to_string(const CanonicalRequirementId& id);

}  // namespace kit::evidence
