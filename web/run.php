<?php
// The web server's front script: /run.php?file_to_run=<program>.exe runs one compiled Norv web
// page with the request's get-and-post file and a redirect file, relays its output as the page,
// keeps its session items in the PHP session and acts on its exit status.
//
// Settings (environment variables of the web server):
//   NORV_PROGRAMS_DIR  folder of the pages (<name>.exe); default: build/web_programs of this
//                      repository
//   NORV_INTERPRETER   path of norv_interpreter; when set, <name>.exe names the source
//                      <name>.norv in the programs folder, which the interpreter runs
//   NORV_INCLUDE_DIRS  folders searched for include files by the interpreter, separated by ":"
//   NORV_LANGUAGE_FILE keyword-language file for the interpreter
//   NORV_WORK_DIR      the folder under which this script keeps the folder of its own user,
//                      norv-work-<user id> (made 0700), that holds each request's private folder;
//                      default: the system's temporary folder. Nobody but root and this user may
//                      rename entries in it (it is closed to others or sticky). A request looks in
//                      its user's folder for the folders of requests whose worker was killed, and
//                      removes them
//   NORV_TIME_LIMIT    seconds a page may run before it is stopped; default 30. The page is
//                      given it too, and ends itself at it
//   NORV_PASS_ENV      names of environment variables handed on to the pages (database user,
//                      password, ...), separated by blanks or commas; default "TZ"
//   NORV_MAX_BODY      bytes of request body read; a longer body is answered 413 and runs
//                      nothing; default 1048576 (1 MB)
//   NORV_MAX_OUTPUT    bytes of output a page may print before it is stopped; default 67108864
//                      (64 MB)
//   A number setting that is no whole number from 1 up (NORV_TIME_LIMIT: up to 4294967295), and a
//   NORV_INTERPRETER that names no file that can be run, are refused: nothing is run, the answer
//   is 500 and the log names the setting.
//
// Sessions follow PHP's own settings: session.save_path (where their files are kept, when that is
// a folder of the server's user closed to others; otherwise norv-work-<user id>/sessions under
// NORV_WORK_DIR), session.gc_maxlifetime (how long one lives unused) and session.gc_probability /
// gc_divisor (how often the expired ones are removed); see NorvSessionStore in session_store.php,
// which must stay beside this script.
//
// A page holds nothing of the server: it closes every descriptor but its standard input, output
// and error, and ends itself at its time limit and when this script's process is gone, removing
// its request's files; none of that rests on this script's own clean-up, which a killed worker
// never runs (see norv_environment).
//
// This script's memory stays bounded whatever a client sends or a page prints: the body is read
// up to its limit, only as many items are kept as a page's tables hold, and the page's output is
// relayed in pieces. The web server in front must bound the body it buffers itself: it may read
// a whole declared body before this script runs (PHP's built-in server does).
declare(strict_types=1);

require __DIR__ . '/session_store.php';

// (\z: a name that ends with a line feed is no page.)
const NORV_NAME_PATTERN = '/\A[A-Za-z0-9_]+\.exe\z/';
const NORV_PHONE_PATTERN = '/iPhone|iPod|Android.*Mobile|Windows Phone|BlackBerry|IEMobile|Opera Mini|Mobile Safari/i';
// A page reads at most this many GET and POST items and ignores the rest, so no more are kept.
const NORV_MAX_GET_ITEMS = 100;
const NORV_MAX_POST_ITEMS = 2000;
// The piece in which a body and a page's output are read.
const NORV_PIECE = 65536;
// A page's output is held back up to this size, so that a redirect or a stopped page can still
// choose the answer; a page that prints more is answered 200 and relayed as it prints.
const NORV_HELD_OUTPUT = 1048576;
// Longest redirect target, without the blanks at either end (a longer target is refused), and
// longest error text taken from the files a page leaves.
const NORV_MAX_TARGET = 65536;
const NORV_MAX_LOGGED_ERRORS = 65536;
// A request's private folder is norv-run- and this many random bytes in hex; the sweep of left
// folders and a page's own clean-up take no other name. A page checks the same pattern.
const NORV_RUN_RANDOM_BYTES = 12;
const NORV_RUN_FOLDER_PATTERN = '/^norv-run-[0-9a-f]{24}$/';

