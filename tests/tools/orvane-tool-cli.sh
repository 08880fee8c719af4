#!/usr/bin/env bash
# The tool as a user runs it: files and standard input, exit statuses, one-line errors.
set -u
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

check() {  # check NAME EXPECTED_STATUS ACTUAL_STATUS
    if [[ "$2" != "$3" ]]; then
        echo "FAIL: $1: exit status $3, expected $2"
        failures=$((failures + 1))
    fi
}

# A packet file goes through decode and encode unchanged.
printf '{"cmd": 16, "minRunSeconds": 10, "entries": [{"labelId": 4, "pkgIds": [100, 200]}]}' \
    >"$work/list.json"
"$tool" packet encode "$work/list.json" >"$work/list.bin"
check "encode from a file" 0 $?
"$tool" packet decode "$work/list.bin" | "$tool" packet encode - >"$work/again.bin"
check "decode then encode" 0 $?
cmp -s "$work/list.bin" "$work/again.bin" || { echo "FAIL: round trip changed the bytes"; failures=$((failures + 1)); }

# The data-file trailer: abc gives 61 62 63 C2 41 24 35.
printf 'abc' | "$tool" crcfile wrap >"$work/abc.dat"
[[ "$(od -An -tx1 "$work/abc.dat" | tr -d ' \n')" == "616263c2412435" ]] ||
    { echo "FAIL: crcfile wrap of abc"; failures=$((failures + 1)); }
[[ "$("$tool" crcfile unwrap "$work/abc.dat")" == "abc" ]] ||
    { echo "FAIL: crcfile unwrap of abc"; failures=$((failures + 1)); }

# A trailer that does not match: reported, payload still written, status 3.
printf 'abc\0\0\0\0' >"$work/bad.dat"
out=$("$tool" crcfile unwrap "$work/bad.dat" 2>"$work/err")
check "mismatched trailer" 3 $?
[[ "$out" == "abc" ]] || { echo "FAIL: payload not written on mismatch"; failures=$((failures + 1)); }
[[ $(wc -l <"$work/err") == 1 ]] || { echo "FAIL: mismatch message not one line"; failures=$((failures + 1)); }

# The data files: encode, decode back, and a damaged trailer gives status 3 with the JSON.
printf '{"records": [{"id": 7, "exePath": "C:\\\\G\\\\Foo.exe"}]}' | "$tool" catalog encode >"$work/cat.dat"
check "catalog encode" 0 $?
"$tool" catalog decode "$work/cat.dat" | grep -qF '"exePath": "C:\\G\\Foo.exe"' ||
    { echo "FAIL: catalog decode"; failures=$((failures + 1)); }
printf '\x55' | dd of="$work/cat.dat" bs=1 seek=$(($(wc -c <"$work/cat.dat") - 1)) conv=notrunc status=none
"$tool" catalog decode "$work/cat.dat" >"$work/cat.json" 2>/dev/null
check "catalog with a bad trailer" 3 $?
grep -q '"records"' "$work/cat.json" || { echo "FAIL: no JSON for a bad trailer"; failures=$((failures + 1)); }
printf '{"units": [{"labelId": 5, "labelName": "X"}]}' | "$tool" labels encode |
    "$tool" labels decode | grep -q '"labelName": "X"' || { echo "FAIL: labels round trip"; failures=$((failures + 1)); }

