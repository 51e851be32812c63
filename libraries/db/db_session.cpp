// The shared database session: connection, numbered query slots (lowest free number first),
// stored results and column lookup, with the checks that keep a misused number from reading a
// freed or missing result.
#include "db_session.h"

#include <errmsg.h>
#include <mysqld_error.h>
#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbtext.h"
#include "transaction_effect.h"

namespace norv::db {

namespace {

constexpr size_t QUOTED_SQL_BYTES = 5000; // of the SQL text in a failed-query report
// What an inner program began and left open, rolled back neither chained nor closing the
// connection, whatever completion_type says.
constexpr const char* ROLL_BACK = "ROLLBACK AND NO CHAIN NO RELEASE";
constexpr const char* WITHHELD_NOTE = " (the server's message is withheld: the statement may carry a typed password)";
constexpr const char* HOST = "localhost";
constexpr const char* SOCKET = "/var/lib/mysql/mysql.sock";

// Query numbers travel as 64-bit integers; only the low 32 bits name the slot.
int slot_number(int64_t q)
{
    return static_cast<int32_t>(static_cast<uint32_t>(q));
}

// Sixteen hex digits from the system's random source: no program can count on choosing them.
std::string random_stem()
{
    uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
        std::perror("getrandom");
        std::exit(1);
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return text;
}

// The session variables an inner program finds and gives back (sorted by name once read, so that a
// character set is set before its collation: the read needs no sort). Every column comes as its
// bytes (no conversion to character_set_results); the current database and the clock come with
// every row. Values the server uses once or keeps moving are left out: a gtid_seq_no set back
// would be used a second time (insert_id is compared by a rule of its own, see changes).
constexpr const char* READ_SETTINGS =
    "SELECT CAST(VARIABLE_NAME AS BINARY), CAST(SESSION_VALUE AS BINARY), CAST(VARIABLE_TYPE AS BINARY), "
    "CAST(DATABASE() AS BINARY), CAST(@@session.timestamp AS BINARY) "
    "FROM information_schema.SYSTEM_VARIABLES WHERE VARIABLE_SCOPE <> 'GLOBAL' AND READ_ONLY = 'NO' "
    "AND VARIABLE_NAME NOT IN ('AUTOCOMMIT', 'LAST_INSERT_ID', 'IDENTITY', 'GTID_SEQ_NO', 'RAND_SEED1', "
    "'RAND_SEED2') "
    // LIMIT stands over a sql_select_limit that the inner program set to 0.
    "LIMIT 100000";

// The clock as the next statement finds it: a running clock has moved on since the statement before
// (it counts microseconds), one a SET timestamp froze has not.
constexpr const char* READ_CLOCK = "SELECT CAST(@@session.timestamp AS BINARY)";

// The character set the server reads the session's statements in.
constexpr const char* READ_CLIENT_CHARSET = "SELECT CAST(@@session.character_set_client AS BINARY) LIMIT 1";

// The limits the read of the settings depends on (its temporary table, its run), set back before
// it is made again when the server refused it.
constexpr const char* READ_LIMITS[] = {"BIG_TABLES", "MAX_HEAP_TABLE_SIZE", "MAX_JOIN_SIZE", "MAX_SESSION_MEM_USED",
                                       "MAX_STATEMENT_TIME", "MAX_TMP_SESSION_SPACE_USAGE", "SORT_BUFFER_SIZE",
                                       "SQL_BIG_SELECTS", "TMP_DISK_TABLE_SIZE", "TMP_MEMORY_TABLE_SIZE",
                                       "TMP_TABLE_SIZE"};

// X'..': the bytes as a hex literal.
std::string hex_literal(const std::string& bytes)
{
    static const char* hex = "0123456789ABCDEF";
    std::string literal = "X'";
    for (unsigned char c : bytes) {
        literal += hex[c >> 4];
        literal += hex[c & 15];
    }
    return literal + "'";
}

// A value for SET as the server listed it: a number as its digits, any other as a string of its
// bytes (a hex literal in the character set information_schema uses), whatever the session's
// character sets and sql_mode. The list shows a variable that is NULL (a storage engine, a
// character set) as empty, and the keyword DEFAULT as the text: those are the second spelling,
// taken when the server refuses the first.
std::string setting_literal(const t_setting& setting, bool second)
{
    if (setting.null)
        return "NULL";
    bool digits = setting.number && !setting.value.empty();
    for (char c : setting.value)
        digits = digits && ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E');
    if (digits)
        return setting.value;
    if (second && setting.value.empty())
        return "NULL";
    if (second && setting.value == "DEFAULT")
        return "DEFAULT";
    return "_utf8mb4 " + hex_literal(setting.value);
}

bool is_one_of(const std::string& name, const char* const* from, const char* const* to)
{
    for (; from != to; ++from)
        if (name == *from)
            return true;
    return false;
}

bool is_utf8(const std::string& charset)
{
    return charset == "utf8" || charset == "utf8mb3" || charset == "utf8mb4";
}

// A name between backquotes, as every sql_mode reads it.
std::string backquoted(const std::string& name)
{
    std::string quoted = "`";
    for (char c : name) {
        quoted += c;
        if (c == '`')
            quoted += '`';
    }
    return quoted + "`";
}

std::string table_text(const core::SqlTableName& table)
{
    return (table.database.empty() ? "" : backquoted(table.database) + ".") + backquoted(table.name);
}

} // namespace

void t_session::require_init() const
{
    if (!initialised_) {
        std::fputs("Please call norv_mysql_init() at the start of main() to use the Norv MySQL library.", stdout);
        std::fflush(stdout);
        std::exit(1);
    }
}

void t_session::init()
{
    if (connection_is_outer()) {
        release_from(level_);
    } else {
        // Starting over releases what an earlier start left open.
        close();
        num_query_items_ = 0;
        lowest_maybe_free_ = 0;
        hidden_.clear();
    }
    initialised_ = true;
}

void t_session::enter_inner_program()
{
    ++level_;
    t_inner_level found;
    if (cxn_) {
        found.host_transaction = in_transaction();
        found.autocommit = autocommit();
    }
    inner_levels_.push_back(found);
    if (savepoint_stem_.empty())
        savepoint_stem_ = random_stem();
}

// The columns of the one row a statement of the session's own answers, as their bytes (a NULL
// as empty); ok false when the server refused it or it gave no row.
std::vector<std::string> t_session::answer(const std::string& sql, bool& ok)
{
    MYSQL_RES* result = nullptr;
    ok = send(sql, result) && result;
    std::vector<std::string> columns;
    MYSQL_ROW row = ok ? mysql_fetch_row(result) : nullptr;
    ok = ok && row;
    for (unsigned i = 0; ok && i < mysql_num_fields(result); ++i)
        columns.emplace_back(row[i] ? row[i] : "", mysql_fetch_lengths(result)[i]);
    if (result)
        mysql_free_result(result);
    return columns;
}

// The session variables and the current database, read with one statement (READ_SETTINGS), and
// whether the clock runs (READ_CLOCK after it, which also reads each DOUBLE variable at full
// precision: the list shows six decimals); false when either was refused.
bool t_session::read_settings(t_settings& settings)
{
    MYSQL_RES* result = nullptr;
    if (!send(READ_SETTINGS, result) || !result)
        return false;
    settings = t_settings();
    std::string clock;
    std::string later_sql = READ_CLOCK;
    std::vector<std::string> doubles;
    bool first = true;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        const unsigned long* lengths = mysql_fetch_lengths(result);
        t_setting setting;
        setting.name.assign(row[0] ? row[0] : "", lengths[0]);
        setting.null = !row[1];
        setting.value.assign(row[1] ? row[1] : "", lengths[1]);
        const std::string type(row[2] ? row[2] : "", lengths[2]);
        setting.number = type.find("INT") != std::string::npos || type == "DOUBLE";
        if (type == "DOUBLE" && setting.name != "TIMESTAMP") {
            later_sql += ", CAST(@@session." + backquoted(setting.name) + " + 0e0 AS BINARY)";
            doubles.push_back(setting.name);
        }
        settings.values.push_back(setting);
        if (first) {
            settings.no_database = !row[3];
            settings.database.assign(row[3] ? row[3] : "", lengths[3]);
            clock.assign(row[4] ? row[4] : "", lengths[4]);
            first = false;
        }
    }
    mysql_free_result(result);
    std::sort(settings.values.begin(), settings.values.end(),
              [](const t_setting& a, const t_setting& b) { return a.name < b.name; });
    bool ok = !first;
    const std::vector<std::string> later = ok ? answer(later_sql + " LIMIT 1", ok) : std::vector<std::string>();
    settings.timestamp_live = ok && later[0] != clock;
    for (std::size_t i = 0; ok && i < doubles.size(); ++i)
        for (t_setting& setting : settings.values)
            if (setting.name == doubles[i])
                setting.value = later[i + 1];
    return ok;
}

