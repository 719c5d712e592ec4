#!/usr/bin/env bash
# The README's server set-up against the test cluster: a demo Data.mdb moved
# into a new server database, a second move refused (it would overwrite),
# the server's data written back into a Data.mdb, and a new empty database.
set -euo pipefail
conf=$1 build=$2 root=$3
export PGHOST=$(sed -n 's/^host=//p' "$conf") PGPORT=$(sed -n 's/^port=//p' "$conf")
export PGUSER=$(sed -n 's/^user=//p' "$conf") PGPASSWORD=$(sed -n 's/^password=//p' "$conf")
export KELVOR_SERVER_TOOL=$build/tools/kelvor-server
work=$(mktemp -d)
trap 'rm -rf "$work"; psql -X -q -d postgres -c "drop database if exists setup_test with (force)" -c "drop database if exists setup_new with (force)" >/dev/null 2>&1 || true' EXIT

"$build/tools/make-demo-database" "$work/demo" >/dev/null
"$root/scripts/server-setup" --folder "$work/room" --from "$work/demo/Data.mdb" --port "$PGPORT" --name setup_test --user setup_user
grep -q '^Name=setup_test' "$work/room/Kelvor.ini"
if "$KELVOR_SERVER_TOOL" import "$work/room" "$work/demo/Data.mdb" 2>"$work/refused"; then
  echo "a second import overwrote the server's interviews" >&2; exit 1
fi
grep -q '已有面试数据' "$work/refused"
"$KELVOR_SERVER_TOOL" export "$work/room" "$work/back.mdb"
test -s "$work/back.mdb"
# Every room must hold the same site keys: they are in the folder's Kelvor.ini.
grep -q '^JournalKey=[0-9a-f]\{64\}' "$work/room/Kelvor.ini"
grep -q '^SheetSigningKey=' "$work/room/Kelvor.ini"
# Another database with the same login, on PGPORT's port: without the first
# folder's password it is refused (it would lock the first database's rooms out).
if KELVOR_LOGIN_PASSWORD=pw "$root/scripts/server-setup" --folder "$work/stray" --name setup_new --user setup_user 2>/dev/null; then
  echo "a second set-up changed the shared login's password" >&2; exit 1
fi
KELVOR_LOGIN_PASSWORD=pw "$root/scripts/server-setup" --folder "$work/new" --organisation 新单位 --name setup_new \
  --user setup_user --same-login-as "$work/room"
test "$(sed -n 's/^JournalKey=//p' "$work/new/Kelvor.ini")" = "$(sed -n 's/^JournalKey=//p' "$work/room/Kelvor.ini")"
"$KELVOR_SERVER_TOOL" export "$work/room" "$work/again.mdb"  # the first database's rooms still get in
"$KELVOR_SERVER_TOOL" import "$work/new" "$work/back.mdb"
test "$(psql -X -tA -d setup_new -c 'select count(*) from 面试名称')" = "$(psql -X -tA -d setup_test -c 'select count(*) from 面试名称')"
test "$(psql -X -tA -d setup_new -c 'select count(*) from 修改记录')" = "$(psql -X -tA -d setup_test -c 'select count(*) from 修改记录')"
echo "server set-up: ok"
