#!/usr/bin/env bash
# lintian, Debian's, passes each package with no error and no warning (info and pedantic tags
# do not fail it); it prints what it found. It unpacks and reads what it checks and advises
# against running as root, so as root it runs as nobody, on copies that nobody may read.
# Usage: packaging/lint_packages.sh PACKAGE.deb...
set -euo pipefail
(($#)) || { echo "usage: packaging/lint_packages.sh PACKAGE.deb..." >&2; exit 2; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$@" "$dir/"
chmod 755 "$dir"
chmod 644 "$dir"/*.deb
as=()
[[ $(id -u) -ne 0 ]] || as=(runuser -u nobody --)
status=0
(cd "$dir" && "${as[@]}" lintian --fail-on error,warning ./*.deb) || status=$?
((status == 0)) || { echo "lintian: errors or warnings (status $status)" >&2; exit 1; }
echo "lintian: no errors, no warnings in $(cd "$dir" && echo ./*.deb | sed 's|\./||g')"
