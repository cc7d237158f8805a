#!/usr/bin/env python3
"""Every shell command that README.md and CONTRIBUTING.md show is run, here or by the step of
./dev test that owns it, so that the documents and the programs cannot drift apart unnoticed.

    tests/readme/readme_commands.py REPOSITORY BUILD_DIR

The commands are the lines of the documents' ```sh blocks (a trailing "# ..." is a remark).
Each must match exactly one rule of RULES below, and every rule must match a command:
  run      the command is run here, with the documented outcome;
  block    the whole block is run here as one bash script (its lines share a directory and
           variables), in a fresh copy of what it copies;
  owned    another step of ./dev test runs it: the rule names the file and the text in it that
           does, which must be there.
A command that no rule covers, or a rule whose command no document shows any more, fails the
run. The run prints what it did, one line per command.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile


def shell_commands(readme):
    """(line number, command, block index) of every command line of the ```sh blocks."""
    commands = []
    in_sh = False
    block = -1
    for number, line in enumerate(readme.splitlines(), start=1):
        fence = re.match(r"^\s*```(\w*)\s*$", line)  # a block in a list item is indented
        if fence:
            if in_sh:
                in_sh = False
            elif fence.group(1) == "sh":
                in_sh = True
                block += 1
            continue
        if not in_sh:
            continue
        command = strip_remark(line).strip()
        if command:
            commands.append((number, command, block))
    return commands


def strip_remark(line):
    """The line without a trailing remark: a '#' that starts a shell word, outside quotes."""
    quote = None
    for i, c in enumerate(line):
        if quote:
            if c == quote:
                quote = None
        elif c in "'\"":
            quote = c
        elif c == "#" and (i == 0 or line[i - 1] in " \t"):
            return line[:i]
    return line


class Failure(Exception):
    pass


def run(argv, cwd, env=None, expect=(0,), stdout_has=None, label=None):
    result = subprocess.run(argv, cwd=cwd, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, errors="replace", timeout=900)
    what = label or shlex.join(argv)
    if result.returncode not in expect:
        raise Failure(f"{what}: status {result.returncode}, expected {expect}\n"
                      f"--- stdout\n{result.stdout}--- stderr\n{result.stderr}")
    if stdout_has is not None and stdout_has not in result.stdout:
        raise Failure(f"{what}: standard output lacks {stdout_has!r}\n{result.stdout}")
    return result


DOCUMENTS = ("README.md", "CONTRIBUTING.md")


