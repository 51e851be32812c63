// The database binding against the real server of scripts/services/mariadb.sh, driven the
// way generated code calls it: var arguments, int_64 query numbers, the source text last.
#include "exit_capture.h"
#include "norv_db.h"
#include "test_var.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <mysql.h>
#include <unistd.h>

namespace {

using norv_test::run_captured;
using norv_test::TestVar;

// The source text handed to the binding; report() expects it inside each report. It is an array
// rather than a literal pointer because the binding takes a non-const char*.
char src[] = "File: db_test.norv: Line number: 7";

// A variable that is set but empty counts as not set, so the fallback applies in both cases.
std::string setting(const char *name, const std::string &fallback)
{
    const char *v = std::getenv(name);
    return v && *v ? v : fallback;
}

std::string db_user()
{
    return setting("NORV_DB_USER", "KQVBRT");
}

std::string db_password()
{
    // Without its own setting the password follows the user: setting only NORV_DB_USER to "abc"
    // makes the password "abc" too.
    return setting("NORV_DB_PASSWORD", db_user());
}

// The report line of a run-time error: what follows the call stack.
std::string report_of(const std::string &out)
{
    auto at = out.find("Runtime error: ");
    // When no report was printed the whole output is returned with a note, so the failing
    // comparison shows what the program did print.
    return at == std::string::npos ? "no report in: " + out : out.substr(at);
}

// Builds the expected line from number, source text, message and extra text. The space before the
// extra text stays when that is empty, so a report without one ends in a space before the closing
// break tag.
std::string report(int number, const std::string &text, const std::string &extra)
{
    return "Runtime error: " + std::to_string(number) + ": " + src + ": " + text + " " + extra + "<br>";
}

// Gives each test a fresh login and wraps the binding's calls, which take their numbers by
// address, in helpers that take and return plain values. The errors under test end the program, so
// tests provoke them inside run_captured and then compare status and output.
class Db : public ::testing::Test {
public: // the case tables' lambdas call the helpers
    void SetUp() override
    {
        // These are globals of the runtime, so they are set again for each test; otherwise the web
        // mode that WebReportsAreEscaped turns on would carry over to a test run after it.
        _norvsys_ascii_only = 0;
        _norvsys_bytes_per_char = 4;
        is_web_page = 0;
        // Init has to come before the login: it leaves the binding without a connection, which the
        // "query before login" case below relies on.
        _norv_norv_mysql_init(src);
        TestVar database("quenby_commondata"), user(db_user()), password(db_password());
        _norv_db_login(&connection.v, &database.v, &user.v, &password.v, src);
    }
    // Some tests close the connection or call this themselves, and the framework then calls it
    // once more, so closing has to accept a connection that is already closed.
    void TearDown() override { _norv_db_close_connection(&connection.v, src); }

    int_64 run(const std::string &sql)
    {
        TestVar text(sql);
        // Starts at -1, which is not a valid query number, so a call that failed to store its
        // result would show up in the comparisons.
        int_64 q = -1;
        _norv_db_run_query(&q, &text.v, &connection.v, src);
        return q;
    }
    // Fetches the next row of query q and returns the row handle that the column getters take.
    int_64 next_row(int_64 q)
    {
        int_64 row = -1;
        _norv_db_get_row(&row, &q, &connection.v, src);
        return row;
    }
    // Passes the address of its own copy, so the caller's number stays as it was and the misuse
    // cases can go on using it after the free.
    void free_result(int_64 q) { _norv_db_free_result(&q, &connection.v, src); }
    // Answers 1 or 0 and hands out no query number, so there is nothing for the caller to free.
    int has_rows(const std::string &sql)
    {
        TestVar text(sql);
        return _norv_db_query_has_rows(&text.v, &connection.v, src);
    }
    std::string string_field(const char *name, int_64 row)
    {
        TestVar field(name), out;
        _norv_db_get_field_string(&out.v, &field.v, &row, src);
        return out.text();
    }

