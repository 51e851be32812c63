// What a statement can do to the connection's transaction: its leading words (the whole statement
// for COMMIT, ROLLBACK and SET) read past blanks, comments and quoted texts as the server's lexer
// passes them, and matched against the statements that cannot end a transaction.
#include "transaction_effect.h"

#include <initializer_list>
#include <string>

namespace norv::core {

namespace {

using E = SqlTransactionEffect;

bool is_ascii_letter_or_digit(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A byte of a word: the server's identifiers also take every byte above 0x7f. Such a byte that
// another character set takes for a blank (0xa0 in latin1) thus makes a word that is none of
// the words matched here.
bool is_word_byte(unsigned char c)
{
    return is_ascii_letter_or_digit(c) || c == '_' || c == '$' || c >= 0x80;
}

// The blanks of every character set the server reads a statement in.
bool is_blank(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The statement read from its start. Once the reading is in doubt it stops there: the text then
// reads as ended.
class t_reader {
public:
    t_reader(std::string_view sql, SqlReading reading, bool ansi_quotes)
        : sql_(sql), backslash_escapes_(reading.backslash_escapes), server_version_(reading.server_version),
          ansi_quotes_(ansi_quotes), high_bytes_alone_(reading.high_bytes_alone)
    {
    }

    bool in_doubt() const { return doubt_; }
    bool in_code_comment() const { return in_code_comment_; }
    size_t position() const { return at_; }
    bool at_end() const { return at_ >= sql_.size(); }
    bool at(char c) const { return !at_end() && sql_[at_] == c; }

    // Passes c when it stands here.
    bool take(char c)
    {
        if (!at(c))
            return false;
        ++at_;
        return true;
    }

    // Passes blanks and comments: "#" and "--" followed by a blank or a control character (or
    // the end) to the end of the line, "/*" to the first "*/" (no nesting), and the marks around
    // a versioned comment read as code.
    void skip_blanks()
    {
        while (!at_end()) {
            const unsigned char c = byte(0);
            if (is_blank(c))
                ++at_;
            else if (in_code_comment_ && c == '*' && byte(1) == '/') {
                at_ += 2;
                in_code_comment_ = false;
            }
            else if (c == '#' || (c == '-' && byte(1) == '-' && dash_comment_follows()))
                skip_line();
            else if (c == '/' && byte(1) == '*')
                skip_block_comment();
            else
                return;
        }
    }

    // The word that starts here, in capitals, and passes it; empty when none starts here.
    std::string word()
    {
        std::string w;
        while (!at_end() && is_word_byte(byte(0))) {
            w += static_cast<char>(byte(0) >= 'a' && byte(0) <= 'z' ? byte(0) - 'a' + 'A' : byte(0));
            pass_byte();
        }
        return w;
    }

    // The next word after blanks and comments.
    std::string next_word()
    {
        skip_blanks();
        return word();
    }

    // Passes the quoted text that starts here: '...' and "..." (a string, or under ANSI_QUOTES a
    // name for "...") with a doubled quote and, in a string, a backslash escaping the next byte;
    // `...` with a doubled quote only.
    void skip_quoted()
    {
        const char quote = sql_[at_];
        const bool escapes = backslash_escapes_ && quote != '`' && !(quote == '"' && ansi_quotes_);
        ++at_;
        while (!at_end()) {
            if (escapes && byte(0) == '\\') {
                pass_byte();
                if (at_end())
                    break;
                pass_byte();
            } else if (byte(0) == static_cast<unsigned char>(quote)) {
                ++at_;
                if (!take(quote))
                    return;
            } else {
                pass_byte();
            }
        }
        doubt(); // left open
    }

    // The name that starts here, its quotes taken off, and passes it: a word as written, `...` (a
    // doubled backquote one), and under ANSI_QUOTES "..." likewise; false when none starts here.
    bool name(std::string& out)
    {
        out.clear();
        if (at('`') || (ansi_quotes_ && at('"'))) {
            const char quote = sql_[at_++];
            while (!at_end()) {
                if (byte(0) == static_cast<unsigned char>(quote)) {
                    ++at_;
                    if (!take(quote))
                        return !out.empty();
                    out += quote;
                } else {
                    const size_t from = at_;
                    pass_byte();
                    out.append(sql_.substr(from, at_ - from));
                }
            }
            doubt(); // left open
            return false;
        }
        const size_t from = at_;
        while (!at_end() && is_word_byte(byte(0)))
            pass_byte();
        out.assign(sql_.substr(from, at_ - from));
        return !out.empty();
    }

    // Passes one byte of a word, a quoted text or an expression. A byte above 0x7f followed by a
    // backslash or a backquote puts the reading in doubt: in a multi-byte character set (gbk,
    // big5, sjis) the two are one character, in utf8mb4 and latin1 two.
    void pass_byte()
    {
        if (!high_bytes_alone_ && byte(0) >= 0x80 && (byte(1) == '\\' || byte(1) == '`'))
            doubt();
        else
            ++at_;
    }

private:
    // The byte k places on, 0 past the end.
    unsigned char byte(size_t k) const { return at_ + k < sql_.size() ? static_cast<unsigned char>(sql_[at_ + k]) : 0; }

    void doubt()
    {
        doubt_ = true;
        at_ = sql_.size();
    }

    // After "--": a blank or a control character, or the end, makes a comment; a byte above 0x7f
    // may be a blank in the session's character set (0xa0 in latin1).
    bool dash_comment_follows()
    {
        const unsigned char c = byte(2);
        if (c >= 0x80) {
            doubt();
            return false;
        }
        return c <= ' ' || c == 0x7f;
    }

    void skip_line()
    {
        const size_t end = sql_.find('\n', at_);
        at_ = end == std::string_view::npos ? sql_.size() : end + 1;
    }

    // A versioned comment ("/*!", "/*M!") is read as the server's lexer reads it: with five or six
    // digits, code when their version is at most the server's (but "/*!" with a version from
    // 50700 to 99999 never), else a comment that may hold one comment within; without digits,
    // code. An open comment is refused by the server: it puts the reading in doubt.
    void skip_block_comment()
    {
        const bool maria = byte(2) == 'M' && byte(3) == '!';
        if (byte(2) != '!' && !maria) {
            const size_t end = sql_.find("*/", at_ + 2);
            if (end == std::string_view::npos)
                return doubt();
            at_ = end + 2;
            return;
        }
        if (server_version_ == 0 || in_code_comment_)
            return doubt();
        const size_t from = at_ + (maria ? 4 : 3);
        size_t digits = 0;
        unsigned long version = 0;
        while (digits < 6 && from + digits < sql_.size() && sql_[from + digits] >= '0' && sql_[from + digits] <= '9')
            version = version * 10 + (sql_[from + digits++] - '0');
        if (digits < 5 || (version <= server_version_ && (version < 50700 || version > 99999 || maria))) {
            at_ = digits < 5 ? from : from + digits;
            in_code_comment_ = true;
            return;
        }
        // Skipped: to its "*/", passing one comment within.
        size_t at = from + digits;
        for (int depth = 0;;) {
            const size_t open = sql_.find("/*", at), end = sql_.find("*/", at);
            if (end == std::string_view::npos || (open < end && depth == 1))
                return doubt();
            if (open < end) {
                depth = 1;
                at = open + 2;
            } else if (depth == 1) {
                depth = 0;
                at = end + 2;
            } else {
                at_ = end + 2;
                return;
            }
        }
    }

    std::string_view sql_;
    bool backslash_escapes_;
    unsigned long server_version_;
    bool ansi_quotes_;
    bool high_bytes_alone_;
    size_t at_ = 0;
    bool doubt_ = false;
    bool in_code_comment_ = false; // inside a versioned comment read as code: "*/" is a blank
};

bool is_one_of(const std::string& word, std::initializer_list<const char*> words)
{
    for (const char* w : words)
        if (word == w)
            return true;
    return false;
}

bool starts_data_statement(const std::string& word)
{
    return is_one_of(word, {"SELECT", "INSERT", "UPDATE", "DELETE", "REPLACE", "WITH", "VALUES", "DO"});
}

// ( query ) : any number of opening parentheses before a query.
E parenthesised_query(t_reader& r)
{
    do
        r.skip_blanks();
    while (r.take('('));
    return is_one_of(r.word(), {"SELECT", "WITH", "VALUES"}) ? E::Keeps : E::Other;
}

// ANALYZE [FORMAT = name] statement: runs the data statement and tells how it ran (ANALYZE TABLE
// is a maintenance statement, which commits).
E analyze(t_reader& r)
{
    std::string w = r.next_word();
    if (w == "FORMAT") {
        r.skip_blanks();
        if (!r.take('=') || r.next_word().empty())
            return E::Other;
        w = r.next_word();
    }
    return is_one_of(w, {"SELECT", "INSERT", "UPDATE", "DELETE", "REPLACE", "WITH"}) ? E::Keeps : E::Other;
}

// CREATE [OR REPLACE] TEMPORARY TABLE ..., DROP TEMPORARY TABLE ... (after CREATE or DROP).
E temporary_table(t_reader& r, bool create)
{
    std::string w = r.next_word();
    if (create && w == "OR") {
        if (r.next_word() != "REPLACE")
            return E::Other;
        w = r.next_word();
    }
    return w == "TEMPORARY" && r.next_word() == "TABLE" ? E::Keeps : E::Other;
}

// BEGIN [WORK] alone starts a transaction; BEGIN NOT ATOMIC starts a compound statement.
E begin(t_reader& r)
{
    const std::string w = r.next_word();
    if (w == "WORK")
        return E::Starts;
    return w.empty() && (r.at_end() || r.at(';')) ? E::Starts : E::Other;
}

// COMMIT [WORK] [AND [NO] CHAIN] [[NO] RELEASE], ROLLBACK likewise or ROLLBACK [WORK] TO ...
// (after the first word): every word to the end is read, so that a RELEASE anywhere counts; words,
// when given, gets them.
E commit_or_rollback(t_reader& r, bool commit, std::vector<std::string>* words = nullptr)
{
    std::string w = r.next_word();
    if (!commit && w == "WORK")
        w = r.next_word();
    if (!commit && w == "TO")
        return E::Savepoint;
    bool release = false;
    std::string before;
    for (;;) {
        if (w == "RELEASE" && before != "NO")
            release = true;
        if (words && !w.empty())
            words->push_back(w);
        r.skip_blanks();
        if (r.at_end())
            break;
        before = w;
        w = r.word();
        if (w.empty() && !r.take(';'))
            return E::Other;
    }
    if (release)
        return E::Disconnects;
    return commit ? E::Commits : E::RollsBack;
}

// The expression of a SET item: passes it up to a comma outside parentheses or the end; false
// when the parentheses do not match.
bool skip_expression(t_reader& r)
{
    int depth = 0;
    for (;;) {
        r.skip_blanks();
        if (r.at_end())
            return depth == 0;
        if (r.at('\'') || r.at('"') || r.at('`'))
            r.skip_quoted();
        else if (r.take('('))
            ++depth;
        else if (r.at(')')) {
            if (depth == 0)
                return false;
            r.take(')');
            --depth;
        } else if (depth == 0 && r.at(','))
            return true;
        else
            r.pass_byte();
    }
}

// The name of a user variable, right after its "@": ASCII letters, digits, "_", "$" and ".", or
// a quoted text. "@@" names a system variable.
bool user_variable_name(t_reader& r)
{
    if (r.at('\'') || r.at('"') || r.at('`')) {
        r.skip_quoted();
        return true;
    }
    bool any = false;
    while (!r.at_end()) {
        std::string w = r.word();
        if (!w.empty()) {
            for (char c : w)
                if (static_cast<unsigned char>(c) >= 0x80)
                    return false;
            any = true;
        } else if (!r.take('.')) {
            break;
        } else {
            any = true;
        }
    }
    return any;
}

// SET @name = expression [, @name = expression] ... (after SET): every target a user variable.
// SET of a system variable (autocommit, with or without @@, SESSION or GLOBAL, quoted or not),
// SET STATEMENT ... FOR, SET NAMES, SET PASSWORD, SET TRANSACTION and the rest are not.
bool sets_user_variables_only(t_reader& r)
{
    for (;;) {
        r.skip_blanks();
        if (!r.take('@') || r.at('@') || !user_variable_name(r))
            return false;
        r.skip_blanks();
        if (!r.take('=') && !(r.take(':') && r.take('=')))
            return false;
        if (!skip_expression(r))
            return false;
        if (r.at_end())
            return true;
        r.take(',');
    }
}

// After SET STATEMENT: the settings, passed up to the word FOR outside quotes and parentheses;
// false when none stands there, or only within a versioned comment read as code (the statement
// after it would start inside the comment).
bool settings_then_for(t_reader& r)
{
    int depth = 0;
    for (;;) {
        r.skip_blanks();
        if (r.at_end())
            return false;
        if (r.at('\'') || r.at('"') || r.at('`')) {
            r.skip_quoted();
        } else if (r.take('(')) {
            ++depth;
        } else if (r.take(')')) {
            --depth;
        } else {
            const std::string w = r.word();
            if (w.empty())
                r.pass_byte();
            else if (depth == 0 && w == "FOR")
                return !r.in_code_comment();
        }
    }
}

// The effect as one reading of the text sees it.
E effect_as_read(t_reader& r)
{
    r.skip_blanks();
    if (r.at('('))
        return parenthesised_query(r);
    const std::string first = r.word();
    if (starts_data_statement(first) || is_one_of(first, {"SHOW", "DESCRIBE", "DESC", "EXPLAIN"}))
        return E::Keeps;
    if (first == "ANALYZE")
        return analyze(r);
    if (first == "CREATE" || first == "DROP")
        return temporary_table(r, first == "CREATE");
    if (first == "SET")
        return sets_user_variables_only(r) ? E::Keeps : E::Other;
    if (first == "SAVEPOINT")
        return E::Savepoint;
    if (first == "RELEASE")
        return r.next_word() == "SAVEPOINT" ? E::Savepoint : E::Other;
    if (first == "START")
        return r.next_word() == "TRANSACTION" ? E::Starts : E::Other;
    if (first == "BEGIN")
        return begin(r);
    if (first == "COMMIT" || first == "ROLLBACK")
        return commit_or_rollback(r, first == "COMMIT");
    return E::Other;
}

using K = SqlSessionObjects::Kind;

SqlSessionObjects of_kind(K kind)
{
    SqlSessionObjects objects;
    objects.kind = kind;
    return objects;
}

// Blanks, comments and an optional ';' up to the end.
bool ends_here(t_reader& r)
{
    r.skip_blanks();
    r.take(';');
    r.skip_blanks();
    return r.at_end();
}

// The savepoint statement's one name, up to the end.
SqlSessionObjects savepoint_named(t_reader& r, K kind)
{
    SqlSessionObjects objects;
    r.skip_blanks();
    objects.kind = r.name(objects.savepoint) && ends_here(r) ? kind : K::InDoubt;
    return objects;
}

// [database .] name
bool table_name(t_reader& r, SqlTableName& table)
{
    r.skip_blanks();
    if (!r.name(table.name))
        return false;
    table.database.clear();
    r.skip_blanks();
    if (r.take('.')) {
        table.database = table.name;
        r.skip_blanks();
        return r.name(table.name);
    }
    return true;
}

// [IF NOT EXISTS] / [IF EXISTS], when it stands here.
bool skip_if_exists(t_reader& r, bool not_)
{
    r.skip_blanks();
    t_reader peek = r;
    if (peek.word() != "IF")
        return true;
    if (not_ && peek.next_word() != "NOT")
        return false;
    if (peek.next_word() != "EXISTS")
        return false;
    r = peek;
    return true;
}

// After CREATE [OR REPLACE] TEMPORARY TABLE: [IF NOT EXISTS] name, then anything.
SqlSessionObjects created_temporary_table(t_reader& r)
{
    SqlSessionObjects objects;
    SqlTableName table;
    if (!skip_if_exists(r, true) || !table_name(r, table))
        return of_kind(K::InDoubt);
    objects.kind = K::CreatesTemporaryTable;
    objects.tables.push_back(table);
    return objects;
}

// After DROP [TEMPORARY] TABLE[S]: [IF EXISTS] name [, name] ... [WAIT n | NOWAIT]
// [RESTRICT | CASCADE].
SqlSessionObjects dropped_tables(t_reader& r, bool temporary)
{
    SqlSessionObjects objects;
    objects.kind = K::DropsTables;
    objects.temporary = temporary;
    if (!skip_if_exists(r, false))
        return of_kind(K::InDoubt);
    do {
        SqlTableName table;
        if (!table_name(r, table))
            return of_kind(K::InDoubt);
        objects.tables.push_back(table);
        r.skip_blanks();
    } while (r.take(','));
    for (std::string w = r.next_word(); !w.empty(); w = r.next_word()) {
        if (w == "WAIT") {
            if (r.next_word().empty())
                return of_kind(K::InDoubt);
        } else if (!is_one_of(w, {"NOWAIT", "RESTRICT", "CASCADE"})) {
            return of_kind(K::InDoubt);
        }
    }
    return ends_here(r) ? objects : of_kind(K::InDoubt);
}

// Whether a word of the rest of the statement is one of these.
bool holds_word(t_reader& r, std::initializer_list<const char*> words)
{
    for (;;) {
        r.skip_blanks();
        if (r.at_end())
            return false;
        if (r.at('\'') || r.at('"') || r.at('`'))
            r.skip_quoted();
        else if (is_one_of(r.word(), words))
            return true;
        else
            r.pass_byte();
    }
}

// After ALTER: [ONLINE] [IGNORE] TABLE [IF EXISTS] name, then anything (a RENAME anywhere counts
// as a new name), or SEQUENCE [IF EXISTS] name ....
SqlSessionObjects altered_table(t_reader& r)
{
    std::string w = r.next_word();
    if (w == "ONLINE")
        w = r.next_word();
    if (w == "IGNORE")
        w = r.next_word();
    if (w != "TABLE" && w != "SEQUENCE")
        return {};
    SqlTableName table;
    if (!skip_if_exists(r, false) || !table_name(r, table))
        return of_kind(K::InDoubt);
    SqlSessionObjects objects = of_kind(K::AltersTables);
    objects.tables.push_back(table);
    objects.renames = w == "TABLE" && holds_word(r, {"RENAME"});
    return objects;
}

// After CREATE ... INDEX or DROP ... INDEX: [IF [NOT] EXISTS] name [USING type] ON table, then
// anything: the table, altered.
SqlSessionObjects indexed_table(t_reader& r, bool create)
{
    std::string index;
    SqlTableName table;
    if (!skip_if_exists(r, create))
        return of_kind(K::InDoubt);
    r.skip_blanks();
    if (!r.name(index))
        return of_kind(K::InDoubt);
    std::string w = r.next_word();
    if (w == "USING") {
        r.next_word();
        w = r.next_word();
    }
    if (w != "ON" || !table_name(r, table))
        return of_kind(K::InDoubt);
    SqlSessionObjects objects = of_kind(K::AltersTables);
    objects.tables.push_back(table);
    return objects;
}

// After RENAME: TABLE[S] [IF EXISTS] name [WAIT n | NOWAIT] TO name [, ...]: the tables renamed.
SqlSessionObjects renamed_tables(t_reader& r)
{
    const std::string w = r.next_word();
    if (w != "TABLE" && w != "TABLES")
        return {};
    SqlSessionObjects objects = of_kind(K::AltersTables);
    objects.renames = true;
    if (!skip_if_exists(r, false))
        return of_kind(K::InDoubt);
    do {
        SqlTableName from, to;
        if (!table_name(r, from))
            return of_kind(K::InDoubt);
        std::string next = r.next_word();
        if (next == "NOWAIT")
            next = r.next_word();
        else if (next == "WAIT" && !r.next_word().empty())
            next = r.next_word();
        if (next != "TO" || !table_name(r, to))
            return of_kind(K::InDoubt);
        objects.tables.push_back(from);
        objects.new_names.push_back(to);
        r.skip_blanks();
    } while (r.take(','));
    return ends_here(r) ? objects : of_kind(K::InDoubt);
}

// The objects as one reading of the text sees them.
SqlSessionObjects objects_as_read(t_reader& r)
{
    const std::string first = r.next_word();
    if (first == "SAVEPOINT")
        return savepoint_named(r, K::SetsSavepoint);
    if (first == "RELEASE")
        return r.next_word() == "SAVEPOINT" ? savepoint_named(r, K::ReleasesSavepoint) : SqlSessionObjects{};
    if (first == "ROLLBACK") {
        std::string w = r.next_word();
        if (w == "WORK")
            w = r.next_word();
        if (w != "TO")
            return {};
        r.skip_blanks();
        t_reader peek = r;
        if (peek.word() == "SAVEPOINT")
            r = peek;
        return savepoint_named(r, K::RollsBackToSavepoint);
    }
    if (first == "CREATE" || first == "DROP") {
        std::string w = r.next_word();
        if (first == "CREATE" && w == "OR") {
            if (r.next_word() != "REPLACE")
                return {};
            w = r.next_word();
        }
        if (is_one_of(w, {"ONLINE", "OFFLINE"}))
            w = r.next_word();
        if (first == "CREATE" && is_one_of(w, {"UNIQUE", "FULLTEXT", "SPATIAL"}))
            w = r.next_word();
        if (w == "INDEX")
            return indexed_table(r, first == "CREATE");
        const bool temporary = w == "TEMPORARY";
        if (temporary)
            w = r.next_word();
        if (!is_one_of(w, {"TABLE", "SEQUENCE"}) && !(first == "DROP" && is_one_of(w, {"TABLES", "SEQUENCES"})))
            return {};
        if (first == "DROP")
            return dropped_tables(r, temporary);
        return temporary ? created_temporary_table(r) : SqlSessionObjects{};
    }
    if (first == "ALTER")
        return altered_table(r);
    if (first == "XA" || first == "HANDLER" || (first == "SET" && r.next_word() == "ROLE"))
        return of_kind(K::OtherSession);
    if (first == "RENAME")
        return renamed_tables(r);
    if (first == "USE")
        return of_kind(K::UsesDatabase);
    if (is_one_of(first, {"LOCK", "UNLOCK"}))
        return of_kind(K::TableLocks);
    if (first == "BACKUP" || (first == "FLUSH" && holds_word(r, {"LOCK", "EXPORT"})))
        return of_kind(K::OtherLocks);
    return {};
}

bool same_objects(const SqlSessionObjects& a, const SqlSessionObjects& b)
{
    return a.kind == b.kind && a.temporary == b.temporary && a.renames == b.renames && a.savepoint == b.savepoint &&
           a.tables == b.tables && a.new_names == b.new_names;
}

bool holds_word_release(std::string_view sql)
{
    static constexpr std::string_view release = "RELEASE";
    for (size_t at = 0; at + release.size() <= sql.size(); ++at) {
        size_t k = 0;
        while (k < release.size() && (sql[at + k] & ~0x20) == release[k])
            ++k;
        if (k == release.size())
            return true;
    }
    return false;
}

} // namespace

SqlTransactionEffect sql_transaction_effect(std::string_view sql, SqlReading reading)
{
    sql = sql.substr(0, sql.find('\0'));
    t_reader plain(sql, reading, false), ansi(sql, reading, true);
    const E effect = effect_as_read(plain);
    if (!plain.in_doubt() && effect == effect_as_read(ansi) && !ansi.in_doubt())
        return effect;
    return holds_word_release(sql) ? E::Disconnects : E::Other;
}

SqlWrapper sql_wrapper(std::string_view sql, SqlReading reading)
{
    sql = sql.substr(0, sql.find('\0'));
    SqlWrapper wrapper;
    for (;;) {
        size_t at[2] = {0, 0};
        bool wraps = false, found = true;
        for (int ansi = 0; ansi < 2; ++ansi) {
            t_reader r(sql.substr(wrapper.carried_at), reading, ansi == 1);
            if (r.next_word() != "SET" || r.next_word() != "STATEMENT")
                continue;
            wraps = true;
            found = found && settings_then_for(r) && !r.in_doubt();
            at[ansi] = r.position();
        }
        if (!wraps)
            return wrapper;
        wrapper.wraps = true;
        if (!found || at[0] != at[1]) {
            wrapper.in_doubt = true;
            return wrapper;
        }
        wrapper.carried_at += at[0];
    }
}

std::string sql_end_without_release(std::string_view sql, SqlReading reading)
{
    const E effect = sql_transaction_effect(sql, reading);
    if (effect != E::Commits && effect != E::RollsBack)
        return "";
    t_reader r(sql.substr(0, sql.find('\0')), reading, false);
    const std::string first = r.next_word();
    std::vector<std::string> words;
    commit_or_rollback(r, first == "COMMIT", &words);
    std::string statement = first;
    for (size_t i = 0; i < words.size(); ++i)
        if (!(words[i] == "NO" && i + 1 < words.size() && words[i + 1] == "RELEASE"))
            statement += " " + words[i];
        else
            ++i;
    return statement + " NO RELEASE";
}

SqlSessionObjects sql_session_objects(std::string_view sql, SqlReading reading)
{
    sql = sql.substr(0, sql.find('\0'));
    t_reader plain(sql, reading, false), ansi(sql, reading, true);
    SqlSessionObjects objects = objects_as_read(plain);
    const SqlSessionObjects other = objects_as_read(ansi);
    if (plain.in_doubt() || ansi.in_doubt() || !same_objects(objects, other))
        return of_kind(K::InDoubt);
    return objects;
}

} // namespace norv::core
