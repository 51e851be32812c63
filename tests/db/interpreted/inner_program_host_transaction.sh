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
    --default-character-set=utf8mb4 -N -B quenby_commondata "$@"
}

cleanup() {
  client -e "XA ROLLBACK '$t'" 2>/dev/null
  client -e "DROP TABLE IF EXISTS $t, ${t}_made, ${t}_s, ${t}_st, ${t}_sv, ${t}_ai, \`${t}_é\`;
             DROP PROCEDURE IF EXISTS ${t}_commits; DROP PROCEDURE IF EXISTS ${t}_chains;
             DROP PROCEDURE IF EXISTS ${t}_makes; DROP FUNCTION IF EXISTS ${t}_sets;
             DROP FUNCTION IF EXISTS ${t}_sets_more; DROP FUNCTION IF EXISTS ${t}_set;
             DROP PROCEDURE IF EXISTS ${t}_xa"
}
trap cleanup EXIT

client <<EOF || exit 1
CREATE TABLE $t (n INT) ENGINE=InnoDB;
DELIMITER //
CREATE PROCEDURE ${t}_commits() BEGIN COMMIT; START TRANSACTION; END //
CREATE PROCEDURE ${t}_chains() COMMIT AND CHAIN //
CREATE PROCEDURE ${t}_makes() BEGIN CREATE TABLE ${t}_made (n INT); START TRANSACTION; END //
CREATE FUNCTION ${t}_sets() RETURNS INT BEGIN
  SET SESSION completion_type = 'CHAIN'; SET SESSION tx_isolation = 'SERIALIZABLE'; RETURN 1; END //
CREATE FUNCTION ${t}_sets_more() RETURNS INT BEGIN
  SET SESSION insert_id = 500; SET SESSION idle_transaction_timeout = 1;
  SET SESSION system_versioning_asof = '2001-01-01 00:00:00'; SET SESSION timestamp = 1000000000;
  SET SESSION default_tmp_storage_engine = 'MyISAM'; SET SESSION lc_messages = 'de_DE'; RETURN 1; END //
CREATE FUNCTION ${t}_set(k INT) RETURNS INT BEGIN
  CASE k WHEN 1 THEN SET SESSION character_set_results = utf8mb4;
  WHEN 2 THEN SET SESSION sort_buffer_size = 1024;
  ELSE SET SESSION tmp_disk_table_size = 1024, tmp_memory_table_size = 0; END CASE; RETURN 1; END //
CREATE PROCEDURE ${t}_xa(k INT) BEGIN XA START '$t'; INSERT INTO ${t}_s VALUES (3, 'c'); XA END '$t';
  IF k THEN XA PREPARE '$t'; END IF; END //
