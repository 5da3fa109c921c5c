#!/usr/bin/env bash
# The docs' path check on a small tree: a correct doc passes, and each misspelling fails on its own line.
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/pgm/ruroze/assembler "$tree"/docs "$tree"/build/dev/programmer/xml \
    "$tree"/build/dev/programmer/device_db/p1/kx5
touch "$tree"/pgm/ruroze/assembler/run.cpp "$tree"/build/dev/programmer/xml/tolven_family.xml \
    "$tree"/docs/other.md "$tree"/.clang-format "$tree"/build/dev/programmer/tolven_family.npcf \
    "$tree"/build/dev/programmer/device_db/p1/kx5/sof_meta.pb
# A source that names the suffixes of the doc, so that they are known ones.
printf '%s\n' 'const char* OUTPUT = "design.rbf"; const char* DUMP = ".debug.dat";' \
    >"$tree"/pgm/ruroze/assembler/run.cpp
# Enough matches of one wildcard that their list overflows a pipe.
(cd "$tree"/pgm/ruroze/assembler && touch generated_step_{0001..4000}_of_a_long_list_of_units.cpp)

good='# A map

The library is `pgm/ruroze/`, its assembler `pgm/ruroze/assembler/run.cpp`; see [the other](other.md).

## The assembler

Paths below are under `pgm/ruroze/assembler/`.

| `run.cpp` | the run |

Its descriptions are `build/dev/programmer/xml/<family>_family.xml`, the demo writes `build/demo/`.

## The programmer folder

Paths below are under `pgm/ruroze/` and
`build/dev/programmer/`.

`xml/tolven_family.xml`, made by the build; not paths: `.rbf`, `.debug.dat`, `_pr.xml`, `-D=x`, `/release`.
The units `pgm/ruroze/assembler/generated_step_*.cpp`, the description `<family>_family.npcf`, the
template `sof_meta.pb` found where it lies, the layout `.clang-format`; in prose pgm/ruroze/assembler/
and/or I/O; alone, assembler/ of the library and docs/ of the root; a value "nowhere/".

    pgm/ruroze/assembler/run.cpp  a path outside backquotes
    pgm/              the library
      ruroze/         its folders, assembler/ among them,
                      and assembler/ again on a line of its own
        assembler/    the assembler
'
printf '%s' "$good" >"$tree"/docs/good.md
"$check" --root "$tree" docs/good.md || { echo "FAIL: a correct doc is refused"; exit 1; }

fails=0
# Each row: what is misspelled, the line as the doc would have it.
while IFS='|' read -r what line; do
    printf '%s%b\n' "$good" "$line" >"$tree"/docs/bad.md
    if out=$("$check" --root "$tree" docs/bad.md 2>&1); then
        echo "FAIL: $what passes"; fails=1
    elif [[ $out != *"docs/bad.md:$(($(wc -l <"$tree"/docs/bad.md))):"* ]]; then
        echo "FAIL: $what is not named on its line: $out"; fails=1
    fi
done <<'ROWS'
a misspelled folder|The `pgm/ruroze/asembler/` folder.
a misspelled file|See `pgm/ruroze/assembler/runn.cpp`.
a file where a folder is named|See `pgm/ruroze/assembler/run.cpp/`.
a misspelled relative path|And `runn.cpp` of the same folder.
a relative path outside its heading's scope|## Elsewhere\n\nAgain `run.cpp`.
a misspelled build output|Then `build/dmeo/`.
a misspelled link|See [it](othr.md).
a misspelled path outside backquotes|    pgm/ruroze/assmbler/ by hand
a misspelled top folder outside backquotes|As pgmm/ruroze/assembler/run.cpp says.
a misspelled file of an extension that no source has|The `tolven_famly.npcf` description.
a misspelled data file named alone|The template `sof_mta.pb`.
a misspelled dot file|The `.clang-formt` layout.
a dot file misspelled into a suffix|The `.clangformat` layout.
a misspelled folder alone in prose|See dosc/ for more.
a misspelled folder of a tree|        asembler/     the assembler
a misspelled folder of a tree that a description names|                      and asembler/ on a line of its own
a misspelled folder at the top of a tree|    pgmm/             the library
ROWS
exit $fails
