// The gate as a library: a check, a dry run, a sync and each kind of failure, on two small
// trees made in a temporary directory. Built against the installed package with
//   find_package(CorvaneSdk REQUIRED)
//   target_link_libraries(app PRIVATE CorvaneSdk::zel_sync)
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "sdk/cli/zel_sync.hpp"

namespace fs = std::filesystem;
namespace zs = sdk::cli::zel_sync;

namespace {

int unexpected = 0;

void expect(bool ok, const char* what) {
    if (ok) return;
    std::printf("UNEXPECTED: %s\n", what);
    ++unexpected;
}

void write(const fs::path& file, const char* text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

}  // namespace

int main() {
    std::string temp = (fs::temp_directory_path() / "zel-example-XXXXXX").string();
    if (::mkdtemp(temp.data()) == nullptr) return 1;
    const fs::path dir = temp;
    const fs::path builtin = dir / "sdk/ip/corvane/zel";
    const fs::path pub = dir / "cvr-zel";
    write(builtin / "ip.yml", "name: zel\nversion: 2\nsources:\n  - hdl/top.sv\n");
    write(builtin / "hdl/top.sv", "module top; endmodule\n");
    write(pub / "ip.yml", "name: zel\nversion: 1\nsources: []\n");
    write(pub / "doc/old.md", "only in public\n");

    // A check: every finding, with its kind (drift.kind; to_string(drift.kind) is its text).
    std::vector<std::string> warnings;
    const std::vector<zs::Drift> drifts = zs::compare_trees(builtin, pub, {.warnings = &warnings});
    for (const zs::Drift& drift : drifts) std::printf("check: %s\n", zs::to_string(drift).c_str());
    expect(drifts.size() == 3, "three findings");
    expect(drifts.at(0).kind == zs::DriftKind::missing_in_public && drifts[0].path == "hdl/top.sv",
           "hdl/top.sv missing in public");
    expect(drifts.at(1).kind == zs::DriftKind::missing_in_builtin, "doc/old.md extra");
    expect(drifts.at(2).kind == zs::DriftKind::ip_yml_content &&
               zs::to_string(drifts[2].kind) == "ip-yml-content",
           "ip.yml differs");

    // A dry run: the actions a sync would take, in log order; nothing is written.
    const std::vector<zs::Action> planned =
        zs::sync_actions(builtin, pub, {.dry_run = true, .warnings = &warnings});
    for (const zs::Action& action : planned) std::printf("dry run: %s\n", action.text.c_str());
    expect(planned.size() == 3 && planned[0].kind == zs::Action::Kind::copy &&
               planned[1].kind == zs::Action::Kind::splice &&
               planned[2].kind == zs::Action::Kind::remove && planned[2].path == "doc/old.md",
           "copy, splice, delete");
    expect(!fs::exists(pub / "hdl/top.sv"), "a dry run writes nothing");

    // The sync (sync_trees() gives the same log as texts), and a check that finds nothing.
    const std::vector<zs::Action> done = zs::sync_actions(builtin, pub, {.warnings = &warnings});
    expect(done == planned, "the sync does what the dry run said");
    expect(zs::compare_trees(builtin, pub).empty(), "no drift after the sync");
    expect(warnings.empty(), "no warnings");

    // Trees that contain each other: a value failure, support::ValueError, which is a
    // std::invalid_argument.
    try {
        (void)zs::compare_trees(builtin, builtin / "hdl");
        expect(false, "overlap refused");
    } catch (const std::invalid_argument& e) {
        std::printf("overlap: %s\n", e.what());
    }

    // A root that cannot be opened: a std::system_error; a missing one has the code ENOENT
    // (support::FileNotFound).
    try {
        (void)zs::compare_trees(builtin, dir / "nowhere");
        expect(false, "missing root refused");
    } catch (const std::system_error& e) {
        expect(e.code() == std::errc::no_such_file_or_directory, "ENOENT");
        std::printf("missing root: %s\n", e.what());
    }

    // Something in the way that is not the gate's to delete (a build dropping in a directory
    // where the builtin tree has a file): a sync, and a dry run alike, refuse it before their
    // first write with a std::system_error that names it.
    write(builtin / "hdl/new.sv", "module new_one; endmodule\n");
    write(pub / "hdl/new.sv/core.o", "a build dropping");
    for (const bool dry_run : {true, false}) {
        try {
            (void)zs::sync_trees(builtin, pub, {.dry_run = dry_run});
            expect(false, "sync refused");
        } catch (const std::system_error& e) {
            std::printf("in the way: %s\n", e.what());
        }
    }
    expect(fs::is_directory(pub / "hdl/new.sv"), "nothing written");

    // An ip.yml larger than the 16 MiB a descriptor may hold: a value failure too
    // (support::FileTooLarge), naming the file, from the check and the sync alike.
    fs::resize_file(builtin / "ip.yml", std::uintmax_t{17} << 20);
    try {
        (void)zs::compare_trees(builtin, pub);
        expect(false, "oversized descriptor refused");
    } catch (const std::invalid_argument& e) {
        std::printf("too large: %s\n", e.what());
    }

    fs::remove_all(dir);
    std::printf("consumer: %s\n", unexpected == 0 ? "as expected" : "UNEXPECTED results");
    return unexpected == 0 ? 0 : 1;
}