function norv_setting(string $name, string $default): string
{
    $value = getenv($name);
    return ($value === false || $value === '') ? $default : $value;
}

// A positive number setting (seconds, bytes): a whole number from 1 to $most, or $default when it
// is not set. Null for any other text, which is logged with the setting's name: nothing is run on
// a setting that would be read as some other number.
function norv_number_setting(string $name, int $default, int $most = PHP_INT_MAX): ?int
{
    $text = norv_setting($name, (string)$default);
    $value = filter_var($text, FILTER_VALIDATE_INT, ['options' => ['min_range' => 1, 'max_range' => $most]]);
    if ($value === false) {
        error_log("The setting $name=$text is refused: it must be a whole number from 1 to $most");
        return null;
    }
    return $value;
}

// Whether the settings can be used (a refused one is logged with its name). The pages are given
// their time limit, which they keep by the system's alarm: at most 4294967295 seconds.
function norv_settings_usable(?int $max_body, ?int $limit, ?int $max_output): bool
{
    if ($max_body === null || $limit === null || $max_output === null) {
        return false;
    }
    $interpreter = norv_setting('NORV_INTERPRETER', '');
    if ($interpreter !== '' && !(is_file($interpreter) && is_executable($interpreter))) {
        error_log("The setting NORV_INTERPRETER=$interpreter is refused: it names no file that can be run");
        return false;
    }
    return true;
}

// A short page with an HTTP status; nothing is run.
function norv_answer(int $status, string $text): void
{
    http_response_code($status);
    header('Content-Type: text/html; charset=UTF-8');
    echo '<html><head><title>' . $status . '</title></head><body>' . htmlspecialchars($text) . "</body></html>\n";
}

// The line escape of the get-and-post and session files: a backslash as \\, a line feed as \n.
function norv_escape(string $text): string
{
    return str_replace(["\\", "\n"], ["\\\\", "\\n"], $text);
}

function norv_unescape(string $text): string
{
    return preg_replace_callback('/\\\\([n\\\\])/', fn ($m) => $m[1] === 'n' ? "\n" : "\\", $text);
}

// GET entries and POST keys are read as written, so a line feed in them would start a forged
// entry: it becomes a blank.
function norv_one_line(string $text): string
{
    return str_replace("\n", ' ', $text);
}

// The first $limit key-value pairs of url-encoded text, in their order, names as sent (PHP's
// own tables turn dots and blanks in names into underscores, rewrite brackets and fold repeated
// names). The text past the last kept pair is never split.
function norv_parse_pairs(string $text, int $limit): array
{
    $pairs = [];
    $start = 0;
    while ($start < strlen($text) && count($pairs) < $limit) {
        $end = strpos($text, '&', $start);
        $end = $end === false ? strlen($text) : $end;
        if ($end > $start) {
            $parts = explode('=', substr($text, $start, $end - $start), 2);
            $pairs[] = [urldecode($parts[0]), urldecode($parts[1] ?? '')];
        }
        $start = $end + 1;
    }
    return $pairs;
}

// The value of the last pair named $name, as a page's own lookup finds it.
function norv_last_value(array $pairs, string $name): string
{
    $found = '';
    foreach ($pairs as [$key, $value]) {
        if ($key === $name) {
            $found = $value;
        }
    }
    return $found;
}

// The request body, up to $max bytes; null when it is longer, of which no more than $max + 1
// bytes are read; false when it cannot be read whole (PHP could not buffer it, "POST data can't
// be buffered", or the read failed): a page must never run on part of a post. php://input is
// read whatever PHP's own reading of posts made of it.
function norv_read_body(int $max): string|false|null
{
    $declared = (int)($_SERVER['CONTENT_LENGTH'] ?? 0);
    if ($declared > $max) {
        return null;
    }
    $input = fopen('php://input', 'rb');
    if ($input === false) {
        return false;
    }
    $body = '';
    while (strlen($body) <= $max) {
        $piece = fread($input, min(NORV_PIECE, $max + 1 - strlen($body)));
        if ($piece === false) {
            return false;
        }
        if ($piece === '') {
            break;
        }
        $body .= $piece;
    }
    if (strlen($body) > $max) {
        return null;
    }
    return $declared > 0 && strlen($body) !== $declared ? false : $body;
}

