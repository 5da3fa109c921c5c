#!/usr/bin/env bash
# The package installer on a small tree, with stand-ins for the system's tools on the path: a package
# is missing, the caller is no root, and sudo either refuses (as after a wrong password) or runs its
# command. What the installer says must name the step that failed, and apt-get must run only when
# sudo lets it.
set -euo pipefail
script=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/scripts/packages "$tree"/bin
cp "$script" "$tree"/scripts/install-deps
echo "somepkg" >"$tree"/scripts/packages/test.txt
ran="$tree/apt-get-ran"
stand_in() { printf '#!/usr/bin/env bash\n%s\n' "$2" >"$tree/bin/$1" && chmod +x "$tree/bin/$1"; }
stand_in id 'echo 1000'
stand_in dpkg-query 'exit 1'
stand_in apt-get "for a; do case \$a in update | install) echo \$a >>'$ran' ;; esac; done; exit \${APT_STATUS:-0}"
fail() { echo "install_deps_test: $1" >&2; exit 1; }

# Each case: sudo's behaviour, apt-get's exit status, the installer's status, the first line it
# writes on its error stream (TREE for the tree) and the apt-get steps that ran.
while IFS='|' read -r what sudo apt_status status first steps; do
    [ -n "$what" ] || continue
    rm -f "$ran"
    first=${first//TREE/$tree}
    if [ "$sudo" = refuses ]; then
        stand_in sudo 'echo "sudo: 3 incorrect password attempts" >&2; exit 1'
    else
        stand_in sudo 'exec "$@"'
    fi
    got=0
    errors=$(PATH="$tree/bin:$PATH" APT_STATUS=$apt_status bash "$tree"/scripts/install-deps test 2>&1 >/dev/null) || got=$?
    [ "$got" -eq "$status" ] || fail "$what: status $got, not $status"
    [ "$(head -n 1 <<<"$errors")" = "$first" ] || fail "$what: said '$(head -n 1 <<<"$errors")'"
    [ "$(cat "$ran" 2>/dev/null | xargs)" = "$steps" ] || fail "$what: apt-get ran '$(cat "$ran" 2>/dev/null | xargs)'"
done <<'CASES'
a wrong sudo password|refuses|0|1|install-deps: sudo refused to run apt-get (a wrong password, or no right to use sudo); apt-get did not run|
a failing apt-get update|runs|100|1|install-deps: apt-get update failed; the end of TREE/build/install-deps.log:|update
an install that works|runs|0|0||update install
CASES
