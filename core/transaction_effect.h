// What a statement sent to the database server can do to the connection's transaction, read from
// its text as the server's parser reads it: blanks, comments, quoted texts and words. The
// interpreter's database session asks it before it sends an inner program's statement on the
// connection of the program that runs it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace norv::core {

enum class SqlTransactionEffect {
    // Cannot end a transaction: a data statement (SELECT, INSERT, UPDATE, DELETE, REPLACE, WITH,
    // VALUES, DO, a query in parentheses), a reading one (SHOW, DESCRIBE, DESC, EXPLAIN, ANALYZE
    // of a data statement), CREATE [OR REPLACE] TEMPORARY TABLE, DROP TEMPORARY TABLE, and a SET
    // of user variables only (every target "@name"). Besides its own work such a statement runs
    // stored functions and triggers only, which the server never lets end a transaction.
    Keeps,
    // SAVEPOINT, ROLLBACK [WORK] TO, RELEASE SAVEPOINT.
    Savepoint,
    // START TRANSACTION, BEGIN [WORK].
    Starts,
    // COMMIT and ROLLBACK without RELEASE.
    Commits,
    RollsBack,
    // COMMIT or ROLLBACK with RELEASE, which closes the connection; also any text whose reading is
    // in doubt (below) and that holds the word RELEASE anywhere.
    Disconnects,
    // Everything else, and a text the server may read otherwise than it is read here: a versioned
    // comment ("/*!", "/*M!") when the server's version is not known, or one within another, a
    // comment left open where the statement's class is decided, "--" before a byte that a character set may take for a
    // blank, a byte above 0x7f before a backslash or a backquote (the two may be one character in
    // a multi-byte character set), a quoted text left open, and a text whose two readings of
    // double quotes (a string, or a name under ANSI_QUOTES) differ.
    Other,
};

// How the session's server reads a statement. backslash_escapes: false when the session's sql_mode
// holds NO_BACKSLASH_ESCAPES (the server reports it in the status of each answer). server_version:
// the server's own number (10.11.19 is 101119), which decides whether a versioned comment is code
// ("/*!NNNNN ... */", "/*M!NNNNNN ... */" with a version up to it) or a comment; 0 when it is not
// known, which puts every versioned comment in doubt. The session's ANSI_QUOTES is not reported,
// so both readings of double quotes are made. high_bytes_alone: the session's statements come in
// UTF-8 or a one-byte character set, where a byte above 0x7f is never one character with the
// backslash or backquote after it (as it may be in gbk, big5 or sjis).
struct SqlReading {
    bool backslash_escapes = true;
    unsigned long server_version = 0;
    bool high_bytes_alone = false;
};

// The statement's effect, read up to its first NUL byte (where a C string ends).
SqlTransactionEffect sql_transaction_effect(std::string_view sql, SqlReading reading);

// SET STATEMENT name = value [, name = value] ... FOR statement runs the statement with those
// variables set for its time, and the statement may be another such: a wrapper is the statement it
// carries, which starts at carried_at. in_doubt: where it starts is not read with certainty (a
// reading in doubt as sql_transaction_effect has it before it, the two readings of double quotes
// placing it apart, no FOR, a FOR within a versioned comment read as code).
struct SqlWrapper {
    bool wraps = false;
    bool in_doubt = false;
    size_t carried_at = 0;
};
SqlWrapper sql_wrapper(std::string_view sql, SqlReading reading);

// A COMMIT or ROLLBACK (Commits, RollsBack) spelt again from its words with NO RELEASE, so that
// the session's completion_type can never make it close the connection ("COMMIT AND CHAIN NO
// RELEASE"); empty for any other statement.
std::string sql_end_without_release(std::string_view sql, SqlReading reading);

// A table a statement names, its quotes taken off: its database ("" for the session's current one)
// and its name.
struct SqlTableName {
    std::string database, name;
    bool operator==(const SqlTableName& other) const { return database == other.database && name == other.name; }
};

// The savepoints, temporary tables and table locks a statement sets, reaches or gives back: what
// an inner program may touch only where it is its own.
struct SqlSessionObjects {
    enum class Kind {
        None,                  // none of those below
        SetsSavepoint,         // SAVEPOINT name
        RollsBackToSavepoint,  // ROLLBACK [WORK] TO [SAVEPOINT] name
        ReleasesSavepoint,     // RELEASE SAVEPOINT name
        // CREATE [OR REPLACE] TEMPORARY TABLE|SEQUENCE [IF NOT EXISTS] name ...: a temporary
        // sequence is a temporary table to the server.
        CreatesTemporaryTable,
        DropsTables, // DROP [TEMPORARY] TABLE[S]|SEQUENCE[S] [IF EXISTS] name [, name] ...
        // ALTER [ONLINE] [IGNORE] TABLE [IF EXISTS] name ..., ALTER SEQUENCE [IF EXISTS] name ...,
        // RENAME TABLE[S] [IF EXISTS] name [WAIT n | NOWAIT] TO name [, name TO name] ...,
        // CREATE [OR REPLACE] [UNIQUE | FULLTEXT | SPATIAL] INDEX [IF NOT EXISTS] name ... ON
        // table ..., DROP INDEX [IF EXISTS] name ON table ...: the tables renamed or altered.
        AltersTables,
        TableLocks, // LOCK ..., UNLOCK ...
        OtherLocks, // BACKUP ..., FLUSH ... with the word LOCK or EXPORT
        OtherSession, // XA ..., SET ROLE ..., HANDLER ...: a branch, role or handler of the connection
        UsesDatabase, // USE name

        // One of the above whose names are not read plainly (the two readings of double quotes
        // differ, a text in doubt as sql_transaction_effect has it, words after the names).
        InDoubt,
    };
    Kind kind = Kind::None;
    bool temporary = false;   // DROP TEMPORARY
    bool renames = false;     // AltersTables: RENAME TABLE, or an ALTER with the word RENAME
    std::string savepoint;    // as the statement names it (the server compares it as a name)
    std::vector<SqlTableName> tables;
    std::vector<SqlTableName> new_names; // RENAME TABLE: the name each of tables takes
};

// What the statement sets, reaches or gives back of those, read as sql_transaction_effect reads.
SqlSessionObjects sql_session_objects(std::string_view sql, SqlReading reading);

} // namespace norv::core
