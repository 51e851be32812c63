// A program linked with norv_no_db links without the client library; any database call ends it.
#include "exit_capture.h"
#include "norv_db.h"

#include <gtest/gtest.h>

TEST(NoDb, DatabaseCallsEndTheProgram)
{
    char src[] = "";
    auto r = norv_test::run_captured([&] { _norv_norv_mysql_init(src); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "This program was linked without the Norv MySQL library (norv_no_db) and cannot use the database.");
}
