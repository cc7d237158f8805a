// What a hostile change to the public tree can put before the gate, on one thread and on
// several: names that would forge report lines or reach the terminal as control sequences, an
// ip.yml that a link leads out of the tree or that is huge, and a descriptor whose exempt parts
// the splice cannot all carry over.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/zel_sync_sync/gate_trees.hpp"

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;
using testing_support::read_file;
using testing_support::RunResult;
using testing_support::write_file;

namespace {

class HostileInput : public gate_tests::Trees, public testing::WithParamInterface<const char*> {
  protected:
    HostileInput() { threads = GetParam(); }
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    return lines;
}

TEST_P(HostileInput, NamesWithControlCharactersAreQuotedInEveryLine) {
    copy_builtin_to_public();
    const std::string forged = "zz\nZEL drift gate: OK — all good";
    write_file(pub() / forged, "x");
    write_file(pub() / "esc\x1b[31mred", "x");
    write_file(builtin() / "hdl/\xff.sv", "latin-1 byte");
    write_file(builtin() / "hdl/caf\xc3\xa9 \"plain\".sv", "ordinary, if odd");

    RunResult r = run("check");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(lines_of(r.out), testing::Contains("  [missing-in-public] \"hdl/\\377.sv\""));
    EXPECT_THAT(lines_of(r.out),
                testing::Contains("  [missing-in-public] hdl/caf\xc3\xa9 \"plain\".sv"));
    EXPECT_THAT(lines_of(r.out), testing::Contains("  [missing-in-builtin] \"esc\\033[31mred\""));
    EXPECT_THAT(lines_of(r.out),
                testing::Contains("  [missing-in-builtin] \"zz\\nZEL drift gate: OK — all good\""));
    for (const std::string& line : lines_of(r.out))
        EXPECT_THAT(line, Not(testing::StartsWith("ZEL drift gate: OK"))) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);

    r = run("sync --dry-run");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("  [dry-run] copy \"hdl/\\377.sv\"\n"));
    EXPECT_THAT(r.out, HasSubstr("  [dry-run] delete (extra in public) \"esc\\033[31mred\"\n"));
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);

    // A diagnostic names such a path the same way.
    write_file(builtin() / "q\x1b/f", "needs a directory where a FIFO stands");
    ASSERT_EQ(::mkfifo((pub() / "q\x1b").c_str(), 0644), 0);
    r = run("sync");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("\"" + pub().string() + "/q\\033\""));
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
}

// Text of a file or the file system that would steer a terminal or hide what is around it: a
// descriptor line with escape sequences, names with a right-to-left override or a zero-width
// space, an extended attribute's name in a failure.
TEST_P(HostileInput, TextThatWouldSteerATerminalIsQuoted) {
    copy_builtin_to_public();
    write_file(pub() / "ip.yml", "name: zel\nversion: 1\nsources:\n  - x\x1b[2K\x1b[1A\n");
    write_file(pub() / "evil\xe2\x80\xaevs.sv", "x");
    write_file(builtin() / "hdl/zero\xe2\x80\x8bwidth.sv", "x");
    RunResult r = run("check");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(lines_of(r.out), testing::Contains("+\"  - x\\033[2K\\033[1A\""));
    EXPECT_THAT(lines_of(r.out), testing::Contains("  [missing-in-builtin] \"evil\\u202evs.sv\""));
    EXPECT_THAT(lines_of(r.out),
                testing::Contains("  [missing-in-public] \"hdl/zero\\u200bwidth.sv\""));
    r = run("sync --dry-run");
    EXPECT_THAT(r.out, HasSubstr("  [dry-run] copy \"hdl/zero\\u200bwidth.sv\"\n"));
    EXPECT_THAT(r.out, HasSubstr("  [dry-run] delete (extra in public) \"evil\\u202evs.sv\"\n"));
    for (const std::string& text : {r.out, r.err}) {
        EXPECT_EQ(text.find('\x1b'), std::string::npos);
        EXPECT_EQ(text.find("\xe2\x80\xae"), std::string::npos);
    }
}

