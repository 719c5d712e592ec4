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
# A new, empty server database takes the exported file.
KELVOR_LOGIN_PASSWORD=pw "$root/scripts/server-setup" --folder "$work/new" --organisation 新单位 --port "$PGPORT" --name setup_new --user setup_user
"$KELVOR_SERVER_TOOL" import "$work/new" "$work/back.mdb"
test "$(psql -X -tA -d setup_new -c 'select count(*) from 面试名称')" = "$(psql -X -tA -d setup_test -c 'select count(*) from 面试名称')"
test "$(psql -X -tA -d setup_new -c 'select count(*) from 修改记录')" = "$(psql -X -tA -d setup_test -c 'select count(*) from 修改记录')"
echo "server set-up: ok"
