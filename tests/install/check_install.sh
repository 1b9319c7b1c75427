#!/usr/bin/env bash
# check_install.sh install BUILD_DIR WORK_DIR: cmake --install into WORK_DIR,
#   then the programs and pages must be there and each page must render with
#   no warning.
# check_install.sh deb BUILD_DIR WORK_DIR: cpack -G DEB into WORK_DIR, then
#   the package must hold the programs, pages and documents in Debian's forms.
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
    for section in NAME SYNOPSIS DESCRIPTION KEYS ENVIRONMENT FILES "EXIT STATUS" NOTES EXAMPLES COPYRIGHT; do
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
  # Packed under a loose umask: the modes must not follow the packer's.
  (umask 0002 && cpack -G DEB -B "$work" --config "$build/CPackConfig.cmake") >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
  debs=("$work"/*.deb)
  [ -f "${debs[0]}" ] || fail "cpack made no .deb"
  deb=${debs[0]}
  field() { dpkg-deb --field "$deb" "$1"; }
  [ "$(field Package)" = quillox-marven ] || fail "package name"
  version=$(field Version)

  doc=usr/share/doc/quillox-marven
  expected="./usr/
./usr/bin/
./usr/bin/marven
./usr/bin/qxb
./usr/bin/qxs
./usr/share/
./usr/share/doc/
./$doc/
./$doc/changelog.gz
./$doc/copyright
./$doc/examples/
./$doc/examples/guide.txt
./usr/share/man/
./usr/share/man/man1/
./usr/share/man/man1/marven.1.gz
./usr/share/man/man1/qxb.1.gz
./usr/share/man/man1/qxs.1.gz"
  listing=$(dpkg-deb --contents "$deb")
  paths=$(awk '{print $6}' <<<"$listing" | sort)
  [ "$paths" = "$(sort <<<"$expected")" ] || fail "the .deb holds:
$paths"
  # Owned by root; programs and directories 0755, everything else 0644.
  while read -r mode owner _ _ _ path; do
    case $path in
      */) want=drwxr-xr-x ;;
      ./usr/bin/*) want=-rwxr-xr-x ;;
      *) want=-rw-r--r-- ;;
    esac
    [ "$mode $owner" = "$want root/root" ] || fail "$path is $mode $owner"
  done <<<"$listing"

  # Depends as dpkg-shlibdeps finds it, versioned; ALSA only suggested.
  depends=$(field Depends)
  for lib in libc6 libstdc++6; do
    [[ ", $depends" == *", $lib (>= "[0-9]*")"* ]] || fail "Depends lacks a versioned $lib: $depends"
  done
  [[ $depends != *libasound* ]] || fail "Depends names ALSA: $depends"
  [ "$(field Suggests)" = libasound2 ] || fail "Suggests: $(field Suggests)"
  for f in Maintainer Section Priority; do
    [ -n "$(field $f)" ] || fail "no $f"
  done
  [[ $(field Maintainer) != *localhost* ]] || fail "Maintainer $(field Maintainer)"
  [ "$(field Description | wc -l)" -ge 3 ] || fail "no long Description"

  root=$work/root
  dpkg-deb --extract "$deb" "$root"
  # gzip -9n: no name, no time, best compression, made on Unix.
  for gz in "$root"/usr/share/man/man1/*.gz "$root/$doc/changelog.gz"; do
    header=$(od -An -tx1 -N10 "$gz" | tr -d ' \n')
    [ "$header" = 1f8b0800000000000203 ] || fail "$gz is not gzip -9n: $header"
  done
  for p in "${programs[@]}"; do
    sections=$(readelf -SW "$root/usr/bin/$p")
    for s in .symtab .debug_info .comment; do
      ! grep -qF " $s " <<<"$sections" || fail "/usr/bin/$p keeps $s"
    done
  done

  source=$(cd "$(dirname "$0")/../.." && pwd)
  zcat "$root/$doc/changelog.gz" | cmp -s - "$source/changelog" || fail "changelog.gz is not the changelog"
  top=$(zcat "$root/$doc/changelog.gz" | head -1)
  [[ $top == "quillox-marven ($version) "* ]] || fail "the changelog starts with \"$top\", not $version"
  cmp -s "$root/$doc/examples/guide.txt" "$source/samples/guide.txt" || fail "the example is not samples/guide.txt"
  copyright=$root/$doc/copyright
  [ "$(head -1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "copyright is not in the machine-readable format"
  holders=$(sed -n 's/^Copyright (c) //p' "$source/LICENSE")
  grep -qx "Files: \*" "$copyright" && grep -qxF "Copyright: $holders" "$copyright" &&
    grep -qx "License: Expat" "$copyright" || fail "copyright lacks Files, Copyright or License: $(cat "$copyright")"
  # The licence's terms, unfolded from the field, are LICENSE's. A field's
  # lines start with a blank and an empty line is " ."; any other line would
  # end the paragraph, so it is dropped here and the terms differ.
  terms=$(sed -n '/^License: Expat$/,$p' "$copyright" | tail -n +2 | sed -n 's/^ \.$//p; s/^ \(.*[^ ].*\)$/\1/p')
  [ "$terms" = "$(sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE")" ] ||
    fail "the licence in copyright differs from LICENSE: $terms"
  ;;
*) fail "unknown check $what" ;;
esac
echo "ok: $what"
