#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that the installed
# program finds its own templates and static files (not the source tree's).
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
home="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$prefix" "$home"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
echo '<p>velmora installed copy</p>' > "$prefix/share/velmora/webapp/templates/setup2.html"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
HOME="$home" VELMORA_PORT="$port" "$prefix/bin/velmora" serve --no-browser >/dev/null &
pid=$!
for _ in $(seq 1 100); do
  if page=$(curl -sf "http://127.0.0.1:$port/setup"); then break; fi
  sleep 0.05
done
# Whole answers first: with pipefail, grep -q leaving early would fail the
# writer with SIGPIPE once the file outgrows one pipe write.
grep -q "velmora installed copy" <<<"$page"
css=$(curl -sf "http://127.0.0.1:$port/static/css/app.css")
grep -q -- "--bg" <<<"$css"
# The typefaces (copied in by scripts/bootstrap) install with the rest.
font_type=$(curl -sf -o /dev/null -w '%{content_type}' "http://127.0.0.1:$port/static/fonts/dm-sans-latin-400-normal.woff2")
test "$font_type" = "font/woff2"
# Built-in themes come from the installed folder; an import lands in the home,
# never in the program's folder, and is served beside the built-ins.
themes=$(curl -sf "http://127.0.0.1:$port/api/themes")
grep -q '"copper-booth"' <<<"$themes"
curl -sf -H "Content-Type: application/json" -d '{"id":"mine","name":"Mine","tokens":{"--bg":"#000"}}' \
  "http://127.0.0.1:$port/api/themes/import" >/dev/null
test -f "$home/orvane/themes/mine.json"
test ! -e "$prefix/share/velmora/webapp/static/themes/mine.json"
served=$(curl -sf "http://127.0.0.1:$port/static/themes/mine.json")
grep -q '"mine"' <<<"$served"
echo "installed tree serves its own pages"