// [0, the POST items of the request], or [the status that refuses it, []]: 413 for a body past
// the limit, 415 for a body that is not url-encoded (the pages' forms post url-encoded; any other
// kind would reach the page renamed, cut short or not at all), 500 for a body that could not be
// read whole.
function norv_post_pairs(int $max_body): array
{
    $type = strtolower(trim(explode(';', (string)($_SERVER['CONTENT_TYPE'] ?? ''), 2)[0]));
    $url_encoded = $type === 'application/x-www-form-urlencoded';
    // PHP may have taken a multipart body for itself, leaving php://input empty: the declared
    // length still tells that a body came.
    if (!$url_encoded && ($type === 'multipart/form-data' || (int)($_SERVER['CONTENT_LENGTH'] ?? 0) > 0)) {
        return [415, []];
    }
    $body = norv_read_body($max_body);
    if ($body === null) {
        return [413, []];
    }
    if ($body === false) {
        return [500, []];
    }
    if (!$url_encoded && $body !== '') {
        return [415, []];
    }
    return [0, norv_parse_pairs($body, NORV_MAX_POST_ITEMS)];
}

function norv_get_and_post_text(array $get, array $post, array $session_items): string
{
    $lines = ['IP_ADDRESS', norv_one_line((string)($_SERVER['REMOTE_ADDR'] ?? ''))];
    $phone = preg_match(NORV_PHONE_PATTERN, (string)($_SERVER['HTTP_USER_AGENT'] ?? '')) === 1;
    array_push($lines, 'LOW_RES_SCREEN', $phone ? '1' : '0');
    foreach ($post as [$key, $value]) {
        array_push($lines, 'POST', norv_one_line($key), norv_escape($value));
    }
    foreach ($get as [$key, $value]) {
        array_push($lines, 'GET', norv_one_line($key), norv_one_line($value));
    }
    foreach ($session_items as [$key, $value]) {
        array_push($lines, 'SESSION', norv_escape($key), norv_escape($value));
    }
    return implode("\n", $lines) . "\n";
}

// The session items of a session file the program left, none when it wrote no file; null when
// the file is there but cannot be read, or holds more than a session may (it is not read). It is
// read a line at a time, so that no more than its items are held.
function norv_read_session_file(string $path): ?array
{
    $size = is_file($path) ? filesize($path) : 0;
    if ($size > norv_session_bound()) {
        error_log(norv_session_too_large($size));
        return null;
    }
    $file = $size === 0 ? null : fopen($path, 'rb');
    if ($file === false) {
        return null;
    }
    // A key and a value follow each SESSION line, each ended by a line feed. (Many small items
    // cost more than their bytes: they are counted as they come.)
    $items = [];
    $lines = [];
    $bytes = 0;
    while ($file !== null && ($line = fgets($file)) !== false) {
        $lines[] = $line;
        if (count($lines) === 1 && $line !== "SESSION\n") {
            $lines = [];
        } elseif (count($lines) === 3) {
            if (str_ends_with($line, "\n")) {
                $items[] = [norv_unescape(substr($lines[1], 0, -1)), norv_unescape(substr($line, 0, -1))];
                $bytes += strlen($lines[1]) + strlen($line);
            }
            $lines = [];
            if (!norv_session_fits($bytes, count($items))) {
                error_log(norv_session_too_large($size, count($items)));
                fclose($file);
                return null;
            }
        }
    }
    $read = $file === null || feof($file);
    if ($file !== null) {
        fclose($file);
    }
    return $read ? $items : null;
}

