#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need; with --bench also the
# reference libraries the benchmarks compare against (never needed by the tests).
# Only what is missing is installed; safe to run again and again.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache mold git
  # GUI
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-image-formats-plugins libgl-dev
  # Qt's own dialogs (print, file) in the chosen language
  qt6-translations-l10n
  # imaging and DICOM
  libdcmtk-dev dcmtk dicom3tools python3-pydicom libtiff-dev libjpeg62-turbo-dev libpng-dev zlib1g-dev libcairo2-dev
  # text (ICU folds names for comparison without regard to case)
  gettext locales libicu-dev
  # database (the tests start a private MariaDB server and reach it through its ODBC driver),
  # transfer, scanning, media
  unixodbc unixodbc-dev odbcinst mariadb-server odbc-mariadb libcurl4-openssl-dev python3-pyftpdlib python3-aiosmtpd openssl
  libsane-dev libsane1 sane-utils genisoimage xorriso libisoburn-dev zip unzip
  # video capture
  libv4l-dev
  # the AVI film converter (MJPEG in AVI); ffmpeg's ffprobe checks its films in the tests
  libavcodec-dev libavformat-dev libswscale-dev libavutil-dev ffmpeg
  # help pages and other documents open in the desktop's viewer
  xdg-utils
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth
  # GDCM's gdcmdump reads the viewer CD's DICOMDIR back beside DCMTK
  libgdcm-tools
  # printed PDF pages rendered back for comparison
  poppler-utils
  # character recognition (the ocrmain stand-in)
  tesseract-ocr tesseract-ocr-deu tesseract-ocr-eng libtesseract-dev libleptonica-dev
  # fonts (a Japanese font for names the Latin fonts lack letters of)
  fonts-liberation fonts-dejavu-core fonts-ipafont-gothic
)

BENCH_PACKAGES=(libopencv-dev libfftw3-dev libinsighttoolkit5-dev)
if [ "${1:-}" = "--bench" ]; then PACKAGES+=("${BENCH_PACKAGES[@]}"); fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The comma-decimal tests need a German locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [ -f /etc/locale.gen ] && ! grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen; then
    echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
fi
