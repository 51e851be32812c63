// The database session both tools share: the process's one connection, the table of numbered
// query results and the column lookup, over the MariaDB client library. The compiled binding
// and the interpreter's database built-ins each hold one session and give it their own error
// numbers and report; every rule and text lives here once.
#pragma once

#include <mysql.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "transaction_effect.h"

namespace norv::db {

// Ends the program with a run-time error: the caller's source position text (or null), the
// number, the text and its extra text (empty when there is none). Never returns.
typedef void (*t_fail)(const char* src, int number, const char* text, const std::string& extra);

// Each tool's error numbers for the failures outside the column functions.
struct t_numbers {
    int login_null;      // mysql_init failed
    int login_connect;   // mysql_real_connect failed
    int no_connection;   // a query before db_login or after db_close_connection
    int too_many;        // every query slot in use
    int query_failed;    // db_run_query
    int has_rows_failed; // db_query_has_rows
    int invalid_query;   // a number never handed out or already freed
    int null_result;     // a statement without a result set where rows are needed
    int no_row_left;     // db_get_row past the last row
    // An inner program's statement that would end or close what its host holds on the shared
    // connection (only the interpreter runs inner programs).
    int inner_transaction = 0;
};

// A column function's error numbers: a bad row handle (also no result set or no current row),
// a column that is not there (0: the function answers "not there" instead), and a number column
// whose text is beyond the getter's range.
struct t_field_errors {
    int invalid;
    int not_found;
    int out_of_range = 0;
};

struct t_column {
    const MYSQL_FIELD* field; // null when the result has no column of the name
    const char* text;         // null for SQL NULL (or when the row was not read)
    bool found() const { return field != nullptr; }
};

// The session variables the server lists that a statement can set (information_schema's
// SYSTEM_VARIABLES of session scope, not read-only), sorted by name, each value as the server
// sends it (its bytes, whatever character_set_results is); those it changes by itself or uses
// once (LAST_INSERT_ID, IDENTITY, GTID_SEQ_NO, RAND_SEED1, RAND_SEED2) and autocommit (set back
// on its own) are left out, and INSERT_ID, also used once, is only ever cleared. TIMESTAMP counts only when set: unset, the clock runs (live).
struct t_setting {
    std::string name, value;
    bool null = false, number = false;
};
struct t_settings {
    std::vector<t_setting> values;
    std::string database;
    bool no_database = false, timestamp_live = false;
};
// A setting to give back; to_clock: TIMESTAMP, which was running (set to DEFAULT).
struct t_change {
    const t_setting* setting;
    bool to_clock;
};

constexpr int MAX_QUERIES = 10000;

class t_session {
public:
    t_session(t_fail fail, const t_numbers& numbers) : fail_(fail), numbers_(numbers) {}

    // Before norv_mysql_init every other call but close and has_rows prints the
    // initialisation message and ends the process with status 1.
    void require_init() const;
    // Starts over: every result released and the connection closed. In an inner program while a
    // program around it holds the connection, only the inner program's own results go.
    void init();
    // The connection, opened on the first call; a later call naming its database and user returns
    // it (to an inner program too), one naming another database or user while it is open stops
    // with the login error.
    MYSQL* login(const char* database, const char* user, const char* password, const char* src);
    // Closes the connection with every result. An inner program's close of a connection that a
    // program around it opened releases the inner program's own results only: the connection,
    // its transaction and the outer results stay.
    void close();