// What a page wrote to its redirect file without the blanks and control characters at either end
// (a browser drops them), "" for no file or one that cannot be read whole; null when that is
// longer than NORV_MAX_TARGET. The file is read in pieces and only the target itself is kept, so
// blanks of any length before or after it cost no memory, and a target is judged whole, never
// cut.
function norv_read_target(string $path): ?string
{
    if (!is_file($path)) {
        return '';
    }
    $file = fopen($path, 'rb');
    if ($file === false) {
        return '';
    }
    $target = '';
    // Bytes past the first NORV_MAX_TARGET of the target may only be end blanks.
    $too_long = false;
    while (!$too_long && ($piece = fread($file, NORV_PIECE)) !== '') {
        if ($piece === false) {
            fclose($file);
            return '';
        }
        if ($target === '') {
            $piece = ltrim($piece, "\x00..\x20");
        }
        $room = NORV_MAX_TARGET - strlen($target);
        $target .= substr($piece, 0, max(0, $room));
        $too_long = trim(substr($piece, max(0, $room)), "\x00..\x20") !== '';
    }
    fclose($file);
    return $too_long ? null : rtrim($target, "\x00..\x20");
}

// The target to send for a redirect target (read by norv_read_target), or null when it would
// leave this site. The target is judged as a browser reads it: a backslash counts as a slash, and
// tabs and line ends inside would be dropped, so a target that still holds a control character is
// refused rather than rewritten. A path on this host or an http(s) address of the request's own
// host is followed; "//host", other schemes and other hosts are not.
function norv_redirect_target(string $target): ?string
{
    if (preg_match('/[\x00-\x1f\x7f]/', $target) === 1) {
        return null;
    }
    $slashed = str_replace('\\', '/', $target);
    if (str_starts_with($slashed, '//')) {
        return null;
    }
    if (preg_match('/^[A-Za-z][A-Za-z0-9+.-]*:/', $slashed) !== 1) {
        return $target;
    }
    $host = strtolower((string)($_SERVER['HTTP_HOST'] ?? ''));
    return preg_match('#^https?://([^/?\#]*)#i', $slashed, $match) === 1 && $host !== ''
        && strtolower($match[1]) === $host ? $target : null;
}

// The command of one run: the compiled page, or its source through the interpreter.
function norv_command(string $programs_dir, string $name, string $gp, string $redirect): ?array
{
    $interpreter = norv_setting('NORV_INTERPRETER', '');
    if ($interpreter === '') {
        $path = $programs_dir . '/' . $name;
        return (is_file($path) && is_executable($path)) ? [$path, $gp, $redirect] : null;
    }
    $source = $programs_dir . '/' . substr($name, 0, -strlen('.exe')) . '.norv';
    if (!is_file($source)) {
        return null;
    }
    $command = [$interpreter, $source, ':I' . $programs_dir];
    foreach (explode(':', norv_setting('NORV_INCLUDE_DIRS', '')) as $dir) {
        if ($dir !== '') {
            $command[] = ':I' . $dir;
        }
    }
    $language = norv_setting('NORV_LANGUAGE_FILE', '');
    if ($language !== '') {
        $command[] = ':source_code_language_file=' . $language;
    }
    array_push($command, ':is_web_page', ':get_and_post_filename=' . $gp, ':redirect_filename=' . $redirect);
    return $command;
}

// The pages get a clean environment: a fixed PATH, the settings named in NORV_PASS_ENV, and
// what a page needs to end itself: its time limit and the process whose end ends it (it then
// removes its request's files itself).
function norv_environment(int $limit): array
{
    $env = ['PATH' => '/usr/local/bin:/usr/bin:/bin', 'LANG' => 'C.UTF-8'];
    foreach (preg_split('/[\s,]+/', norv_setting('NORV_PASS_ENV', 'TZ'), -1, PREG_SPLIT_NO_EMPTY) as $name) {
        $value = getenv($name);
        if ($value !== false) {
            $env[$name] = $value;
        }
    }
    $env['NORV_TIME_LIMIT'] = (string)$limit;
    $env['NORV_PAGE_PARENT'] = (string)getmypid();
    return $env;
}

// Takes one piece of the page's output: held while the answer may still be a redirect or an
// error page, and once more than NORV_HELD_OUTPUT has come, sent as a 200 page from then on.
function norv_relay(array &$relay, string $piece): void
{
    $relay['size'] += strlen($piece);
    if (!$relay['sent']) {
        $relay['held'] .= $piece;
        if (strlen($relay['held']) <= NORV_HELD_OUTPUT) {
            return;
        }
        // The session is saved after the page's end, when the answer is long under way: its
        // cookie must go out now, with the answer's headers.
        if (session_status() !== PHP_SESSION_ACTIVE) {
            norv_start_session();
        }
        http_response_code(200);
        header('Content-Type: text/html; charset=UTF-8');
        // PHP's own output buffers would hold the page again.
        while (ob_get_level() > 0) {
            ob_end_flush();
        }
        [$piece, $relay['held'], $relay['sent']] = [$relay['held'], '', true];
    }
    echo $piece;
    flush();
}

