// Web built-ins: the request of a web run (GET, POST and session items, the client's address
// and layout flag), the session written back at the end, the redirect, the program's exit and
// the HTML and URL encoders; and the run's start and end hooks. The file formats, the tables
// and the encoders are the compiled runtime's own (web_exchange.h, encoding.h).
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "open_file.h"
#include "whole_file.h"
#include "encoding.h"
#include "errors.h"
#include "families.h"
#include "page_process.h"
#include "runtime_data.h"
#include "web_exchange.h"

namespace norvi::builtins {

namespace {

using norv::web_exchange::Item;

// The request of the web run; the session table is the only one a program changes. It stays
// as it is across runs that read no file (an embedded run, a console run).
norv::web_exchange::Request request;

void require_web_page(int error_number, const char* builtin) {
    if (is_web_page) return;
    ni_runtime_error(error_number,
                     std::string("Program must be compiled with the :is_web_page option to use ") + builtin + "()");
}

t_word text_result(t_call& c, std::string_view text) {
    set_utf8(c.result, text);
    return word_none();
}

// The value of the last item whose key equals the name, "" when none does.
t_word lookup(t_call& c, const std::vector<Item>& table) {
    const std::string* value = norv::web_exchange::last_value(table, utf8_of(c.s(0)));
    return text_result(c, value != nullptr ? std::string_view(*value) : std::string_view());
}

const Item& item_at(const t_call& c, const std::vector<Item>& table, int range_error, const char* range_text) {
    int_64 n = c.i(0);
    if (n < 0 || n >= static_cast<int_64>(table.size())) ni_runtime_error(range_error, range_text);
    return table[static_cast<size_t>(n)];
}

[[noreturn]] void fail(const std::string& message) {
    std::fputs(message.c_str(), stdout);
    norv::files::flush_standard_output();
    std::exit(1);
}

}  // namespace

norv::web_exchange::Request set_aside_request() { return std::exchange(request, {}); }

void give_back_request(norv::web_exchange::Request& saved) { request = std::move(saved); }

void ni_norv_stdlib_init(const std::string& get_and_post_filename) {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    reset_file_slots();
    if (!is_web_page || get_and_post_filename.empty()) return;
    if (!norv::web_exchange::load_request(get_and_post_filename.c_str(), request)) {
        const int error = errno;
        fail("\nCan't open get_and_post file: " + ni_page_text(get_and_post_filename) +
             ni_page_text(norv::web_exchange::reason_unless_missing(error, norv::files::open_failure_reason(error))) +
             "\n\n");
    }
    norv::page_process::request_read(get_and_post_filename.c_str());
}

// Also at syexit and ijump_to_page: the files the run left open are closed with their check, and
// output lost on standard output ends the run with status 1.
void ni_norv_stdlib_exit(const std::string& get_and_post_filename) {
    close_open_files();
    if (is_web_page && !request.session.empty() && !get_and_post_filename.empty()) {
        std::string path, why;
        const auto saved = norv::web_exchange::save_session(get_and_post_filename, request, path, why);
        const int error = errno;
        if (saved == norv::web_exchange::PageWrite::cannot_open)
            fail("Can't open output file: " + ni_page_text(path) +
                 ni_page_text(norv::web_exchange::reason_unless_missing(error, why)) + "\n");
        if (saved == norv::web_exchange::PageWrite::cannot_write)
            fail("Can't write session file: " + ni_page_text(path) + ": " + ni_page_text(why) + "\n");
    }
    if (!norv::files::standard_output_written()) std::exit(1);
}

t_word _ni_norv_syget_get_parameter(t_call& c) {
    require_web_page(144, "syget_get_parameter");
    return lookup(c, request.get);
}

t_word _ni_norv_syget_post_parameter(t_call& c) {
    require_web_page(145, "syget_post_parameter");
    return lookup(c, request.post);
}

t_word _ni_norv_syget_session_variable(t_call& c) {
    require_web_page(147, "syget_session_variable");
    return lookup(c, request.session);
}

t_word _ni_norv_syget_get_parameter_count(t_call&) { return word_i(static_cast<int_64>(request.get.size())); }
t_word _ni_norv_syget_post_parameter_count(t_call&) { return word_i(static_cast<int_64>(request.post.size())); }

t_word _ni_norv_syget_get_parameter_key(t_call& c) {
    require_web_page(144, "syget_get_parameter_key");
    return text_result(c, item_at(c, request.get, 209, "Get number out of range").key);
}

t_word _ni_norv_syget_get_parameter_value(t_call& c) {
    require_web_page(144, "syget_get_parameter_value");
    return text_result(c, item_at(c, request.get, 210, "Get number out of range").value);
}

t_word _ni_norv_syget_post_parameter_key(t_call& c) {
    require_web_page(144, "syget_post_parameter_key");
    return text_result(c, item_at(c, request.post, 209, "Post number out of range").key);
}

t_word _ni_norv_syget_post_parameter_value(t_call& c) {
    require_web_page(144, "syget_post_parameter_value");
    return text_result(c, item_at(c, request.post, 210, "Post number out of range").value);
}

// Replacing the value of a key already held always succeeds; only a new key beyond the
// table's size ends the run.
t_word _ni_norv_syset_session_variable(t_call& c) {
    require_web_page(148, "syget_set_session_variable");
    std::string key = utf8_of(c.s(0));
    if (!norv::web_exchange::set_session_item(request.session, key, utf8_of(c.s(1)))) fail("Too many session items\n");
    return word_none();
}

t_word _ni_norv_syget_ip_address(t_call& c) { return text_result(c, request.ip_address); }

t_word _ni_norv_sylow_res_screen(t_call&) { return word_i(request.low_res_screen ? 1 : 0); }

// Long-running pages lower their own scheduling priority; a refusal changes nothing.
t_word _ni_norv_syset_process_background_priority(t_call&) {
    [[maybe_unused]] int niceness = nice(8);
    return word_none();
}

// Ends the program: the session is saved and the machine stops when the built-in returns;
// the interpreter then exits with the status.
t_word _ni_norv_syexit(t_call& c) {
    ni_norv_stdlib_exit(ni_get_and_post_filename);
    gruntime_data->ic_ptr = gruntime_data->ic_end;
    ni_norvsys_exit_code = static_cast<int32_t>(c.i(0));
    return word_none();
}

t_word _ni_norv_iconvert_to_html(t_call& c) {
    return text_result(c, norv::encoding::html_escape(utf8_of(c.s(0))));
}

t_word _ni_norv_iurlencode(t_call& c) { return text_result(c, norv::encoding::url_encode(utf8_of(c.s(0)))); }

t_word _ni_norv_iurldecode(t_call& c) { return text_result(c, norv::encoding::url_decode(utf8_of(c.s(0)))); }

// Writes the target to the redirect file, saves the session and ends the process with
// status 2, also from an embedded run.
t_word _ni_norv_ijump_to_page(t_call& c) {
    std::string target = utf8_of(c.s(0));
    if (ni_redirect_filename.empty()) fail("\nAttempted redirection on NULL redirect file.");
    std::string why;
    const auto written = norv::web_exchange::write_redirect(ni_redirect_filename.c_str(), target, request, why);
    const int error = errno;
    if (written == norv::web_exchange::PageWrite::cannot_open)
        fail("\nCan't open file for redirect: " + ni_page_text(ni_redirect_filename) +
             ni_page_text(norv::web_exchange::reason_unless_missing(error, why)) + "\n\n");
    if (written == norv::web_exchange::PageWrite::cannot_write)
        fail("\nCan't write file for redirect: " + ni_page_text(ni_redirect_filename) + ": " + ni_page_text(why) +
             "\n\n");
    ni_norv_stdlib_exit(ni_get_and_post_filename);
    norv::files::flush_standard_output();
    std::exit(2);
}

t_word _ni_norv_iexit_if_search_bot(t_call&) { return word_none(); }

namespace {
// The run's start and end hooks are installed with the library.
const bool hooks_installed = (gmachine_services.stdlib_init = ni_norv_stdlib_init,
                              gmachine_services.stdlib_exit = ni_norv_stdlib_exit, true);
}  // namespace

}  // namespace norvi::builtins
