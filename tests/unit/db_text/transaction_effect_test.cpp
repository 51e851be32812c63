// What a statement can do to a transaction, read as the server reads it: only the statements that
// cannot end one are Keeps, and a text whose reading is in doubt is Other (or Disconnects when it
// holds RELEASE).
#include "transaction_effect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using E = norv::core::SqlTransactionEffect;

// SQL texts are checked against four readers: the effect of a statement on a transaction, the
// session objects it touches, the statement carried inside SET STATEMENT, and the spelling used to
// send a COMMIT or ROLLBACK. Each call is told whether backslashes escape and which version the
// server has. The first tests pass version 0, under which a versioned comment leaves the reading
// open; the later ones pass 101119, so the same comment becomes either code or a plain comment. A
// failed row prints its SQL and the loop goes on to the next.
struct t_case {
    std::string sql;
    E effect;
    // Rows may leave this out; only those run through expect_all use it, as the versioned comment
    // test passes its own reading settings.
    bool backslash_escapes = true;
};

// The text with a NUL byte between its two parts.
std::string with_nul(const std::string& before, const std::string& after)
{
    // A literal holding a NUL would be cut there when turned into a std::string, so the byte is
    // joined on as a string of length one.
    return before + std::string(1, '\0') + after;
}

// Runs each row with its own backslash setting and the version left unknown as 0.
void expect_all(const std::vector<t_case>& cases)
{
    for (const t_case& c : cases)
        EXPECT_EQ(norv::core::sql_transaction_effect(c.sql, {c.backslash_escapes, 0}), c.effect)
            << '"' << c.sql << "\" backslash_escapes=" << c.backslash_escapes;
}

TEST(SqlTransactionEffect, StatementsThatCannotEndATransactionKeepIt)
{
    // Comments and opening parentheses are passed over until the first word, which settles most
    // rows. CREATE, DROP and ANALYZE need more: only the temporary table forms, and ANALYZE of a
    // statement, keep the transaction. A later word such as the column name commit has no weight.
    // A carriage return does not end a "-- " comment, so in that row the statement begins after
    // the line feed.
    expect_all({
        {"SELECT 1", E::Keeps},
        {"  select * from t for update", E::Keeps},
        {"/* a note */ INSERT INTO t VALUES (1)", E::Keeps},
        {"-- note\nupdate t set commit = 1", E::Keeps},
        {"--\tnote\nDELETE FROM t", E::Keeps},
        {"-- note\rstill the note\nREPLACE INTO t VALUES (1)", E::Keeps},
        {"# note\nWITH x AS (SELECT 1) SELECT * FROM x", E::Keeps},
        {"VALUES (1), (2)", E::Keeps},
        {"DO RELEASE_LOCK('x')", E::Keeps},
        {"((SELECT 1)) UNION (SELECT 2)", E::Keeps},
        {"( /* x */ ( WITH x AS (SELECT 1) SELECT * FROM x))", E::Keeps},
        {"SHOW TABLES", E::Keeps},
        {"DESCRIBE t", E::Keeps},
        {"desc t", E::Keeps},
        {"EXPLAIN FORMAT=JSON SELECT 1", E::Keeps},
        {"ANALYZE SELECT 1", E::Keeps},
        {"analyze format = json update t set n = 1", E::Keeps},
        {"ANALYZE FORMAT=JSON DELETE FROM t", E::Keeps},
        {"CREATE TEMPORARY TABLE t (n INT)", E::Keeps},
        {"create or replace temporary table t (n int)", E::Keeps},
        {"DROP TEMPORARY TABLE IF EXISTS t", E::Keeps},
        {"SELECT /*!999999 1, */ 2", E::Keeps},
        {"SELECT 'it''s', \"a\\\"b\" FROM t", E::Keeps},
    });
}

