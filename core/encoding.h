// URL and HTML encodings of web pages, the line escape of the web exchange files, and the form a
// tool's report gives a NUL byte.
// Pure byte-level functions on UTF-8 text, shared by the compiled runtime and the interpreter.
#pragma once

#include <string>
#include <string_view>

namespace norv::encoding {

// The text for an HTML page body: newline becomes "<br>"; & " ' < > + become entities.
std::string html_escape(std::string_view text);

// Percent-encodes the 18 characters = & ' blank ! " # $ % ( ) * + , - . ? @ as "%XX"
// (upper-case hex); every other byte, non-ASCII ones included, is copied unchanged.
std::string url_encode(std::string_view text);

// Reverses url_encode: only the 18 upper-case forms are decoded; "%3d", "%2F" and "+"
// stay as they are.
std::string url_decode(std::string_view text);

// Values in the get-and-post and session files are one line each: a newline is written as
// backslash n and a backslash as two backslashes, so every value survives a round trip.
std::string escape_line_value(std::string_view value);

// Reverses escape_line_value. A backslash followed by anything else is kept as it is.
std::string unescape_line_value(std::string_view line);

// A report's text with each NUL byte it quotes from a source file written as \x00, the form in
// which reports show unprintable bytes: a raw NUL would cut the line for whatever reads it as a
// C string.
std::string nul_bytes_shown(std::string_view text);

}  // namespace norv::encoding