# Bad input: one line on standard error, status 2.
bad_inputs=(
    "packet decode|$(printf '\x00\x00\x00\x00\x00\x00\x00\x0f\x00')"
    "packet decode|$(printf '\x00\x00\x00\x00\x00\x00\x00\x63\x00\x00\x00\x0c')"
    'packet encode|{"cmd": 15'
    'packet encode|{"cmd": 16, "count": 17}'
    'crcfile unwrap|abc'
)
for case in "${bad_inputs[@]}"; do
    verb=${case%%|*}
    input=${case#*|}
    printf '%s' "$input" | "$tool" $verb >/dev/null 2>"$work/err"
    check "$verb on bad input" 2 $?
    [[ $(wc -l <"$work/err") == 1 ]] || { echo "FAIL: $verb: error not one line"; failures=$((failures + 1)); }
done

# Hostile data files with good trailers: a count of 0xFFFFFFFF, a label menu cut short.
for verb in catalog labels; do
    printf '\xff\xff\xff\xff\x00' | "$tool" crcfile wrap | "$tool" $verb decode >/dev/null 2>"$work/err"
    check "$verb decode of a hostile file" 2 $?
    [[ $(wc -l <"$work/err") == 1 ]] || { echo "FAIL: $verb: error not one line"; failures=$((failures + 1)); }
done

# Version resources: a stamped copy of a program still runs and shows its version.
fail() {
    echo "FAIL: $1"
    failures=$((failures + 1))
}
if [[ -x /bin/true ]]; then
    cp /bin/true "$work/stand-in"
    chmod 0750 "$work/stand-in"
    "$tool" version stamp 7.1.0.5 "$work/stand-in"
    check "version stamp" 0 $?
    "$work/stand-in" || fail "the stamped program does not run"
    [[ $(stat -c %a "$work/stand-in") == 750 ]] || fail "version stamp changed the mode bits"
    shown=$("$tool" version show "$work/stand-in" | tr -d ' \n')
    [[ "$shown" == '{"productVersion":"7.1.0.5","fileVersion":null,"language":2052,"codePage":1200,"stringTable":"080404b0"}' ]] ||
        fail "version show after stamp: $shown"
    "$tool" version stamp 8.0.0.12 "$work/stand-in" --language 0x0409 --codepage 1252 \
        --file-version 8.0
    check "version stamp again" 0 $?
    shown=$("$tool" version show "$work/stand-in" | tr -d ' \n')
    [[ "$shown" == '{"productVersion":"8.0.0.12","fileVersion":"8.0","language":1033,"codePage":1252,"stringTable":"040904e4"}' ]] ||
        fail "version show after the second stamp: $shown"
    ln -s stand-in "$work/link"
    "$tool" version stamp 7.2 "$work/link"
    check "version stamp through a link" 0 $?
    [[ -L "$work/link" ]] || fail "version stamp replaced the link itself"
    "$tool" version show "$work/stand-in" | grep -q '"productVersion": "7.2"' ||
        fail "version stamp through a link missed the file"
    ls -A "$work" | grep -q 'stamp-' && fail "version stamp left a temporary file"
    cp /bin/true "$work/plain"
fi

# Bad files and arguments: one line on standard error, status 2, and nothing written.
printf 'not a program' >"$work/text"
mkfifo "$work/fifo"
bad_version_calls=(
    "show $work/text"
    "show $work/missing"
    "show $work"
    "show $work/fifo"
    "show"
    "show $work/text $work/text"
    "stamp 7.1.0.5 $work/text"
    "stamp 7.1.0.5 $work/missing"
    "stamp 7.1.0.5"
    "stamp 7.1.0.5 $work/text --language 70000"
    "stamp 7.1.0.5 $work/text --codepage 0x"
    "stamp 7.1.0.5 $work/text --language"
    "stamp 7.1.0.5 $work/text --bogus 1"
    "stamp $(printf '7.1\xb0') $work/text"
)
if [[ -e "$work/plain" ]]; then
    bad_version_calls+=("show $work/plain")
fi
for call in "${bad_version_calls[@]}"; do
    timeout 10 "$tool" version $call >/dev/null 2>"$work/err"
    check "version $call" 2 $?
    [[ $(wc -l <"$work/err") == 1 ]] || fail "version $call: error not one line"
done
[[ "$(cat "$work/text")" == "not a program" ]] || fail "a refused stamp changed the file"

"$tool" packet decode "$work/missing.bin" >/dev/null 2>&1
check "missing file" 2 $?
"$tool" nonsense >/dev/null 2>&1
check "unknown verb" 2 $?
"$tool" --help | grep -q 'crcfile unwrap' || { echo "FAIL: --help"; failures=$((failures + 1)); }
"$tool" --help | grep -q 'version stamp' || fail "--help lacks version stamp"

# Publishing: list stamp gives a list a valid, later stamp in place; a bad list is left alone.
printf '{"minRunSeconds": 10, "stamp": {"year": 2026, "month": 13, "day": 40}}' >"$work/1001.json"
"$tool" list stamp "$work/1001.json" >"$work/out"
check "list stamp" 0 $?
grep -q '"year": 2027' "$work/1001.json" || fail "list stamp: not the first valid stamp after month 13"
"$tool" packet encode "$work/1001.json" >/dev/null 2>&1
check "packet encode of a stamped list" 0 $?
printf '{"minRunSeconds": ' >"$work/broken.json"
"$tool" list stamp "$work/broken.json" >/dev/null 2>"$work/err"
check "list stamp of a broken list" 2 $?
grep -q 'not valid JSON at line 1, column 19' "$work/err" || fail "list stamp: error without its place"
[[ "$(cat "$work/broken.json")" == '{"minRunSeconds": ' ]] || fail "list stamp changed a broken list"
"$tool" list stamp - </dev/null >/dev/null 2>&1
check "list stamp of standard input" 2 $?

# --version, and help for each verb and group: status 0, on standard output.
"$tool" --version | grep -q '^orvane-tool [0-9][0-9.]* (commit [0-9a-z-]*, ' || fail "--version"
help_cases=(
    "query --help|--max-answers"
    "packet decode --help|--lenient"
    "packet decode -h|--lenient"
    "config show --help|BarId"
    "rebuild --help|541054E2-984F-4fbf-8BBC-7E969A5566E1"
    "version --help|version stamp"
)
for case in "${help_cases[@]}"; do
    call=${case%%|*}
    out=$("$tool" $call 2>"$work/err")
    check "$call" 0 $?
    grep -q -- "${case#*|}" <<<"$out" || fail "$call lacks ${case#*|}"
done

# JSON errors in words, with the place, without the library's own prefix.
for verb in "packet encode" "catalog encode" "labels encode"; do
    printf '{"cmd": 15' | "$tool" $verb >/dev/null 2>"$work/err"
    check "$verb of JSON cut short" 2 $?
    grep -q '^orvane-tool: .*not valid JSON.* line 1, column 11' "$work/err" ||
        fail "$verb: JSON error: $(cat "$work/err")"
    grep -q 'json.exception' "$work/err" && fail "$verb: JSON error shows the library's prefix"
done

# Bytes that do not belong to the format asked for: an error unless --lenient.
printf '{"cmd": 15, "barId": 7}' | "$tool" packet encode >"$work/req.bin"
printf '\x01\x02' >>"$work/req.bin"
printf '{"records": [{"id": 7, "exePath": "C:\\\\G\\\\Foo.exe"}]}' | "$tool" catalog encode >"$work/catalog.dat"
strict_cases=(
    "packet decode|$work/req.bin|2 bytes after the packet"
    "labels decode|$work/catalog.dat|after the label menu"
)
for case in "${strict_cases[@]}"; do
    IFS='|' read -r verb file words <<<"$case"
    "$tool" $verb "$file" >"$work/out" 2>"$work/err"
    check "$verb of a file with bytes left over" 2 $?
    [[ -s "$work/out" ]] && fail "$verb wrote output for a refused file"
    grep -q "$words.*--lenient" "$work/err" || fail "$verb: $(cat "$work/err")"
    "$tool" $verb --lenient "$file" >"$work/out" 2>"$work/err"
    check "$verb --lenient" 0 $?
    grep -q '"cmd"' "$work/out" || fail "$verb --lenient gave no JSON"
    grep -q 'note: .* were ignored' "$work/err" || fail "$verb --lenient: no note"
done

# config show on the configuration cases: the file on each stand-in drive (C:, D:, E:; "DIR"
# puts a folder in the file's place), the registry export, and words the output must hold.
cfg_cases=(
    "no file|||||no configuration file;;broadcast port: 18181, the built-in default;;no warnings;;report1.orvane.invalid:18811  built in"
    "a good file|[OrvaneDetect]\r\nReportSvr=10.77.0.1:18811;report1.orvane.invalid\r\nBroadcastPort=7000\r\n||||C/HalvyClient/data/pvoDNcfg.ini: used;;10.77.0.1:18811  from ReportSvr=;;report1.orvane.invalid:0  from ReportSvr=;;broadcast port: 7000, from BroadcastPort=;;report1.orvane.invalid' has no port"
    "line ends without CR|[OrvaneDetect]\nReportSvr=10.77.0.1:18811\nBroadcastPort=7000\n||||line 1 ends in a line feed without a carriage return;;10.77.0.1:0  from;;'10.77.0.1' has no port"
    "port out of range|[OrvaneDetect]\r\nBroadcastPort=99999\r\n||||broadcast port: 34463, from BroadcastPort=;;BroadcastPort=99999 is out of the range 1 to 65535: port 34463 is used"
    "port not a number|[OrvaneDetect]\r\nBroadcastPort=abc\r\n||||broadcast port: 0, from;;BroadcastPort=abc is not a number: port 0 is used"
    "no section|[Other]\r\nBroadcastPort=7000\r\n||||broadcast port: 18181, the built-in default;;there is no [OrvaneDetect] section"
    "folder on C:, file on E:|DIR||[OrvaneDetect]\r\nBroadcastPort=7001\r\n||C/HalvyClient/data/pvoDNcfg.ini: skipped: it does not open as a file (21: Is a directory);;D/HalvyClient/data/pvoDNcfg.ini: not there;;E/HalvyClient/data/pvoDNcfg.ini: used;;broadcast port: 7001"
    "BarId in the registry||||registry|BarId: 1001, from the value BarId of HKEY_LOCAL_MACHINE\\SOFTWARE\\Brellix in"
    "BarId of another type||||registry-text|BarId: 12241069, the built-in default: no REG_DWORD value BarId"
)
for case in "${cfg_cases[@]}"; do
    IFS='|' read -r name on_c on_d on_e registry expected <<<"$case"
    root=$work/cfg
    rm -rf "$root"
    for drive in C D E; do
        mkdir -p "$root/$drive/HalvyClient/data"
    done
    on=("$on_c" "$on_d" "$on_e")
    for i in 0 1 2; do
        file=$root/$(echo C D E | cut -d' ' -f$((i + 1)))/HalvyClient/data/pvoDNcfg.ini
        if [[ ${on[i]} == DIR ]]; then
            mkdir "$file"
        elif [[ -n ${on[i]} ]]; then
            printf "${on[i]}" >"$file"
        fi
    done
    case $registry in
        registry) printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brellix]\r\n"BarId"=dword:000003e9\r\n' >"$root/reg" ;;
        registry-text) printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brellix]\r\n"BarId"="1001"\r\n' >"$root/reg" ;;
        *) rm -f "$root/reg" ;;
    esac
    ORVANE_DRIVE_C=$root/C ORVANE_DRIVE_D=$root/D ORVANE_DRIVE_E=$root/E ORVANE_REGISTRY_FILE=$root/reg \
        "$tool" config show >"$work/out" 2>"$work/err"
    check "config show: $name" 0 $?
    rest=$expected
    while [[ -n $rest ]]; do
        words=${rest%%;;*}
        [[ $rest == *";;"* ]] && rest=${rest#*;;} || rest=""
        grep -qF -- "$words" "$work/out" || fail "config show: $name: no '$words' in:
$(cat "$work/out")"
    done
done

# Query: the broadcast address belongs to --broadcast; the exit status says whether anything
# answered, and a unicast query ends with its answer. Sent only inside a network namespace of
# its own, on its loopback.
unshare --net "$tool" query --to 255.255.255.255:18181 >/dev/null 2>"$work/err"
check "query --to the broadcast address" 2 $?
grep -q -- '--broadcast 18181' "$work/err" || fail "the refusal does not point to --broadcast"
printf '{"cmd": 16, "entries": [{"labelId": 4, "pkgIds": [100]}]}' | "$tool" packet encode >"$work/answer.bin"
unshare --net bash -s "$tool" "$work" >"$work/query.log" 2>&1 <<'EOS'
tool=$1
work=$2
ip link set lo up || exit 1
"$tool" query --to 127.0.0.1:18899 --wait 0.5 >"$work/none.out" 2>&1
echo "nothing listens: $?"
python3 - "$work/answer.bin" "$work/ready" <<'PY' &
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 18899))
s.settimeout(120)
open(sys.argv[2], "w").close()
request, source = s.recvfrom(65536)
s.sendto(open(sys.argv[1], "rb").read(), source)
PY
responder=$!
for _ in $(seq 1 600); do
    [[ -e "$work/ready" ]] && break
    sleep 0.1
done
# The wait would outlast the timeout: only an early end can pass.
timeout 120 "$tool" query --to 127.0.0.1:18899 --wait 3600 >"$work/one.out" 2>&1
echo "answered: $?"
wait $responder
EOS
grep -q '^nothing listens: 9$' "$work/query.log" || fail "query with no answer: $(cat "$work/query.log")"
[[ -s "$work/none.out" ]] && fail "query with no answer printed: $(cat "$work/none.out")"
grep -q '^answered: 0$' "$work/query.log" || fail "answered query: $(cat "$work/query.log")"
[[ $(grep -c '"packet":{"cmd":16' "$work/one.out") == 1 ]] || fail "answered query printed: $(cat "$work/one.out")"

if ((failures > 0)); then
    exit 1
fi
echo "orvane-tool CLI: all checks passed"