namespace {

const std::string* setting_value(const std::vector<t_setting>& values, const std::string& name)
{
    for (const auto& setting : values)
        if (setting.name == name)
            return setting.null ? nullptr : &setting.value;
    return nullptr;
}

// No insert_id: the next insert takes the table's own next value.
const t_setting NO_INSERT_ID = {"INSERT_ID", "0", false, true};

// What differs between the settings found and those now: TIMESTAMP when the clock found running
// is frozen (set back to DEFAULT) or the one found frozen is not as it was. An insert takes the
// pending INSERT_ID and sets it to 0: a 0 now may be the host's, used by an insert of the inner
// program, and is not set back to be used a second time; one that is neither 0 nor the host's the
// inner program set and left unused, and it is set to 0, the host's when it had none (when it had
// one, the inner program may have used that before it set its own).
std::vector<t_change> changes(const t_settings& found, const t_settings& now)
{
    std::vector<t_change> differ;
    for (const t_setting& before : found.values) {
        const t_setting* after = nullptr;
        for (const t_setting& s : now.values)
            if (s.name == before.name)
                after = &s;
        bool same = after && after->null == before.null && after->value == before.value;
        if (before.name == "TIMESTAMP")
            same = found.timestamp_live ? now.timestamp_live : !now.timestamp_live && same;
        if (before.name == "INSERT_ID" && !same && after) {
            if (after->value != NO_INSERT_ID.value)
                differ.push_back({&NO_INSERT_ID, false});
        } else if (!same) {
            differ.push_back({&before, before.name == "TIMESTAMP" && found.timestamp_live});
        }
    }
    return differ;
}

} // namespace

// Sets back what differs with one SET; when the server refuses it, each alone, in its second
// spelling if need be. What it still refuses (a variable the account may not set, such as a
// pseudo_thread_id a routine of another definer set) stays as it is, named on standard error when
// warn, and the run goes on. False when nothing differed.
bool t_session::set_back(const std::vector<t_change>& differ, bool warn)
{
    auto value = [](const t_change& c, bool second) {
        return c.to_clock ? std::string("DEFAULT") : setting_literal(*c.setting, second);
    };
    std::string sql;
    for (const t_change& c : differ)
        sql += (sql.empty() ? "SET SESSION " : ", ") + c.setting->name + " = " + value(c, false);
    MYSQL_RES* none = nullptr;
    if (sql.empty() || send(sql, none))
        return !sql.empty();
    for (const t_change& c : differ) {
        const std::string one = "SET SESSION " + c.setting->name + " = ";
        if (send(one + value(c, false), none) || send(one + value(c, true), none))
            continue;
        if (connection_lost())
            query_failed(numbers_.query_failed, one + value(c, true), nullptr);
        if (!warn)
            continue;
        std::string name = c.setting->name;
        for (char& ch : name)
            ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
        std::fprintf(stderr, "Warning: the session variable %s an inner program set was not given back: %s\n",
                     name.c_str(), server_message().c_str());
    }
    return true;
}