// Relays what the page prints until it closes its output. Returns false when it passed its
// deadline or its output limit first (then no byte past the limit was relayed).
function norv_relay_output($output, float $deadline, int $max_output, array &$relay): bool
{
    stream_set_blocking($output, false);
    while (!feof($output)) {
        $left = $deadline - microtime(true);
        if ($left <= 0) {
            return false;
        }
        // The session the page runs on is alive: its time is kept fresh while the page runs.
        NorvSessionStore::keep_alive();
        $left = min($left, norv_session_interval());
        $read = [$output];
        $write = $except = null;
        // A signal (a php-fpm worker told to finish its request, SIGQUIT) ends the wait early with
        // false and a warning: the wait just goes on, up to the deadline.
        if (@stream_select($read, $write, $except, (int)$left, (int)(fmod($left, 1.0) * 1e6)) > 0) {
            $piece = (string)fread($output, NORV_PIECE);
            $room = $max_output - $relay['size'];
            norv_relay($relay, substr($piece, 0, max(0, $room)));
            if (strlen($piece) > $room) {
                return false;
            }
        }
    }
    return true;
}

// Waits up to the deadline for a page that closed its output to end (it may go on running).
// Returns its exit status, -1 when a signal ended it, or null when it still runs.
function norv_wait($process, float $deadline): ?int
{
    while (true) {
        // The first report of the end is the only one that holds the exit status.
        $state = proc_get_status($process);
        if (!$state['running']) {
            return $state['signaled'] ? -1 : $state['exitcode'];
        }
        if (microtime(true) >= $deadline) {
            return null;
        }
        NorvSessionStore::keep_alive();
        usleep(5000);
    }
}

// Stops and reaps a page that is still open: a page this script left behind would run on, and
// once ended stay a zombie of the web server.
function norv_stop($process): void
{
    if (is_resource($process)) {
        proc_terminate($process, 9);
        proc_close($process);
    }
}

// Runs the command within the time limit and NORV_MAX_OUTPUT, handing its output to the relay and
// its standard error to the file $errors.
// $process holds the running page, for the clean-up should this script fail half-way. Returns
// the exit status, or null when the page was stopped, ended by a signal or did not start; the
// page is reaped before this returns.
function norv_run(array $command, string $cwd, $errors, int $limit, int $max_output, &$process, array &$relay): ?int
{
    $process = proc_open($command, [0 => ['file', '/dev/null', 'r'], 1 => ['pipe', 'w'], 2 => $errors],
                         $pipes, $cwd, norv_environment($limit));
    if ($process === false) {
        return null;
    }
    $deadline = microtime(true) + $limit;
    $ended = norv_relay_output($pipes[1], $deadline, $max_output, $relay);
    fclose($pipes[1]);
    $status = $ended ? norv_wait($process, $deadline) : null;
    if ($status === null) {
        norv_stop($process);
    } else {
        proc_close($process);
    }
    return ($status === null || $status < 0) ? null : $status;
}

// A server stopped with SIGTERM (`kill`) would end this script at once, without its shutdown
// function: the page would run on as an orphan with no time limit and the request's folder, with
// the visitor's post, would stay. Where PHP has signal handling (pcntl), the signal ends the
// script instead, so that the shutdown function cleans up; norv_release_stop_signal then gives
// the server the signal it was sent. The returned holder names the signal once it came.
function norv_catch_stop_signal(): ArrayObject
{
    $stopped_by = new ArrayObject();
    if (function_exists('pcntl_async_signals') && function_exists('posix_kill')) {
        pcntl_async_signals(true);
        pcntl_signal(SIGTERM, function (int $signal) use ($stopped_by): void {
            $stopped_by['signal'] = $signal;
            exit(1);
        });
    }
    return $stopped_by;
}

