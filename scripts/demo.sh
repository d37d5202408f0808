#!/usr/bin/env bash
# The main job: builds the sample game's two content releases, starts the local dev backend
# (gray release, CDN, API, events) and boots the headless client against it three times: the first
# run downloads the update, the second finds everything cached, the third replays a recorded
# session of the sample game (sample/sessions/merges.jsonl) and shows its merges.
# usage: scripts/demo.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
harbor=$build/src/app/harbor
settings=$root/config/dev.json
run=$root/run

# The roll-out of config/dev.json puts this player on folder 2.20.3 of the CDN.
rm -rf "$run" "$root/resources/Content"
bash "$root/scripts/build_sample.sh" "$build" "$root/resources/Content" "$run/cdn/2.20.3" > "$build/sample-build.log"

"$harbor" devserver --cdn-root "$run/cdn" --cdn-prefix /hotfix --settings "$settings" \
  --port 7784 --udp-port 7756 --port-file "$run/devserver.port" > "$run/devserver.log" 2>&1 &
backend=$!
trap 'kill $backend 2>/dev/null; wait $backend 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [[ -s $run/devserver.port ]] && break
  kill -0 $backend 2>/dev/null || { cat "$run/devserver.log" >&2; exit 1; }
  sleep 0.1
done
[[ -s $run/devserver.port ]] || { echo "demo: the dev backend did not start" >&2; exit 1; }
sed 's/^/devserver: /' "$run/devserver.log"

echo
echo "== first run: the update is downloaded"
"$harbor" run --settings "$settings"
echo
echo "== second run: everything is cached"
"$harbor" run --settings "$settings" --snapshot "$run/island.png" --element-sheet "$run/element_sheet.png"
echo
echo "== third run: a recorded session of the game replayed (pieces dragged onto each other)"
"$harbor" run --settings "$settings" --replay "$root/sample/sessions/merges.jsonl" --snapshot "$run/game.png" | tee "$run/replay.log"
merges=$(grep -c '^ *\[Lua\] merge [0-9]*:' "$run/replay.log" || true)
grep -q '\[Lua\] the fog opens' "$run/replay.log" || { echo "demo: the replay did not open the fog" >&2; exit 1; }
((merges == 2)) || { echo "demo: the replay made $merges merges, the session holds 2" >&2; exit 1; }
grep -Eq '\[Lua\] pool: .* back, [1-9][0-9]* reused' "$run/replay.log" ||
  { echo "demo: the board took no piece back from the pool" >&2; exit 1; }
echo "the replay made $merges merges and opened the fog"
echo
echo "== what the event service kept"
python3 - "http://127.0.0.1:$(cat "$run/devserver.port")/__devserver/events/batches" <<'PY'
import json, sys, urllib.request
kept = json.load(urllib.request.urlopen(sys.argv[1]))
records = sum(len(batch["records"]) for batch in kept["batches"])
print(f'{len(kept["batches"])} batches, {records} records; {kept["duplicates"]} re-sent batches counted once; '
      f'{kept["conflicts"]} refused for a message id that carries another batch')
PY
grep -F "[DevServer][Events]" "$run/devserver.log" | sed 's/^/devserver: /' || true
echo
echo "The client's log: $run/writable/harbor.log"
