#!/usr/bin/env bash
# Runs the host program of inner_program_host_transaction.norv once per case below and prints a
# line per case: the run's status, how it ended (refused: error 228 before the inner statement
# was sent; stopped: 228 after; went on: the host ran to its end; failed: another error), then the
# rows of the host's table and whether the table a statement would create exists, both read with
# the server's client once the run is over. Each run's output goes to LOG.
#   inner_program_host_transaction.sh LOG COMMAND...
# NORV_DB_USER and NORV_DB_PASSWORD name the test account.
set -u
log=$1
shift
host=("$@")
# Tables and procedures of this run alone: several build trees may run the suite on one server.
t=norv_inner_host_$$
: > "$log"

client() {
  MYSQL_PWD="$NORV_DB_PASSWORD" mariadb --no-defaults --socket=/var/lib/mysql/mysql.sock -u "$NORV_DB_USER" \
    -N -B quenby_commondata "$@"
}

cleanup() {
  client -e "DROP TABLE IF EXISTS $t, ${t}_made; DROP PROCEDURE IF EXISTS ${t}_commits;
             DROP PROCEDURE IF EXISTS ${t}_chains; DROP PROCEDURE IF EXISTS ${t}_makes"
}
trap cleanup EXIT

client <<EOF || exit 1
CREATE TABLE $t (n INT) ENGINE=InnoDB;
DELIMITER //
CREATE PROCEDURE ${t}_commits() BEGIN COMMIT; START TRANSACTION; END //
CREATE PROCEDURE ${t}_chains() COMMIT AND CHAIN //
CREATE PROCEDURE ${t}_makes() BEGIN CREATE TABLE ${t}_made (n INT); START TRANSACTION; END //
DELIMITER ;
EOF

