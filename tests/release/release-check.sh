#!/usr/bin/env bash
# release-check.sh SOURCE WORK CHECK: the win32 release of SOURCE's last commit, as a vendor gets
# it. CHECK is one of
#   reproducible  two clones in folders of different names and depths each make the release,
#                 without the compiler cache (identical objects from it would prove nothing): the
#                 zips and every image must be byte-identical, the images must name the commit
#                 in their version resource and pass the module's checks once stripped
#   signed        the first clone's release again, signed with a throw-away certificate: every
#                 image must verify against the certificate's CA and, its signature removed, be
#                 the unsigned image byte for byte; the password shows in no log
#   symbolized    the core's exported function, at an offset inside it, is named with its file
#                 from the release's debug file; an offset outside every function is not
# The last two use what the first one made in WORK.
set -euo pipefail
source=$1
work=$2
check=$3
first=$work/a/orvane
second=$work/second-clone/orvane-detect
name=orvane-detect-$(sed -n 's/^project(OrvaneDetect VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")-win32
images=(OrvaneDetect.dll OrvaneDetectCore.dll orvanehost.exe orvane-tool.exe)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# unpack ZIP DIR: the zip's one top folder, unpacked into DIR.
unpack() {
    rm -rf "$2"
    mkdir -p "$2"
    python3 -m zipfile -e "$1" "$2"
    echo "$2"/*
}

reproducible() {
    rm -rf "$work"
    if ! git -C "$source" rev-parse -q --verify HEAD >/dev/null; then
        echo "skipped: $source is not a git checkout with a commit"
        exit 77
    fi
    local clone jobs=$(($(nproc) < 6 ? $(nproc) : 6)) start=$SECONDS
    for clone in "$first" "$second"; do
        git clone -q "$source" "$clone"
        # Stand-ins for the guide and the changelog where the commit has none yet.
        for doc in docs/integration.md CHANGELOG.md; do
            [[ -f $clone/$doc ]] || echo "stand-in for $doc" >"$clone/$doc"
        done
        CCACHE_DISABLE=1 "$clone/scripts/release" --only win32 --jobs "$jobs" >"$clone.log" 2>&1 ||
            { cat "$clone.log"; fail "the release in $clone"; }
    done
    echo "two releases in $((SECONDS - start)) s"

    local artifact
    for artifact in "$first"/build/release/out/*; do
        cmp "$artifact" "$second/build/release/out/${artifact##*/}" ||
            fail "${artifact##*/} differs between the two clones"
    done
    local a b image commit
    a=$(unpack "$first"/build/release/out/"$name".zip "$work/unpacked-a")
    b=$(unpack "$second"/build/release/out/"$name".zip "$work/unpacked-b")
    commit=$(git -C "$source" rev-parse --short=12 HEAD)
    for image in "${images[@]}"; do
        cmp "$a/$image" "$b/$image" || fail "$image differs between the two clones"
        # The version resource's texts are UTF-16.
        strings -e l "$a/$image" | grep -q "^commit $commit, Release" ||
            fail "$image does not name the commit $commit in its version resource"
    done
    local check_dll=(python3 "$source/tests/module/check-dll.py" --objdump i686-w64-mingw32-objdump
                     --format pei-i386)
    "${check_dll[@]}" "$a/OrvaneDetect.dll" || fail "the stripped OrvaneDetect.dll"
    "${check_dll[@]}" --export OrvaneDetectCoreStart "$a/OrvaneDetectCore.dll" ||
        fail "the stripped OrvaneDetectCore.dll"
    echo "the release is the same from both clones: $(cd "$first/build/release/out" && ls)"
}

signed() {
    local keys=$work/keys
    rm -rf "$keys"
    mkdir -m 700 "$keys"
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$keys/ca.key" -out "$keys/ca.pem" \
        -days 2 -subj "/CN=Throw-away test CA" -addext basicConstraints=critical,CA:TRUE \
        -addext keyUsage=critical,keyCertSign 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -keyout "$keys/signer.key" -out "$keys/signer.csr" \
        -subj "/CN=Throw-away test signer" 2>/dev/null
    printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=codeSigning\n' \
        >"$keys/signer.ext"
    openssl x509 -req -in "$keys/signer.csr" -CA "$keys/ca.pem" -CAkey "$keys/ca.key" \
        -CAcreateserial -days 2 -extfile "$keys/signer.ext" -out "$keys/signer.pem" 2>/dev/null
    local password=never-shown-$RANDOM$RANDOM
    openssl pkcs12 -export -inkey "$keys/signer.key" -in "$keys/signer.pem" \
        -certfile "$keys/ca.pem" -out "$keys/signer.p12" -passout fd:3 3<<<"$password"

    ORVANE_SIGN_PFX=$keys/signer.p12 ORVANE_SIGN_PASSWORD=$password CCACHE_DISABLE=1 \
        "$first/scripts/release" --only win32 --out "$work/signed" >"$work/signed.log" 2>&1 ||
        { cat "$work/signed.log"; fail "the signed release"; }
    ! grep -rqF -- "$password" "$work/signed.log" "$first/build/release"/*.log ||
        fail "the password shows in a log"

    local plain signed image
    plain=$(unpack "$first"/build/release/out/"$name".zip "$work/unpacked-plain")
    signed=$(unpack "$work"/signed/"$name".zip "$work/unpacked-signed")
    for image in "${images[@]}"; do
        osslsigncode verify -CAfile "$keys/ca.pem" -in "$signed/$image" >"$work/verify.log" 2>&1 ||
            { cat "$work/verify.log"; fail "the signature of $image does not verify"; }
        ! cmp -s "$signed/$image" "$plain/$image" || fail "$image was not signed"
        rm -f "$work/unsigned"
        osslsigncode remove-signature -in "$signed/$image" -out "$work/unsigned" >/dev/null
        cmp "$work/unsigned" "$plain/$image" ||
            fail "$image without its signature is not the unsigned image"
    done
    echo "every image signed, verified, and the unsigned image once its signature is removed"
}

symbolized() {
    local stripped debug
    stripped=$(unpack "$first"/build/release/out/"$name".zip "$work/unpacked-sym")
    debug=$(unpack "$first"/build/release/out/"$name"-symbols.zip "$work/unpacked-debug")
    # The export's offset from the image's base, as the stripped image's export table gives it.
    local rva
    rva=$(objdump -p "$stripped/OrvaneDetectCore.dll" |
        awk '/^Export Address Table --/ { table = 1 } table && /Export RVA/ && !rva { rva = $(NF - 2) }
             END { print rva }')
    [[ $rva =~ ^[0-9a-f]+$ ]] || fail "no export found in the core's export table"
    local offset answer
    offset=$(printf '0x%x' $((0x$rva + 6)))
    answer=$("$source/scripts/symbolize" "$debug/OrvaneDetectCore.dll.debug" "$offset")
    echo "offset $offset: $answer"
    # The last line is the function the offset is in; the lines above it, what was inlined there.
    local outer
    outer=$(tail -n 1 <<<"$answer")
    outer=${outer#" (inlined by) "}
    [[ $outer == "OrvaneDetectCoreStart at src/module/CoreMain.cpp:"* ]] ||
        fail "offset $offset was not put in OrvaneDetectCoreStart, src/module/CoreMain.cpp"
    ! "$source/scripts/symbolize" "$debug/OrvaneDetectCore.dll.debug" 0x10 >/dev/null ||
        fail "an offset in the image's headers was given a function"
}

case "$check" in
    reproducible | signed | symbolized) "$check" ;;
    *) fail "unknown check '$check'" ;;
esac