function norv_release_stop_signal(ArrayObject $stopped_by): void
{
    if (!function_exists('pcntl_async_signals') || !function_exists('posix_kill')) {
        return;
    }
    pcntl_signal(SIGTERM, SIG_DFL);
    if (isset($stopped_by['signal'])) {
        posix_kill(posix_getpid(), $stopped_by['signal']);
    }
}

// The id of the user this script runs as.
function norv_user_id(): int
{
    if (function_exists('posix_geteuid')) {
        return posix_geteuid();
    }
    // Without PHP's posix functions: the owner of a file this process makes.
    $file = tmpfile();
    return $file === false ? -1 : (int)fstat($file)['uid'];
}

// Why the folder $own of this user's request folders, under the work folder $work, cannot hold
// them; '' when it can (then it exists). Request folders live where no other user can make,
// rename or swap an entry: in a folder of this user's own, closed to everyone else, in a work
// folder where only root and this user may rename it. $own is made on first use; one that is
// there already is refused when it is a link, another user's or open to others: a folder someone
// else made or could change is never written in or cleaned.
function norv_work_folder_fault(string $work, string $own, int $user): string
{
    clearstatcache();
    $state = @stat($work === '' ? '/' : $work);
    if ($state === false || ($state['mode'] & 0170000) !== 0040000) {
        return "the work folder $work is not a folder";
    }
    $others_write = ($state['mode'] & 0022) !== 0 && ($state['mode'] & 01000) === 0;
    if (($state['uid'] !== 0 && $state['uid'] !== $user) || $others_write) {
        return "in the work folder $work another user could rename entries (it must be root's or this user's, "
            . 'and closed to others or sticky)';
    }
    @mkdir($own, 0700);
    clearstatcache();
    $state = @lstat($own);
    if ($state === false || ($state['mode'] & 0170000) !== 0040000) {
        return "$own is not a folder (a link, or it cannot be made)";
    }
    if ($state['uid'] !== $user) {
        return "$own belongs to another user";
    }
    if (($state['mode'] & 0077) !== 0) {
        return "$own is open to other users";
    }
    return '';
}

// Removes a request folder and everything in it. Each entry is looked at with lstat and a link is
// removed, never followed; nobody but this user can make or swap an entry inside this user's own
// folder between that look and the removal.
function norv_remove_folder(string $folder): void
{
    clearstatcache();
    $state = @lstat($folder);
    if ($state === false) {
        return;
    }
    if (($state['mode'] & 0170000) !== 0040000) {
        @unlink($folder);
        return;
    }
    foreach (scandir($folder) ?: [] as $entry) {
        if ($entry !== '.' && $entry !== '..') {
            norv_remove_folder($folder . '/' . $entry);
        }
    }
    @rmdir($folder);
}

// [a folder only this process uses, made with a fresh random name in this user's folder $own, and
// the lock it holds on it for as long as the request runs]; null when none can be made. The
// folders other requests left (their worker killed, the server stopped or reloaded with their
// page) are removed first.
function norv_private_folder(string $own, int $limit): ?array
{
    norv_remove_left_folders($own, $limit);
    for ($attempt = 0; $attempt < 5; $attempt++) {
        $folder = $own . '/norv-run-' . bin2hex(random_bytes(NORV_RUN_RANDOM_BYTES));
        if (@mkdir($folder, 0700)) {
            $lock = @fopen($folder, 'r');
            if ($lock !== false && flock($lock, LOCK_EX | LOCK_NB)) {
                return [$folder, $lock];
            }
            if ($lock !== false) {
                fclose($lock);
            }
            @rmdir($folder);
            return null;
        }
    }
    return null;
}

// Removes the request folders in this user's folder $own whose request is over: no process holds
// its lock any longer (the kernel lets a lock go with the last process holding it, however that
// process ended). Only names norv_private_folder makes are looked at. A folder is left alone for
// the time limit after it last changed, for the moment between its making and its lock.
function norv_remove_left_folders(string $own, int $limit): void
{
    foreach (scandir($own) ?: [] as $entry) {
        if (preg_match(NORV_RUN_FOLDER_PATTERN, $entry) !== 1) {
            continue;
        }
        $folder = $own . '/' . $entry;
        clearstatcache();
        $state = @lstat($folder);
        if ($state === false || ($state['mode'] & 0170000) !== 0040000 || $state['mtime'] > time() - $limit) {
            continue;
        }
        $lock = @fopen($folder, 'r');
        if ($lock === false) {
            continue;
        }
        if (flock($lock, LOCK_EX | LOCK_NB)) {
            norv_remove_folder($folder);
        }
        fclose($lock);
    }
}

