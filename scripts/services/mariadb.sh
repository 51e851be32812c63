#!/usr/bin/env bash
# The MariaDB server that the database binding, its tests and the samples use: a private
# server (own data directory, no TCP port) listening on the socket the binding connects to,
# /var/lib/mysql/mysql.sock, with the fixture databases and the test account loaded.
#
#   mariadb.sh [start]   start if needed, wait until it answers, load the fixtures if they
#                        changed; idempotent, and quick when all is in place
#   mariadb.sh stop      stop the server this script started
#   mariadb.sh status    exit 0 when the server answers with the current fixtures
#
# Settings (environment variables):
#   NORV_DB_USER      account for tests and samples        (default KQVBRT)
#   NORV_DB_PASSWORD  its password                         (default: the same as NORV_DB_USER)
#   NORV_DB_DATADIR   the private server's data directory  (default /var/lib/norv-mariadb)
# The fixtures are every tests/fixtures/db/*.sql, loaded in name order.
set -euo pipefail

action="${1:-start}"
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
socket=/var/lib/mysql/mysql.sock
db_user="${NORV_DB_USER:-KQVBRT}"
db_password="${NORV_DB_PASSWORD:-$db_user}"
datadir="${NORV_DB_DATADIR:-/var/lib/norv-mariadb}"
fixtures=("$repo"/tests/fixtures/db/*.sql)

if [ "$(id -u)" -ne 0 ]; then
  # Creating the data directory, the socket folder and the server process needs root.
  exec sudo --preserve-env=NORV_DB_USER,NORV_DB_PASSWORD,NORV_DB_DATADIR bash "$0" "$@"
fi

if ! [[ "$db_user" =~ ^[A-Za-z0-9_]{1,32}$ ]]; then
  echo "mariadb.sh: NORV_DB_USER must be 1 to 32 letters, digits or underscores" >&2
  exit 1
fi

# Several builds may run this at once: one at a time.
exec 9>/tmp/norv-mariadb.lock
flock -w 300 9

as_root() { mariadb --no-defaults --socket="$socket" -u root "$@"; }
as_test_user() { MYSQL_PWD="$db_password" mariadb --no-defaults --socket="$socket" -u "$db_user" "$@"; }
answers() { mariadb-admin --no-defaults --socket="$socket" ping >/dev/null 2>&1; }

fixture_checksum() {
  { printf '%s\n%s\n' "$db_user" "$db_password"; cat "${fixtures[@]}"; } | sha256sum | cut -c1-64
}

current() {
  local stored
  stored="$(as_test_user -N -B -e 'SELECT checksum FROM quenby_commondata.norv_fixture_state' 2>/dev/null)" || return 1
  [ "$stored" = "$(fixture_checksum)" ]
}

start_server() {
  if ! command -v mariadbd >/dev/null; then
    bash "$repo/scripts/install-deps.sh"
  fi
  mkdir -p /var/lib/mysql "$datadir"
  chown mysql:mysql /var/lib/mysql "$datadir"
  if [ ! -d "$datadir/mysql" ]; then
    mariadb-install-db --no-defaults --user=mysql --datadir="$datadir" \
      --auth-root-authentication-method=socket --skip-test-db >"$datadir/install.log" 2>&1 || {
      cat "$datadir/install.log" >&2
      exit 1
    }
  fi
  rm -f "$socket"
  setsid mariadbd --no-defaults --user=mysql --datadir="$datadir" --socket="$socket" \
    --pid-file="$datadir/mariadbd.pid" --log-error="$datadir/error.log" --skip-networking \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    </dev/null >/dev/null 2>&1 9>&- &
  local pid=$!
  for _ in $(seq 1 300); do
    answers && return 0
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "mariadb.sh: the server did not start; its log:" >&2
      tail -n 30 "$datadir/error.log" >&2 || true
      exit 1
    fi
    sleep 0.2
  done
  echo "mariadb.sh: the server did not answer within 60 seconds" >&2
  exit 1
}

load_fixtures() {
  local password_sql=${db_password//\\/\\\\}
  password_sql=${password_sql//\'/\'\'}
  {
    cat <<SQL
CREATE DATABASE IF NOT EXISTS quenby_commondata CHARACTER SET utf8mb4;
CREATE DATABASE IF NOT EXISTS quenby_accounts CHARACTER SET utf8mb4;
CREATE DATABASE IF NOT EXISTS quenby_forms_test CHARACTER SET utf8mb4;
CREATE USER IF NOT EXISTS '$db_user'@'localhost' IDENTIFIED BY '$password_sql';
ALTER USER '$db_user'@'localhost' IDENTIFIED BY '$password_sql';
GRANT ALL PRIVILEGES ON quenby_commondata.* TO '$db_user'@'localhost';
GRANT ALL PRIVILEGES ON quenby_accounts.* TO '$db_user'@'localhost';
GRANT ALL PRIVILEGES ON quenby_forms_test.* TO '$db_user'@'localhost';
SQL
    cat "${fixtures[@]}"
    cat <<SQL
CREATE TABLE IF NOT EXISTS quenby_commondata.norv_fixture_state (checksum CHAR(64) NOT NULL);
DELETE FROM quenby_commondata.norv_fixture_state;
INSERT INTO quenby_commondata.norv_fixture_state VALUES ('$(fixture_checksum)');
SQL
  } | as_root --default-character-set=utf8mb4
}

case "$action" in
  start)
    current && exit 0
    answers || start_server
    load_fixtures
    current || { echo "mariadb.sh: the test account cannot read the fixtures" >&2; exit 1; }
    ;;
  stop)
    if [ -f "$datadir/mariadbd.pid" ] && answers; then
      mariadb-admin --no-defaults --socket="$socket" -u root shutdown
    fi
    ;;
  status)
    current
    ;;
  *)
    echo "usage: mariadb.sh [start|stop|status]" >&2
    exit 2
    ;;
esac
