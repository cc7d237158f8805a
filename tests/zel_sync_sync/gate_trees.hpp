#pragma once
// A builtin tree and a public tree for the gate's black-box tests, and what they hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "tests/support/run_program.hpp"
#include "tests/support/sanitizers.hpp"
#include "tests/support/temp_dir.hpp"

namespace gate_tests {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::write_file;

inline const std::string OK_PREFIX = "ZEL drift gate: OK — ";

// A builtin tree at <tmp>/w/sdk/ip/corvane/zel and a public tree wherever a test puts it.
class Trees : public testing::Test {
  protected:
    Trees() {
        t_.write("w/sdk/sdk/cli/README", "marker");
        write_file(builtin() / "ip.yml", "name: zel\nversion: 1\n");
        write_file(builtin() / "hdl/top.sv", "module top; endmodule\n");
    }
    fs::path builtin() const { return t_ / "w/sdk/ip/corvane/zel"; }
    fs::path pub() const { return t_ / "w/cvr-zel"; }
    fs::path path() const { return t_.path(); }

    // Runs zel_sync through the shell, so that `setup` (ulimit, redirections) applies to it,
    // on `threads` threads (ZEL_SYNC_THREADS) when that is set.
    RunResult run(const std::string& args, const fs::path& public_root,
                  const std::string& setup = "") const {
        auto o = testing_support::in_dir(t_ / "w/sdk/sdk", {{"CVR_SDK_ROOT", std::nullopt}});
        o.env["CVR_ZEL_PUBLIC_ROOT"] = public_root.string();
        if (!threads.empty()) o.env["ZEL_SYNC_THREADS"] = threads;
        o.uid = user;
        o.gid = user;
        const std::string script = setup + " exec timeout 60 '" ZEL_SYNC_PROGRAM "' " + args;
        return testing_support::run_program("/bin/sh", {"-c", script}, o);
    }

    std::string threads;           // ZEL_SYNC_THREADS for the runs, unless empty
    std::optional<unsigned> user;  // the user (and group) id the runs take, when set
    RunResult run(const std::string& args) const { return run(args, pub()); }

    void copy_builtin_to_public() const { fs::copy(builtin(), pub(), fs::copy_options::recursive); }

  private:
    TempDir t_;
};

// Every file below `root` (links not followed) with its content, "<dir>" for directories and
// "<other>" for anything else (a FIFO is never opened).
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string rel = fs::relative(it->path(), root).string();
        out[rel] = it->is_symlink()        ? "<link>"
                   : it->is_directory()    ? "<dir>"
                   : it->is_regular_file() ? read_file(*it)
                                           : "<other>";
    }
    return out;
}

}  // namespace gate_tests