// The session the page saved becomes the visitor's session, saved now; a session that then holds
// nothing is not kept. False when the page's session file cannot be read or PHP cannot save the
// session ("Failed to write session data"): then the visitor's session stays as it was, and the
// answer must say the request failed.
function norv_take_session(string $gp): bool
{
    $items = norv_read_session_file(substr($gp, 0, 200) . '.output');
    $active = session_status() === PHP_SESSION_ACTIVE;
    if ($items === null) {
        if ($active) {
            session_abort();
        }
        return false;
    }
    if ($items === [] && !$active) {
        return true;
    }
    if (!$active && !norv_start_session()) {
        return false;
    }
    $_SESSION = $items === [] ? [] : [NORV_SESSION_KEY => $items];
    // session_write_close() answers true also when the save failed: the failure shows only as
    // PHP's warning, which is caught here (shown, it would go out before the answer's status).
    error_clear_last();
    $closed = @session_write_close();
    $failure = error_get_last();
    if (!$closed || $failure !== null) {
        norv_log_session_failure('saved', $failure['message'] ?? '');
        return false;
    }
    return true;
}

// Logs the start of what the page wrote to standard error (the file $errors).
function norv_log_errors(string $name, $errors): void
{
    $text = rewind($errors) ? (string)stream_get_contents($errors, NORV_MAX_LOGGED_ERRORS) : '';
    if ($text !== '') {
        error_log($name . ': ' . $text);
    }
}

// A file for the page's standard error with no name: nothing of it stays on disk, whatever
// happens to this script. False when none can be made.
function norv_errors_file(string $folder)
{
    $path = $folder . '/stderr';
    $errors = @fopen($path, 'x+b');
    if ($errors !== false) {
        @unlink($path);
    }
    return $errors;
}

// Writes the request file, readable by this server's user only and only until the page has
// read it (the page then removes it). False when it cannot be written whole.
function norv_write_request(string $path, string $request): bool
{
    $file = @fopen($path, 'xb');
    if ($file === false) {
        return false;
    }
    $written = chmod($path, 0600) && fwrite($file, $request) === strlen($request);
    return fclose($file) && $written;
}

// The answer after the page ended with $status (null: stopped). Only a page that ended
// normally (0) or by a redirect that is followed (2) hands over its session; after a run-time
// error (1), any other end or a refused redirect the session stays as it was.
function norv_finish(?int $status, array $relay, string $gp, string $redirect): void
{
    if ($relay['sent']) {
        // The answer is already under way as a page: it can no longer become anything else.
        if ($status === 0 && !norv_take_session($gp)) {
            error_log('The session of a page that printed more than ' . NORV_HELD_OUTPUT . ' bytes was not saved');
        }
        return;
    }
    if ($status === null) {
        norv_answer(500, 'The page did not finish.');
        return;
    }
    if ($status === 2) {
        $target = norv_read_target($redirect);
        if ($target === '') {
            norv_answer(500, 'The page ended with an error.');
            return;
        }
        $target = $target === null ? null : norv_redirect_target($target);
        if ($target === null) {
            norv_answer(403, 'The page asked to go to another site.');
            return;
        }
        if (!norv_take_session($gp)) {
            norv_answer(500, 'The session could not be saved.');
            return;
        }
        header('Location: ' . $target, true, 303);
        return;
    }
    if ($status === 0 && !norv_take_session($gp)) {
        norv_answer(500, 'The session could not be saved.');
        return;
    }
    header('Content-Type: text/html; charset=UTF-8');
    echo $relay['held'];
}

