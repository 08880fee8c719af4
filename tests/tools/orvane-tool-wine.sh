#!/usr/bin/env bash
# orvane-tool.exe under Wine, as a technician runs it on a café PC: its version, the version
# resources of the module's files, the data files, a query's refusals and exit statuses.
#   orvane-tool-wine.sh WINE_RUN_AND_PREFIX... TOOL DLL HOST
# The emulator comes first and may be several words (tests/wine-run PREFIX).
set -u
args=("$@")
n=${#args[@]}
host=${args[n - 1]}
dll=${args[n - 2]}
tool=${args[n - 3]}
wine=("${args[@]:0:n-3}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $1"
    failures=$((failures + 1))
}

# run NAME EXPECTED_STATUS ARGS...: the tool's output in $work/out, its errors in $work/err.
run() {
    local name=$1 expected=$2
    shift 2
    "${wine[@]}" "$tool" "$@" >"$work/out" 2>"$work/all-err"
    local status=$?
    # wine-run adds a line of its own with the program's time.
    grep -v '^wine-run: ' "$work/all-err" >"$work/err"
    [[ $status == "$expected" ]] || fail "$name: exit status $status, expected $expected: $(cat "$work/err")"
}

run "--version" 0 --version
grep -q '^orvane-tool [0-9][0-9.]* (commit ' "$work/out" || fail "--version: $(cat "$work/out")"

# The module's files carry the project's version, as version show reads them.
version=$(sed -n 's/^orvane-tool \([0-9.]*\) .*/\1/p' "$work/out")
for file in "$tool" "$dll" "$host"; do
    run "version show $(basename "$file")" 0 version show "Z:$file"
    tr -d ' \r\n' <"$work/out" | grep -q "\"productVersion\":\"$version\"" ||
        fail "version show $(basename "$file"): $(cat "$work/out")"
done

# Files: bytes through standard input and output unchanged (CR LF and ^Z included), and a label
# menu asked of a package catalog is refused unless asked for leniency.
printf 'a\r\nb\n\x1az' >"$work/payload"
"${wine[@]}" "$tool" crcfile wrap <"$work/payload" >"$work/wrapped" || fail "crcfile wrap"
"${wine[@]}" "$tool" crcfile unwrap "Z:$work/wrapped" >"$work/unwrapped" || fail "crcfile unwrap"
cmp -s "$work/payload" "$work/unwrapped" || fail "crcfile wrap and unwrap changed the bytes"
printf '{"records": [{"id": 7, "exePath": "C:\\\\G\\\\Foo.exe"}]}' >"$work/cat.json"
run "catalog encode" 0 catalog encode "Z:$work/cat.json"
cp "$work/out" "$work/cat.dat"
run "labels decode of a catalog" 2 labels decode "Z:$work/cat.dat"
[[ $(wc -l <"$work/err") == 1 ]] || fail "labels decode of a catalog: not one line of error"
run "labels decode --lenient of a catalog" 0 labels decode --lenient "Z:$work/cat.dat"

# Query: a broadcast address is refused for --to; a send that cannot go out (the test's network
# namespace has no usable interface) is a socket failure; both say why in one line.
run "query --to a broadcast address" 2 query --to 255.255.255.255:18181
grep -q -- '--broadcast' "$work/err" || fail "the refusal does not point to --broadcast"
run "query with no network" 1 query --to 10.77.0.1:18811 --wait 1
[[ $(wc -l <"$work/err") == 1 ]] || fail "query with no network: not one line of error"

run "query --help" 0 query --help
grep -q -- '--max-answers' "$work/out" || fail "query --help"
# No module runs here: nothing to signal.
run "rebuild" 1 rebuild
run "config show" 0 config show
grep -qF 'C:\HalvyClient\data\pvoDNcfg.ini' "$work/out" || fail "config show: no C: place"
grep -q 'BarId: ' "$work/out" || fail "config show: no BarId"

# What belongs to the report server's machine is refused with the reason; the help says so too.
run "list stamp" 2 list stamp "Z:$work/cat.json"
grep -q 'not in orvane-tool.exe: .*Linux orvane-tool' "$work/err" || fail "list stamp: $(cat "$work/err")"
run "fleet" 2 fleet --server 10.77.0.1:9811
grep -q 'not in orvane-tool.exe: .*Linux orvane-tool' "$work/err" || fail "fleet: $(cat "$work/err")"
run "--help" 0 --help
[[ $(grep -c 'the Linux tool only' "$work/out") == 2 ]] || fail "--help does not mark list stamp and fleet"
# version stamp works here too, on a Linux stand-in, which then needs its permission to run.
cp /bin/true "$work/standin"
run "version stamp" 0 version stamp 7.1.0.5 "Z:$work/standin"
chmod +x "$work/standin"
run "version show of the stamped stand-in" 0 version show "Z:$work/standin"
tr -d ' \r\n' <"$work/out" | grep -q '"productVersion":"7.1.0.5"' ||
    fail "version show of the stamped stand-in: $(cat "$work/out")"
"$work/standin" || fail "the stamped stand-in no longer runs"

if ((failures > 0)); then
    exit 1
fi
echo "orvane-tool.exe under Wine: all checks passed"
