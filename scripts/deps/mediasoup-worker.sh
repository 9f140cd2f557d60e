#!/usr/bin/env bash
# Builds the mediasoup SFU worker that the voice tests run against, and installs the node modules of the test
# sidecar. Both land in a cache outside the repository (QALMORA_CACHE, default /var/cache/qalmora) and are
# skipped when already there, so only the first run on a machine pays for the build (a few minutes on 2 cores).
#
# The worker comes from mediasoup's npm tarball (its integrity is checked against the pinned hash) and is built
# against Debian libraries only: the meson download wraps are replaced by small subprojects that hand out the
# system libraries, so nothing else is fetched.
#
# Pinned to 3.15.8: newer releases need Node 22 or a newer libsrtp than Debian 12 ships.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

version=3.15.8
integrity='sha512-A1Syx910euPQwy9KxLmtr6vsrpxo+hI8vmO7LjFk3ZjeX3YQk3kpxfJxxf/r9/a8hzgQGtpPOg0ms5WFE/5QAQ=='
cache=${QALMORA_CACHE:-/var/cache/qalmora}
dest=$cache/mediasoup-worker-$version
jobs=${QALMORA_JOBS:-3}

build_worker() {
  for tool in meson ninja npm pkg-config flatc; do
    command -v "$tool" >/dev/null || { echo "mediasoup-worker: $tool is missing (scripts/deps/voice.txt)" >&2; exit 1; }
  done
  local work
  work=$(mktemp -d "${TMPDIR:-/tmp}/mediasoup-worker.XXXXXX")
  trap 'rm -rf "$work"' RETURN
  cd "$work"
  local started=$SECONDS

  npm pack --silent "mediasoup@$version" >/dev/null
  local got
  got="sha512-$(openssl dgst -sha512 -binary "mediasoup-$version.tgz" | base64 -w0)"
  if [ "$got" != "$integrity" ]; then
    echo "mediasoup-worker: tarball integrity mismatch ($got)" >&2
    exit 1
  fi
  mkdir pkg && tar xzf "mediasoup-$version.tgz" -C pkg && mv pkg/package/worker worker
  cd worker

  # Subprojects that stand for the download wraps: each declares the variables the worker's meson.build reads,
  # backed by the Debian library.
  rm -f subprojects/*.wrap
  shim() { mkdir -p "subprojects/$1"; touch "subprojects/$1/empty.c"; cat > "subprojects/$1/meson.build"; }
  shim openssl <<'EOF'
project('openssl', 'c')
openssl_dep = dependency('openssl')
libcrypto_lib = static_library('shim_crypto', 'empty.c')
libssl_lib = static_library('shim_ssl', 'empty.c')
EOF
  shim libuv <<'EOF'
project('libuv', 'c')
libuv_dep = dependency('libuv')
libuv = static_library('shim_uv', 'empty.c')
EOF
  printf "option('build_tests', type: 'boolean', value: false)\noption('build_benchmarks', type: 'boolean', value: false)\n" \
    > subprojects/libuv/meson_options.txt
  shim libsrtp2 <<'EOF'
project('libsrtp2', 'c')
libsrtp2_dep = declare_dependency(include_directories: include_directories('include'), dependencies: dependency('libsrtp2'))
libsrtp2 = static_library('shim_srtp2', 'empty.c')
EOF
  printf "option('crypto-library', type: 'string', value: 'openssl')\noption('crypto-library-kdf', type: 'string', value: 'disabled')\noption('tests', type: 'string', value: 'disabled')\n" \
    > subprojects/libsrtp2/meson_options.txt
  shim usrsctp <<'EOF'
project('usrsctp', 'c')
usrsctp_dep = dependency('usrsctp')
usrsctp = static_library('shim_usrsctp', 'empty.c')
EOF
  printf "option('sctp_build_programs', type: 'boolean', value: false)\n" > subprojects/usrsctp/meson_options.txt
  shim abseil-cpp <<'EOF'
project('abseil-cpp', 'c', 'cpp')
absl_container_dep = dependency('absl_flat_hash_map')
absl_strings_dep = dependency('absl_strings')
absl_types_dep = dependency('absl_optional')
absl_container_lib = static_library('shim_absl', 'empty.c')
EOF
  shim catch2 <<'EOF'
project('catch2', 'cpp')
catch2_dep = dependency('catch2-with-main', required: false)
EOF
  shim flatbuffers <<'EOF'
project('flatbuffers', 'c', 'cpp')
flatbuffers_dep = dependency('flatbuffers')
flatbuffers_lib = static_library('shim_flatbuffers', 'empty.c')
EOF

  # The worker is written against a libsrtp fork whose buffer lengths are size_t; Debian's libsrtp 2.5 takes int.
  # Overloads in a header that shadows <srtp.h> bridge the two.
  mkdir -p subprojects/libsrtp2/include
  cat > subprojects/libsrtp2/include/srtp.h <<'EOF'
#pragma once
#include <srtp2/srtp.h>
#include <climits>
#include <cstddef>
#define QALMORA_SRTP_SIZE_T(fn)                                                 \
  inline srtp_err_status_t fn(srtp_t ctx, void* hdr, size_t* len)              \
  {                                                                             \
    if (*len > INT_MAX) return srtp_err_status_bad_param;                       \
    int l = static_cast<int>(*len);                                             \
    srtp_err_status_t e = ::fn(ctx, hdr, &l);                                   \
    *len = static_cast<size_t>(l);                                              \
    return e;                                                                   \
  }
QALMORA_SRTP_SIZE_T(srtp_protect)
QALMORA_SRTP_SIZE_T(srtp_unprotect)
QALMORA_SRTP_SIZE_T(srtp_protect_rtcp)
QALMORA_SRTP_SIZE_T(srtp_unprotect_rtcp)
inline srtp_err_status_t srtp_stream_remove(srtp_t ctx, unsigned int ssrc)
{
  return ::srtp_remove_stream(ctx, ssrc);
}
EOF

  # Debian 12 ships meson 1.0.1; the worker asks for 1.1 but builds fine with 1.0.
  sed -i "s/meson_version: '>= 1.1.0'/meson_version: '>= 1.0.0'/" meson.build
  # The generated flatbuffers headers must be built before the sources that include them.
  sed -i "s/^  include_directories: '.',$/  include_directories: '.',\n  sources: flatbuffers_generator,/" fbs/meson.build
  # The DTLS BIO callback must pass the result of every "after" call through (BIO_CB_RETURN is or'ed with the
  # operation). Otherwise, with Debian's KTLS-enabled OpenSSL, BIO_get_ktls_send() reads as true, the record layer
  # skips its write buffer and the worker crashes during the handshake.
  sed -i 's/(operationType == BIO_CB_RETURN)/((operationType \& BIO_CB_RETURN) != 0)/' src/RTC/DtlsTransport.cpp
  grep -q 'operationType & BIO_CB_RETURN' src/RTC/DtlsTransport.cpp

  # Debian 12's liburing is older than the worker needs. The worker forwards a few test streams: -O1 serves, and
  # costs less to build than the release build's -O3 (most of the time goes to parsing the headers either way).
  meson setup --buildtype plain -Doptimization=1 -Db_ndebug=true -Dms_disable_liburing=true build >/dev/null
  ninja -C build -j "$jobs" mediasoup-worker >/dev/null

  mkdir -p "$dest"
  install -m 0755 build/mediasoup-worker "$dest/mediasoup-worker.new"
  mv "$dest/mediasoup-worker.new" "$dest/mediasoup-worker"
  echo "mediasoup-worker: built $version in $(( SECONDS - started )) s into $dest"
}

# The sidecar's node modules, keyed by its lock file so a changed lock installs afresh.
install_sidecar_modules() {
  local sfu=$root/tests/service/sfu
  [ -f "$sfu/package-lock.json" ] || return 0
  local key
  key=$(sha256sum "$sfu/package-lock.json" | cut -c1-16)
  local modules=$cache/sfu-node-$key
  [ -d "$modules/node_modules/mediasoup" ] && return 0
  rm -rf "$modules.tmp" && mkdir -p "$modules.tmp"
  cp "$sfu/package.json" "$sfu/package-lock.json" "$modules.tmp/"
  # The worker is ours (MEDIASOUP_WORKER_BIN), so mediasoup's own install script must not fetch or build one.
  (cd "$modules.tmp" && npm ci --silent --ignore-scripts --no-audit --no-fund)
  rm -rf "$modules" && mv "$modules.tmp" "$modules"
  echo "mediasoup-worker: sidecar modules installed into $modules"
}

if [ ! -x "$dest/mediasoup-worker" ]; then
  (build_worker)
fi
install_sidecar_modules