// Sets back each session variable that differs from what the inner program found, the current
// database, and, when next_transaction, the characteristics of the next transaction (the session's
// own, given again, undo a SET TRANSACTION without SESSION).
void t_session::restore_settings(const t_settings& found, bool next_transaction)
{
    t_settings now;
    if (!read_settings(now)) {
        // A connection the server ended is reported as such, not as the statements below.
        if (connection_lost())
            query_failed(numbers_.query_failed, READ_SETTINGS, nullptr);
        // The limits the read depends on are set back first.
        std::vector<t_change> limits;
        for (const t_setting& setting : found.values)
            if (is_one_of(setting.name, std::begin(READ_LIMITS), std::end(READ_LIMITS)))
                limits.push_back({&setting, false});
        set_back(limits, false);
        if (!read_settings(now))
            query_failed(numbers_.query_failed, READ_SETTINGS, nullptr);
    }
    // The database's name comes in UTF-8, which the session must read it in (character_set_client
    // is then set back with the rest).
    const bool use = !found.no_database && (now.no_database || now.database != found.database);
    if (use) {
        for (const t_setting& client : now.values)
            if (client.name == "CHARACTER_SET_CLIENT" && (client.null || !is_utf8(client.value)))
                send_or_fail("SET SESSION character_set_client = 'utf8mb4'", nullptr);
        send_or_fail("USE " + backquoted(found.database), nullptr);
        // USE sets the database's character set and collation: they are compared as it leaves them
        // (the host's own may equal those of the inner program's database).
        if (!read_settings(now))
            query_failed(numbers_.query_failed, READ_SETTINGS, nullptr);
    } else if (found.no_database && !now.no_database) {
        fail_(nullptr, numbers_.inner_transaction, "Statement refused in an inner program",
              "the program that runs it had no current database, which cannot be given back");
    }
    // Setting one variable may set another (max_join_size sets sql_big_selects, old sets
    // old_mode): what is set back is read back once, and what still differs set again (what the
    // server refuses is named then).
    if (set_back(changes(found, now), false) && read_settings(now))
        set_back(changes(found, now), true);
    if (next_transaction && !in_transaction()) {
        const std::string* isolation = setting_value(found.values, "TX_ISOLATION");
        const std::string* read_only = setting_value(found.values, "TX_READ_ONLY");
        if (isolation && read_only) {
            std::string level = *isolation;
            for (char& c : level)
                if (c == '-')
                    c = ' ';
            send_or_fail("SET TRANSACTION ISOLATION LEVEL " + level + (*read_only == "ON" ? ", READ ONLY" : ", READ WRITE"),
                         nullptr);
        }
    }
}

void t_session::leave_inner_program()
{
    const t_inner_level found = inner_levels_.back();
    if (connection_is_outer()) {
        // What the program began and left open is rolled back, as at the end of any program (and
        // neither chained nor closing, whatever completion_type says), and the host finds
        // autocommit as it left it (setting it on would commit an open transaction: it comes
        // after the rollback).
        if (found.savepoint) {
            if (on_own_savepoint("ROLLBACK TO SAVEPOINT " + savepoint_name("start"), nullptr))
                on_own_savepoint("RELEASE SAVEPOINT " + savepoint_name("start"), nullptr);
        } else if (!found.host_transaction && in_transaction()) {
            std::string reason;
            if (!roll_back_inner_work(reason))
                fail_(nullptr, numbers_.query_failed, "MySQL query returned fail:", failure_text(ROLL_BACK, reason));
        }
        // Its own table locks (the host held none when they were taken; nothing is open now).
        if (found.own_table_locks)
            send_or_fail("UNLOCK TABLES", nullptr);
        // The settings first, so that the names below read as the host's session reads them.
        if (found.settings_read)
            restore_settings(found.settings, found.next_transaction);
        // A temporary table does not end a transaction when it is dropped.
        std::string tables;
        for (const core::SqlTableName& table : found.temporary_tables)
            tables += (tables.empty() ? "" : ", ") + table_text(table);
        if (!tables.empty())
            send_or_fail("DROP TEMPORARY TABLE IF EXISTS " + tables, nullptr);
        if (autocommit() != found.autocommit)
            send_or_fail(found.autocommit ? "SET autocommit = 1" : "SET autocommit = 0", nullptr);
    }
    inner_levels_.pop_back();
    if (cxn_ && cxn_level_ >= level_)
        close();
    --level_;
    for (int i = 0; i < num_query_items_; ++i)
        if (slots_[i].level > level_)
            slots_[i].level = level_;
}

// Rolls back what inner programs began on the host's connection. An XA branch one prepared
// (through a procedure or a prepared statement) would outlive the connection, holding its rows:
// the rollback refused in its state, it is found among those the server lists and rolled back by
// its xid (while the session is in a branch of its own, the server refuses any other's xid). False
// when the rollback was refused and there was no such branch; reason: the server's answer to it.
bool t_session::roll_back_inner_work(std::string& reason)
{
    MYSQL_RES* none = nullptr;
    if (send(ROLL_BACK, none))
        return true;
    reason = server_message();
    return roll_back_prepared_branch();
}

// The process ends while inner programs run (a run-time error, a statement the server refused):
// the server rolls back the work of the connection when it closes, but for an XA branch an inner
// program prepared on its host's connection, rolled back here. Nothing is reported: the process
// is ending with its own report.
void t_session::abandon_inner_programs()
{
    bool inner_work = false;
    for (size_t level = 1; level <= inner_levels_.size(); ++level)
        inner_work = inner_work || (cxn_ && cxn_level_ < static_cast<int>(level) &&
                                    !inner_levels_[level - 1].host_transaction);
    std::string reason;
    if (inner_work)
        roll_back_inner_work(reason);
}