DELIMITER ;
CREATE TABLE ${t}_s (n INT, s VARCHAR(20)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
CREATE TABLE ${t}_st (n INT, state TEXT) ENGINE=MyISAM;
CREATE TABLE ${t}_sv (n INT, name VARCHAR(64), value TEXT) ENGINE=MyISAM;
CREATE TABLE ${t}_ai (n INT AUTO_INCREMENT PRIMARY KEY) ENGINE=InnoDB;
EOF

# One case: its name, the host's statements before the inner program, the inner program's, the
# host's after ("|" between statements).
case_() {
  local name=$1 out rc ended rows made
  out=$("${host[@]}" ":argv5=$2" ":argv6=$3" ":argv7=$4" ":argv8=quenby_commondata" 2>&1)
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

# The host's session as the inner program leaves it: each case runs the host's statements, the
# inner program's and the host's after them, where the host's last statement before the inner
# program and its first after it note the host's session settings in ${t}_st and the session's own
# value of every variable the server lists (not those of global scope only, which other clients may
# set) in ${t}_sv (tables that no rollback reaches). Prints the run's status,
# how it ended (the reason of a 228, quoting the statement), the rows of ${t}_s (n:hex of s),
# whether the settings were the same (else the variables that differ, but those the server
# changes by itself), and the rows of the real table ${t}_é when there is one; another run-time
# error is quoted with its text. host_db names the
# host's database (the empty text: none).
state() {
  echo "INSERT INTO quenby_commondata.${t}_st SELECT $1, CONCAT_WS(' ', DATABASE(), @@character_set_client,
    @@character_set_results, @@collation_connection, @@sql_mode, @@completion_type, @@tx_isolation,
    @@tx_read_only, @@time_zone, @@autocommit, @@foreign_key_checks, YEAR(NOW()) > 2020)|INSERT INTO
    quenby_commondata.${t}_sv SELECT $1, VARIABLE_NAME, SESSION_VALUE FROM information_schema.SYSTEM_VARIABLES
    WHERE VARIABLE_SCOPE <> 'GLOBAL'"
}
session_case() {
  local name=$1 out rc ended rows before after vars made
  out=$("${host[@]}" ":argv5=${2:+$2|}$(state 0)" ":argv6=$3" ":argv7=$(state 1)|$4" \
    ":argv8=${host_db-quenby_commondata}" 2>&1)
  rc=$?
  printf '== %s\n%s\nrc=%s\n' "$name" "$out" "$rc" >> "$log"
  if grep -q 'Runtime error: 228' <<< "$out"; then
    ended="refused, $(grep -o -m1 'Statement refused in an inner program: [^:]*: [^<]*' <<< "$out" |
      sed -e 's/^Statement refused in an inner program: //' -e 's/ *$//' -e "s/$t/T/g")"
  elif grep -qx 'the host went on' <<< "$out"; then
    ended="went on"
  else
    ended="failed: $(grep -o -m1 'Runtime error: .*' <<< "$out" | sed -e 's/ *<br>$//' -e "s/$t/T/g")"
  fi
  rows=$(client -e "SELECT IFNULL(GROUP_CONCAT(CONCAT(n, ':', HEX(s)) ORDER BY n), 'none') FROM ${t}_s")
  before=$(client -e "SELECT state FROM ${t}_st WHERE n = 0")
  after=$(client -e "SELECT state FROM ${t}_st WHERE n = 1")
  vars=$(client -e "SELECT IFNULL(GROUP_CONCAT(a.name ORDER BY a.name), '') FROM ${t}_sv a
    JOIN ${t}_sv b ON b.name = a.name AND b.n = 1 WHERE a.n = 0 AND NOT (a.value <=> b.value)
    AND a.name NOT IN ('TIMESTAMP', 'LAST_INSERT_ID', 'IDENTITY', 'INSERT_ID', 'RAND_SEED1', 'RAND_SEED2')")
  made=$(client -e "SELECT COUNT(*) FROM \`${t}_é\`" 2>/dev/null)
  client -e "TRUNCATE ${t}_s; TRUNCATE ${t}_st; TRUNCATE ${t}_sv; DROP TABLE IF EXISTS \`${t}_é\`"
  if [ -z "$after" ]; then
    after="not noted"
  elif [ "$before" = "$after" ] && [ -z "$vars" ]; then
    after=same
  elif [ "$before" = "$after" ]; then
    after="variables $vars"
  else
    after="$before -> $after${vars:+; variables $vars}"
  fi
  echo "$name: rc=$rc $ended; rows: $rows; settings: $after${made:+; real T_é rows: $made}"
}

s="${t}_s"
open="START TRANSACTION|INSERT INTO $s VALUES (1, 'a')"
savepoint="START TRANSACTION|SAVEPOINT sp|INSERT INTO $s VALUES (1, 'a')"
insert="INSERT INTO $s VALUES (2, 'é')"

echo "-- session"
# Outside a host transaction: what the inner program sets is the host's no more.
session_case "use another database; host inserts" "" "USE quenby_forms_test" "$insert"
session_case "set names latin1; host inserts" "" "SET NAMES latin1" "$insert"
session_case "set sql_mode, time zone, foreign key checks; host inserts" "" \
  "SET sql_mode = ''|SET time_zone = '+05:00'|SET foreign_key_checks = 0" "$insert"
session_case "sql_mode ansi, no backslash escapes, no result character set, select limit 0; host inserts" "" \
  "SET sql_mode = 'ANSI,NO_BACKSLASH_ESCAPES'|SET character_set_results = NULL|SET lc_time_names = 'de_DE'|SET sql_select_limit = 0|CREATE TEMPORARY TABLE ${t}_own (n INT)" \
  "$insert|CREATE TEMPORARY TABLE ${t}_own (n INT)"
session_case "completion_type chain; host commits, inserts" "" "SET completion_type = 'CHAIN'" \
  "START TRANSACTION|$insert|COMMIT|INSERT INTO $s VALUES (3, 'c')"
session_case "completion_type release; host commits, inserts" "" "SET completion_type = 'RELEASE'" \
  "START TRANSACTION|$insert|COMMIT|INSERT INTO $s VALUES (3, 'c')"
session_case "read only, serializable; host inserts" "" \
  "SET SESSION TRANSACTION READ ONLY|SET SESSION TRANSACTION ISOLATION LEVEL SERIALIZABLE" "$insert"
session_case "lock tables; host inserts" "" "LOCK TABLES $t READ" "$insert"
locks="LOCK TABLES $s WRITE, ${t}_st WRITE, ${t}_sv WRITE"
session_case "host locks tables; inner starts a transaction" "$locks" "START TRANSACTION|SELECT 1" "$insert|UNLOCK TABLES"
session_case "host locks tables; inner reads" "$locks" "SELECT * FROM $s" "$insert|UNLOCK TABLES"
# Inside a host transaction: a stored function called by a SELECT.
session_case "stored function sets completion_type, isolation; host commits, inserts" "$open" "SELECT ${t}_sets()" \
  "$insert|COMMIT|INSERT INTO $s VALUES (3, 'c')"

# Savepoints: the host's are out of the inner program's reach, inside a host transaction or not.
session_case "inner rolls back to the host's savepoint; host commits" "$savepoint" "ROLLBACK TO SAVEPOINT sp" \
  "$insert|COMMIT"
session_case "inner sets the host's savepoint name; host rolls back to it, commits" "$savepoint" "SAVEPOINT sp" \
  "ROLLBACK TO SAVEPOINT sp|COMMIT"
session_case "inner releases the host's savepoint; host rolls back to it, commits" "$savepoint" \
  "RELEASE SAVEPOINT sp" "ROLLBACK TO SAVEPOINT sp|COMMIT"
session_case "inner begins, rolls back to the host's savepoint" "$savepoint" \
  "START TRANSACTION|ROLLBACK TO SAVEPOINT sp|COMMIT" "COMMIT"
session_case "inner's own savepoints; host commits" "$open" \
  "SAVEPOINT a|INSERT INTO $s VALUES (3, 'c')|SAVEPOINT \`b\`|INSERT INTO $s VALUES (4, 'd')|ROLLBACK WORK TO b|RELEASE SAVEPOINT a|SAVEPOINT a|INSERT INTO $s VALUES (5, 'e')|ROLLBACK TO SAVEPOINT a" \
  "COMMIT"
session_case "inner's savepoint before its begin; rolls back to it, commits" "$open" \
  "SAVEPOINT a|START TRANSACTION|INSERT INTO $s VALUES (3, 'c')|ROLLBACK TO a|INSERT INTO $s VALUES (4, 'd')|COMMIT" \
  "COMMIT"
session_case "no host transaction; inner's own savepoint, a name it did not set" "" \
  "START TRANSACTION|SAVEPOINT a|INSERT INTO $s VALUES (3, 'c')|ROLLBACK TO a|COMMIT|ROLLBACK TO a" "$insert"
session_case "no host transaction; inner's savepoint before a commit that chains; rolls back to it" "" \
  "SET completion_type = 'CHAIN'|START TRANSACTION|SAVEPOINT a|COMMIT|ROLLBACK TO a" "$insert"

# Temporary tables: the inner program's never take a name there is, and go when it returns.
session_case "inner temporary table of the host's table name; host inserts, commits" "$open" \
  "CREATE TEMPORARY TABLE $s (n INT, s TEXT)" "$insert|COMMIT"
session_case "no host transaction; inner temporary table of the host's table name" "" \
  "CREATE TEMPORARY TABLE IF NOT EXISTS quenby_commondata.$s (n INT)" "$insert"
session_case "inner drops the host's temporary table; host inserts, commits" \
  "CREATE TEMPORARY TABLE $s (n INT, s VARCHAR(20))|$open" "DROP TEMPORARY TABLE $s" "$insert|COMMIT"
session_case "no host transaction; inner drops the host's temporary table" \
  "CREATE TEMPORARY TABLE $s (n INT, s VARCHAR(20))" "DROP TABLE IF EXISTS $s" "$insert"
session_case "no host transaction; inner renames the host's temporary table" \
  "CREATE TEMPORARY TABLE $s (n INT, s VARCHAR(20))" "RENAME TABLE $s TO ${t}_r" "$insert"
session_case "no host transaction; inner renames its own temporary table to the host's table name" "" \
  "CREATE TEMPORARY TABLE ${t}_own (n INT)|ALTER TABLE ${t}_own RENAME TO $s" "$insert"
session_case "inner's own temporary table; host makes one of its name, commits" "$open" \
  "CREATE TEMPORARY TABLE ${t}_own (n INT)|INSERT INTO ${t}_own VALUES (3)|DROP TEMPORARY TABLE ${t}_own|CREATE TEMPORARY TABLE ${t}_own (n INT)|INSERT INTO $s SELECT n, 'c' FROM ${t}_own" \
  "CREATE TEMPORARY TABLE ${t}_own (n INT)|COMMIT"

# Savepoint names are compared as the server compares names: "A" is "a", "É" is "é".
session_case "inner's savepoints a, A, é, É; host commits" "$open" \
  "SAVEPOINT a|INSERT INTO $s VALUES (3, 'c')|SAVEPOINT A|INSERT INTO $s VALUES (4, 'd')|ROLLBACK TO a|SAVEPOINT é|INSERT INTO $s VALUES (5, 'e')|ROLLBACK TO SAVEPOINT É|RELEASE SAVEPOINT É" \
  "COMMIT"
# Backquoted, a byte above 0x7f before the backquote is read as the session's character set reads
# it: in utf8mb4 the name is read, in gbk it may end in another character and is refused.
session_case "inner's savepoint \`É\`, rolls back to \`é\`; host commits" "$open" \
  "SAVEPOINT \`É\`|INSERT INTO $s VALUES (3, 'c')|ROLLBACK TO \`é\`" "COMMIT"
session_case "no host transaction; inner sets names gbk, savepoint \`É\`" "" \
  "SET NAMES gbk|START TRANSACTION|SAVEPOINT \`É\`" "$insert"
session_case "no host transaction; inner's own transaction, savepoints a, A" "" \
  "START TRANSACTION|SAVEPOINT a|INSERT INTO $s VALUES (3, 'c')|SAVEPOINT A|INSERT INTO $s VALUES (4, 'd')|ROLLBACK TO a|COMMIT" \
  "$insert"

# What the inner program leaves of the session is the host's again, however it was set.
session_case "no host transaction; inner temporary table é, then set names latin1; host makes the real table" "" \
  "CREATE TEMPORARY TABLE ${t}_é (n INT)|SET NAMES latin1" \
  "CREATE TABLE IF NOT EXISTS \`${t}_é\` (n INT)|INSERT INTO \`${t}_é\` VALUES (1), (2)|$insert"
session_case "no host transaction; inner temporary sequence of the host's table name" "" \
  "CREATE TEMPORARY SEQUENCE $s" "$insert"
session_case "no host transaction; inner replaces the host's temporary table by a sequence" \
  "CREATE TEMPORARY TABLE ${t}_own (n INT)" "CREATE OR REPLACE TEMPORARY SEQUENCE ${t}_own" "$insert"
session_case "no host transaction; inner's own temporary sequence; host makes a table of its name" "" \
  "CREATE TEMPORARY SEQUENCE ${t}_own|SELECT NEXTVAL(${t}_own)" \
  "CREATE TEMPORARY TABLE ${t}_own (n INT)|$insert"
host_db="" session_case "no host database, host locks tables; inner starts a transaction" \
  "LOCK TABLES quenby_commondata.$s WRITE, quenby_commondata.${t}_st WRITE, quenby_commondata.${t}_sv WRITE" \
  "BEGIN|SELECT 1" "INSERT INTO quenby_commondata.$s VALUES (2, 'é')|UNLOCK TABLES"
host_db="" session_case "no host database, host locks tables; inner reads" \
  "LOCK TABLES quenby_commondata.$s WRITE, quenby_commondata.${t}_st WRITE, quenby_commondata.${t}_sv WRITE" \
  "SELECT 1" "INSERT INTO quenby_commondata.$s VALUES (2, 'é')|UNLOCK TABLES"
session_case "stored function sets insert_id, idle timeout, versioning, timestamp, engine, messages; host commits" \
  "$open" "SELECT ${t}_sets_more()" "DO SLEEP(1.5)|$insert|COMMIT"
session_case "no host transaction; inner set transaction read only; host's transaction inserts" "" \
  "SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED, READ ONLY" "START TRANSACTION|$insert|COMMIT"
# Another session holds an uncommitted row (n = 7) while the host runs: only a READ UNCOMMITTED
# transaction of the host sees it (row 8 says whether it did).
client -e "START TRANSACTION; INSERT INTO $s VALUES (7, 'u'); DO SLEEP(5); ROLLBACK" &
other=$!
for _ in $(seq 100); do
  [ "$(client -e "SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED; SELECT COUNT(*) FROM $s WHERE n = 7")" = 1 ] &&
    break
  sleep 0.05
done
session_case "no host transaction; inner set transaction read uncommitted; host's transaction reads" "" \
  "SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED" \
  "START TRANSACTION|SELECT COUNT(*) INTO @seen FROM $s WHERE n = 7|INSERT INTO $s VALUES (8, IF(@seen, 'seen', 'unseen'))|COMMIT"
wait "$other"
session_case "no host transaction; inner sets settings off the old list; host inserts" "" \
  "SET insert_id = 500|SET default_week_format = 3|SET old_mode = 'NO_PROGRESS_INFO'|SET sql_if_exists = 1|SET max_sort_length = 8|SET explicit_defaults_for_timestamp = 0|SET character_set_server = latin1|SET collation_server = latin1_german1_ci|SET optimizer_switch = 'index_merge=off'|SET lc_messages = 'de_DE'|SET timestamp = 1000000000|SET wait_timeout = 1|SET max_join_size = 1|SET max_statement_time = 0.000001|SET max_session_mem_used = 8192" \
  "DO SLEEP(1.5)|$insert"
session_case "no host transaction; inner completion_type release, commits; host inserts" "" \
  "SET completion_type = 'RELEASE'|START TRANSACTION|INSERT INTO $s VALUES (3, 'c')|COMMIT" "$insert"
host_db="" session_case "no host database; inner uses one" "" "USE quenby_commondata" \
  "INSERT INTO quenby_commondata.$s VALUES (2, 'é')"
session_case "no host transaction; a dump's first lines, own locks, own temporary table altered, renamed" "" \
  "/*!40101 SET NAMES latin1 */|/*!40014 SET FOREIGN_KEY_CHECKS=0 */|/*M!100100 SELECT 1 */|LOCK TABLES $s WRITE|INSERT INTO $s VALUES (3, 'c')|UNLOCK TABLES|CREATE TEMPORARY TABLE ${t}_own (n INT)|ALTER TABLE ${t}_own ADD INDEX (n)|RENAME TABLE ${t}_own TO ${t}_own2|LOCK TABLES $s READ" \
  "CREATE TEMPORARY TABLE ${t}_own2 (n INT)|$insert"
session_case "no host transaction; inner renames its own temporary table to the host's table name" "" \
  "CREATE TEMPORARY TABLE ${t}_own (n INT)|RENAME TABLE ${t}_own TO $s" "$insert"
session_case "no host transaction, results in utf16; inner sets the time zone" \
  "SET time_zone = '+03:00'|SET character_set_results = utf16" "SET time_zone = '+04:00'" "$insert"

# Giving the session back never costs the host its run: inside the host's transaction, a setting
# the read of the list depends on or one the server takes back only as NULL; insert_id, which the
# inner program's insert used, is not set back to be used again.
session_case "host's character_set_results NULL; stored function sets it; host commits" \
  "SET character_set_results = NULL|$open" "SELECT ${t}_set(1)" "$insert|COMMIT"
session_case "stored function sets sort_buffer_size; host commits" "$open" "SELECT ${t}_set(2)" "$insert|COMMIT"
session_case "stored function sets the temporary table sizes; host commits" "$open" "SELECT ${t}_set(3)" \
  "$insert|COMMIT"
session_case "host's insert_id; inner inserts; host inserts, commits" "SET insert_id = 600|$open" \
  "INSERT INTO ${t}_ai VALUES ()" "INSERT INTO ${t}_ai VALUES ()|INSERT INTO $s SELECT n, 'c' FROM ${t}_ai|COMMIT"
# A variable the server sets with another is set again once that other is back.
session_case "host's max_join_size, sql_big_selects; inner max_join_size default" \
  "SET max_join_size = 1000|SET sql_big_selects = 1" "SET max_join_size = DEFAULT" "$insert"
session_case "host's old, old_mode; inner old off" "SET old = 1|SET old_mode = 'UTF8_IS_UTF8MB3'" "SET old = 0" \
  "$insert"
# A DOUBLE variable is compared and given back at its full precision, not the list's six decimals.
session_case "host's long_query_time 4e-7; inner sets it to 5" "SET long_query_time = 0.0000004" \
  "SET long_query_time = 5" "$insert|INSERT INTO $s SELECT 9, @@long_query_time * 1e7"
# The clock: the host's frozen one comes back as it was (near the clock or not), a running one runs.
clock="INSERT INTO $s SELECT 9, IF(@@timestamp = @frozen, 'frozen', 'running')"
session_case "host's clock frozen four seconds back; inner works" \
  "SET timestamp = UNIX_TIMESTAMP() - 4|SET @frozen = @@timestamp" "DO SLEEP(1.5)" "$clock"
session_case "inner freezes the clock; host's clock" "" "SET timestamp = UNIX_TIMESTAMP()" \
  "SET @frozen = @@timestamp|DO SLEEP(0.01)|$clock"
# The inner program reaches only what it made: the host's temporary table's indexes, XA
# transactions, roles, handlers.
session_case "no host transaction; inner makes a unique index on the host's temporary table" \
  "CREATE TEMPORARY TABLE $s (n INT, s VARCHAR(20))" "CREATE UNIQUE INDEX u ON $s (n)" "$insert|$insert"
session_case "no host transaction; inner drops an index of the host's temporary table" \
  "CREATE TEMPORARY TABLE $s (n INT, s VARCHAR(20), UNIQUE KEY u (n))" "DROP INDEX IF EXISTS u ON $s" "$insert"
session_case "no host transaction; inner XA transaction prepared" "" \
  "XA START '$t'|INSERT INTO $s VALUES (3, 'c')|XA END '$t'|XA PREPARE '$t'" "$insert"
# An XA branch the inner program began through a procedure or prepared statements: a prepared one,
# which would outlive the connection, is rolled back when the inner program returns (its row locks
# free for the cleanup that follows); an idle one, which the server names to no one, stops the host.
xa_case() {
  echo "$(session_case "$@"); XA branch after the run: $(client -e "XA RECOVER" | grep -qF "$t" && echo left || echo none)"
  client -e "XA ROLLBACK '$t'" 2>/dev/null
}
xa_case "no host transaction; procedure prepares an XA branch" "" "CALL ${t}_xa(1)" "$insert"
xa_case "no host transaction; prepared statements prepare an XA branch" "" \
  "PREPARE x FROM 'XA START ''$t'''|EXECUTE x|INSERT INTO $s VALUES (3, 'c')|EXECUTE IMMEDIATE 'XA END ''$t'''|EXECUTE IMMEDIATE 'XA PREPARE ''$t'''" \
  "$insert"
xa_case "no host transaction; procedure leaves an XA branch idle" "" "CALL ${t}_xa(0)" "$insert"
session_case "no host transaction; inner sets a role" "" "SET ROLE NONE" "$insert"
session_case "no host transaction; inner opens a handler" "" "HANDLER $s OPEN" "$insert"
# Table locks asked where they can be held; a refusal that says why.
host_db="information_schema" session_case "host in information_schema; inner sets sql_mode" "" "SET sql_mode = ''" \
  "INSERT INTO quenby_commondata.$s VALUES (2, 'é')"
session_case "no host transaction; inner locks tables, makes a temporary table" "" \
  "LOCK TABLES $s READ|CREATE TEMPORARY TABLE ${t}_new (n INT)" "$insert"

# A wrapper is the statement it carries: each statement refused above is refused in each spelling
# of SET STATEMENT ... FOR (the wrapper taken out of the line, one line when every wrapper gives the
# same), and the carried LOCK TABLES and COMMIT are the inner program's own as unwrapped.
wrappers=("SET STATEMENT max_statement_time = 100 FOR "
  "set statement /* for */ sort_buffer_size = 100000, max_statement_time = (100) for SET STATEMENT lock_wait_timeout = 5 FOR ")
wrapped_case() {
  local name=$1 w line first=""
  for w in "${wrappers[@]}"; do
    line=$(session_case "wrapped: $name" "$2" "$w$3" "$4")
    line=${line//"$w"/}
    if [ -z "$first" ]; then
      first=$line
      echo "$line"
    elif [ "$line" != "$first" ]; then
      echo "$line (in: $w)"
    fi
  done
}
host_temp="CREATE TEMPORARY TABLE $s (n INT, s VARCHAR(20), UNIQUE KEY u (n))"
wrapped_case "drop the host's temporary table" "$host_temp" "DROP TEMPORARY TABLE $s" "$insert"
wrapped_case "alter the host's temporary table" "$host_temp" "ALTER TABLE $s DROP COLUMN s, ADD COLUMN m INT" "$insert"
wrapped_case "rename the host's temporary table" "$host_temp" "RENAME TABLE $s TO ${t}_r" "$insert"
wrapped_case "index the host's temporary table" "$host_temp" "CREATE UNIQUE INDEX v ON $s (s)" "$insert"
wrapped_case "drop an index of the host's temporary table" "$host_temp" "DROP INDEX u ON $s" "$insert"
wrapped_case "temporary table over the real table" "" "CREATE TEMPORARY TABLE $s (n INT, s TEXT)" "$insert"
wrapped_case "open a handler" "" "HANDLER $s OPEN AS inner_h" "$insert"
wrapped_case "set a role" "" "SET ROLE NONE" "$insert"
wrapped_case "start an XA branch" "" "XA START '$t'" "$insert"
wrapped_case "commit and close" "" "COMMIT RELEASE" "$insert"
wrapped_case "roll back and close" "" "ROLLBACK WORK AND NO CHAIN RELEASE" "$insert"
wrapped_case "backup lock" "" "BACKUP LOCK $s" "$insert"
wrapped_case "global read lock" "" "FLUSH TABLES WITH READ LOCK" "$insert"
wrapped_case "lock tables while the host holds locks" "$locks" "LOCK TABLES $s READ" "$insert|UNLOCK TABLES"
host_db="" wrapped_case "use a database, host without one" "" "USE quenby_commondata" \
  "INSERT INTO quenby_commondata.$s VALUES (2, 'é')"
wrapped_case "roll back to a savepoint it did not set" "" "ROLLBACK TO SAVEPOINT sp" "$insert"
wrapped_case "lock tables, given back" "" "LOCK TABLES $s READ" "$insert"
wrapped_case "commit, host's completion_type release" "SET completion_type = 'RELEASE'" "COMMIT" "$insert"
session_case "set statement completion_type release for commit; host inserts" "" \
  "START TRANSACTION|INSERT INTO $s VALUES (3, 'c')|SET STATEMENT completion_type = 2 FOR COMMIT" "$insert"
session_case "set statement completion_type release for rollback; host inserts" "" \
  "START TRANSACTION|INSERT INTO $s VALUES (3, 'c')|SET STATEMENT completion_type = 2 FOR ROLLBACK" "$insert"
session_case "wrapper within a versioned comment; host inserts" "" \
  "/*M!100100 SET STATEMENT max_statement_time = 100 FOR */ SELECT 1" "$insert"

# Nothing the inner program prepared outlives it, however it ends: an XA branch it left prepared
# is rolled back when it stops at a statement the server refuses, at one refused before it is sent,
# or at a run-time error of its own (its row gone, no branch left).
for ending in "INSERT INTO $s VALUES (4, 'd')" "XA COMMIT '$t'" "!error"; do
  xa_case "no host transaction; prepared statements prepare an XA branch, then ${ending//$t/T}" "" \
    "PREPARE x FROM 'XA START ''$t'''|EXECUTE x|INSERT INTO $s VALUES (3, 'c')|EXECUTE IMMEDIATE 'XA END ''$t'''|EXECUTE IMMEDIATE 'XA PREPARE ''$t'''|$ending" \
    "$insert"
done

# What the inner program changed comes back: the host's own database character set and collation
# after its USE of a database that has those, an insert_id it set and left unused (the host's
# insert takes the table's next value).
session_case "host's database character set utf8mb3; inner uses information_schema" \
  "SET character_set_database = utf8mb3, collation_database = utf8mb3_general_ci" "USE information_schema" "$insert"
session_case "no host transaction; inner sets insert_id, inserts nothing; host inserts" \
  "TRUNCATE ${t}_ai|INSERT INTO ${t}_ai VALUES ()" "SET insert_id = 500" \
  "INSERT INTO ${t}_ai VALUES ()|INSERT INTO $s SELECT n, 'c' FROM ${t}_ai"