TEST(SqlTransactionEffect, SetOfUserVariablesOnlyKeepsIt)
{
    // Each assignment has to go to a variable with a single @, and one other target makes the
    // whole statement Other. Commas inside quotes, parentheses or comments start no new
    // assignment. The pair of rows with '\' shows why the backslash setting matters: with escapes
    // on, the string runs to the last quote and hides autocommit; with them off, it closes right
    // after the backslash and autocommit = 1 is code. Unbalanced parentheses, an open string or a
    // trailing comma are Other too.
    expect_all({
        {"SET @a = 1", E::Keeps},
        {"set @a := 1, @b = 'x, autocommit = 1', @`c d` = (SELECT 1, 2), @'e' = \"f\"", E::Keeps},
        {"SET@a=1", E::Keeps},
        {"SET @a.b$c = CONCAT('a', ',', \"b\") # , autocommit = 1", E::Keeps},
        {"SET @a = 1 /* , autocommit = 1 */", E::Keeps},
        {"SET @a = '\\', autocommit = 1 -- '", E::Keeps},
        {"SET @a = '\\', autocommit = 1 -- '", E::Other, false},
        {"SET @a = 'it''s', @b = 2", E::Keeps, false},
        {"SET @a = 'café'", E::Keeps},
        {"SET autocommit = 1", E::Other},
        {"SET `autocommit` = 1", E::Other},
        {"SET @@autocommit = 1", E::Other},
        {"SET @@`autocommit` = 1", E::Other},
        {"SET @@session.`autocommit` = 1", E::Other},
        {"SET SESSION autocommit = 1", E::Other},
        {"SET GLOBAL max_connections = 10", E::Other},
        {"SET LOCAL autocommit = 1", E::Other},
        {"SET @a = 1, autocommit = 1", E::Other},
        {"SET @a = (1), @@autocommit = 1", E::Other},
        {"SET @a = 1,autocommit=1", E::Other},
        {"SET @a = 1, SESSION autocommit = 1", E::Other},
        {"SET @ a = 1", E::Other},
        {"SET STATEMENT max_statement_time = 100 FOR COMMIT AND CHAIN", E::Other},
        {"SET STATEMENT max_statement_time = 100 FOR SELECT 1", E::Other},
        {"SET NAMES utf8mb4", E::Other},
        {"SET PASSWORD = PASSWORD('x')", E::Other},
        {"SET TRANSACTION READ ONLY", E::Other},
        {"SET sql_mode = ''", E::Other},
        {"SET @a = (1", E::Other},
        {"SET @a = 1)", E::Other},
        {"SET @a = 'open", E::Other},
        {"SET @a = 1,", E::Other},
        {"SET @é = 1", E::Other},
    });
}

// A text whose reading depends on what the classifier cannot see (the server's version when it is
// not known, the session's character set or ANSI_QUOTES) is in doubt.
TEST(SqlTransactionEffect, TextsReadInDoubtAreRefused)
{
    // A high byte before a backslash or a backquote may form one character with it in some
    // character sets, which moves the end of the quoted text. A backslash before a double quote is
    // an escape in a string but not in a name under ANSI_QUOTES; two backslashes end at the same
    // quote either way, so that row still Keeps. Text after a NUL byte is not read, so the
    // autocommit there has no effect.
    expect_all({
        {"/*!999999 DO */ COMMIT AND CHAIN", E::Other},
        {"/*M!999999 DO */ COMMIT AND CHAIN", E::Other},
        {"/*!40101 SET @@session.autocommit = 1 */", E::Other},
        {"/*! SELECT 1 */", E::Other},
        {"DROP /*!999999 TEMPORARY */ TABLE t", E::Other},
        {"SET @a = 1 /*!, autocommit = 1 */", E::Other},
        {"/* open", E::Other},
        {"--\xa0 x\nSELECT 1", E::Other},
        {"\xa0SELECT 1", E::Other},
        {"SET @a = 'x\xbf\\', autocommit = 1 -- '", E::Other},
        {"SET @`x\x81` = 1, @b = ' ` = 2, autocommit = 1 -- '", E::Other},
        {"SET @a = \"x\\\"\", autocommit = 1 -- \"", E::Other},
        {"SET @a = \"x\\\\\", @b = 1", E::Keeps},
        {with_nul("SELECT 1", "; COMMIT"), E::Keeps},
        {with_nul("SET @a = 1", ", autocommit = 1"), E::Keeps},
        {"/*!50100 COMMIT RELEASE */", E::Disconnects},
        {"/*!999999 SELECT */ rollback release", E::Disconnects},
    });
}