// The branch the refused rollback left (its state the server's last answer); false when none was
// rolled back.
bool t_session::roll_back_prepared_branch()
{
    MYSQL_RES* result = nullptr;
    if (mysql_errno(cxn_) != ER_XAER_RMFAIL || !send("XA RECOVER", result) || !result)
        return false;
    std::vector<std::string> rollbacks;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        const std::string data(row[3] ? row[3] : "", mysql_fetch_lengths(result)[3]);
        const std::size_t gtrid = std::strtoul(row[1] ? row[1] : "0", nullptr, 10);
        const std::size_t bqual = std::strtoul(row[2] ? row[2] : "0", nullptr, 10);
        if (row[0] && gtrid + bqual <= data.size())
            rollbacks.push_back("XA ROLLBACK " + hex_literal(data.substr(0, gtrid)) + ", " +
                                hex_literal(data.substr(gtrid, bqual)) + ", " + row[0]);
    }
    mysql_free_result(result);
    MYSQL_RES* none = nullptr;
    for (const std::string& rollback : rollbacks)
        if (send(rollback, none))
            return true;
    return false;
}

// A savepoint of the inner program now running: "norv_inner_<stem>_<level>_<what>".
std::string t_session::savepoint_name(const char* what) const
{
    return "norv_inner_" + savepoint_stem_ + "_" + std::to_string(level_) + "_" + what;
}

MYSQL* t_session::login(const char* database, const char* user, const char* password, const char* src)
{
    require_init();
    if (cxn_) {
        // One connection per program: a login naming it again gets it back (an inner program's
        // login reaches the outer one so), but another database or user never silently reuses it.
        if (database == cxn_database_ && user == cxn_user_)
            return cxn_;
        fail_(src, numbers_.login_connect, "fail on db_connect()",
              "a connection is open to database '" + cxn_database_ + "' as user '" + cxn_user_ +
                  "': close it first (db_close_connection)");
    }
    cxn_ = mysql_init(nullptr);
    if (!cxn_)
        fail_(src, numbers_.login_null, "NULL on db_login()", "");
    mysql_options(cxn_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(cxn_, HOST, user, password, database, 0, SOCKET, 0)) {
        // The server's reason (a wrong password, a database the account cannot reach, no server
        // on the socket) is what the user needs to mend the login.
        const std::string reason = mysql_error(cxn_);
        mysql_close(cxn_);
        cxn_ = nullptr;
        fail_(src, numbers_.login_connect, "fail on db_connect()", reason);
    }
    cxn_database_ = database;
    cxn_user_ = user;
    cxn_level_ = level_;
    return cxn_;
}

void t_session::close()
{
    if (connection_is_outer()) {
        release_from(level_);
        return;
    }
    // Stored results belong to the connection: they go with it, and their numbers become
    // invalid rather than dangling.
    release_all();
    if (cxn_)
        mysql_close(cxn_);
    cxn_ = nullptr;
}

std::string t_session::escape(std::string_view text, const char* src)
{
    // The server reports NO_BACKSLASH_ESCAPES in the status of each answer, so the flag follows a
    // SET of the session's sql_mode.
    const bool backslashes = !cxn_ || backslash_escapes();
    if (!cxn_ || !backslashes || !core::high_byte_before_backslash(text))
        return core::sql_escape_quoted(text, backslashes);
    // The two bytes may be one character in the character set the server reads the session's
    // statements in (gbk, big5, sjis): the server is asked which it is now (whatever set it), and the
    // client library how its characters are made.
    bool ok = false;
    const std::vector<std::string> client = answer(READ_CLIENT_CHARSET, ok);
    if (!ok)
        query_failed(numbers_.query_failed, READ_CLIENT_CHARSET, src);
    const MARIADB_CHARSET_INFO* charset = mariadb_get_charset_by_name(client[0].c_str());
    if (!charset)
        fail_(src, numbers_.query_failed, "Text not made safe for SQL in db_prep_string_for_sql():",
              "the client library does not know the session's character set " + client[0]);
    return core::sql_escape_quoted(text, [charset](const char* from, const char* end) -> size_t {
        return charset->mb_valid ? charset->mb_valid(from, end) : 0;
    });
}

MYSQL* t_session::connection(const char* src) const
{
    if (!cxn_)
        fail_(src, numbers_.no_connection, "No database connection, call db_login() first", "");
    return cxn_;
}

void t_session::hide_in_reports(const std::string& text)
{
    if (!text.empty())
        hidden_.push_back(text);
}

// The SQL as a report quotes it, the hidden texts marked.
std::string t_session::reported(const std::string& sql) const
{
    return norv::core::statement_without(sql, hidden_);
}

// The SQL (its first 5,000 bytes once the hidden texts are marked, so that no cut leaves a part of
// one behind), " : " and the server's message. Once a text is hidden (a typed password handed to
// the server, which a connection variable then holds for later statements), the server's message
// is withheld whole and only its error number given: it may quote the password in forms no mark can
// find (the number an integer column made of it, a decimal's added digits, the bytes of a
// character set that cannot hold it, a cut).
std::string t_session::failure_text(const std::string& sql) const
{
    return failure_text(sql, server_message());
}

std::string t_session::failure_text(const std::string& sql, const std::string& message) const
{
    return reported(sql).substr(0, QUOTED_SQL_BYTES) + " : " + message;
}

std::string t_session::server_message() const
{
    if (hidden_.empty())
        return mysql_error(cxn_);
    return "error " + std::to_string(mysql_errno(cxn_)) + WITHHELD_NOTE;
}

bool t_session::connection_lost() const
{
    const unsigned error = mysql_errno(cxn_);
    return error == CR_SERVER_GONE_ERROR || error == CR_SERVER_LOST;
}

void t_session::query_failed(int number, const std::string& sql, const char* src) const
{
    fail_(src, number, "MySQL query returned fail:", failure_text(sql));
    std::abort(); // fail_ never returns
}

// Runs the SQL and stores its result (null for a statement without a result set); false when
// the server refused it or its rows could not be read.
bool t_session::execute(const std::string& sql, MYSQL_RES*& result, const char* src)
{
    connection(src);
    result = nullptr;
    return connection_is_outer() ? execute_inner(sql, result, src) : send(sql, result);
}

