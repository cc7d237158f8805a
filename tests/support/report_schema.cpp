// The check of a zel_sync JSON report against the repository's schema.
#include "tests/support/report_schema.hpp"

#include "tests/support/run_program.hpp"

namespace testing_support {
namespace {

constexpr const char* CHECK = R"py(
import json, sys
from jsonschema import Draft202012Validator
with open(sys.argv[1], encoding="utf-8") as f:
    schema = json.load(f)
Draft202012Validator.check_schema(schema)
faults = Draft202012Validator(schema).iter_errors(json.load(sys.stdin))
lines = sorted("/" + "/".join(map(str, e.absolute_path)) + ": " + e.message for e in faults)
print("\n".join(lines), end="")
)py";

}  // namespace

std::string report_schema_faults(const std::string& document) {
    RunOptions o;
    o.input = document;
    o.env["PYTHONIOENCODING"] = "utf-8";
    // Debian's python3, which ./dev test gives python3-jsonschema.
    const RunResult r = run_program("/usr/bin/python3", {"-c", CHECK, ZEL_SYNC_REPORT_SCHEMA}, o);
    if (r.status != 0) return "the check did not run (python3-jsonschema missing?): " + r.err;
    return r.out;
}

}  // namespace testing_support
