// The least of the kit's command-line tool that starts the embedded-Linux memory-map step:
//   cvr linux mmap
// Anything else gets the usage (status 0 for --help, 2 otherwise).
#include <string>

#include "kit/process.hpp"
#include "sdk/cli/commands/linux_steps/mmap.hpp"
#include "support/failures.hpp"
#include "support/output.hpp"

namespace {

constexpr const char* USAGE =
    "usage: cvr linux mmap\n"
    "\n"
    "  linux mmap   write sw/linux/gen/update_address_map.tcl from the YAML memory map that\n"
    "               project.yml names under memory_map, by default\n"
    "               sw/linux/system_memory_map.yml (run it in the project root)";

int run(const std::vector<std::string>& args) {
    if (args.size() == 2 && (args[1] == "--help" || args[1] == "-h")) {
        support::print(USAGE);
        return 0;
    }
    if (args.size() == 3 && args[1] == "linux" && args[2] == "mmap") {
        (void)sdk::cli::commands::linux_steps::mmap::run_mmap();
        return 0;
    }
    std::string what = "cvr: ";
    if (args.size() < 2) {
        what += "no command given";
    } else if (args[1] != "linux") {
        what += "unknown command '" + args[1] + "'";
    } else if (args.size() < 3) {
        what += "linux: no step given";
    } else if (args[2] == "mmap") {
        what += "linux mmap: takes no arguments";
    } else {
        what += "linux: unknown step '" + args[2] + "'";
    }
    support::print_error(what + "\n" + USAGE);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    kit::process::record(argc, argv);
    return support::run_reporting_failures("cvr", [] { return run(kit::process::argv()); });
}