TEST(SqlTransactionEffect, TransactionAndSavepointStatements)
{
    // AND CHAIN leaves the effect as it is, while RELEASE turns it into Disconnects and NO RELEASE
    // does not. ROLLBACK with TO is a savepoint statement, with or without WORK or SAVEPOINT.
    // BEGIN starts a transaction only alone or with WORK; BEGIN NOT ATOMIC opens a block. A
    // control character after the two dashes opens a comment just as a space does, so the DO 1
    // behind it is not the statement.
    expect_all({
        {"START TRANSACTION", E::Starts},
        {"  start transaction read only", E::Starts},
        {"/* a note */ BEGIN", E::Starts},
        {"begin work;", E::Starts},
        {"BEGIN;", E::Starts},
        {"BEGIN NOT ATOMIC COMMIT; END", E::Other},
        {"START SLAVE", E::Other},
        {"-- note\nCOMMIT", E::Commits},
        {"# note\ncommit work and chain", E::Commits},
        {"--\x01 DO 1\nCOMMIT AND CHAIN", E::Commits},
        {"--\x7f x\nROLLBACK AND CHAIN", E::RollsBack},
        {"COMMIT NO RELEASE", E::Commits},
        {"COMMIT;", E::Commits},
        {"COMMIT RELEASE", E::Disconnects},
        {"commit and no chain release", E::Disconnects},
        {"ROLLBACK AND NO CHAIN RELEASE", E::Disconnects},
        {"ROLLBACK", E::RollsBack},
        {"ROLLBACK WORK AND CHAIN", E::RollsBack},
        {"ROLLBACK TO SAVEPOINT s", E::Savepoint},
        {"ROLLBACK WORK TO s", E::Savepoint},
        {"SAVEPOINT s", E::Savepoint},
        {"RELEASE SAVEPOINT s", E::Savepoint},
        {"RELEASE s", E::Other},
    });
}

TEST(SqlTransactionEffect, EverythingElseIsOther)
{
    // Statements that run other text, such as CALL and EXECUTE, and blocks such as IF and LOOP are
    // Other, whatever they contain. TEMPORARY counts only right after CREATE or DROP, so a column
    // of that name does not help. A word in backquotes is a name, hence `commit` is no COMMIT.
    expect_all({
        {"CALL p()", E::Other},
        {"EXECUTE IMMEDIATE 'COMMIT AND CHAIN'", E::Other},
        {"PREPARE s FROM 'COMMIT'", E::Other},
        {"EXECUTE s", E::Other},
        {"DEALLOCATE PREPARE s", E::Other},
        {"IF 1 THEN COMMIT; START TRANSACTION; END IF", E::Other},
        {"CASE WHEN 1 THEN COMMIT; END CASE", E::Other},
        {"WHILE 0 DO COMMIT; END WHILE", E::Other},
        {"REPEAT COMMIT; UNTIL 1 END REPEAT", E::Other},
        {"l: LOOP COMMIT; LEAVE l; END LOOP", E::Other},
        {"FOR i IN 1..2 DO COMMIT; END FOR", E::Other},
        {"CREATE TABLE t (n INT)", E::Other},
        {"CREATE TABLE t (temporary INT)", E::Other},
        {"CREATE TEMPORARY SEQUENCE s", E::Other},
        {"drop table t", E::Other},
        {"ALTER TABLE t ADD m INT", E::Other},
        {"TRUNCATE t", E::Other},
        {"ANALYZE TABLE t", E::Other},
        {"ANALYZE NO_WRITE_TO_BINLOG TABLE t", E::Other},
        {"LOAD DATA INFILE 'f' INTO TABLE t", E::Other},
        {"LOCK TABLES t WRITE", E::Other},
        {"XA START 'x'", E::Other},
        {"HANDLER t OPEN", E::Other},
        {"USE quenby_accounts", E::Other},
        {"KILL CONNECTION_ID()", E::Other},
        {"GRANT SELECT ON t TO u", E::Other},
        {"FLUSH TABLES", E::Other},
        {"`commit`", E::Other},
        {"--", E::Other},
        {"", E::Other},
    });
}

} // namespace

