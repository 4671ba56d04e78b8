#!/usr/bin/env bash
# Installs into a scratch prefix and starts the program the way its desktop entry does, for a user
# with a fresh home: no service running, no SSL_CERT_FILE. The button is pressed offscreen by a
# driver preloaded into the program; the decoded text must come out. Then varnelle-decode.
#   install_test.sh BUILD_DIR DRIVER_LIBRARY SCRATCH_DIR
set -euo pipefail
build_dir=$1 driver=$2 scratch=$3

rm -rf "$scratch"
mkdir -p "$scratch/home"
prefix="$scratch/prefix"
cmake --install "$build_dir" --prefix "$prefix" >/dev/null

entry="$prefix/share/applications/org.varnelle.varnelle.desktop"
command_line=$(sed -n 's/^Exec=//p' "$entry" | sed 's/ *%[fFuUik]//g')
port=$(grep -o 'kBuiltInServiceHost\[\] = "[^"]*"' "$build_dir/app/generated/app/built_in_endpoints.h" |
       sed 's/.*:\([0-9]*\)"$/\1/')
answers() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
if answers; then
  echo "port $port already answers; this test needs it free to show that the program starts its service" >&2
  exit 1
fi

# A sanitizer build keeps its options, and lets the preloaded driver come before its runtime.
sanitizer_env=()
[ -z "${ASAN_OPTIONS:-}" ] || sanitizer_env=("ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0")

text="https://example.org/varnelle?from=二维码"
qrencode -s 6 -o "$scratch/qr.png" "$text"

said=$(cd "$scratch/home" && env -i "${sanitizer_env[@]}" \
  HOME="$scratch/home" PATH="$prefix/bin:/usr/bin:/bin" LANG=C.UTF-8 \
  QT_QPA_PLATFORM=offscreen LD_PRELOAD="$driver" VARNELLE_DRIVE_PICTURE="$scratch/qr.png" \
  timeout 60 sh -c "$command_line")
echo "$said"
[ "$said" = "decoded: $text" ] || { echo "expected: decoded: $text" >&2; exit 1; }

# The command-line program does the same, with or without options, and its messages are its own.
for options in "" "--all"; do
  said=$(cd "$scratch/home" && env -i "${sanitizer_env[@]}" HOME="$scratch/home" PATH="$prefix/bin:/usr/bin:/bin" \
    LANG=C.UTF-8 timeout 60 varnelle-decode $options "$scratch/qr.png" 2>"$scratch/decode.err") || true
  [ "$said" = "$text" ] ||
    { echo "varnelle-decode $options said: $said" >&2; cat "$scratch/decode.err" >&2; exit 1; }
  [ ! -s "$scratch/decode.err" ] ||
    { echo "varnelle-decode $options wrote to stderr:" >&2; cat "$scratch/decode.err" >&2; exit 1; }
done

[ -f "$scratch/home/.local/state/varnelle-service/ca.pem" ] ||
  { echo "the service made no CA in the user's state folder" >&2; exit 1; }
if answers; then
  echo "the service the program started still listens after the window closed" >&2
  exit 1
fi