// Sends the SQL on the open connection as execute tells. A statement may give several results (a
// stored procedure's CALL): its first is the answer, and every later one is read too, so that a
// failure in any of them is this statement's error and the next statement finds the connection
// ready.
bool t_session::send(const std::string& sql, MYSQL_RES*& result)
{
    MYSQL* c = cxn_;
    result = nullptr;
    if (mysql_query(c, sql.c_str()) != 0)
        return false;
    result = mysql_store_result(c);
    bool ok = result || mysql_field_count(c) == 0;
    int more = ok ? mysql_next_result(c) : -1;
    while (more == 0) {
        MYSQL_RES* later = mysql_store_result(c);
        if (later)
            mysql_free_result(later);
        else if (mysql_field_count(c) != 0)
            break;
        more = mysql_next_result(c);
    }
    if (more >= 0)
        ok = false;
    if (!ok && result) {
        mysql_free_result(result);
        result = nullptr;
    }
    return ok;
}

// An inner program's statement on a connection a program around it opened (enter_inner_program
// tells what becomes of it). The server's own state says whether a transaction was open when the
// program started, so one the host began with SET autocommit = 0 counts too.
bool t_session::execute_inner(const std::string& sql, MYSQL_RES*& result, const char* src)
{
    using E = core::SqlTransactionEffect;
    using K = core::SqlSessionObjects::Kind;
    // The connection takes one statement a text (no CLIENT_MULTI_STATEMENTS), so its leading words
    // tell its kind; mysql_query sends the text up to its first NUL byte, and so much is read. A
    // wrapper (SET STATEMENT ... FOR) is the statement it carries: every check is of that one.
    const core::SqlWrapper wrapper = core::sql_wrapper(sql.c_str(), reading());
    const char* carried = sql.c_str() + wrapper.carried_at;
    const E effect = core::sql_transaction_effect(carried, reading());
    if (effect == E::Disconnects)
        refuse_inner(sql, "it would close the connection of the program that runs it", src);
    t_inner_level& here = inner_levels_.back();
    if (here.host_transaction && (effect == E::Other || wrapper.wraps))
        refuse_inner(sql, "it may end the transaction of the program that runs it", src);
    if (wrapper.in_doubt)
        refuse_inner(sql, "it is not read as the server may read it", src);
    // The settings are read before its first statement: an inner program that sends none costs
    // nothing.
    if (!here.settings_read) {
        if (!read_settings(here.settings))
            query_failed(numbers_.query_failed, READ_SETTINGS, src);
        here.settings_read = true;
    }
    core::SqlSessionObjects objects = core::sql_session_objects(carried, reading());
    if (objects.kind == K::InDoubt) {
        // A name such as `É` is in doubt only in a character set the server may read its bytes in
        // otherwise: it is asked which one the statement comes in.
        core::SqlReading alone = reading();
        alone.high_bytes_alone = high_bytes_alone();
        if (alone.high_bytes_alone)
            objects = core::sql_session_objects(carried, alone);
    }
    std::vector<core::SqlTableName> tables, own_after;
    switch (objects.kind) {
    case K::None:
        break;
    case K::InDoubt:
        refuse_inner(sql, "it is not read as the server may read it", src);
    case K::OtherLocks:
        refuse_inner(sql, "it may take or give back table locks on the connection of the program that runs it", src);
    case K::OtherSession:
        refuse_inner(sql, "it may reach an XA transaction, a role or a handler of the program that runs it", src);
    case K::TableLocks:
        // Its own, while the host holds none (asked below): given back when it returns.
        break;
    case K::UsesDatabase:
        if (here.settings.no_database)
            refuse_inner(sql, "the program that runs it has no current database, which could not be given back", src);
        break;
    case K::SetsSavepoint:
    case K::RollsBackToSavepoint:
    case K::ReleasesSavepoint:
        return inner_savepoint(objects, sql, result, src);
    case K::CreatesTemporaryTable:
    case K::DropsTables:
    case K::AltersTables:
        tables = inner_tables(objects, sql, own_after, src);
        break;
    }
    bool sent = false;
    if (!here.host_transaction) {
        // A start gives back the table locks the host holds, and any statement but a data or
        // reading one may start (a procedure, a compound statement).
        if (effect != E::Keeps && effect != E::Commits && effect != E::RollsBack)
            check_host_table_locks(sql, src);
        if (effect == E::Other)
            here.next_transaction = true;
        // Never closing the connection, whatever completion_type says (also the one a wrapper sets).
        const std::string end = core::sql_end_without_release(carried, reading());
        sent = send(end.empty() ? sql : sql.substr(0, wrapper.carried_at) + " " + end, result);
        if (sent && objects.kind == K::TableLocks && !here.own_table_locks)
            here.own_table_locks = true;
    } else {
        switch (effect) {
        case E::Keeps:
            sent = send_marked(sql, result, src);
            break;
        case E::Starts:
            // A second start keeps the work so far, as a start inside a transaction commits it.
            if (!send("SAVEPOINT " + savepoint_name("start"), result))
                return false;
            here.savepoint = true;
            return true;
        case E::Commits:
        case E::RollsBack:
            // Its start is gone when it rolled back to one of its savepoints set before it.
            if (here.savepoint && (effect == E::Commits ||
                                   on_own_savepoint("ROLLBACK TO SAVEPOINT " + savepoint_name("start"), src)))
                on_own_savepoint("RELEASE SAVEPOINT " + savepoint_name("start"), src);
            here.savepoint = false;
            return true;
        default:
            refuse_inner(sql, "it may end the transaction of the program that runs it", src);
        }
    }
    if (sent)
        note_inner_tables(objects.kind, tables);
    if (sent && objects.kind == K::AltersTables)
        here.temporary_tables = own_after;
    return sent;
}