namespace {

using K = norv::core::SqlSessionObjects::Kind;
using norv::core::SqlTableName;

// One text with what sql_session_objects should report for it. The fields after kind are compared
// only for kinds other than None and InDoubt, and rows may leave out those they do not use. A
// default is still checked there: a SAVEPOINT row also asserts that no tables are reported.
struct t_objects_case {
    std::string sql;
    K kind;
    std::string savepoint = "";
    std::vector<SqlTableName> tables = {};
    // True only in the rows with DROP TEMPORARY; for CREATE TEMPORARY the kind already says so and
    // the flag stays false.
    bool temporary = false;
};

// The savepoint and table names an inner program's statement reaches, as the server reads them:
// quotes taken off, the database apart, and anything not read plainly in doubt.
TEST(SqlSessionObjects, SavepointsTablesAndLocks)
{
    // Names keep their case and lose their backquotes, with a doubled backquote read as one:
    // `a``b` is a`b. CREATE INDEX and DROP INDEX count as altering the table after ON, so a DROP
    // INDEX without ON is in doubt. RENAME TABLE lists the old names here. Sequences are handled
    // like tables, temporary ones included. FLUSH TABLES `lock` is None because the backquotes
    // make lock a table name, while WITH READ LOCK and FOR EXPORT take locks.
    const std::vector<t_objects_case> cases = {
        {"SELECT 1", K::None},
        {"CREATE TABLE t (n INT)", K::None},
        {"COMMIT", K::None},
        {"SAVEPOINT sp", K::SetsSavepoint, "sp"},
        {"savepoint `a``b` ;", K::SetsSavepoint, "a`b"},
        {"SAVEPOINT Sp /* note */", K::SetsSavepoint, "Sp"},
        {"SAVEPOINT \"q\"", K::InDoubt},          // a name under ANSI_QUOTES only
        {"SAVEPOINT a b", K::InDoubt},
        {"SAVEPOINT", K::InDoubt},
        {"/*!100000 SAVEPOINT sp */", K::InDoubt},
        {"ROLLBACK TO sp", K::RollsBackToSavepoint, "sp"},
        {"rollback work to savepoint `sp`", K::RollsBackToSavepoint, "sp"},
        {"ROLLBACK TO SAVEPOINT savepoint", K::RollsBackToSavepoint, "savepoint"},
        {"RELEASE SAVEPOINT sp", K::ReleasesSavepoint, "sp"},
        {"RELEASE SAVEPOINT", K::InDoubt},
        {"CREATE TEMPORARY TABLE t (n INT)", K::CreatesTemporaryTable, "", {{"", "t"}}},
        {"create or replace temporary table if not exists db.`t.x` select 1", K::CreatesTemporaryTable, "",
         {{"db", "t.x"}}},
        {"CREATE TEMPORARY TABLE `db` . t LIKE u", K::CreatesTemporaryTable, "", {{"db", "t"}}},
        {"CREATE TEMPORARY TABLE \"t\" (n INT)", K::InDoubt},
        {"DROP TEMPORARY TABLE t", K::DropsTables, "", {{"", "t"}}, true},
        {"DROP TEMPORARY TABLE IF EXISTS a, db.b RESTRICT;", K::DropsTables, "", {{"", "a"}, {"db", "b"}}, true},
        {"drop tables a", K::DropsTables, "", {{"", "a"}}, false},
        {"DROP TABLE a NOWAIT", K::DropsTables, "", {{"", "a"}}, false},
        {"DROP TABLE a b", K::InDoubt},
        {"DROP VIEW v", K::None},
        {"ALTER TABLE t RENAME TO u", K::AltersTables, "", {{"", "t"}}},
        {"alter online ignore table if exists db.t add n int", K::AltersTables, "", {{"db", "t"}}},
        {"ALTER VIEW v AS SELECT 1", K::None},
        {"CREATE INDEX i ON t (n)", K::AltersTables, "", {{"", "t"}}},
        {"create unique index if not exists `i` using btree on db.t (n)", K::AltersTables, "", {{"db", "t"}}},
        {"CREATE OR REPLACE FULLTEXT INDEX i ON t (s)", K::AltersTables, "", {{"", "t"}}},
        {"DROP INDEX IF EXISTS i ON t NOWAIT", K::AltersTables, "", {{"", "t"}}},
        {"DROP INDEX i", K::InDoubt},
        {"XA START 'x'", K::OtherSession},
        {"xa recover", K::OtherSession},
        {"SET ROLE NONE", K::OtherSession},
        {"HANDLER t OPEN", K::OtherSession},
        {"SET @role = 1", K::None},
        {"RENAME TABLE a TO b, db.c NOWAIT TO d", K::AltersTables, "", {{"", "a"}, {"db", "c"}}},
        {"RENAME TABLE a b", K::InDoubt},
        {"RENAME USER u TO v", K::None},
        {"LOCK TABLES t READ", K::TableLocks},
        {"unlock tables", K::TableLocks},
        {"BACKUP LOCK t", K::OtherLocks},
        {"FLUSH TABLES WITH READ LOCK", K::OtherLocks},
        {"FLUSH TABLES t FOR EXPORT", K::OtherLocks},
        {"CREATE OR REPLACE TEMPORARY SEQUENCE IF NOT EXISTS s", K::CreatesTemporaryTable, "", {{"", "s"}}},
        {"DROP TEMPORARY SEQUENCE db.s", K::DropsTables, "", {{"db", "s"}}, true},
        {"DROP SEQUENCES IF EXISTS s", K::DropsTables, "", {{"", "s"}}, false},
        {"CREATE SEQUENCE s", K::None},
        {"ALTER SEQUENCE s RESTART", K::AltersTables, "", {{"", "s"}}},
        {"use quenby", K::UsesDatabase},
        {"FLUSH TABLES", K::None},
        {"FLUSH TABLES `lock`", K::None},
    };
    for (const t_objects_case& c : cases) {
        // Version 0 again, which is why the versioned SAVEPOINT row is expected in doubt and not
        // as a savepoint.
        const norv::core::SqlSessionObjects objects = norv::core::sql_session_objects(c.sql, {true, 0});
        EXPECT_EQ(objects.kind, c.kind) << c.sql;
        // A wrong kind has already been reported, and comparing its names as well would only
        // repeat the failure.
        if (objects.kind != c.kind || c.kind == K::InDoubt || c.kind == K::None)
            continue;
        EXPECT_EQ(objects.savepoint, c.savepoint) << c.sql;
        // Comparing whole vectors checks the order too: DROP of a, db.b has to list a first.
        EXPECT_TRUE(objects.tables == c.tables) << c.sql;
        EXPECT_EQ(objects.temporary, c.temporary) << c.sql;
    }
}

// With the server's version known, a versioned comment is read as that server reads it: code when
// its version is at most the server's (a "/*!" one from 50700 to 99999 never), else a comment; and
// the names of the statements an inner program's session acts on for it.
TEST(SqlSessionObjects, VersionedCommentsReadAsTheServerReadsThem)
{
    // The one setting used for all checks in this test: backslashes escape, and the server has
    // version 101119.
    const norv::core::SqlReading server{true, 101119};
    const std::vector<t_case> effects = {
        {"/*!40101 SET NAMES utf8mb4 */", E::Other},
        {"/*!40101 SET @a = 1 */", E::Keeps},
        {"/*M!100100 SELECT 1 */", E::Keeps},
        {"/*!999999 DO */ COMMIT AND CHAIN", E::Commits},
        {"/*M!999999 DO */ ROLLBACK", E::RollsBack},
        {"/*!50700 COMMIT */ SELECT 1", E::Keeps},    // a MySQL 5.7 version: a comment here
        {"/*M!50700 COMMIT */ SELECT 1", E::Commits}, // a MariaDB one: code
        {"/*!101119 COMMIT */ SELECT 1", E::Commits}, // up to the server's version: code
        {"/*!101120 COMMIT */ SELECT 1", E::Keeps},
        {"/*! COMMIT */", E::Commits},
        {"/*!99999 x /* y */ z */ SELECT 1", E::Keeps}, // one comment within a skipped one
        {"/*!99999 x /* y /* z */ */ */ SELECT 1", E::Other},
        {"/*!40101 /*!40101 SELECT 1 */ */", E::Other},
        {"SET @a = 2*/*!40101 3 */ 1", E::Keeps},
        {"/*!40101 COMMIT RELEASE */", E::Disconnects},
        {"/*!999999 open", E::Other},
    };
    for (const t_case& c : effects)
        EXPECT_EQ(norv::core::sql_transaction_effect(c.sql, server), c.effect) << c.sql;
    // The name has to be found inside a comment that is code, and in the next check past one that
    // is skipped, where x must not be taken for the savepoint.
    EXPECT_EQ(norv::core::sql_session_objects("/*!40101 SAVEPOINT `a b` */", server).savepoint, "a b");
    EXPECT_EQ(norv::core::sql_session_objects("/*!999999 SAVEPOINT x */ SAVEPOINT y", server).savepoint, "y");
    // SET NAMES is Other for the transaction yet None here, so neither reader's answer can be
    // derived from the other's.
    EXPECT_EQ(norv::core::sql_session_objects("/*!40101 SET NAMES utf8mb4 */", server).kind, K::None);
    EXPECT_EQ(norv::core::sql_session_objects("/*M!100100 USE db */", server).kind, K::UsesDatabase);
    // Altering a table is not enough to set renames; the next check needs a RENAME TO among the
    // clauses, even after another one.
    EXPECT_FALSE(norv::core::sql_session_objects("ALTER TABLE t ADD INDEX (n)", server).renames);
    EXPECT_TRUE(norv::core::sql_session_objects("ALTER TABLE t ADD n INT, RENAME TO u", server).renames);
    const norv::core::SqlSessionObjects renamed = norv::core::sql_session_objects("RENAME TABLE t TO u, a TO db.b", server);
    EXPECT_TRUE(renamed.renames);
    // The new names keep the order of the statement, so each can be paired with the old name at
    // the same place.
    EXPECT_TRUE(renamed.new_names == (std::vector<SqlTableName>{{"", "u"}, {"db", "b"}}));
}

// SET STATEMENT ... FOR carries a statement (and may carry another SET STATEMENT): where it starts,
// read past quoted values, parentheses and comments; a place the server may read otherwise is in
// doubt.
TEST(SqlWrapper, TheCarriedStatementIsFoundAsTheServerReadsIt)
{
    const norv::core::SqlReading server{true, 101119};
    // wraps tells that the text begins with SET STATEMENT, in_doubt that no sure start of the
    // carried statement was found, and carried is the text expected from that start on. It begins
    // right behind FOR, so the blank or line break is part of it. With one wrapper inside another,
    // the start lies behind the last FOR. A FOR in quotes, in backquotes or in a skipped comment
    // does not count; a missing FOR or an open string leaves the text in doubt. A text that wraps
    // nothing is carried whole.
    const struct {
        std::string sql;
        bool wraps, in_doubt;
        std::string carried;
    } cases[] = {
        {"DROP TABLE t", false, false, "DROP TABLE t"},
        {"SET @statement = 1", false, false, "SET @statement = 1"},
        {"SET STATEMENT max_statement_time = 100 FOR DROP TABLE t", true, false, " DROP TABLE t"},
        {"set statement /* for */ a = 'x for', b = (1) for COMMIT", true, false, " COMMIT"},
        {"SET STATEMENT a = `for`, b = \"for\" FOR COMMIT", true, false, " COMMIT"},
        {"SET STATEMENT a = 1 FOR SET STATEMENT b = 2 FOR\nXA START 'x'", true, false, "\nXA START 'x'"},
        {"SET STATEMENT a = 1 FOR SET @b = 2", true, false, " SET @b = 2"},
        {"/*!100000 SET STATEMENT a = 1 FOR */ SELECT 1", true, true, ""},
        {"SET STATEMENT a = 1 /*!999999 FOR */ FOR COMMIT", true, false, " COMMIT"},
        {"SET STATEMENT a = 1 COMMIT", true, true, ""},
        {"SET STATEMENT a = '1 FOR COMMIT", true, true, ""},
        {"SET STATEMENT a = \"\\\" FOR \" FOR COMMIT", true, true, ""}, // a string, or a name ending in a backslash
    };
    for (const auto& c : cases) {
        const norv::core::SqlWrapper wrapper = norv::core::sql_wrapper(c.sql, server);
        EXPECT_EQ(wrapper.wraps, c.wraps) << c.sql;
        EXPECT_EQ(wrapper.in_doubt, c.in_doubt) << c.sql;
        // A text in doubt has no position to compare, and substr throws when its start lies beyond
        // the end of the text.
        if (!c.in_doubt) {
            EXPECT_EQ(c.sql.substr(wrapper.carried_at), c.carried) << c.sql;
        }
    }
}

// A COMMIT or ROLLBACK of the inner program is sent so that it never closes the connection.
TEST(SqlSessionObjects, CommitAndRollbackSpeltWithNoRelease)
{
    const norv::core::SqlReading server{true, 101119};
    // The statement is written anew from its words, in capitals and without comments or the
    // semicolon. AND CHAIN and AND NO CHAIN are carried over, since they decide whether a new
    // transaction follows. A NO RELEASE already present is not added twice.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"COMMIT", "COMMIT NO RELEASE"},
        {"commit work and chain;", "COMMIT WORK AND CHAIN NO RELEASE"},
        {"ROLLBACK WORK AND NO CHAIN NO RELEASE", "ROLLBACK AND NO CHAIN NO RELEASE"},
        {"/*!40101 COMMIT */ -- done", "COMMIT NO RELEASE"},
        {"COMMIT RELEASE", ""},
        {"ROLLBACK TO a", ""},
        {"SELECT 1", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(norv::core::sql_end_without_release(c.first, server), c.second) << c.first;
}

} // namespace