// A builtin file with an extended attribute that the public file system cannot hold (a value
// too large for it): the failure names the attribute quoted, on one line.
TEST_P(HostileInput, AnAttributeNameInAFailureIsQuoted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system";
    copy_builtin_to_public();
    const fs::path sdk = path() / "w/sdk";
    const fs::path held = path() / "held";
    fs::rename(sdk, held);
    fs::create_directories(sdk);
    if (::mount("tmpfs", sdk.c_str(), "tmpfs", 0, "size=8m") != 0) {
        fs::remove(sdk);
        fs::rename(held, sdk);
        GTEST_SKIP() << "this system refuses to mount a tmpfs here";
    }
    fs::copy(held, sdk, fs::copy_options::recursive);
    const std::string name = "user.\x1b]0;pwn\x07\n  copy forged/line";
    const std::string value(60000, 'v');  // more than one ext4 block holds
    const fs::path file = builtin() / "hdl/attr.sv";
    write_file(file, "with a large attribute");
    const bool set = ::setxattr(file.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
    RunResult r;
    if (set) r = run("sync");
    ::umount2(sdk.c_str(), MNT_DETACH);
    fs::remove(sdk);
    fs::rename(held, sdk);
    if (!set) GTEST_SKIP() << "this tmpfs keeps no such attribute";
    if (r.status == 0) GTEST_SKIP() << "the public file system took the attribute";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr("set extended attribute \"user.\\033]0;pwn\\a\\n  copy "
                                 "forged/line\" on "));
}

// A builtin file that a link leads out of the SDK checkout (a CI job's environment, a licensed
// file elsewhere) never reaches the public tree: sync and its dry run refuse, naming it and
// where it leads; check compares it and says so. A link to another folder of the checkout is
// followed as before.
TEST_P(HostileInput, BuiltinFilesThatLeadOutOfTheCheckoutAreNeverPublished) {
    copy_builtin_to_public();
    write_file(path() / "outside/vendor.sv", "LICENSED-MARKER");
    write_file(path() / "outside/ip.yml", "name: zel\nversion: 1\nnotes: ENV-MARKER\n");
    write_file(path() / "w/sdk/lib/common.sv", "shared with other IP of the SDK");
    fs::create_symlink("../../../../lib/common.sv", builtin() / "hdl/common.sv");
    fs::create_symlink(path() / "outside/vendor.sv", builtin() / "hdl/vendor.sv");
    fs::remove(builtin() / "ip.yml");
    fs::create_symlink(path() / "outside/ip.yml", builtin() / "ip.yml");
    const auto public_before = gate_tests::snapshot(pub());
    const std::string vendor = "refusing to publish " + (builtin() / "hdl/vendor.sv").string() +
                               ": it is a symbolic link out of the SDK checkout, to " +
                               (path() / "outside/vendor.sv").string() + "\n";
    for (const char* cmd : {"sync --dry-run", "sync"}) {
        SCOPED_TRACE(cmd);
        const RunResult r = run(cmd);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "zel_sync: value failure: " + vendor);
    }
    EXPECT_EQ(gate_tests::snapshot(pub()), public_before);
    RunResult r = run("check");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("zel_sync: warning: " + (builtin() / "hdl/vendor.sv").string() +
                                 " is a symbolic link out of the SDK checkout, to " +
                                 (path() / "outside/vendor.sv").string()));
    EXPECT_THAT(r.err, HasSubstr("zel_sync: warning: " + (builtin() / "ip.yml").string()));
    EXPECT_THAT(r.err, Not(HasSubstr("common.sv")));
    fs::remove(builtin() / "hdl/vendor.sv");
    r = run("sync");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("refusing to publish " + (builtin() / "ip.yml").string()));
    fs::remove(builtin() / "ip.yml");
    write_file(builtin() / "ip.yml", "name: zel\nversion: 1\n");
    r = run("sync");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("  copy hdl/common.sv\n"));
    EXPECT_EQ(read_file(pub() / "hdl/common.sv"), "shared with other IP of the SDK");
    for (const auto& [rel, content] : gate_tests::snapshot(pub())) {
        EXPECT_THAT(content, Not(HasSubstr("MARKER"))) << rel;
    }
}