// An inner program's SAVEPOINT, ROLLBACK TO or RELEASE SAVEPOINT, sent with its name after the
// session's prefix for the inner program: the server compares the names as it compares any, and
// none of the host's (nor of another inner program) ever matches. One that names a savepoint it
// did not set, or that is gone, the server refuses: the run stops.
bool t_session::inner_savepoint(const core::SqlSessionObjects& objects, const std::string& sql, MYSQL_RES*& result,
                                const char* src)
{
    using K = core::SqlSessionObjects::Kind;
    const std::string name = backquoted(savepoint_name("sp_") + objects.savepoint);
    const std::string statement = objects.kind == K::SetsSavepoint       ? "SAVEPOINT " + name
                                  : objects.kind == K::ReleasesSavepoint ? "RELEASE SAVEPOINT " + name
                                                                         : "ROLLBACK TO SAVEPOINT " + name;
    if (!send(statement, result)) {
        if (mysql_errno(cxn_) == ER_SP_DOES_NOT_EXIST)
            refuse_inner(sql, "it names a savepoint the inner program did not set", src);
        return false;
    }
    if (inner_levels_.back().host_transaction && !in_transaction())
        refuse_inner(sql, "the server reports that it ended the transaction of the program that runs it", src);
    return true;
}

// A statement on the session's own savepoint for the inner program: false when the server reports it
// gone (a ROLLBACK TO a savepoint set before it took it); any other refusal ends the run.
bool t_session::on_own_savepoint(const std::string& sql, const char* src)
{
    MYSQL_RES* none = nullptr;
    if (send(sql, none))
        return true;
    if (mysql_errno(cxn_) != ER_SP_DOES_NOT_EXIST)
        query_failed(numbers_.query_failed, sql, src);
    return false;
}

// How the server reads the inner program's statements now.
core::SqlReading t_session::reading() const
{
    return {backslash_escapes(), mysql_get_server_version(cxn_)};
}

// Whether the session reads statements in UTF-8 or a character set of one byte a character (the
// server tells the length), where no byte above 0x7f makes one character with an ASCII one.
bool t_session::high_bytes_alone()
{
    bool ok = false;
    const std::vector<std::string> client =
        answer("SELECT CAST(CHARACTER_SET_NAME AS BINARY), MAXLEN FROM information_schema.CHARACTER_SETS "
               "WHERE CHARACTER_SET_NAME = @@session.character_set_client LIMIT 1",
               ok);
    return ok && (client[0].compare(0, 4, "utf8") == 0 || client[1] == "1");
}

// A table named as the server reads it: its database the current one when the statement names
// none. A name with a byte above 0x7f written while the session reads statements in another
// character set than the host's would be another name to the host (which drops the inner program's
// temporary tables when it returns): refused.
core::SqlTableName t_session::qualified(core::SqlTableName table, const std::string& sql, const char* src)
{
    bool ok = false;
    const std::vector<std::string> now =
        answer("SELECT CAST(DATABASE() AS BINARY), CAST(@@session.character_set_client AS BINARY) LIMIT 1", ok);
    if (!ok)
        query_failed(numbers_.query_failed, sql, src);
    if (table.database.empty())
        table.database = now[0];
    bool plain = true;
    for (char c : table.database + table.name)
        plain = plain && static_cast<unsigned char>(c) < 0x80;
    const auto& host = inner_levels_.back().settings.values;
    for (const t_setting& setting : host)
        if (!plain && setting.name == "CHARACTER_SET_CLIENT" && setting.value != now[1])
            refuse_inner(sql, "its table names are read in another character set than the host's", src);
    return table;
}

// SHOW CREATE TABLE of the table: 1 with its CREATE text when there is a table or view (temporary
// or not) of the name, 0 when the server reports none, -1 when it cannot tell (an error other than
// "no such table or database", such as a table not locked while the host holds table locks).
int t_session::show_create_table(const core::SqlTableName& table, std::string& text)
{
    MYSQL_RES* result = nullptr;
    if (!send("SHOW CREATE TABLE " + table_text(table), result)) {
        const unsigned error = mysql_errno(cxn_);
        return error == ER_NO_SUCH_TABLE || error == ER_BAD_DB_ERROR ? 0 : -1;
    }
    MYSQL_ROW row = result ? mysql_fetch_row(result) : nullptr;
    text = row && mysql_num_fields(result) > 1 && row[1] ? row[1] : "";
    if (result)
        mysql_free_result(result);
    return 1;
}

// An inner program's CREATE TEMPORARY TABLE, DROP TABLE, ALTER TABLE or RENAME TABLE: refused
// before it is sent when it would take the name of a table or view there is (temporary or not),
// drop, rename or alter a temporary table it did not create, or rename or alter one it did. The
// tables it names, each with its database.
std::vector<core::SqlTableName> t_session::inner_tables(const core::SqlSessionObjects& objects, const std::string& sql,
                                                        std::vector<core::SqlTableName>& own_after, const char* src)
{
    const std::vector<core::SqlTableName>& own = inner_levels_.back().temporary_tables;
    std::vector<core::SqlTableName> tables;
    for (const core::SqlTableName& named : objects.tables) {
        const core::SqlTableName table = qualified(named, sql, src);
        tables.push_back(table);
        bool is_own = false;
        for (const core::SqlTableName& t : own)
            is_own = is_own || t == table;
        if (is_own)
            continue;
        std::string text;
        const int there = show_create_table(table, text);
        if (objects.kind == core::SqlSessionObjects::Kind::CreatesTemporaryTable) {
            if (there > 0)
                refuse_inner(sql, "a table or view of that name is there, or may be", src);
            if (there < 0)
                refuse_inner(sql, "the server does not tell whether a table or view of that name is there (such as "
                                  "under table locks)", src);
        } else if (there < 0 || (there > 0 && text.rfind("CREATE TEMPORARY", 0) == 0)) {
            // (A DROP TEMPORARY TABLE of a table that is not temporary leaves that table.)
            refuse_inner(sql, "it drops, renames or alters a temporary table the inner program did not create, or may",
                         src);
        }
    }
    // Its own temporary table renamed could take the name of a table there is: RENAME TABLE may
    // give it a name no table or view has (asked as for a CREATE), which stays its own; an ALTER
    // TABLE with RENAME none. own_after: its own tables as the renames leave them, pair by pair.
    own_after = own;
    if (objects.kind == core::SqlSessionObjects::Kind::AltersTables && objects.renames)
        for (size_t i = 0; i < tables.size(); ++i) {
            size_t at = 0;
            while (at < own_after.size() && !(own_after[at] == tables[i]))
                ++at;
            if (at == own_after.size())
                continue;
            if (objects.new_names.size() != tables.size())
                refuse_inner(sql, "it renames or alters a temporary table", src);
            const core::SqlTableName to = qualified(objects.new_names[i], sql, src);
            std::string text;
            if (show_create_table(to, text) != 0)
                refuse_inner(sql, "a table or view of that name is there, or may be", src);
            own_after[at] = to;
        }
    return tables;
}

