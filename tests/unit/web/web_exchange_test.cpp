/*
 * Runs the request reader and the session writer on temporary files, and checks lookups and
 * updates in a session table. Two helpers turn a string into a parsed request and a list of items
 * into the written text, so tests can state file contents as literals. An entry takes three lines:
 * a section word, a key and a value. The tests cover escapes, long lines, NUL bytes, table limits
 * and field widths.
 */
#include "web_exchange.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace norv::web_exchange;

namespace {

// The length is passed to fwrite so that NUL bytes in the text reach the file. The rewind is
// required between writing and reading one stream, and makes the reader start at the first byte.
Request read_text(const std::string& text) {
  std::FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  Request r;
  read_get_and_post(f, r);
  std::fclose(f);
  return r;
}

std::string write_text(const std::vector<Item>& items) {
  std::FILE* f = std::tmpfile();
  EXPECT_TRUE(write_session(f, items));
  // The position after writing serves as the text's length, so it must be taken before the rewind.
  std::string out(std::ftell(f), '\0');
  std::rewind(f);
  EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
  std::fclose(f);
  return out;
}

}  // namespace

TEST(GetAndPost, EntriesAndEscapes) {
  Request r = read_text(
      "IP_ADDRESS\n10.0.0.7\nLOW_RES_SCREEN\n1\nnoise\n"
      "POST\ncolour\nred\nPOST\ncolour\nblue\nGET\nq\na\\nb\nPOST\nm\nx\\ny\n"
      "SESSION\nk\\nz\nv\\\\w\n");
  EXPECT_EQ(r.ip_address, "10.0.0.7");
  EXPECT_TRUE(r.low_res_screen);
  ASSERT_EQ(r.post.size(), 3u);
  EXPECT_EQ(r.post[1].value, "blue");
  EXPECT_EQ(r.post[2].value, "x\ny");
  ASSERT_EQ(r.get.size(), 1u);
  // GET values keep backslash and n as two characters, while the same pair in a POST or SESSION
  // entry becomes a line break.
  EXPECT_EQ(r.get[0].value, "a\\nb");
  ASSERT_EQ(r.session.size(), 1u);
  EXPECT_EQ(r.session[0].key, "k\nz");
  EXPECT_EQ(r.session[0].value, "v\\w");
}

TEST(GetAndPost, LastLineWithoutNewlineKeepsItsLastCharacter) {
  Request r = read_text("LOW_RES_SCREEN\n0\nPOST\nk\nabc");
  EXPECT_FALSE(r.low_res_screen);
  ASSERT_EQ(r.post.size(), 1u);
  EXPECT_EQ(r.post[0].value, "abc");
}

TEST(GetAndPost, LongLinesAreNeverSplitIntoEntries) {
  // Every 4095/49999/99999-byte boundary of a long value is followed by forged entry text.
  std::string value;
  // resize counts what is already in the string, so the three words start at offsets 4095, 49999
  // and 99999 of the value.
  for (size_t cut : {4095u, 49999u, 99999u}) {
    value.resize(cut, 'x');
    value += "SESSION";
  }
  value.resize(120000, 'y');
  Request r = read_text("POST\nbig\n" + value + "\nadmin\nyes\nPOST\nafter\n1\n");
  EXPECT_TRUE(r.session.empty());
  ASSERT_EQ(r.post.size(), 2u);
  EXPECT_EQ(r.post[0].value, value);
  EXPECT_EQ(r.post[1].key, "after");
}

TEST(GetAndPost, NulBytesAreReadAsReplacementCharacters) {
  // In every field, in its place, with what follows; a GET value cut to its width never keeps
  // part of one.
  const std::string nul(1, '\0'), fffd = "\xEF\xBF\xBD", gets(998, 'g');
  Request r = read_text("IP_ADDRESS\n1" + nul + "2\nPOST\nk" + nul + "\nx" + nul + "y" + nul + "\nGET\n" + nul +
                        "\n" + gets + nul + "\nGET\nq\n" + nul + nul + "\nSESSION\ns\n" + nul + "\\n" + nul + "\n");
  EXPECT_EQ(r.ip_address, "1" + fffd + "2");
  ASSERT_EQ(r.post.size(), 1u);
  EXPECT_EQ(r.post[0].key, "k" + fffd);
  EXPECT_EQ(r.post[0].value, "x" + fffd + "y" + fffd);
  ASSERT_EQ(r.get.size(), 2u);
  EXPECT_EQ(r.get[0].key, fffd);
  // 998 bytes plus the three of the replacement character make 1001, one over the 1000 kept, so
  // the whole character goes and 998 bytes stay.
  EXPECT_EQ(r.get[0].value, gets);
  EXPECT_EQ(r.get[1].value, fffd + fffd);
  ASSERT_EQ(r.session.size(), 1u);
  EXPECT_EQ(r.session[0].value, fffd + "\n" + fffd);
}