function norv_main(): void
{
    // The answer does not tell which PHP serves it.
    header_remove('X-Powered-By');
    $max_body = norv_number_setting('NORV_MAX_BODY', 1048576);
    $limit = norv_number_setting('NORV_TIME_LIMIT', 30, 4294967295);
    $max_output = norv_number_setting('NORV_MAX_OUTPUT', 67108864);
    if (!norv_settings_usable($max_body, $limit, $max_output)) {
        norv_answer(500, 'The page cannot be run now.');
        return;
    }
    $get = norv_parse_pairs((string)($_SERVER['QUERY_STRING'] ?? ''), NORV_MAX_GET_ITEMS);
    $name = norv_last_value($get, 'file_to_run');
    $programs_dir = rtrim(norv_setting('NORV_PROGRAMS_DIR', dirname(__DIR__) . '/build/web_programs'), '/');
    if (preg_match(NORV_NAME_PATTERN, $name) !== 1) {
        norv_answer(404, 'No such page.');
        return;
    }
    [$refusal, $post] = norv_post_pairs($max_body);
    if ($refusal !== 0) {
        norv_answer($refusal, [413 => 'The request is too large.', 415 => 'Forms are taken url-encoded only.',
                               500 => 'The request could not be read.'][$refusal]);
        return;
    }
    $work = rtrim(norv_setting('NORV_WORK_DIR', sys_get_temp_dir()), '/');
    $user = norv_user_id();
    $own = $work . '/norv-work-' . $user;
    // The page names its session file after the first 200 bytes of its request file's path: past
    // them the file would land outside the private folder.
    if (strlen($own . '/norv-run-' . str_repeat('0', 2 * NORV_RUN_RANDOM_BYTES) . '/request') > 200) {
        error_log('NORV_WORK_DIR is too long: request files need paths of at most 200 bytes');
        norv_answer(500, 'The page cannot be run now.');
        return;
    }
    $fault = norv_work_folder_fault($work, $own, $user);
    if ($fault !== '') {
        error_log('No request folder is made: ' . $fault);
        norv_answer(500, 'The page cannot be run now.');
        return;
    }
    $made = norv_private_folder($own, $limit);
    if ($made === null) {
        norv_answer(500, 'The page cannot be run now.');
        return;
    }
    [$folder, $lock] = $made;
    // However this script ends (an early answer, a failure half-way, the server stopped), the page
    // is stopped and reaped and the folder removed. Should this script be killed outright, the page
    // ends itself and removes its folder, or the next request does.
    $process = null;
    $stopped_by = norv_catch_stop_signal();
    register_shutdown_function(function () use (&$process, $folder, $lock, $stopped_by): void {
        norv_stop($process);
        norv_remove_folder($folder);
        fclose($lock);
        norv_release_stop_signal($stopped_by);
    });
    // A browser that goes away does not stop the run half-way: the page ends and is cleaned up.
    ignore_user_abort(true);
    $gp = $folder . '/request';
    $redirect = $folder . '/redirect';
    $command = norv_command($programs_dir, $name, $gp, $redirect);
    if ($command === null) {
        norv_answer(404, 'No such page.');
        return;
    }
    set_time_limit($limit + 30);

    // A page's answer is the visitor's own: no cache keeps it, whether or not a session is
    // started (a started one sends its session.cache_limiter headers in place of these).
    header('Expires: Thu, 19 Nov 1981 08:52:00 GMT');
    header('Cache-Control: no-store, no-cache, must-revalidate');
    header('Pragma: no-cache');
    norv_session_settings($own . '/sessions', $user);
    $session_items = norv_resume_session();
    if ($session_items === null) {
        norv_answer(500, 'The session could not be read.');
        return;
    }
    // A request file cut short (a full disk) would run the page on part of the request and
    // without its session, which it would then save over the visitor's.
    $request = norv_get_and_post_text($get, $post, $session_items);
    $errors = norv_errors_file($folder);
    if ($errors === false || !norv_write_request($gp, $request)) {
        norv_answer(500, 'The page cannot be run now.');
        return;
    }
    // (What the session's memory bound counts on: the request's copies are let go before the
    // page's session is read and saved.)
    unset($request, $session_items, $post);
    $relay = ['held' => '', 'sent' => false, 'size' => 0];
    $status = norv_run($command, $programs_dir, $errors, $limit, $max_output, $process, $relay);
    norv_log_errors($name, $errors);
    norv_finish($status, $relay, $gp, $redirect);
}

norv_main();
