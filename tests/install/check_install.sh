#!/usr/bin/env bash
# check_install.sh install BUILD_DIR WORK_DIR: cmake --install into WORK_DIR,
#   then the programs and pages must be there and each page must render with
#   no warning.
# check_install.sh deb BUILD_DIR WORK_DIR: cpack -G DEB into WORK_DIR, then
#   the package must list the programs and pages.
set -euo pipefail
what=$1 build=$2 work=$3
programs=(qxs qxb marven)
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"

case $what in
install)
  cmake --install "$build" --prefix "$work" >/dev/null
  for p in "${programs[@]}"; do
    [ -x "$work/bin/$p" ] || fail "no program $work/bin/$p"
    page=$work/share/man/man1/$p.1
    [ -f "$page" ] || fail "no page $page"
    for section in NAME SYNOPSIS DESCRIPTION KEYS ENVIRONMENT FILES "EXIT STATUS" NOTES EXAMPLES; do
      grep -qx "\.SH \"\?$section\"\?" "$page" || fail "$page has no section $section"
    done
    for setting in DEVIO_PRINTER DEVIO_SOUND DEVIO_DRIVE_ DEVIO_LINE_END printer.out "/bin/sh \\\\-c"; do
      grep -q -- "$setting" "$page" || fail "$page does not tell $setting"
    done
    warnings=$(LC_ALL=C.UTF-8 groff -ww -z -man "$page" 2>&1) || fail "groff failed on $page: $warnings"
    [ -z "$warnings" ] || fail "groff warns on $page: $warnings"
    # The NAME line is what apropos and whatis index.
    name=$(sed -n '/^\.SH NAME$/{n;p;q}' "$page")
    [[ $name == "$p \\- "* ]] || fail "$page NAME line is \"$name\""
  done
  extra=$(cd "$work" && find . -type f | sort | grep -Ev '^\./(bin/(qxs|qxb|marven)|share/man/man1/(qxs|qxb|marven)\.1)$' || true)
  [ -z "$extra" ] || fail "install puts more than the programs and pages: $extra"
  ;;
deb)
  cpack -G DEB -B "$work" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
  debs=("$work"/*.deb)
  [ -f "${debs[0]}" ] || fail "cpack made no .deb"
  contents=$(dpkg-deb --contents "${debs[0]}")
  for p in "${programs[@]}"; do
    grep -Eq " \./usr/bin/$p$" <<<"$contents" || fail "the .deb has no /usr/bin/$p: $contents"
    grep -Eq " \./usr/share/man/man1/$p\.1(\.gz)?$" <<<"$contents" || fail "the .deb has no page for $p: $contents"
  done
  [ "$(dpkg-deb --field "${debs[0]}" Package)" = quillox-marven ] || fail "package name"
  ;;
*) fail "unknown check $what" ;;
esac
echo "ok: $what"
