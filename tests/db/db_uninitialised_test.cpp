// The binding before norv_mysql_init(), and the empty unit: fixed texts without a report.
#include "exit_capture.h"
#include "norv_db.h"
#include "test_var.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using norv_test::run_captured;
using norv_test::TestVar;

char src[] = "File: db_test.norv: Line number: 3";

// Every function but the three that make no initialisation test.
TEST(DbUninitialised, EndsWithThePleaseCallText)
{
    _norvsys_bytes_per_char = 4;
    TestVar text("SELECT 1"), conn, out;
    int_64 q = 0;
    const std::function<void()> calls[] = {
        [&] { _norv_db_run_query(&q, &text.v, &conn.v, src); },
        [&] { _norv_db_login(&out.v, &text.v, &text.v, &text.v, src); },
        [&] { _norv_db_prep_string_for_sql(&out.v, &text.v, src); },
        [&] { _norv_db_free_result(&q, &conn.v, src); },
        [&] { _norv_db_query_num_rows(&q, &conn.v, src); },
        [&] { _norv_db_get_row(&q, &q, &conn.v, src); },
        [&] { _norv_db_field_is_in_query(&text.v, &q, src); },
        [&] { _norv_db_get_field_decimal(&text.v, &q, src); },
    };
    for (const auto &call : calls) {
        auto r = run_captured(call);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Please call norv_mysql_init() at the start of main() to use the Norv MySQL library.");
    }
    // Closing needs no initialisation; a query test without a connection is reported.
    _norv_db_close_connection(&conn.v, src);
    auto r = run_captured([&] { _norv_db_query_has_rows(&text.v, &conn.v, src); });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Runtime error: 1036: File: db_test.norv: Line number: 3: No database connection, call "
                         "db_login() first <br>"),
              std::string::npos)
        << r.out;
}

} // namespace