TEST(GetAndPost, TablesKeepTheirFirstEntries) {
  std::string text;
  // Each section gets more entries than its table holds. Entries past the limit are dropped, and a
  // full POST table must not stop the GET and SESSION entries behind it from being read.
  for (int i = 0; i < 2500; ++i) text += "POST\np" + std::to_string(i) + "\nv\n";
  for (int i = 0; i < 150; ++i) text += "GET\ng" + std::to_string(i) + "\nv\n";
  for (int i = 0; i < 3100; ++i) text += "SESSION\ns" + std::to_string(i) + "\nv\n";
  Request r = read_text(text);
  ASSERT_EQ(r.post.size(), max_post_items);
  EXPECT_EQ(r.post.back().key, "p1999");
  ASSERT_EQ(r.get.size(), max_get_items);
  EXPECT_EQ(r.get.back().key, "g99");
  ASSERT_EQ(r.session.size(), max_session_items);
  EXPECT_EQ(r.session.back().key, "s2999");
}

TEST(GetAndPost, FixedFieldsAreCutOnCharacterBoundaries) {
  std::string key(99, 'k');
  key += "\xC3\xA9";  // the two-byte character would straddle byte 100
  std::string get_value(1200, 'g');
  Request r = read_text("GET\n" + key + "\n" + get_value + "\n");
  ASSERT_EQ(r.get.size(), 1u);
  // The key is 101 bytes long. A cut at 100 would leave half a character, so the result is 99
  // bytes.
  EXPECT_EQ(r.get[0].key, std::string(99, 'k'));
  EXPECT_EQ(r.get[0].value, std::string(1000, 'g'));
}

TEST(Session, WriteAndReadBack) {
  std::vector<Item> items = {{"k", "a\nb"}, {"path", "C:\\new"}, {"odd\nkey", "\\n"}, {std::string(150, 'k'), "v"}};
  std::string text = write_text(items);
  EXPECT_EQ(text.substr(0, 15), "SESSION\nk\na\\nb\n");
  Request once = read_text(text);
  ASSERT_EQ(once.session.size(), items.size());
  // A second trip shows that escapes neither pile up nor wear off. The 150-byte key must also
  // survive, as session keys are not cut to the width of GET keys.
  Request twice = read_text(write_text(once.session));
  ASSERT_EQ(twice.session.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(twice.session[i].key, items[i].key);
    EXPECT_EQ(twice.session[i].value, items[i].value);
  }
}

TEST(Session, FilePath) {
  EXPECT_EQ(session_file_path("/tmp/gp1"), "/tmp/gp1.output");
  // The path is cut to 200 bytes before the suffix is added, so the suffix stays whole.
  EXPECT_EQ(session_file_path(std::string(250, 'a')), std::string(200, 'a') + ".output");
}

TEST(Session, SetReplacesEveryEqualKeyEvenWhenTheTableIsFull) {
  std::vector<Item> session;
  for (size_t i = 0; i < max_session_items - 1; ++i) session.push_back({"k" + std::to_string(i), "v"});
  // This duplicate brings the table to exactly its limit. Replacing k0 must still work and change
  // both copies, while a new key is refused until pop_back frees a place.
  session.push_back({"k0", "dup"});
  EXPECT_TRUE(set_session_item(session, "k0", "new"));
  EXPECT_EQ(session.front().value, "new");
  EXPECT_EQ(session.back().value, "new");
  EXPECT_FALSE(set_session_item(session, "K0", "x"));  // keys are case-sensitive: a new key
  EXPECT_EQ(session.size(), max_session_items);
  session.pop_back();
  EXPECT_TRUE(set_session_item(session, "K0", "x"));
  ASSERT_NE(last_value(session, "K0"), nullptr);
  EXPECT_EQ(*last_value(session, "K0"), "x");
  EXPECT_EQ(last_value(session, "absent"), nullptr);
}
