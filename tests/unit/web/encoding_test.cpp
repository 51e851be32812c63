/*
 * Checks the encoding functions against tables of input and expected output, then checks that
 * decoding undoes encoding for URLs and for single-line values. HTML escaping is tested one way
 * only. A failing table row prints its input, which tells the rows of one loop apart.
 */
#include "encoding.h"

#include <gtest/gtest.h>

#include <string>

using namespace norv::encoding;

struct Case {
  std::string in, out;
};

TEST(Encoding, HtmlEscape) {
  const Case cases[] = {
      {"a < b\n&'+", "a &lt; b<br>&amp;&#039;&#43;"},
      {"\"x\" > y", "&quot;x&quot; &gt; y"},
      {"&lt;", "&amp;lt;"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(html_escape(c.in), c.out) << c.in;
}

TEST(Encoding, UrlEncodeEscapesExactlyTheEighteen) {
  EXPECT_EQ(url_encode(" -."), "%20%2D%2E");
  EXPECT_EQ(url_encode("=&' !\"#$%()*+,-.?@"),
            "%3D%26%27%20%21%22%23%24%25%28%29%2A%2B%2C%2D%2E%3F%40");
  EXPECT_EQ(url_encode("a/b:c;d_~\xC3\xA9"), "a/b:c;d_~\xC3\xA9");
}

TEST(Encoding, UrlDecode) {
  const Case cases[] = {
      {"%20%2D%2E", " -."},
      {"%2d", "%2d"},        // lower case stays
      {"%2F", "%2F"},        // not one of the eighteen
      {"a+b", "a+b"},        // plus is not a blank here
      {"%252D", "%2D"},      // decoded once, left to right
      {"%2", "%2"},          // cut short at the end
      {"%", "%"},
      {"100%", "100%"},
      {"x%3D%3Dy", "x==y"},
  };
  for (const Case& c : cases) EXPECT_EQ(url_decode(c.in), c.out) << c.in;
}

// Byte 0 is left out. The trip works because the percent sign is itself encoded: "%2D" becomes
// "%252D", and one decoding pass gives "%2D" back.
TEST(Encoding, UrlRoundTripOfEveryByte) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(url_decode(url_encode(all)), all);
}

TEST(Encoding, LineEscape) {
  const Case cases[] = {
      {"a\nb", "a\\nb"},
      {"C:\\new", "C:\\\\new"},
      {"\\", "\\\\"},
      {"\\n", "\\\\n"},
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escape_line_value(c.in), c.out) << c.in;
    EXPECT_EQ(unescape_line_value(c.out), c.in) << c.out;
    // Two escapes and one unescape must leave exactly one escape, so unescaping may strip a single
    // layer per call.
    EXPECT_EQ(unescape_line_value(escape_line_value(escape_line_value(c.in))), escape_line_value(c.in));
  }
}

TEST(Encoding, LineUnescapeKeepsUnknownEscapes) {
  EXPECT_EQ(unescape_line_value("a\\tb\\"), "a\\tb\\");
  EXPECT_EQ(unescape_line_value("x\\ny"), "x\ny");
  // The two backslashes pair up first, so the n after them is plain text and no line break
  // appears.
  EXPECT_EQ(unescape_line_value("\\\\n"), "\\n");
}