    // A program run inside the one using the session (the interpreter's embedded programs) starts
    // and ends. It shares the session: the outer connection and query numbers are its own to use,
    // but its init, login and close never close, replace or end the transaction of a connection
    // that an outer program opened. A connection the inner program opened itself ends with it
    // (its uncommitted work rolled back, as at the end of any program); the results it leaves
    // unfreed on an outer connection stay, as the outer program's.
    // On an outer connection that is inside a transaction when the inner program starts (one it
    // did not start), a statement of the inner program is sent only when it cannot end that
    // transaction (core/transaction_effect.h): a data or reading statement, a temporary table's
    // CREATE or DROP, a SET of user variables, a savepoint statement; its START TRANSACTION or
    // BEGIN sets a savepoint of its own, its COMMIT releases it and its ROLLBACK rolls back to
    // it; a COMMIT or ROLLBACK without one of its own is not sent (its work stays in the
    // transaction around it). Any other statement stops with errors.inner_transaction before it
    // is sent, as does one after which the server reports the transaction ended, or its mark gone
    // (ended and begun again). Outside such a transaction the inner program's statements run as
    // written, but its COMMIT and ROLLBACK are sent with NO RELEASE, and one with RELEASE, which
    // would close the connection, never runs. A SET STATEMENT ... FOR is the statement it carries
    // (core::sql_wrapper): outside such a transaction it is checked and spelt as that statement,
    // inside it is refused.
    // Inside a transaction or not, on such a connection its SAVEPOINT, ROLLBACK TO and RELEASE
    // SAVEPOINT are sent with its name after a prefix of the session's own, so that the server
    // compares its names as it compares any and none of the host's is ever reached; a temporary
    // table or sequence it creates may not take the name of a table or view there is, it may
    // drop only the temporary tables it created, rename none and alter only its own; its LOCK and
    // UNLOCK are sent only while the host holds no table locks, its BACKUP and FLUSH ... LOCK never,
    // while the host holds table locks no statement of it that may give them back is sent, and
    // its USE not while the host has no current database (errors.inner_transaction before it is
    // sent). When it ends, the connection is given back as it found it: its savepoint rolled back
    // to, a transaction it began rolled back, its table locks given back, every session variable
    // the server lists that it can set set back to what it was when it started (read_settings),
    // the characteristics of the next transaction, the current database, its temporary tables
    // dropped, autocommit set back.
    void enter_inner_program();
    void leave_inner_program();
    // The process ends while inner programs run (a run-time error in one of them): an XA branch one
    // of them prepared on its host's connection, which would outlive the process, is rolled back.
    void abandon_inner_programs();
    // The text made safe between single quotes in SQL for the open connection's sql_mode and the
    // character set the server reads its statements in (with no connection, for the server's
    // default mode, where a backslash escapes, and utf8mb4, which every login starts with).
    std::string escape(std::string_view text, const char* src);

    // Runs the SQL in the lowest free slot and returns its number.
    int run_query(const std::string& sql, const char* src);
    // As run_query, but a statement the server refuses ends nothing and takes no slot: the SQL
    // and the server's message go to standard error (the web server's log) and the answer is -1.
    int try_query(const std::string& sql, const char* src);
    // Keeps the text (a typed password) out of every later report of this session: a refused
    // statement's SQL, and the SQL that other errors quote, show HIDDEN_MARK in its place (see
    // core/dbtext.h), and from then on the server's message about a refused statement is withheld
    // (its error number is reported instead).
    void hide_in_reports(const std::string& text);
    void free_result(int64_t query, const char* src);
    // The SQL with the row-limit rule applied, run without taking a slot.
    bool has_rows(const std::string& sql, const char* src);
    int64_t num_rows(int64_t query, const char* src);
    // Fetches the next row of the query; returns the row handle.
    int get_row(int64_t query, const char* src);

    // The named column of the row handle's query (first match, case-sensitive) and, when
    // read_row is set, its text in the current row (a BIT column's as the digits of its number,
    // valid until the next column is read).
    t_column find_column(int64_t row, const char* name, t_field_errors errors, bool read_row, const char* src);
    const char* column_text(int64_t row, const char* name, t_field_errors errors, const char* src)
    {
        return find_column(row, name, errors, true, src).text;
    }
    // The int and decimal (hundredths) readings of a column (dbtext.h): a number beyond the
    // getter's range stops with errors.out_of_range, never saturates.
    int64_t int_column(int64_t row, const char* name, t_field_errors errors, const char* src);
    int64_t decimal_column(int64_t row, const char* name, t_field_errors errors, const char* src);

private:
    struct t_slot {
        bool in_use = false;
        std::string sql; // quoted by error reports
        MYSQL_RES* result = nullptr;
        MYSQL_ROW current_row = nullptr;
        int level = 0; // of the program that ran it
        // The result has a BIT, DOUBLE or FLOAT column, which the getters read by its type.
        bool typed_columns = false;
    };