// Keeps the temporary tables an inner program's statement created or dropped.
void t_session::note_inner_tables(core::SqlSessionObjects::Kind kind, const std::vector<core::SqlTableName>& tables)
{
    using K = core::SqlSessionObjects::Kind;
    std::vector<core::SqlTableName>& own = inner_levels_.back().temporary_tables;
    for (const core::SqlTableName& table : tables) {
        size_t at = 0;
        while (at < own.size() && !(own[at] == table))
            ++at;
        if (kind == K::CreatesTemporaryTable && at == own.size())
            own.push_back(table);
        else if (kind == K::DropsTables && at < own.size())
            own.erase(own.begin() + at);
    }
}

// Refuses the statement when the host holds table locks (LOCK TABLES), which it may give back, or
// when the server cannot tell.
void t_session::check_host_table_locks(const std::string& sql, const char* src)
{
    t_inner_level& here = inner_levels_.back();
    if (here.host_table_locks < 0)
        here.host_table_locks = probe_table_locks();
    if (here.host_table_locks != 0)
        refuse_inner(sql, "it may give back the table locks the program that runs it holds", src);
}

// The server's answer about a table that cannot be there: "not locked" while table locks are held,
// "no such table" while none are; 1, 0, or -1 for any other answer. It must be in a database the
// session may read whose tables table locks reach: the current one, else (none, or
// information_schema) the first the account sees.
int t_session::probe_table_locks()
{
    std::string database;
    const t_settings& host = inner_levels_.back().settings;
    std::string current = host.database;
    for (char& c : current)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (host.no_database || current == "INFORMATION_SCHEMA") {
        bool ok = false;
        const std::vector<std::string> first =
            answer("SELECT CAST(SCHEMA_NAME AS BINARY) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME NOT IN "
                   "('information_schema', 'performance_schema') ORDER BY SCHEMA_NAME LIMIT 1",
                   ok);
        if (!ok)
            return -1;
        database = backquoted(first[0]) + ".";
    }
    MYSQL_RES* none = nullptr;
    const bool answered = send("SELECT 1 FROM " + database + backquoted(savepoint_name("no_table")), none);
    if (none)
        mysql_free_result(none);
    if (answered)
        return -1;
    const unsigned error = mysql_errno(cxn_);
    return error == ER_TABLE_NOT_LOCKED ? 1 : error == ER_NO_SUCH_TABLE ? 0 : -1;
}

// A statement that cannot end the transaction around it, sent between a mark and its check: the
// savepoint set before it is gone after it only if the transaction ended, also one begun again at
// once (COMMIT AND CHAIN), which the server reports as open. The statement's reading is the guard;
// this check stands behind it.
bool t_session::send_marked(const std::string& sql, MYSQL_RES*& result, const char* src)
{
    const std::string mark = savepoint_name("mark");
    send_or_fail("SAVEPOINT " + mark, src);
    if (!send_in_transaction(sql, result, src))
        return false;
    MYSQL_RES* none = nullptr;
    if (!send("RELEASE SAVEPOINT " + mark, none)) {
        if (mysql_errno(cxn_) == ER_SP_DOES_NOT_EXIST)
            refuse_inner(sql, "the server reports that it ended the transaction of the program that runs it", src);
        query_failed(numbers_.query_failed, "RELEASE SAVEPOINT " + mark, src);
    }
    return true;
}

// Sends a statement inside the transaction around the inner program; the run stops when the
// server reports that transaction ended.
bool t_session::send_in_transaction(const std::string& sql, MYSQL_RES*& result, const char* src)
{
    if (!send(sql, result))
        return false;
    if (!in_transaction())
        refuse_inner(sql, "the server reports that it ended the transaction of the program that runs it", src);
    return true;
}

// Sends a statement of the session's own; a refusal ends the program with its report.
void t_session::send_or_fail(const std::string& sql, const char* src)
{
    MYSQL_RES* none = nullptr;
    if (!send(sql, none))
        query_failed(numbers_.query_failed, sql, src);
}

void t_session::refuse_inner(const std::string& sql, const char* why, const char* src) const
{
    fail_(src, numbers_.inner_transaction, "Statement refused in an inner program",
          std::string(why) + ": " + reported(sql).substr(0, QUOTED_SQL_BYTES));
    std::abort(); // fail_ never returns
}

MYSQL_RES* t_session::run(const std::string& sql, int failure, const char* src)
{
    MYSQL_RES* res;
    if (!execute(sql, res, src))
        query_failed(failure, sql, src);
    return res;
}

namespace {

bool is_binary_floating(const MYSQL_FIELD* field)
{
    return field->type == MYSQL_TYPE_DOUBLE || field->type == MYSQL_TYPE_FLOAT;
}

bool has_typed_columns(MYSQL_RES* result)
{
    unsigned columns = result ? mysql_num_fields(result) : 0;
    for (unsigned i = 0; i < columns; ++i) {
        const MYSQL_FIELD* field = mysql_fetch_field_direct(result, i);
        if (field->type == MYSQL_TYPE_BIT || is_binary_floating(field))
            return true;
    }
    return false;
}

} // namespace

int t_session::take_slot(const char* src)
{
    for (int i = lowest_maybe_free_; i < num_query_items_; ++i)
        if (!slots_[i].in_use) {
            lowest_maybe_free_ = i + 1;
            return i;
        }
    lowest_maybe_free_ = num_query_items_;
    if (num_query_items_ >= MAX_QUERIES)
        fail_(src, numbers_.too_many, "Too many active queries, call db_free_result() on finished queries.", "");
    ++lowest_maybe_free_;
    return num_query_items_++;
}

