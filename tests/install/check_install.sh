#!/usr/bin/env bash
# check_install.sh install BUILD_DIR WORK_DIR: cmake --install into WORK_DIR,
#   then the programs and pages must be there and each page must render with
#   no warning.
# check_install.sh library BUILD_DIR WORK_DIR: devio installed into WORK_DIR,
#   then examples/hello built against it as another project would, with its
#   CMake package, with pkg-config, and through add_subdirectory of the
#   repository; each build's headless test passes and the program runs in a
#   pseudo-terminal.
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
  # Beside them, devio as a library: its public headers, its libraries, a
  # CMake package and pkg-config files; nothing else.
  lib=$(cd "$work" && find . -name libdevio.a -printf '%h\n' | cut -c3-)
  [ -n "$lib" ] || fail "no libdevio.a"
  for f in include/devio/layer.h include/devio/version.h include/devio/terminal/terminal.h \
           include/devio/headless/headless.h $lib/libdevio.a $lib/libdevio_terminal.a $lib/libdevio_headless.a \
           $lib/cmake/devio/devioConfig.cmake $lib/cmake/devio/devioConfigVersion.cmake \
           $lib/pkgconfig/devio.pc $lib/pkgconfig/devio-terminal.pc $lib/pkgconfig/devio-headless.pc; do
    [ -f "$work/$f" ] || fail "no $f"
  done
  for private in files/file_table.h lines/scans.h program/running.h terminal/tty.h; do
    [ ! -e "$work/include/devio/$private" ] || fail "install puts the private header devio/$private"
  done
  extra=$(cd "$work" && find . -type f | sort |
    grep -Ev '^\./(bin/(qxs|qxb|marven)|share/man/man1/(qxs|qxb|marven)\.1|share/man/man3/devio\.3|include/devio/.*\.h|lib(/[a-z0-9_-]+)?/(libdevio(_terminal|_headless)?\.a|cmake/devio/devio[A-Za-z-]*\.cmake|pkgconfig/devio(-terminal|-headless)?\.pc))$' || true)
  [ -z "$extra" ] || fail "install puts more than the programs, pages and the library: $extra"
  ;;
library)
  source=$(cd "$(dirname "$0")/../.." && pwd)
  example=$source/examples/hello
  cmake --install "$build" --prefix "$work/prefix" --component devio_dev >/dev/null
  # The prefix moved elsewhere: the package must not remember where it was
  # installed.
  mv "$work/prefix" "$work/moved"
  prefix=$work/moved
  # Every installed header stands on its own, on installed headers alone.
  while read -r header; do
    printf '#include "%s"\n' "${header#"$prefix/include/"}" |
      c++ -std=c++20 -fsyntax-only -I"$prefix/include" -x c++ - || fail "$header does not compile on its own"
  done < <(find "$prefix/include" -name '*.h')
  # HELLO typed at in a pseudo-terminal (script, of util-linux): a name,
  # then Q; the greeting must be on its screen and the end a good one.
  in_terminal() {
    local program=$1 out=$work/terminal.out
    { sleep 1; printf 'Ada\r'; sleep 1; printf 'q'; } |
      TERM=xterm timeout 60 script -qefc "$program" /dev/null >"$out" 2>&1 ||
      fail "$program in a terminal ended with status $?"
    grep -q 'Hello, Ada!' "$out" || fail "$program did not greet in the terminal: $(cat -v "$out" | head -c 400)"
  }
  built() {
    "$1/hello_test" || fail "hello_test of $1 failed"
    in_terminal "$1/hello"
  }

  # find_package(devio CONFIG).
  cmake -S "$example" -B "$work/by-package" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >"$work/by-package.log" 2>&1 &&
    cmake --build "$work/by-package" >>"$work/by-package.log" 2>&1 ||
    { cat "$work/by-package.log" >&2; fail "the build with the CMake package"; }
  built "$work/by-package"

  # pkg-config, by hand as a Makefile would.
  mkdir -p "$work/by-pkg-config"
  pc=$(dirname "$(find "$prefix" -name devio.pc)")
  flags() { PKG_CONFIG_PATH=$pc pkg-config --cflags --libs "$1"; }
  c++ -o "$work/by-pkg-config/hello_test" "$example/hello.cpp" "$example/hello_test.cpp" $(flags devio-headless) ||
    fail "the build of hello_test with pkg-config"
  c++ -o "$work/by-pkg-config/hello" "$example/hello.cpp" "$example/main.cpp" $(flags devio-terminal) ||
    fail "the build of hello with pkg-config"
  built "$work/by-pkg-config"

  # add_subdirectory of the repository, from a project of one's own.
  mkdir -p "$work/parent"
  printf '%s\n' 'cmake_minimum_required(VERSION 3.20)' 'project(parent LANGUAGES CXX)' \
    "add_subdirectory(\"$source\" quillox)" "add_subdirectory(\"$example\" hello)" >"$work/parent/CMakeLists.txt"
  cmake -S "$work/parent" -B "$work/by-subdirectory" -G Ninja -DBUILD_TESTING=OFF -DDEVIO_BENCH=OFF \
    >"$work/by-subdirectory.log" 2>&1 &&
    cmake --build "$work/by-subdirectory" --target hello hello_test >>"$work/by-subdirectory.log" 2>&1 ||
    { cat "$work/by-subdirectory.log" >&2; fail "the build through add_subdirectory"; }
  built "$work/by-subdirectory/hello"
  ;;