    MYSQL* connection(const char* src) const;
    std::string failure_text(const std::string& sql) const;
    std::string failure_text(const std::string& sql, const std::string& message) const;
    std::string reported(const std::string& sql) const;
    [[noreturn]] void query_failed(int number, const std::string& sql, const char* src) const;
    bool execute(const std::string& sql, MYSQL_RES*& result, const char* src);
    bool send(const std::string& sql, MYSQL_RES*& result);
    bool execute_inner(const std::string& sql, MYSQL_RES*& result, const char* src);
    bool inner_savepoint(const core::SqlSessionObjects& objects, const std::string& sql, MYSQL_RES*& result,
                         const char* src);
    bool on_own_savepoint(const std::string& sql, const char* src);
    core::SqlReading reading() const;
    bool high_bytes_alone();
    std::vector<core::SqlTableName> inner_tables(const core::SqlSessionObjects& objects, const std::string& sql,
                                                 std::vector<core::SqlTableName>& own_after, const char* src);
    void note_inner_tables(core::SqlSessionObjects::Kind kind, const std::vector<core::SqlTableName>& tables);
    void check_host_table_locks(const std::string& sql, const char* src);
    int probe_table_locks();
    core::SqlTableName qualified(core::SqlTableName table, const std::string& sql, const char* src);
    int show_create_table(const core::SqlTableName& table, std::string& text);
    std::vector<std::string> answer(const std::string& sql, bool& ok);
    bool read_settings(t_settings& settings);
    void restore_settings(const t_settings& found, bool next_transaction);
    bool set_back(const std::vector<t_change>& differ, bool warn);
    bool connection_lost() const;
    std::string server_message() const;
    bool send_marked(const std::string& sql, MYSQL_RES*& result, const char* src);
    bool send_in_transaction(const std::string& sql, MYSQL_RES*& result, const char* src);
    void send_or_fail(const std::string& sql, const char* src);
    bool roll_back_inner_work(std::string& reason);
    bool roll_back_prepared_branch();
    [[noreturn]] void refuse_inner(const std::string& sql, const char* why, const char* src) const;
    bool in_transaction() const { return cxn_->server_status & SERVER_STATUS_IN_TRANS; }
    bool autocommit() const { return cxn_->server_status & SERVER_STATUS_AUTOCOMMIT; }
    bool backslash_escapes() const { return !(cxn_->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES); }
    std::string savepoint_name(const char* what) const;
    MYSQL_RES* run(const std::string& sql, int failure, const char* src);
    int query_in_slot(const std::string& sql, bool stop_on_failure, const char* src);
    int take_slot(const char* src);
    t_slot& live_slot(int64_t query, int number, const char* text, const char* src);
    void release(int number);
    void release_all();
    void release_from(int level);
    bool connection_is_outer() const { return cxn_ && cxn_level_ < level_; }

    t_fail fail_;
    t_numbers numbers_;
    bool initialised_ = false;
    MYSQL* cxn_ = nullptr;
    std::string cxn_database_, cxn_user_; // as the open connection's login named them
    int level_ = 0;                       // programs running around the current one
    int cxn_level_ = 0;                   // of the program that opened the connection
    // What each running inner program (level 1 first) found on the connection when it started.
    struct t_inner_level {
        bool host_transaction = false; // a transaction was open: not its own to end
        bool autocommit = true;
        bool savepoint = false; // its START TRANSACTION set its savepoint in that transaction
        // The temporary tables it created that stand, each with its database.
        std::vector<core::SqlTableName> temporary_tables;
        // The session settings it found before its first statement.
        bool settings_read = false;
        t_settings settings;
        int host_table_locks = -1; // 1 when the host holds table locks, 0 not, -1 not yet asked
        bool own_table_locks = false; // its LOCK TABLES was sent
        // It sent a statement that may set the next transaction's characteristics (SET
        // TRANSACTION, or one whose work is not read here, such as CALL).
        bool next_transaction = false;
    };
    std::vector<t_inner_level> inner_levels_;
    // Part of the names of the savepoints the session sets for inner programs, drawn at random
    // once a process: no program can count on naming one of them in its own SAVEPOINT.
    std::string savepoint_stem_;
    int num_query_items_ = 0;   // slots handed out so far, 0 .. MAX_QUERIES
    int lowest_maybe_free_ = 0; // no slot below this one is free
    t_slot slots_[MAX_QUERIES];
    std::vector<std::string> hidden_; // kept out of reports
    std::string bit_digits_;          // the BIT column read last, as digits
};

} // namespace norv::db
