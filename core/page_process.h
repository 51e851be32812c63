// The process of a web page: what it holds of the web server, how long it may run, and what it
// leaves behind when it ends itself. Shared by the compiled runtime and the interpreter, which
// call it before the page's program starts.
#pragma once

namespace norv::page_process {

// Called once by a web page's process before its program starts. Every descriptor but standard
// input, output and error is closed: a page would otherwise hold its server's listening socket,
// its visitor's connection and its log for as long as it runs. Then, from the settings the front
// script gives the page in its environment:
//   NORV_TIME_LIMIT   seconds after which the page ends itself (by SIGALRM);
//   NORV_PAGE_PARENT  the process id of the front script that started the page: the page leaves
//                     the server's session, ends itself as soon as that process is gone, and
//                     whenever it ends itself (parent gone, time limit, its output's reader gone)
//                     removes the files of its request (get-and-post, session and redirect file)
//                     and their folder. That is done only for a request the front script laid
//                     out, in a request folder of this user's own work folder (see
//                     remember_request_files), and never through a link.
// None of this rests on the front script's own signal handling: a worker killed outright still
// leaves no page behind.
void start(const char* get_and_post_path, const char* redirect_path);

// Called once the get-and-post file has been read. Under a front script (NORV_PAGE_PARENT) the
// file of a request the front script laid out, which holds the visitor's post, is removed at
// once, so no post value stays on disk whatever happens to the page or its server later.
void request_read(const char* get_and_post_path);

}  // namespace norv::page_process
