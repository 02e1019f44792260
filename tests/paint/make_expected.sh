#!/usr/bin/env bash
# Renders the expected images of the painting device's tests with
# Ghostscript, once; the results are committed, so the tests need no gs.
#   pages/page-*.eps   at 72 dpi, as a page is compared (5x5 box, 64 levels, 0.5 %)
#   pages/exact-*.eps  at 288 dpi reduced by 4 (box average), the reference for
#                      exact features (3x3 box, 48 levels, 0.01 %)
# Run from anywhere: tests/paint/make_expected.sh
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p expected
render() {  # render EPS RESOLUTION OUTPUT
  gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -r"$2" -dGraphicsAlphaBits=4 -dTextAlphaBits=4 \
    -sDEVICE=ppmraw -sOutputFile="$3" "$1"
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for page in pages/*.eps; do
  name=$(basename "$page" .eps)
  case "$name" in
    exact-*)
      render "$page" 288 "$tmp/$name.ppm"
      pamscale -quiet -reduce 4 "$tmp/$name.ppm" >"expected/$name.ppm" ;;
    *)
      render "$page" 72 "expected/$name.ppm" ;;
  esac
  echo "expected/$name.ppm"
done