// The slot of a query that is in use; any other number ends with the given error.
t_session::t_slot& t_session::live_slot(int64_t query, int number, const char* text, const char* src)
{
    int n = slot_number(query);
    if (n < 0 || n >= num_query_items_ || !slots_[n].in_use)
        fail_(src, number, text, "");
    return slots_[n];
}

// Gives the slot back: its stored result, its current row and its saved text.
void t_session::release(int number)
{
    t_slot& s = slots_[number];
    if (s.result)
        mysql_free_result(s.result);
    s.result = nullptr;
    s.current_row = nullptr;
    s.in_use = false;
    s.sql.clear();
    s.sql.shrink_to_fit();
    if (number < lowest_maybe_free_)
        lowest_maybe_free_ = number;
}

void t_session::release_all()
{
    release_from(0);
}

// Releases the results of the programs at that level and deeper.
void t_session::release_from(int level)
{
    for (int i = 0; i < num_query_items_; ++i)
        if (slots_[i].in_use && slots_[i].level >= level)
            release(i);
}

int t_session::query_in_slot(const std::string& sql, bool stop_on_failure, const char* src)
{
    require_init();
    int n = take_slot(src);
    t_slot& s = slots_[n];
    s.in_use = true;
    s.level = level_;
    s.current_row = nullptr;
    s.sql = sql;
    if (execute(sql, s.result, src)) {
        s.typed_columns = has_typed_columns(s.result);
        return n;
    }
    if (stop_on_failure)
        query_failed(numbers_.query_failed, sql, src);
    // One statement is one line of the log that standard error goes to: a text a visitor typed
    // (a line feed in a text area) can never start a line of its own there.
    std::fprintf(stderr, "MySQL query returned fail: %s\n", norv::core::one_log_line(failure_text(sql)).c_str());
    release(n);
    return -1;
}

int t_session::run_query(const std::string& sql, const char* src)
{
    return query_in_slot(sql, true, src);
}

int t_session::try_query(const std::string& sql, const char* src)
{
    return query_in_slot(sql, false, src);
}

void t_session::free_result(int64_t query, const char* src)
{
    require_init();
    live_slot(query, numbers_.invalid_query, "Invalid query number in db_free_result()", src);
    release(slot_number(query));
}

bool t_session::has_rows(const std::string& sql, const char* src)
{
    MYSQL_RES* res = run(sql, numbers_.has_rows_failed, src);
    if (!res)
        fail_(src, numbers_.null_result, "NULL result in db_query_has_rows()", reported(sql));
    bool answer = mysql_num_rows(res) != 0;
    mysql_free_result(res);
    return answer;
}

int64_t t_session::num_rows(int64_t query, const char* src)
{
    require_init();
    t_slot& s = live_slot(query, numbers_.invalid_query, "Invalid query number in db_query_num_rows()", src);
    if (!s.result)
        fail_(src, numbers_.null_result, "NULL result in db_query_num_rows()", "");
    return static_cast<int32_t>(mysql_num_rows(s.result));
}

int t_session::get_row(int64_t query, const char* src)
{
    require_init();
    t_slot& s = live_slot(query, numbers_.invalid_query, "Invalid query number in db_get_row()", src);
    if (!s.result)
        fail_(src, numbers_.null_result, "NULL result in db_get_row()", reported(s.sql));
    s.current_row = mysql_fetch_row(s.result);
    if (!s.current_row)
        fail_(src, numbers_.no_row_left,
              "NULL value in db_get_row(), no rows returned or db_get_row() called beyond the number of returned rows",
              reported(s.sql));
    return slot_number(query);
}

t_column t_session::find_column(int64_t row, const char* name, t_field_errors errors, bool read_row, const char* src)
{
    require_init();
    t_slot& s = live_slot(row, errors.invalid, "Invalid query number", src);
    if (!s.result)
        fail_(src, errors.invalid, "No result set for this query", reported(s.sql));
    unsigned columns = mysql_num_fields(s.result);
    unsigned i = 0;
    const MYSQL_FIELD* field = nullptr;
    while (i < columns && std::strcmp((field = mysql_fetch_field_direct(s.result, i))->name, name) != 0)
        ++i;
    if (i == columns) {
        if (errors.not_found == 0)
            return {nullptr, nullptr};
        fail_(src, errors.not_found, "Field not found", std::string(name) + ": " + reported(s.sql));
    }
    if (!read_row)
        return {field, nullptr};
    if (!s.current_row)
        fail_(src, errors.invalid, "No current row, call db_get_row() first", reported(s.sql));
    const char* text = s.current_row[i];
    if (!s.typed_columns)
        return {field, text};
    if (text != nullptr && field->type == MYSQL_TYPE_BIT) {
        // The server sends a BIT value as its bytes, most significant first: every getter reads
        // the unsigned number they hold, the string getter its digits.
        bit_digits_ = core::bit_column_digits(text, mysql_fetch_lengths(s.result)[i]);
        text = bit_digits_.c_str();
    }
    return {field, text};
}

int64_t t_session::int_column(int64_t row, const char* name, t_field_errors errors, const char* src)
{
    t_column column = find_column(row, name, errors, true, src);
    const char* text = column.text;
    int64_t value = 0;
    if (core::int_from_column_text(text, is_binary_floating(column.field), value) == core::WholeNumber::OutOfRange)
        fail_(src, errors.out_of_range, "Integer value out of range in db_get_field_int()", std::string(name) + ": " + text);
    return value;
}

int64_t t_session::decimal_column(int64_t row, const char* name, t_field_errors errors, const char* src)
{
    const char* text = column_text(row, name, errors, src);
    int64_t hundredths = 0;
    if (!core::decimal_from_column_text(text, hundredths))
        fail_(src, errors.out_of_range, "Decimal value out of range in db_get_field_decimal()",
              std::string(name) + ": " + text);
    return hundredths;
}

} // namespace norv::db
