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
    // comment ("/*!", "/*M!": code or not by the server's version) or a comment left open where
    // the statement's class is decided, "--" before a byte that a character set may take for a
    // blank, a byte above 0x7f before a backslash or a backquote (the two may be one character in
    // a multi-byte character set), a quoted text left open, and a text whose two readings of
    // double quotes (a string, or a name under ANSI_QUOTES) differ.
    Other,
};

// The statement's effect, read up to its first NUL byte (where a C string ends). backslash_escapes
// tells how the server reads a backslash in a quoted text: false when the session's sql_mode holds
// NO_BACKSLASH_ESCAPES (the server reports it in the status of each answer). The session's
// ANSI_QUOTES is not reported, so both readings are made.
SqlTransactionEffect sql_transaction_effect(std::string_view sql, bool backslash_escapes);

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
        CreatesTemporaryTable, // CREATE [OR REPLACE] TEMPORARY TABLE [IF NOT EXISTS] name ...
        DropsTables,           // DROP [TEMPORARY] TABLE[S] [IF EXISTS] name [, name] ...
        // ALTER [ONLINE] [IGNORE] TABLE [IF EXISTS] name ..., RENAME TABLE[S] [IF EXISTS] name
        // [WAIT n | NOWAIT] TO name [, name TO name] ...: the tables renamed or altered.
        AltersTables,
        // LOCK ..., UNLOCK ..., BACKUP ..., FLUSH ... with the word LOCK or EXPORT.
        TableLocks,
        // One of the above whose names are not read plainly (the two readings of double quotes
        // differ, a text in doubt as sql_transaction_effect has it, words after the names).
        InDoubt,
    };
    Kind kind = Kind::None;
    bool temporary = false;   // DROP TEMPORARY
    std::string savepoint;    // as the statement names it (savepoint names are case-sensitive)
    std::vector<SqlTableName> tables;
};

// What the statement sets, reaches or gives back of those, read as sql_transaction_effect reads.
SqlSessionObjects sql_session_objects(std::string_view sql, bool backslash_escapes);

} // namespace norv::core