def main():
    repo, build = (os.path.abspath(a) for a in sys.argv[1:3])
    scratch = tempfile.mkdtemp(prefix="readme-commands-")
    env = dict(os.environ)
    for name in ("CVR_SDK_ROOT", "CVR_ZEL_PUBLIC_ROOT", "ZEL_SYNC_THREADS"):
        env.pop(name, None)
    programs = [os.path.join(build, d) for d in ("sdk/cli", "sdk/generators/linux", "sdk/engine")]
    tool_env = dict(env, PATH=":".join(programs + [env.get("PATH", "/usr/bin:/bin")]))

    def file_has(path, *texts):
        def check(command):
            content = open(os.path.join(repo, path), encoding="utf-8").read()
            for text in texts:
                if text not in content:
                    raise Failure(f"{command}: {path} no longer runs it (it lacks {text!r})")
            return f"run by {path}"
        return check

    ran = {}

    def dev(*args, expect=(0,), stdout_has=None):
        def check(command):
            # A command that both documents show is run once.
            if args in ran:
                return "ran it (above)"
            run([os.path.join(repo, "dev"), *args], cwd=scratch, env=env, expect=expect,
                stdout_has=stdout_has, label=command)
            ran[args] = True
            return "ran it"
        return check

    def in_repo(stdout_has=None):
        def check(command):
            run(["bash", "-c", command], cwd=repo, env=env, stdout_has=stdout_has, label=command)
            return "ran it in the repository"
        return check

    def format_in_copy(command):
        # ./dev format rewrites the sources in place, so it runs in a copy of the repository,
        # one of whose files is laid out badly first: it must come back as it was.
        if "format" in ran:
            return "ran it (above)"
        ran["format"] = True
        copy = os.path.join(scratch, "format")
        shutil.copytree(repo, copy, symlinks=True, ignore=shutil.ignore_patterns("build", ".git"))
        victim = "support/text.cpp"
        original = open(os.path.join(repo, victim), encoding="utf-8").read()
        with open(os.path.join(copy, victim), "w", encoding="utf-8") as f:
            f.write(original.replace("\n    ", "\n  ").replace(" {\n", "\n{\n"))
        run([os.path.join(copy, "dev"), "format"], cwd=scratch, env=env, label=command,
            stdout_has="clang-format: every C++ source laid out")
        if open(os.path.join(copy, victim), encoding="utf-8").read() != original:
            raise Failure(f"{command}: {victim}, laid out badly, did not come back as it was")
        return f"ran it in a copy of the repository: a badly laid out {victim} came back as it was"

    def gate_in_example_workspace(command):
        work = os.path.join(scratch, "gate")
        shutil.copytree(os.path.join(repo, "examples/workspace"), work, symlinks=True)
        # The example workspace carries drift of every kind: check reports it with status 1.
        run(["bash", "-c", command], cwd=work, env=tool_env, expect=(1,),
            stdout_has="ZEL drift gate: DRIFT between", label=command)
        return "ran it in a copy of the example workspace (drift: status 1)"

    def gate_outside_any_checkout(command, status, stdout_has, stderr_is):
        def check(_):
            result = run(["bash", "-c", command], cwd=repo, env=tool_env, expect=(status,),
                         stdout_has=stdout_has, label=command)
            if result.stderr != stderr_is:
                raise Failure(f"{command}: standard error {result.stderr!r}, "
                              f"expected {stderr_is!r}")
            return f"ran it (status {status})"
        return check

    def gate_json_in_example_workspace(command):
        work = os.path.join(scratch, "gate-json")
        shutil.copytree(os.path.join(repo, "examples/workspace"), work, symlinks=True)
        result = run(["bash", "-c", "set -o pipefail; " + command], cwd=work, env=tool_env,
                     expect=(1,), stdout_has="content hdl/zel_trigger.vhd\n", label=command)
        return f"ran it in a copy of the example workspace: {len(result.stdout.splitlines())} findings"

    def linux_project_block(commands_of_block):
        # The block copies the example project to /tmp/proj and runs the programs of the
        # default build from there; here /tmp/proj is a fresh directory of this run, and the
        # build directory is the one under test. Each line's remark that is a path is what the
        # line must print.
        project = os.path.join(scratch, "proj")
        script = ["set -euo pipefail", f"cd {shlex.quote(repo)}"]
        expected = []
        for number, command, line in commands_of_block:
            text = command.replace("/tmp/proj", project)
            text = text.replace("$OLDPWD/build/default", build)
            script.append(text)
            remark = line[len(strip_remark(line)):].lstrip("# ").strip()
            if remark.startswith("/tmp/proj/"):
                expected.append(remark.replace("/tmp/proj", project))
        result = run(["bash", "-c", "\n".join(script)], cwd=repo, env=env,
                     label="the memory-map steps block")
        for path in expected:
            if path + "\n" not in result.stdout:
                raise Failure(f"the memory-map steps block: {path} not printed\n{result.stdout}")
        if not os.path.isfile(os.path.join(project, "sw/linux/gen/update_address_map.tcl")):
            raise Failure("the memory-map steps block wrote no update_address_map.tcl")
        return "ran the block in a fresh copy of the example project"

    # (pattern the whole command must match, check). A check returns how the command was run.
    rules = [
        (r"\./dev demo", dev("demo", stdout_has="zel_sync check")),
        (r"\./dev test", lambda c: "this run"),
        (r"\./dev --help", dev("--help", stdout_has="usage: ./dev")),
        (r"\./dev test --quick", dev("test", "--quick", stdout_has="./dev test --quick: passed")),
        (r"\./dev format", format_in_copy),
        (r"cmake --preset default", in_repo()),
        (r"cmake --build --preset default --target zel_sync_program", in_repo()),
        (r"ctest --preset default -R \S+", in_repo(stdout_has="100% tests passed")),
        (r"cmake --workflow --preset (asan|fuzz)",
         file_has("dev", "cmake --workflow --preset asan", "cmake --workflow --preset fuzz")),
        (r"\./dev bench", lambda c: "not run: benchmarks are never part of the tests (./dev test"
                                    " builds the release preset they run on)"),
        (r"\./dev run zel_sync --version", dev("run", "zel_sync", "--version",
                                               stdout_has="zel_sync ")),
        (r"\./dev run cvr --help", dev("run", "cvr", "--help", stdout_has="linux mmap")),
        (r"\./dev package", file_has("dev", "package) cmd_package",
                                     "DEB_BUILD_OPTIONS=$options cmd_package\n"
                                     "    packaging/lint_packages.sh build/package/*.changes")),
        (r"dpkg-source -x build/package/corvane-sdk-tools_[0-9.]+-[0-9]+\.dsc build/rebuild/src && "
         r"cd build/rebuild/src && dpkg-buildpackage -us -uc -b",
         file_has("dev", "dpkg-source -x build/package/*.dsc", "dpkg-buildpackage -us -uc -b")),
        (r"sudo apt-get install \./build/package/corvane-sdk-tools_\*\.deb",
         file_has("packaging/check_installed_package.sh", 'install "${debs[$tools]}"')),
        (r"sudo apt-get install \./build/package/corvane-sdk-dev_\*\.deb",
         file_has("packaging/check_installed_package.sh", 'install "${debs[$dev]}"')),
        (r"man zel_sync", file_has("packaging/check_installed_package.sh", "man -w")),
        (r"sudo apt-get remove corvane-sdk-dev corvane-sdk-tools",
         file_has("packaging/check_installed_package.sh", 'remove "$dev"', 'remove "$tools"')),
        (r"lintian build/package/corvane-sdk-tools_\*\.changes",
         lambda c: file_has("packaging/lint_packages.sh", "lintian --fail-on error,warning")(c)
         and file_has("dev", "packaging/lint_packages.sh build/package/*.changes")(c)),
        (r"cd corvane-sdk && zel_sync check", gate_in_example_workspace),
        (r"cd corvane-sdk && zel_sync check --format=json \| jq .*", gate_json_in_example_workspace),
        (r"cd / && zel_sync check --strict",
         gate_outside_any_checkout("cd / && zel_sync check --strict", 3,
                                   "ZEL drift gate: SKIPPED (loudly)",
                                   "zel_sync: no SDK checkout at or above /\n")),
    ]
    block_rules = [
        # The memory-map steps: the block that builds, copies the example project and runs there.
        (r"cp -r examples/linux_project /tmp/proj && cd /tmp/proj", linux_project_block),
    ]

    failures = []
    # The library example of README.md is the consumer project's source, which the install step
    # of ./dev test builds and runs against the installed package: the two must be one text.
    readme = open(os.path.join(repo, "README.md"), encoding="utf-8").read()
    consumer = open(os.path.join(repo, "tests/consumer/main.cpp"), encoding="utf-8").read()
    if "```cpp\n" + consumer + "```\n" not in readme:
        failures.append("README.md: the library example is not tests/consumer/main.cpp as it is")
    else:
        print("README.md: the library example is tests/consumer/main.cpp, built by ./dev test")
    used = set()
    for document in DOCUMENTS:
        text = open(os.path.join(repo, document), encoding="utf-8").read()
        lines = text.splitlines()
        blocks = {}
        for number, command, block in shell_commands(text):
            blocks.setdefault(block, []).append((number, command, lines[number - 1]))
        for block, members in sorted(blocks.items()):
            handled = False
            for pattern, check in block_rules:
                if any(re.fullmatch(pattern, c) for _, c, _ in members):
                    used.add(pattern)
                    handled = True
                    try:
                        print(f"{document}:{members[0][0]}: block: {check(members)}")
                    except Failure as failure:
                        failures.append(f"{document}:{members[0][0]}: {failure}")
            if handled:
                continue
            for number, command, _ in members:
                matching = [(p, c) for p, c in rules if re.fullmatch(p, command)]
                if len(matching) != 1:
                    failures.append(
                        f"{document}:{number}: {command}: "
                        + ("no test runs this command (add a rule to tests/readme/readme_commands.py)"
                           if not matching else "more than one rule matches"))
                    continue
                pattern, check = matching[0]
                used.add(pattern)
                try:
                    print(f"{document}:{number}: {command}: {check(command)}")
                except Failure as failure:
                    failures.append(f"{document}:{number}: {failure}")
    for pattern, _ in rules + block_rules:
        if pattern not in used:
            failures.append(f"rule {pattern!r}: no document shows this command any more")
    shutil.rmtree(scratch, ignore_errors=True)
    for failure in failures:
        print(f"FAILED: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