deb)
  # Packed under a loose umask: the modes must not follow the packer's.
  (umask 0002 && cpack -G DEB -B "$work" --config "$build/CPackConfig.cmake") >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
  deb=$(find "$work" -maxdepth 1 -name 'quillox-marven_*.deb')
  dev=$(find "$work" -maxdepth 1 -name 'libdevio-dev_*.deb')
  [ -f "$deb" ] && [ -f "$dev" ] || fail "cpack made not both packages: $(ls "$work")"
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

  # libdevio-dev: the headers, the libraries without their debug
  # information, the CMake package, the pkg-config files, devio(3) and the
  # example, in the same forms.
  [ "$(dpkg-deb --field "$dev" Package)" = libdevio-dev ] || fail "the second package's name"
  [ "$(dpkg-deb --field "$dev" Version)" = "$version" ] || fail "libdevio-dev's version"
  [ "$(dpkg-deb --field "$dev" Section)" = libdevel ] || fail "libdevio-dev's section"
  [[ $(dpkg-deb --field "$dev" Depends) == libstdc++-*-dev* ]] || fail "libdevio-dev's Depends"
  [ "$(dpkg-deb --field "$dev" Description | wc -l)" -ge 3 ] || fail "libdevio-dev has no long Description"
  listing=$(dpkg-deb --contents "$dev")
  paths=$(awk '{print $6}' <<<"$listing")
  devdoc=./usr/share/doc/libdevio-dev
  for f in ./usr/include/devio/layer.h ./usr/include/devio/version.h ./usr/include/devio/terminal/terminal.h \
           ./usr/include/devio/headless/headless.h ./usr/share/man/man3/devio.3.gz \
           $devdoc/copyright $devdoc/changelog.gz $devdoc/examples/hello/CMakeLists.txt \
           $devdoc/examples/hello/hello.cpp $devdoc/examples/hello/hello_test.cpp $devdoc/examples/hello/main.cpp; do
    grep -qxF "$f" <<<"$paths" || fail "libdevio-dev lacks $f"
  done
  for f in libdevio.a libdevio_terminal.a libdevio_headless.a cmake/devio/devioConfig.cmake \
           pkgconfig/devio.pc pkgconfig/devio-terminal.pc pkgconfig/devio-headless.pc; do
    grep -qE "^\./usr/lib/([a-z0-9_]+-linux-gnu/)?$f\$" <<<"$paths" || fail "libdevio-dev lacks $f"
  done
  ! grep -qE '/(file_table|scans|running|tty)\.h$' <<<"$paths" || fail "libdevio-dev holds a private header"
  while read -r mode owner _ _ _ path; do
    case $path in
      */) want=drwxr-xr-x ;;
      *) want=-rw-r--r-- ;;
    esac
    [ "$mode $owner" = "$want root/root" ] || fail "$path is $mode $owner"
  done <<<"$listing"
  devroot=$work/devroot
  dpkg-deb --extract "$dev" "$devroot"
  for a in "$devroot"/usr/lib/*/libdevio*.a "$devroot"/usr/lib/libdevio*.a; do
    [ -f "$a" ] || continue
    ! readelf -SW "$a" | grep -qF " .debug_info " || fail "$a keeps its debug information"
  done
  zcat "$devroot/${devdoc#./}/changelog.gz" | cmp -s - "$source/changelog" || fail "libdevio-dev's changelog"
  cmp -s "$devroot/${devdoc#./}/copyright" "$copyright" || fail "libdevio-dev's copyright differs"
  ;;
*) fail "unknown check $what" ;;
esac
echo "ok: $what"