    // Filled by the login in SetUp and passed to the later calls; it is public because the case
    // tables' lambdas use it directly.
    TestVar connection;
};

TEST_F(Db, QueryNumbersReuseTheLowestFreeSlot)
{
    EXPECT_EQ(run("SELECT 1"), 0);
    EXPECT_EQ(run("SELECT 2"), 1);
    // With 0 and 1 in use, freeing 0 makes the next query take 0 again, and only the one after it
    // moves on to 2.
    free_result(0);
    EXPECT_EQ(run("SELECT 3"), 0);
    EXPECT_EQ(run("SELECT 4"), 2);
    // Freed in the order 1, 0 but handed out again as 0, 1, which rules out reuse in the order of
    // freeing.
    free_result(1);
    free_result(0);
    EXPECT_EQ(run("SELECT 5"), 0);
    EXPECT_EQ(run("SELECT 6"), 1);
}

TEST_F(Db, TenThousandOpenQueriesAreTheLimit)
{
    // Runs captured because going over the limit ends the program; the slots filled here do not
    // touch the parent's.
    auto r = run_captured([&] {
        // Fills slots 0 to 9999. DO gives no rows but still takes a slot, so statements without a
        // result count towards the limit as well.
        for (int i = 0; i < 10000; ++i)
            run("DO 0");
        // One free slot in the full table must be found again: the next query gets 1234, and the
        // one after that has nowhere to go and ends the run with the report.
        free_result(1234);
        std::printf("reused %ld\n", run("DO 0"));
        run("DO 0");
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(0, 12), "reused 1234\n");
    EXPECT_EQ(report_of(r.out),
              report(1075, "Too many active queries, call db_free_result() on finished queries.", ""));
}

TEST_F(Db, FailingQueriesReportTheSqlAsSent)
{
    const std::string missing = " : Table 'quenby_commondata.nosuch' doesn't exist";
    // The text is 28 + 6000 + 6 = 6034 bytes long. The server must receive all of it: cut at 5000
    // the quote would stay open and the answer would be a syntax error, not the missing table.
    // Only the report is shortened.
    const std::string long_sql = "SELECT * FROM nosuch WHERE '" + std::string(6000, 'x') + "' = ''";
    struct Case {
        const char *name;
        // Takes the fixture as an argument so that the table can be built once and each call made
        // later, inside the captured run.
        std::function<void(Db &)> call;
        std::string extra;
    } cases[] = {
        {"run", [](Db &d) { d.run("SELECT * FROM nosuch"); }, "SELECT * FROM nosuch" + missing},
        {"has rows adds the limit", [](Db &d) { d.has_rows("SELECT * FROM nosuch"); },
         "SELECT * FROM nosuch LIMIT 1" + missing},
        {"has rows keeps a limit", [](Db &d) { d.has_rows("SELECT * FROM nosuch limit 5"); },
         "SELECT * FROM nosuch limit 5" + missing},
        {"limit inside a name counts", [](Db &d) { d.has_rows("SELECT credit_limit FROM nosuch"); },
         "SELECT credit_limit FROM nosuch" + missing},
        {"Limit does not count", [](Db &d) { d.has_rows("SELECT * FROM nosuch Limit 5"); },
         "SELECT * FROM nosuch Limit 5 LIMIT 1 : You have an error in your SQL syntax; check the manual that "
         "corresponds to your MariaDB server version for the right syntax to use near 'LIMIT 1' at line 1"},
        {"only 5000 bytes", [&](Db &d) { d.run(long_sql); }, long_sql.substr(0, 5000) + missing},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case ends its own captured run, so the loop can go on to the next one.
        auto r = run_captured([&] { c.call(*this); });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(report_of(r.out), report(1037, "MySQL query returned fail:", c.extra));
    }
}

TEST_F(Db, HasRowsTakesNoSlot)
{
    EXPECT_EQ(has_rows("SELECT * FROM norv_db_three_rows"), 1);
    EXPECT_EQ(has_rows("SELECT * FROM norv_db_empty"), 0);
    EXPECT_EQ(has_rows("SELECT * FROM norv_db_three_rows WHERE id > 5 limit 5"), 0);
    // The "limit" in the column name keeps LIMIT 1 from being added, as the failing case above
    // shows, and the answer is still right without it.
    EXPECT_EQ(has_rows("SELECT credit_limit FROM norv_db_three_rows WHERE credit_limit < 0"), 1);
    // Getting number 0 shows that none of the four calls above kept a slot.
    EXPECT_EQ(run("SELECT 1"), 0);
}

// What each getter must return for one column text. The entries are matched with the table's rows
// by position, in id order, so a new entry needs its row at the same place.
struct GetterRow {
    const char *text; // nullptr: SQL NULL
    int is_null;
    // Only the exact text "1" is true; "01" and "true" both give 0.
    int as_bool;
    // Leading blanks are skipped and the fraction is dropped, not rounded: " 42" gives 42, "12.7"
    // gives 12 and "-0.5" gives 0. Text without a number gives 0.
    int_64 as_int;
    // Counts hundredths, with halves rounded away from zero: "12.7" is 1270 and "12.345" is 1235.
    // "1.005" must give 101, although multiplying the double by 100 lands just under 100.5 and
    // would round to 100.
    int_64 as_decimal;
    double as_double;
};

TEST_F(Db, GettersConvertColumnTexts)
{
    const GetterRow rows[] = {
        {nullptr, 1, 0, 0, 0, 0.0},   {"1", 0, 1, 1, 100, 1.0},        {"01", 0, 0, 1, 100, 1.0},
        {"true", 0, 0, 0, 0, 0.0},    {" 42", 0, 0, 42, 4200, 42.0},   {"12.7", 0, 0, 12, 1270, 12.7},
        {"abc", 0, 0, 0, 0, 0.0},     {"12.345", 0, 0, 12, 1235, 12.345}, {"-0.5", 0, 0, 0, -50, -0.5},
        {"1.005", 0, 0, 1, 101, 1.005}, {"", 0, 0, 0, 0, 0.0},
    };
    int_64 q = run("SELECT v FROM norv_db_getter_values ORDER BY id");
    // Stops the test when the counts differ, because the loop fetches one row per entry and a
    // fetch past the last row would end the whole test program.
    ASSERT_EQ(_norv_db_query_num_rows(&q, &connection.v, src), static_cast<int_64>(std::size(rows)));
    TestVar v("v");
    for (const auto &e : rows) {
        SCOPED_TRACE(e.text ? e.text : "NULL");
        int_64 row = next_row(q);
        // The row handle is the query number itself, so a query has one current row and the next
        // fetch replaces it.
        EXPECT_EQ(row, q);
        EXPECT_EQ(_norv_db_field_is_null(&v.v, &row, src), e.is_null);
        // NULL and the empty text both read as "", so only the is_null getter above can tell them
        // apart.
        EXPECT_EQ(string_field("v", row), e.text ? e.text : "");
        EXPECT_EQ(_norv_db_get_field_bool(&v.v, &row, src), e.as_bool);
        EXPECT_EQ(_norv_db_get_field_int(&v.v, &row, src), e.as_int);
        EXPECT_EQ(_norv_db_get_field_decimal(&v.v, &row, src), e.as_decimal);
        EXPECT_DOUBLE_EQ(_norv_db_get_field_double(&v.v, &row, src), e.as_double);
        // NULL and the empty text give the fixed "no date" and "no time" texts. Other text comes
        // through unchanged: even "abc" is returned as a date, as these getters check no format.
        bool blank = !e.text || !*e.text;
        TestVar d, t, dt;
        _norv_db_get_field_date(&d.v, &v.v, &row, src);
        _norv_db_get_field_time(&t.v, &v.v, &row, src);
        _norv_db_get_field_datetime(&dt.v, &v.v, &row, src);
        EXPECT_EQ(d.text(), blank ? "0000-00-00" : e.text);
        EXPECT_EQ(t.text(), blank ? "99:99:99" : e.text);
        EXPECT_EQ(dt.text(), blank ? "0000-00-00 99:99:99" : e.text);
    }
    free_result(q);
}

TEST_F(Db, DatesAndTimesComeAsTheServerWritesThem)
{
    int_64 q = run("SELECT d, t, dt FROM norv_db_temporal ORDER BY id");
    // The second row expects the same fixed texts that blank columns give in
    // GettersConvertColumnTexts.
    const char *expected[2][3] = {{"2026-12-14", "08:30:05", "2026-12-14 08:30:05"},
                                  {"0000-00-00", "99:99:99", "0000-00-00 99:99:99"}};
    TestVar d("d"), t("t"), dt("dt");
    for (auto &e : expected) {
        int_64 row = next_row(q);
        TestVar a, b, c;
        _norv_db_get_field_date(&a.v, &d.v, &row, src);
        _norv_db_get_field_time(&b.v, &t.v, &row, src);
        _norv_db_get_field_datetime(&c.v, &dt.v, &row, src);
        EXPECT_EQ(a.text(), e[0]);
        EXPECT_EQ(b.text(), e[1]);
        EXPECT_EQ(c.text(), e[2]);
    }
}

// One column function as a table entry: its error numbers and a call that reads field f of row.
struct FieldFunction {
    const char *name;
    // The error number for a query number that is not in use.
    int invalid;
    // The error number for a missing column, or 0 for the function that answers 0 instead of
    // reporting.
    int not_found;
    // A plain function pointer, so the lambdas in the table cannot capture; they reach the source
    // text through the file-level src.
    void (*call)(var *f, int_64 *row);
};

// Most lambdas drop the result, because only the report matters. is_in_query prints its answer, as
// output is what comes back from a captured run.
const FieldFunction field_functions[] = {
    {"is_null", 1058, 1039, [](var *f, int_64 *r) { _norv_db_field_is_null(f, r, src); }},
    {"is_in_query", 1058, 0, [](var *f, int_64 *r) { std::printf("%d", _norv_db_field_is_in_query(f, r, src)); }},
    {"string", 1058, 1039,
     [](var *f, int_64 *r) {
         TestVar out;
         _norv_db_get_field_string(&out.v, f, r, src);
     }},
    {"bool", 1059, 1040, [](var *f, int_64 *r) { _norv_db_get_field_bool(f, r, src); }},
    {"int", 1060, 1041, [](var *f, int_64 *r) { _norv_db_get_field_int(f, r, src); }},
    {"decimal", 1061, 1042, [](var *f, int_64 *r) { _norv_db_get_field_decimal(f, r, src); }},
    {"double", 1062, 1043, [](var *f, int_64 *r) { _norv_db_get_field_double(f, r, src); }},
    {"date", 1063, 1044,
     [](var *f, int_64 *r) {
         TestVar out;
         _norv_db_get_field_date(&out.v, f, r, src);
     }},
    {"time", 1064, 1045,
     [](var *f, int_64 *r) {
         TestVar out;
         _norv_db_get_field_time(&out.v, f, r, src);
     }},
    {"datetime", 1065, 1046,
     [](var *f, int_64 *r) {
         TestVar out;
         _norv_db_get_field_datetime(&out.v, f, r, src);
     }},
};

TEST_F(Db, ColumnsAreFoundByExactName)
{
    const std::string sql = "SELECT id, name FROM norv_db_three_rows ORDER BY id";
    int_64 q = run(sql);
    int_64 row = next_row(q);
    EXPECT_EQ(string_field("name", row), "alpha");
    for (const auto &f : field_functions) {
        SCOPED_TRACE(f.name);
        // Differs from the column "name" in one capital letter, so a lookup that ignored case
        // would find it and no error would follow.
        TestVar upper("Name");
        auto r = run_captured([&] { f.call(&upper.v, &row); });
        // For a missing column is_in_query prints 0; the others stop and name both the column
        // asked for and the query's SQL.
        if (f.not_found == 0) {
            EXPECT_EQ(r.out, "0");
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(report_of(r.out), report(f.not_found, "Field not found", "Name: " + sql));
        }
        // Only slot 0 is in use, so 3 belongs to no query. The column name is right this time,
        // which leaves the number as the only cause, and here is_in_query stops with a report too.
        int_64 bad = 3;
        TestVar name("name");
        r = run_captured([&] { f.call(&name.v, &bad); });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(report_of(r.out), report(f.invalid, "Invalid query number", ""));
    }
}

TEST_F(Db, RowsEndWithAReport)
{
    const std::string sql = "SELECT * FROM norv_db_three_rows";
    int_64 q = run(sql);
    // Uses up the three rows; the fourth fetch is the one that must report.
    for (int i = 0; i < 3; ++i)
        next_row(q);
    auto r = run_captured([&] { next_row(q); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(report_of(r.out),
              report(1051,
                     "NULL value in db_get_row(), no rows returned or db_get_row() called beyond the number of "
                     "returned rows",
                     sql));
}

// The generated scan_db loop: run, count, fetch one row per pass, free.
TEST_F(Db, ScanLoopAsGeneratedCodeRunsIt)
{
    // The row count is read once before the loop, so no fetch goes past the last row. For three
    // rows the body runs with counters 0, 1 and 2.
    auto scan = [&](const std::string &sql, const std::function<void(int_64 row, long counter)> &body) {
        int_64 result = 0, row = 0;
        TestVar text(sql);
        _norv_db_run_query(&result, &text.v, &connection.v, src);
        long remaining = _norv_db_query_num_rows(&result, &connection.v, src);
        long counter = 0;
        while (remaining-- > 0) {
            _norv_db_get_row(&row, &result, &connection.v, src);
            body(row, counter);
            counter++;
        }
        // Without this free each scan would keep a slot, and the long loop below would run into
        // the limit of open queries.
        _norv_db_free_result(&result, &connection.v, src);
    };
    std::vector<std::string> seen;
    scan("SELECT name FROM norv_db_three_rows ORDER BY id",
         [&](int_64 row, long counter) { seen.push_back(std::to_string(counter) + ":" + string_field("name", row)); });
    EXPECT_EQ(seen, (std::vector<std::string>{"0:alpha", "1:beta", "2:gamma"}));
    // The count is 0, so the loop ends before the first fetch, which would otherwise stop the
    // program with a report.
    scan("SELECT * FROM norv_db_empty", [&](int_64, long) { ADD_FAILURE() << "body ran for no row"; });
    // Twice the limit of 10000 open queries, so a slot left behind by each pass would stop the run
    // halfway.
    for (int i = 0; i < 20000; ++i)
        scan("SELECT 1 AS one", [](int_64, long) {});
    EXPECT_EQ(run("SELECT 1"), 0);
}

TEST_F(Db, QuotedTextsRoundTrip)
{
    struct Case {
        const char *text, *escaped;
    } cases[] = {
        {"O'Brien", "O''Brien"},
        {"a\\", "a\\\\"},
        {"héllo wörld", "héllo wörld"},
        {"say \"hi\"\t😀", "say \"hi\"\t😀"},
    };
    // A temporary table belongs to the session and goes away when TearDown closes the connection,
    // so repeated runs do not collide. The character set utf8mb4 is needed for the four-byte
    // emoji.
    run("CREATE TEMPORARY TABLE norv_db_roundtrip (id INT, s VARCHAR(100)) CHARACTER SET utf8mb4");
    int id = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        TestVar in(c.text), out;
        _norv_db_prep_string_for_sql(&out.v, &in.v, src);
        // Single quotes and backslashes are doubled, while double quotes, tabs and non-ASCII text
        // stay as they are.
        EXPECT_EQ(out.text(), c.escaped);
        ++id;
        // The escaped text brings no quotes of its own, so they are added here.
        run("INSERT INTO norv_db_roundtrip VALUES (" + std::to_string(id) + ", '" + out.text() + "')");
        int_64 q = run("SELECT s FROM norv_db_roundtrip WHERE id = " + std::to_string(id));
        // The server undoes the doubling, so the original text must come back, not the escaped
        // one.
        EXPECT_EQ(string_field("s", next_row(q)), c.text);
        free_result(q);
    }
}

// An account the server holds beside the test's own for as long as the object lives: with one
// that logs in through the socket's user, the server answers an unknown account with another
// message (1698 instead of 1045), so a test of a refused login must not depend on its wording.
class ExtraAccount {
public:
    // The process id in the name keeps test programs running at the same time on one server from
    // using the same account. A failure is kept in error_ for the test to check, because ASSERT
    // macros cannot be used in a constructor.
    ExtraAccount() : name_("norv_extra_" + std::to_string(getpid()))
    {
        root_ = mysql_init(nullptr);
        if (!mysql_real_connect(root_, "localhost", "root", nullptr, nullptr, 0, kSocket, 0))
            error_ = std::string("root login: ") + mysql_error(root_);
        else if (mysql_query(root_, ("CREATE USER '" + name_ + "'@'localhost' IDENTIFIED VIA unix_socket").c_str()))
            error_ = mysql_error(root_);
    }
    ~ExtraAccount()
    {
        // The account is dropped only if it was created. The handle is closed in either case,
        // since mysql_init made it even when the connect failed.
        if (error_.empty())
            mysql_query(root_, ("DROP USER IF EXISTS '" + name_ + "'@'localhost'").c_str());
        mysql_close(root_);
    }
    const std::string &error() const { return error_; }

private:
    static constexpr const char *kSocket = "/var/lib/mysql/mysql.sock";
    std::string name_, error_;
    MYSQL *root_;
};

// What the server answers the client library for a login, as the binding makes it.
std::string server_reason(const std::string &database, const std::string &user, const std::string &password)
{
    MYSQL *m = mysql_init(nullptr);
    // Has to be set before connecting, because the character set option takes effect during the
    // login.
    mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // Stays in place when the login is accepted, so the comparison then fails with a readable
    // text.
    std::string reason = "(the login succeeded)";
    if (!mysql_real_connect(m, "localhost", user.c_str(), password.c_str(), database.c_str(), 0,
                            "/var/lib/mysql/mysql.sock", 0))
        reason = mysql_error(m);
    mysql_close(m);
    return reason;
}

// One connection per program: the same database and user get it back; another database or user
// stops with the login error naming what is open, and never switches silently.
TEST_F(Db, SecondLoginReturnsTheOpenConnection)
{
    // The password is wrong on purpose: the login still has to succeed, because only database and
    // user are compared with the open connection.
    TestVar second, database("quenby_commondata"), user(db_user()), password("the password is not compared");
    _norv_db_login(&second.v, &database.v, &user.v, &password.v, src);
    EXPECT_EQ(second.v.var_type, VAR_POINTER);
    // Both vars hold the same pointer, so closing through either one closes the connection for
    // both.
    EXPECT_EQ(second.v.data.pvalue, connection.v.data.pvalue);
    EXPECT_EQ(run("SELECT 1"), 0);

    const std::string open = "a connection is open to database 'quenby_commondata' as user '" + db_user() +
                             "': close it first (db_close_connection)";
    struct Case {
        const char *name;
        std::string database, user;
    } cases[] = {
        {"another database", "quenby_accounts", db_user()},
        {"another user", "quenby_commondata", "nobody"},
        {"no database", "", db_user()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The refused login ends only the captured run, so the first connection stays open for the
        // next case.
        auto r = run_captured([&] {
            TestVar d(c.database), u(c.user), p(db_password());
            _norv_db_login(&second.v, &d.v, &u.v, &p.v, src);
        });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(report_of(r.out), report(1036, "fail on db_connect()", open));
    }
}

// A refused login passes the server's reason on after the binding's own number and text; the
// reason's wording depends on the accounts the server holds, so it is compared with what the
// server answers the client library, here with an extra account beside the test's own.
TEST_F(Db, UnknownAccountPassesTheServersReasonOn)
{
    ExtraAccount extra;
    // Without the extra account the test would not cover the situation it is meant for, so it
    // stops here and shows the server's error.
    ASSERT_EQ(extra.error(), "");
    // With the fixture's connection still open, the login below would stop at the "a connection is
    // open" error and never reach the server.
    _norv_db_close_connection(&connection.v, src);
    // Asked while the extra account exists, as the login below is too, so both answers depend on
    // the same set of accounts.
    const std::string reason = server_reason("nosuch", "nobody", "wrong");
    // Checks the reference text itself: an accepted login or an unreachable server would not name
    // the user, and comparing with such a text would prove nothing.
    EXPECT_NE(reason.find("nobody"), std::string::npos) << reason;
    auto r = run_captured([&] {
        TestVar database("nosuch"), user("nobody"), password("wrong");
        _norv_db_login(&connection.v, &database.v, &user.v, &password.v, src);
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(report_of(r.out), report(1036, "fail on db_connect()", reason));
}

// A login the server refuses reports the server's reason, so a wrong password and a database
// that is not there read differently.
TEST_F(Db, RefusedLoginsSayWhy)
{
    const std::string account = "'" + db_user() + "'@'localhost'";
    struct Case {
        const char *name;
        std::string database, password, reason;
    } cases[] = {
        {"wrong password", "quenby_commondata", db_password() + "-wrong",
         "Access denied for user " + account + " (using password: YES)"},
        {"database that does not exist", "norv_no_such_database", db_password(),
         "Access denied for user " + account + " to database 'norv_no_such_database'"},
    };
    // Closes the fixture's connection first, so that the logins below go to the server instead of
    // being refused for the open one.
    TearDown();
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = run_captured([&] {
            _norv_norv_mysql_init(src);
            TestVar database(c.database), user(db_user()), password(c.password);
            _norv_db_login(&connection.v, &database.v, &user.v, &password.v, src);
        });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(report_of(r.out), report(1036, "fail on db_connect()", c.reason));
    }
}

// Misuse that finds no result, no row or no connection ends with a report, never a crash.
TEST_F(Db, MisuseEndsWithAReport)
{
    // Matches no row and so changes no data. As an UPDATE it gives no result set but still gets a
    // query number, which is what the "without rows" cases need.
    const std::string update = "UPDATE norv_db_empty SET id = 1 WHERE id = 0";
    struct Case {
        const char *name;
        std::function<void(Db &)> call;
        std::string report;
    } cases[] = {
        {"free twice",
         [](Db &d) {
             // Each case starts with a new login, so this query gets number 0, the number freed
             // again on the next line.
             d.free_result(d.run("SELECT 1"));
             d.free_result(0);
         },
         report(1050, "Invalid query number in db_free_result()", "")},
        {"free a number never handed out", [](Db &d) { d.free_result(-1); },
         report(1050, "Invalid query number in db_free_result()", "")},
        {"row of a number never handed out", [](Db &d) { d.next_row(5); },
         report(1050, "Invalid query number in db_get_row()", "")},
        {"row after free",
         [](Db &d) {
             int_64 q = d.run("SELECT 1");
             // The row call gets the old number after its slot was freed, and must refuse it
             // rather than read the freed result.
             d.free_result(q);
             d.next_row(q);
         },
         report(1050, "Invalid query number in db_get_row()", "")},
        {"count of a statement without rows",
         [&](Db &d) {
             int_64 q = d.run(update);
             _norv_db_query_num_rows(&q, &d.connection.v, src);
         },
         report(1051, "NULL result in db_query_num_rows()", "")},
        {"row of a statement without rows", [&](Db &d) { d.next_row(d.run(update)); },
         report(1051, "NULL result in db_get_row()", update)},
        {"column of a statement without rows", [&](Db &d) { d.string_field("id", d.run(update)); },
         report(1058, "No result set for this query", update)},
        {"has rows of a statement without rows", [&](Db &d) { d.has_rows(update); },
         report(1051, "NULL result in db_query_has_rows()", update + " LIMIT 1")},
        {"column before the first row", [](Db &d) { d.string_field("id", d.run("SELECT 1 AS id")); },
         report(1058, "No current row, call db_get_row() first", "SELECT 1 AS id")},
        {"query after close",
         [](Db &d) {
             _norv_db_close_connection(&d.connection.v, src);
             d.run("SELECT 1");
         },
         report(1036, "No database connection, call db_login() first", "")},
        {"has rows after close",
         [](Db &d) {
             _norv_db_close_connection(&d.connection.v, src);
             d.has_rows("SELECT 1");
         },
         report(1036, "No database connection, call db_login() first", "")},
        {"row after close",
         [](Db &d) {
             int_64 q = d.run("SELECT 1");
             // Closing gives up the open results too, so a number from before the close is no
             // longer valid.
             _norv_db_close_connection(&d.connection.v, src);
             d.next_row(q);
         },
         report(1050, "Invalid query number in db_get_row()", "")},
        {"query before login",
         [](Db &d) {
             // A second init makes the binding forget the connection that SetUp opened, which
             // brings back the state before any login.
             _norv_norv_mysql_init(src);
             d.run("SELECT 1");
         },
         report(1036, "No database connection, call db_login() first", "")},
        {"not a string", [](Db &d) {
             // A var that was never given a value has type 0, and the string check rejects it
             // before any SQL is sent.
             TestVar empty;
             int_64 q;
             _norv_db_run_query(&q, &empty.v, &d.connection.v, src);
         },
         report(185, "Invalid var_type in var_check_s, not a string. Possible uninitialised variable. Type: 0", "")},
    };
    // A forked child shares the parent's server session, and closing it there would end the
    // parent's too: each case opens its own connection in the child.
    TearDown();
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = run_captured([&] {
            // Logs in inside the captured run, so that what the case closes or frees is its own.
            SetUp();
            c.call(*this);
        });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(report_of(r.out), c.report);
    }
}

TEST_F(Db, QueryNumbersUseTheirLow32Bits)
{
    int_64 q = run("SELECT 'x' AS a");
    // With q = 0 this is 4294967296, whose low 32 bits are 0 again, so the row must come from the
    // same query.
    int_64 wide = q + (int_64{1} << 32);
    EXPECT_EQ(string_field("a", next_row(wide)), "x");
}

TEST_F(Db, WebReportsAreEscaped)
{
    // Set before the captured run so that it applies there; the next test's SetUp turns it off
    // again.
    is_web_page = 1;
    auto r = run_captured([&] { run("SELECT '<b>&' FROM nosuch"); });
    EXPECT_EQ(r.status, 1);
    // Both the SQL and the server's message have their quotes, angle brackets and ampersand
    // escaped, while the closing break tag that report() adds is the report's own markup and stays
    // as it is.
    EXPECT_EQ(report_of(r.out), report(1037, "MySQL query returned fail:",
                                       "SELECT &#039;&lt;b&gt;&amp;&#039; FROM nosuch : Table &#039;quenby_commondata.nosuch&#039; "
                                       "doesn&#039;t exist"));
}

} // namespace
