#!/usr/bin/env bash
# lintian, Debian's, passes the packages with no error and no warning (info and pedantic tags
# do not fail it); it prints what it found. Given a .changes file it checks everything that
# names, the source package (.dsc) and the binary packages alike; given .deb files, those.
# It unpacks and reads what it checks and advises against running as root, so as root it runs
# as nobody, on copies that nobody may read.
# Usage: packaging/lint_packages.sh PACKAGE.changes | PACKAGE.deb...
set -euo pipefail
(($#)) || { echo "usage: packaging/lint_packages.sh PACKAGE.changes | PACKAGE.deb..." >&2; exit 2; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for file in "$@"; do
    cp "$file" "$dir/"
    if [[ $file == *.changes ]]; then
        # The files of the upload: the lines of its Files: field, "md5 size section priority name".
        while read -r name; do
            cp "$(dirname "$file")/$name" "$dir/"
        done < <(sed -n '/^Files:/,/^[^ ]/{/^ /p}' "$file" | awk '{print $5}')
    fi
done
chmod 755 "$dir"
chmod 644 "$dir"/*
as=()
[[ $(id -u) -ne 0 ]] || as=(runuser -u nobody --)
status=0
(cd "$dir" && "${as[@]}" lintian --fail-on error,warning $(cd "$dir" && basename -a "$@" | sed 's|^|./|')) ||
    status=$?
((status == 0)) || { echo "lintian: errors or warnings (status $status)" >&2; exit 1; }
echo "lintian: no errors, no warnings in $(cd "$dir" && echo ./* | sed 's|\./||g')"
