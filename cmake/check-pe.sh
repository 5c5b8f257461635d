#!/usr/bin/env bash
# Static check of one Windows binary: machine type, imported DLLs, application
# manifest, exports and debug information.
#   check-pe.sh OBJDUMP FILE MACHINE IMPORTS MANIFEST DEBUG [EXPORT ...]
# MACHINE is x64 or x86. IMPORTS lists, separated by commas, exactly the DLLs
# the binary imports (all of them DLLs of Windows itself). MANIFEST is
# asInvoker (a program: resource 24, ID 1, the only manifest, asking to run
# with its caller's rights and no UI access) or none (a DLL: no manifest).
# DEBUG is the binary's debug file: the binary is stripped and links it by
# name and CRC, and the code of each export (without exports: of wWinMain or
# wmain) maps through it to a line of this checkout's sources.
# Each EXPORT is "ordinal:name"; when any is given the export table must hold
# exactly those entries.
set -u
objdump=$1 file=$2 machine=$3 imports=$4 manifest=$5 debug=$6
shift 6

fail() { echo "check-pe: $file: $*" >&2; exit 1; }
[ -f "$file" ] || fail "missing"
dump=$("$objdump" -p "$file") || fail "objdump failed"

case $machine in
  x64) want="pei-x86-64" ;;
  x86) want="pei-i386" ;;
  *) fail "unknown machine $machine" ;;
esac
echo "$dump" | grep -q "file format $want" || fail "not $want"

# Everything of the C and C++ run-time is linked in: only DLLs of Windows itself.
allowed='^(kernel32|user32|advapi32|shell32|shlwapi|ole32|oleaut32|setupapi|hid|winmm|msvcrt|gdi32|version|comctl32|propsys|uuid|rpcrt4|userenv|api-ms-win-crt-[a-z0-9-]+)\.dll$'
while read -r dll; do
  low=$(echo "$dll" | tr 'A-Z' 'a-z')
  echo "$low" | grep -Eq "$allowed" || fail "imports $dll"
done < <(echo "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p')

have=$(echo "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
want=$(echo "$imports" | tr ',' '\n' | tr 'A-Z' 'a-z' | sed '/^$/d' | sort -u)
[ "$have" = "$want" ] || fail "imports differ:
have:
$have
want:
$want"

# The resources as windres prints them: a manifest opens with a line
# "<name> 24 /* RT_MANIFEST */", and its text follows as quoted strings up to END.
windres=${objdump%objdump}windres
resources=$("$windres" -J coff -O rc -i "$file" 2>/dev/null)
names=$(echo "$resources" | sed -n 's|^\(.*\) 24 /\* RT_MANIFEST \*/$|\1|p')
case $manifest in
  asInvoker)
    [ -n "$names" ] || fail "no application manifest"
    [ "$names" = "1" ] || fail "manifests $(echo $names): want the one of ID 1 alone"
    text=$(echo "$resources" | awk '
      / 24 \/\* RT_MANIFEST \*\/$/ { m = 1; next }
      m && /^END$/ { m = 0 }
      m && /^ *"/ { sub(/^ *"/, ""); sub(/"$/, ""); gsub(/""/, "\""); gsub(/\\n/, " "); printf "%s", $0 }')
    echo "$text" | grep -Eq '<requestedExecutionLevel[[:space:]]+level="asInvoker"[[:space:]]+uiAccess="false"[[:space:]]*/>' ||
      fail "the manifest does not ask for level asInvoker without UI access:
$text"
    ;;
  none) [ -z "$names" ] || fail "carries an application manifest" ;;
  *) fail "MANIFEST must be asInvoker or none" ;;
esac

if [ $# -gt 0 ]; then
  # The name table lists each name with its index into the address table;
  # the ordinal is that index plus the ordinal base.
  have=$(echo "$dump" | awk '
    /^Ordinal Base/ { base = $3 }
    /^\[Ordinal\/Name Pointer\] Table/ { t = 1; next }
    t && /^\t\[ *[0-9]+\]/ { gsub(/[\[\]]/, " "); print ($1 + base) ":" $2; next }
    t && NF == 0 { t = 0 }' | sort)
  want=$(printf '%s\n' "$@" | sort)
  [ "$have" = "$want" ] || fail "exports differ:
have:
$have
want:
$want"
fi
# Stripped: no symbol table, no debug sections.
"$objdump" -t "$file" | grep -q '^\[ *[0-9]*\](sec' && fail "keeps its symbol table"
sections=$("$objdump" -h "$file" | awk '$1 ~ /^[0-9]+$/ { print $2 }')
kept=$(echo "$sections" | grep -E '^\.z?debug' | tr '\n' ' ')
[ -z "$kept" ] || fail "keeps debug sections: $kept"

# The .gnu_debuglink section names the debug file and holds the CRC-32 of its bytes.
echo "$sections" | grep -qx '\.gnu_debuglink' || fail "has no .gnu_debuglink section"
link=$("$objdump" --dwarf=links "$file" 2>/dev/null)
name=$(echo "$link" | sed -n 's/^ *Separate debug info file: //p')
crc=$(echo "$link" | sed -n 's/^ *CRC value: //p')
[ "$name" = "$(basename "$debug")" ] || fail "links the debug file '$name', not $(basename "$debug")"
[ -f "$debug" ] || fail "its debug file $debug is missing"
# The same CRC-32 as gzip's: the last eight bytes of a gzip stream are the CRC
# and the size, little-endian.
have=$(gzip -c <"$debug" | tail -c 8 | od -An -tu4 -N4 | tr -d ' ')
[ "$((crc))" = "$have" ] || fail "its debug link's CRC $crc is not that of $debug ($(printf '0x%x' "$have"))"

# An address in our own code maps, through the debug file, to one of our
# sources and a line: the outermost of the inlined frames, recorded relative to
# the checkout ("././dir/file.cpp:12", the working folder "." joined to the name).
prefix=${objdump%objdump}
root=$(cd "$(dirname "$0")/.." && pwd)
base=$(echo "$dump" | awk '/^ImageBase/ { print $2 }')
exports=$(echo "$dump" | awk '
    /^Export Address Table --/ { t = 1; next }
    t && /Export RVA$/ { o = $4; sub(/\]/, "", o); print "ordinal " o "=" $(NF - 2) }
    t && NF == 0 { t = 0 }')
if [ -n "$exports" ]; then
  addrs=$exports
else
  # A GUI program's wmain is the run-time's, which calls wWinMain.
  addrs=$("${prefix}nm" "$debug" | awk '
    $2 == "T" && $3 ~ /^_?wWinMain(@[0-9]+)?$/ { gui = $3 "=" $1 }
    $2 == "T" && $3 ~ /^_?wmain$/ { console = $3 "=" $1 }
    END { print gui ? gui : console }')
  [ -n "$addrs" ] || fail "its debug file names no wWinMain or wmain"
fi
while read -r entry; do
  what=${entry%%=*} at=${entry#*=}
  [[ $what == ordinal* ]] && at=$(printf '%x' $((0x$base + 0x$at)))
  where=$("${prefix}addr2line" -i -e "$debug" "0x$at" | tail -n 1 | sed 's/ (discriminator [0-9]*)$//')
  src=${where%:*} line=${where##*:}
  rel=$src
  while [[ $rel == ./* ]]; do rel=${rel#./}; done
  [[ $src == ./* && $rel != build/* && -f $root/$rel && $line =~ ^[1-9][0-9]*$ ]] ||
    fail "$what at 0x$at maps to '$where', not to a line of our sources"
done <<<"$addrs"
echo "check-pe: $file: ok"
