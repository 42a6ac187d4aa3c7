#!/bin/sh
# scripts/check-package says what its options need before it checks or makes anything, and its
# --install leaves alone a copy of the package that dpkg already knows. The system's tools are
# stood in for on PATH: nothing is installed, and every tool beyond the first checks records its
# call.
set -u
script="$1"
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
ln -s "$(command -v bash)" "$stubs/bash"
cat >"$stubs/id" <<'STUB'
#!/bin/sh
echo 0
STUB
# What dpkg knows of vendrel-zadir: "$STATE", as "${db:Status-Status} ${Version}" shows it.
cat >"$stubs/dpkg-query" <<'STUB'
#!/bin/sh
printf '%s' "$STATE"
[ -n "$STATE" ]
STUB
for tool in cpack dpkg dpkg-deb rm ls head realpath mktemp; do
  printf '#!/bin/sh\necho %s >>"%s/called"\n' "$tool" "$stubs" >"$stubs/$tool"
done
chmod +x "$stubs"/*

status=0
# check NAME STATE EXPECTED-STDERR EXPECTED-CALLS OPTION...: the two expectations are patterns.
check() {
  name="$1" state="$2" expected="$3" calls="$4"
  shift 4
  : >"$stubs/called"
  got=$(STATE="$state" PATH="$stubs" "$script" --build-dir "$stubs" "$@" 2>&1 >/dev/null)
  code=$?
  called=$(tr '\n' ' ' <"$stubs/called")
  case "$got" in $expected) said=1 ;; *) said=0 ;; esac
  case "$called" in $calls) went=1 ;; *) went=0 ;; esac
  if [ "$code" -eq 0 ] || [ "$said" -eq 0 ] || [ "$went" -eq 0 ]; then
    echo "$name: exit $code, said: $got; called: $called" >&2
    echo "$name: expected exit non-zero, saying: $expected; calling: $calls" >&2
    status=1
  fi
}

check "no mmdebstrap" "" \
  "check-package: --clean-root needs mmdebstrap, which is not installed: apt-get install mmdebstrap" "" \
  --clean-root --install
check "installed before" "installed 2.016" \
  "check-package: --install refused: vendrel-zadir 2.016 is on this machine (dpkg: installed), and the check ends with a purge that could not put it back; remove it first (dpkg --purge vendrel-zadir) or check on another machine" "" \
  --install
check "settings left" "config-files 2.016" \
  "check-package: --install refused: vendrel-zadir 2.016 is on this machine (dpkg: config-files), and the check ends with a purge that could not put it back; remove it first (dpkg --purge vendrel-zadir) or check on another machine" "" \
  --install
# Nothing known, or known and purged: the check goes on to make the package.
check "never installed" "" "*" "* cpack *" --install
check "purged" "not-installed " "*" "* cpack *" --install
exit "$status"