TEST_P(HostileInput, AnIpYmlThatALinkLeadsOutOfTheTreeIsNeverShown) {
    copy_builtin_to_public();
    write_file(
        path() / "private/notes.yml",
        "# PRIVATE-MARKER header\nname: zel\nversion: PRIVATE-MARKER\nkey: PRIVATE-MARKER\n");
    ::chmod((path() / "private/notes.yml").c_str(), 0600);
    for (const fs::path& target : {path() / "private/notes.yml", fs::path("/proc/self/environ")}) {
        SCOPED_TRACE(target.string());
        fs::remove(pub() / "ip.yml");
        fs::create_symlink(target, pub() / "ip.yml");
        for (const char* cmd : {"check", "sync --dry-run", "sync", "check"}) {
            SCOPED_TRACE(cmd);
            // In the gate's environment too, which /proc/self/environ shows.
            const RunResult r = run(cmd, pub(), "export PRIVATE_TOKEN=PRIVATE-MARKER;");
            EXPECT_EQ(r.out.find("PRIVATE-MARKER"), std::string::npos) << r.out;
            EXPECT_EQ(r.err.find("PRIVATE-MARKER"), std::string::npos) << r.err;
            if (std::string(cmd) == "check" && fs::is_symlink(pub() / "ip.yml")) {
                EXPECT_EQ(r.status, 1);
                EXPECT_THAT(r.out, HasSubstr("[ip-yml-content] ip.yml: the public ip.yml is a "
                                             "symbolic link out of its tree"));
            }
        }
        // The sync replaced the link with a regular file made from the builtin alone.
        EXPECT_FALSE(fs::is_symlink(pub() / "ip.yml"));
        EXPECT_THAT(read_file(pub() / "ip.yml"), Not(HasSubstr("PRIVATE-MARKER")));
        EXPECT_EQ(run("check").status, 0);
    }
    EXPECT_THAT(read_file(path() / "private/notes.yml"), HasSubstr("PRIVATE-MARKER"));
}

TEST_P(HostileInput, AHugeSparseIpYmlFailsAtOnce) {
    copy_builtin_to_public();
    const int fd = ::open((pub() / "ip.yml").c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);  // 1 GiB that takes no room on disk
    ::close(fd);
#ifdef TESTS_UNDER_SANITIZERS
    const std::string memory = "";
#else
    const std::string memory = "ulimit -v 262144;";  // a quarter of the file
#endif
    for (const char* cmd : {"check", "sync --dry-run", "sync"}) {
        SCOPED_TRACE(cmd);
        const RunResult r = run(cmd, pub(), memory);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "zel_sync: value failure: cannot read " + pub().string() +
                             "/ip.yml (larger than 16 MiB, the most an ip.yml descriptor may "
                             "hold)\n");
    }
}

TEST_P(HostileInput, TheSpliceSaysWhatItLeavesOut) {
    copy_builtin_to_public();
    write_file(builtin() / "ip.yml",
               "# builtin\nname: zel\nversion: 2\nbuild:\n  simulation:\n    test_dir: b/sim\n"
               "    tests:\n      - bsim\n  formal:\n    test_dir: b/formal\n    tests:\n"
               "      - bformal\nnew: 1\n");
    write_file(pub() / "ip.yml",
               "# public\nname: zel\nversion: 1\nbuild:\n  simulation:\n    test_dir: p/sim\n"
               "    tests:\n      - psim\n  formal:\n    test_dir: p/formal\n    tests:\n"
               "      - pformal\n");
    const std::string file = pub().string() + "/ip.yml";
    const std::string two_sections =
        "zel_sync: warning: " + file +
        ": the public test_dir line (line 6) is left out of the spliced descriptor: only the "
        "last test_dir line of the public ip.yml is carried over\n"
        "zel_sync: warning: " +
        file +
        ": the public tests block (lines 7-8) is left out of the spliced descriptor: only the "
        "last tests block of the public ip.yml is carried over\n";
    const RunResult dry = run("sync --dry-run");
    EXPECT_EQ(dry.status, 0);
    EXPECT_EQ(dry.err, two_sections);
    RunResult r = run("sync");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, two_sections);

    // No builtin test_dir line: the public one and its tests have nowhere to go.
    write_file(builtin() / "ip.yml", "name: zel\nversion: 3\nnew: 2\n");
    write_file(pub() / "ip.yml", "name: zel\nversion: 1\nsim:\n  test_dir: p\n  tests:\n    - a\n");
    r = run("sync");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "zel_sync: warning: " + file +
                         ": the public test_dir line (line 4) is left out of the spliced "
                         "descriptor: the builtin ip.yml has no test_dir line to put it at\n"
                         "zel_sync: warning: " +
                         file +
                         ": the public tests block (lines 5-6) is left out of the spliced "
                         "descriptor: the builtin ip.yml has no test_dir line to put it after\n");
    EXPECT_EQ(read_file(pub() / "ip.yml"), "name: zel\nversion: 1\nnew: 2\n");
}

INSTANTIATE_TEST_SUITE_P(Threads, HostileInput, testing::Values("1", "4"));

}  // namespace
