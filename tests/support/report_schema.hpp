#pragma once
// The zel_sync report (--format=json) checked against the JSON Schema the repository ships
// (sdk/cli/zel_sync-report.schema.json), by Python's jsonschema, as a CI job would check it.

#include <string>

namespace testing_support {

// What is wrong with `document` by the schema (draft 2020-12), one "<where>: <what>" line for
// each fault, the schema itself checked first; "" when the document is valid.
[[nodiscard]] std::string report_schema_faults(const std::string& document);

}  // namespace testing_support