# One case: its name, the host's statements before the inner program, the inner program's, the
# host's after ("|" between statements).
case_() {
  local name=$1 out rc ended rows made
  out=$("${host[@]}" ":argv5=$2" ":argv6=$3" ":argv7=$4" 2>&1)
  rc=$?
  printf '== %s\n%s\nrc=%s\n' "$name" "$out" "$rc" >> "$log"
  if grep -q 'Runtime error: 228: Statement refused in an inner program: it may end' <<< "$out"; then
    ended=refused
  elif grep -q 'Runtime error: 228' <<< "$out"; then
    ended=stopped
  elif grep -qx 'the host went on' <<< "$out"; then
    ended="went on"
  else
    ended="failed: $(grep -o -m1 'Runtime error: [0-9]*' <<< "$out")"
  fi
  read -r rows made < <(client -e "
    SELECT IFNULL(GROUP_CONCAT(n ORDER BY n), 'none'),
           (SELECT IF(COUNT(*), 'yes', 'no') FROM information_schema.TABLES
            WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '${t}_made') FROM $t;
    TRUNCATE $t; DROP TABLE IF EXISTS ${t}_made")
  echo "$name: rc=$rc $ended; rows: $rows; made: $made"
}

open="START TRANSACTION|INSERT INTO $t VALUES (1)"
open_off="SET autocommit = 0|INSERT INTO $t VALUES (1)"
then_rollback="INSERT INTO $t VALUES (2)|ROLLBACK"
then_commit="INSERT INTO $t VALUES (2)|COMMIT"
make="CREATE TABLE ${t}_made (n INT)"

# A commit inside the host's transaction: the host's ROLLBACK must leave no row.
case_ "call: commit, start; host rollback" "$open" "CALL ${t}_commits()" "$then_rollback"
case_ "call: commit and chain; host rollback" "$open" "CALL ${t}_chains()" "$then_rollback"
case_ "call: create table, start; host rollback" "$open" "CALL ${t}_makes()" "$then_rollback"
case_ "execute immediate commit and chain; host rollback" "$open" "EXECUTE IMMEDIATE 'COMMIT AND CHAIN'" \
  "$then_rollback"
case_ "prepare, execute commit and chain; host rollback" "$open" "PREPARE s FROM 'COMMIT AND CHAIN'|EXECUTE s" \
  "$then_rollback"
case_ "set statement for commit and chain; host rollback" "$open" \
  "SET STATEMENT max_statement_time = 100 FOR COMMIT AND CHAIN" "$then_rollback"
case_ "if: commit, start; host rollback" "$open" "IF 1 THEN COMMIT; START TRANSACTION; END IF" "$then_rollback"
case_ "case: commit, start; host rollback" "$open" "CASE WHEN 1 THEN COMMIT; START TRANSACTION; END CASE" \
  "$then_rollback"
case_ "while: commit, start; host rollback" "$open" \
  "SET @once = 1|WHILE @once DO SET @once = 0; COMMIT; START TRANSACTION; END WHILE" "$then_rollback"
case_ "repeat: commit, start; host rollback" "$open" "REPEAT COMMIT; START TRANSACTION; UNTIL 1 END REPEAT" \
  "$then_rollback"
case_ "if: create table, start; host rollback" "$open" "IF 1 THEN $make; START TRANSACTION; END IF" "$then_rollback"
case_ "versioned comment, commit and chain; host rollback" "$open" "/*!999999 DO */ COMMIT AND CHAIN" "$then_rollback"
case_ "mariadb versioned comment, commit and chain; host rollback" "$open" "/*M!999999 DO */ COMMIT AND CHAIN" \
  "$then_rollback"
case_ "dashes and 0x01, commit and chain; host rollback" "$open" $'--\x01 DO 1\nCOMMIT AND CHAIN' "$then_rollback"

# A rollback inside the host's transaction: the host's COMMIT must not commit its later work alone.
case_ "execute immediate rollback and chain; host commit" "$open" "EXECUTE IMMEDIATE 'ROLLBACK AND CHAIN'" \
  "$then_commit"
case_ "set statement for rollback and chain; host commit" "$open" \
  "SET STATEMENT max_statement_time = 100 FOR ROLLBACK AND CHAIN" "$then_commit"
case_ "if: rollback, start; host commit" "$open" "IF 1 THEN ROLLBACK; START TRANSACTION; END IF" "$then_commit"
case_ "dashes and 0x01, rollback and chain; host commit" "$open" $'--\x01 DO 1\nROLLBACK AND CHAIN' "$then_commit"

# Statements that commit without starting again: refused before they are sent, nothing committed
# or created.
case_ "set statement for commit; host rollback" "$open" "SET STATEMENT max_statement_time = 100 FOR COMMIT" \
  "$then_rollback"
case_ "set statement for create table; host rollback" "$open" "SET STATEMENT max_statement_time = 100 FOR $make" \
  "$then_rollback"
case_ "if: commit; host rollback" "$open" "IF 1 THEN COMMIT; END IF" "$then_rollback"
case_ "versioned comment, create table; host rollback" "$open" "/*!999999 DO */ $make" "$then_rollback"
case_ "prepare, execute commit; host rollback" "$open" "PREPARE s FROM 'COMMIT'|EXECUTE s" "$then_rollback"
case_ "prepare, execute create table; host rollback" "$open" "PREPARE s FROM '$make'|EXECUTE s" "$then_rollback"
case_ "execute immediate commit; host rollback" "$open" "EXECUTE IMMEDIATE 'COMMIT'" "$then_rollback"
case_ "execute immediate create table; host rollback" "$open" "EXECUTE IMMEDIATE '$make'" "$then_rollback"
case_ "host autocommit off; set \`autocommit\`; host rollback" "$open_off" "SET \`autocommit\` = 1" "$then_rollback"
case_ "host autocommit off; set @@session.\`autocommit\`; host rollback" "$open_off" \
  "SET @@session.\`autocommit\` = 1" "$then_rollback"
case_ "host autocommit off; set @@\`autocommit\`; host rollback" "$open_off" "SET @@\`autocommit\` = 1" \
  "$then_rollback"
case_ "host autocommit off, no backslash escapes; set @a = '\\', autocommit; host rollback" \
  "SET sql_mode = 'NO_BACKSLASH_ESCAPES'|$open_off" "SET @a = '\\', autocommit = 1 -- '" "$then_rollback"

# What an inner program may send inside its host's transaction.
case_ "data, reads, user variables, temporary table, savepoint; host commit" "$open" \
  "SET @a = 1, @b = 'x, autocommit = 1'|INSERT INTO $t SELECT 3|SHOW TABLES LIKE '$t'|DESCRIBE $t|EXPLAIN SELECT * FROM $t|WITH x AS (SELECT 1) SELECT * FROM x|VALUES (1)|DO 1|CREATE TEMPORARY TABLE ${t}_own (n INT)|DROP TEMPORARY TABLE ${t}_own|SAVEPOINT s|DELETE FROM $t|ROLLBACK TO SAVEPOINT s|RELEASE SAVEPOINT s" \
  "$then_commit"
case_ "analyze of a select and an update; host commit" "$open" \
  "ANALYZE SELECT 1|ANALYZE FORMAT=JSON UPDATE $t SET n = n" "$then_commit"

# The host's connection as the host left it when the inner program returns.
case_ "no host transaction; inner autocommit off; host inserts" "INSERT INTO $t VALUES (1)" "SET autocommit = 0" \
  "INSERT INTO $t VALUES (2)"
case_ "no host transaction; inner autocommit off, inserts; host inserts" "INSERT INTO $t VALUES (1)" \
  "SET autocommit = 0|INSERT INTO $t VALUES (3)" "INSERT INTO $t VALUES (2)"
case_ "host autocommit off, no transaction; inner autocommit on; host inserts" "SET autocommit = 0" \
  "SET autocommit = 1" "INSERT INTO $t VALUES (2)"
case_ "no host transaction, completion_type chain; inner begin left open; host inserts" \
  "SET completion_type = 'CHAIN'|INSERT INTO $t VALUES (1)" "START TRANSACTION|INSERT INTO $t VALUES (3)" \
  "INSERT INTO $t VALUES (2)"
case_ "no host transaction; inner create table, set autocommit, execute immediate" "INSERT INTO $t VALUES (1)" \
  "$make|SET autocommit = 1|EXECUTE IMMEDIATE 'SELECT 1'" "INSERT INTO $t VALUES (2)"

# The inner program's savepoint is never the host's.
case_ "host savepoint norv_inner_1; inner begin, commit; host rolls back to it" \
  "$open|SAVEPOINT norv_inner_1|INSERT INTO $t VALUES (2)" "BEGIN|INSERT INTO $t VALUES (3)|COMMIT" \
  "ROLLBACK TO SAVEPOINT norv_inner_1|COMMIT"
case_ "host savepoint norv_inner_1; inner begin left open; host rolls back to it" \
  "$open|SAVEPOINT norv_inner_1|INSERT INTO $t VALUES (2)" "BEGIN|INSERT INTO $t VALUES (3)" \
  "ROLLBACK TO SAVEPOINT norv_inner_1|COMMIT"
