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
//   NORV_WORK_DIR      where each request's private folder is made; default: the system's
//                      temporary folder
//   NORV_TIME_LIMIT    seconds a page may run before it is stopped; default 30
//   NORV_PASS_ENV      names of environment variables handed on to the pages (database user,
//                      password, ...), separated by blanks or commas; default "TZ"
declare(strict_types=1);

const NORV_NAME_PATTERN = '/^[A-Za-z0-9_]+\.exe$/';
const NORV_PHONE_PATTERN = '/iPhone|iPod|Android.*Mobile|Windows Phone|BlackBerry|IEMobile|Opera Mini|Mobile Safari/i';

function norv_setting(string $name, string $default): string
{
    $value = getenv($name);
    return ($value === false || $value === '') ? $default : $value;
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

// The key-value pairs of a query string in their order, names as sent (PHP's own tables turn
// dots and blanks in names into underscores and fold repeated names).
function norv_parse_query(string $query): array
{
    $pairs = [];
    foreach (explode('&', $query) as $piece) {
        if ($piece === '') {
            continue;
        }
        $parts = explode('=', $piece, 2);
        $pairs[] = [urldecode($parts[0]), urldecode($parts[1] ?? '')];
    }
    return $pairs;
}

// PHP's parsed table as pairs, nested names written back as name[key].
function norv_flatten(array $table, string $prefix = ''): array
{
    $pairs = [];
    foreach ($table as $key => $value) {
        $name = $prefix === '' ? (string)$key : $prefix . '[' . $key . ']';
        if (is_array($value)) {
            array_push($pairs, ...norv_flatten($value, $name));
        } else {
            $pairs[] = [$name, (string)$value];
        }
    }
    return $pairs;
}

function norv_post_pairs(): array
{
    $type = strtolower($_SERVER['CONTENT_TYPE'] ?? '');
    if (str_starts_with($type, 'application/x-www-form-urlencoded')) {
        return norv_parse_query((string)file_get_contents('php://input'));
    }
    return norv_flatten($_POST);
}

function norv_get_and_post_text(array $session_items): string
{
    $lines = ['IP_ADDRESS', norv_one_line((string)($_SERVER['REMOTE_ADDR'] ?? ''))];
    $phone = preg_match(NORV_PHONE_PATTERN, (string)($_SERVER['HTTP_USER_AGENT'] ?? '')) === 1;
    array_push($lines, 'LOW_RES_SCREEN', $phone ? '1' : '0');
    foreach (norv_post_pairs() as [$key, $value]) {
        array_push($lines, 'POST', norv_one_line($key), norv_escape($value));
    }
    foreach (norv_parse_query((string)($_SERVER['QUERY_STRING'] ?? '')) as [$key, $value]) {
        array_push($lines, 'GET', norv_one_line($key), norv_one_line($value));
    }
    foreach ($session_items as [$key, $value]) {
        array_push($lines, 'SESSION', norv_escape($key), norv_escape($value));
    }
    return implode("\n", $lines) . "\n";
}

// The session items of a session file the program left, or none when it wrote no file.
function norv_read_session_file(string $path): array
{
    $text = is_file($path) ? (string)file_get_contents($path) : '';
    $lines = explode("\n", $text);
    $items = [];
    for ($i = 0; $i + 2 < count($lines); $i++) {
        if ($lines[$i] === 'SESSION') {
            $items[] = [norv_unescape($lines[$i + 1]), norv_unescape($lines[$i + 2])];
            $i += 2;
        }
    }
    return $items;
}

// A redirect stays on this site: a relative path, or an http(s) URL of the request's own host.
function norv_redirect_allowed(string $target): bool
{
    if ($target === '' || preg_match('/[\x00-\x1f\x7f]/', $target) === 1) {
        return false;
    }
    // "//host" and "/\host" are read by browsers as another site.
    if (preg_match('#^[/\\\\]{2}|^/\\\\#', $target) === 1) {
        return false;
    }
    $parts = parse_url($target);
    if ($parts === false) {
        return false;
    }
    if (!isset($parts['scheme'])) {
        return !isset($parts['host']);
    }
    $host = strtolower(($parts['host'] ?? '') . (isset($parts['port']) ? ':' . $parts['port'] : ''));
    return in_array(strtolower($parts['scheme']), ['http', 'https'], true)
        && !isset($parts['user']) && !isset($parts['pass'])
        && $host === strtolower((string)($_SERVER['HTTP_HOST'] ?? ''));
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

// The pages get a clean environment: a fixed PATH and the settings named in NORV_PASS_ENV.
function norv_environment(): array
{
    $env = ['PATH' => '/usr/local/bin:/usr/bin:/bin', 'LANG' => 'C.UTF-8'];
    foreach (preg_split('/[\s,]+/', norv_setting('NORV_PASS_ENV', 'TZ'), -1, PREG_SPLIT_NO_EMPTY) as $name) {
        $value = getenv($name);
        if ($value !== false) {
            $env[$name] = $value;
        }
    }
    return $env;
}

// Runs the command with the time limit. Returns [exit status or null when it was stopped or
// did not start, standard output].
function norv_run(array $command, string $cwd, string $stderr_path, int $limit): array
{
    $process = proc_open($command, [0 => ['file', '/dev/null', 'r'], 1 => ['pipe', 'w'], 2 => ['file', $stderr_path, 'w']],
                         $pipes, $cwd, norv_environment());
    if ($process === false) {
        return [null, ''];
    }
    stream_set_blocking($pipes[1], false);
    $output = '';
    $deadline = microtime(true) + $limit;
    $timed_out = false;
    while (!feof($pipes[1])) {
        $left = $deadline - microtime(true);
        if ($left <= 0) {
            $timed_out = true;
            break;
        }
        $read = [$pipes[1]];
        $write = $except = null;
        if (stream_select($read, $write, $except, (int)$left, (int)(fmod($left, 1.0) * 1e6)) > 0) {
            $output .= (string)fread($pipes[1], 65536);
        }
    }
    if ($timed_out) {
        proc_terminate($process, 9);
    }
    fclose($pipes[1]);
    $status = proc_close($process);
    // proc_close gives -1 or a large number for a process ended by a signal.
    return [($timed_out || $status < 0 || $status > 255) ? null : $status, $output];
}

// Removes the request's private folder and everything in it (links are removed, not followed).
function norv_remove_folder(string $folder): void
{
    if (is_link($folder) || !is_dir($folder)) {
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

// A folder only this process uses, made with a fresh random name; null when none can be made.
function norv_private_folder(): ?string
{
    $base = rtrim(norv_setting('NORV_WORK_DIR', sys_get_temp_dir()), '/');
    for ($attempt = 0; $attempt < 5; $attempt++) {
        $folder = $base . '/norv-run-' . bin2hex(random_bytes(12));
        if (@mkdir($folder, 0700)) {
            return $folder;
        }
    }
    return null;
}

function norv_start_session(): void
{
    ini_set('session.use_strict_mode', '1');
    ini_set('session.use_only_cookies', '1');
    session_name('norv_session');
    session_set_cookie_params([
        'path' => '/',
        'httponly' => true,
        'samesite' => 'Lax',
        'secure' => !empty($_SERVER['HTTPS']) && $_SERVER['HTTPS'] !== 'off',
    ]);
    session_start();
    // A session this script has not seen before gets a new id, so no id chosen by anyone else
    // is ever used.
    if (!isset($_SESSION['norv_items'])) {
        session_regenerate_id(true);
        $_SESSION['norv_items'] = [];
    }
}

function norv_main(): void
{
    $name = $_GET['file_to_run'] ?? '';
    $programs_dir = rtrim(norv_setting('NORV_PROGRAMS_DIR', dirname(__DIR__) . '/build/web_programs'), '/');
    if (!is_string($name) || preg_match(NORV_NAME_PATTERN, $name) !== 1) {
        norv_answer(404, 'No such page.');
        return;
    }
    $folder = norv_private_folder();
    if ($folder === null) {
        norv_answer(500, 'The page cannot be run now.');
        return;
    }
    register_shutdown_function('norv_remove_folder', $folder);
    // A browser that goes away does not stop the run half-way: the page ends and is cleaned up.
    ignore_user_abort(true);
    $gp = $folder . '/request';
    $redirect = $folder . '/redirect';
    // The page names its session file after the first 200 bytes of this path: past them the
    // file would land outside the private folder.
    if (strlen($gp) > 200) {
        error_log('NORV_WORK_DIR is too long: request files need paths of at most 200 bytes');
        norv_answer(500, 'The page cannot be run now.');
        return;
    }
    $command = norv_command($programs_dir, $name, $gp, $redirect);
    if ($command === null) {
        norv_answer(404, 'No such page.');
        return;
    }
    $limit = max(1, (int)norv_setting('NORV_TIME_LIMIT', '30'));
    set_time_limit($limit + 30);

    norv_start_session();
    file_put_contents($gp, norv_get_and_post_text($_SESSION['norv_items']));
    [$status, $output] = norv_run($command, $programs_dir, $folder . '/stderr', $limit);
    $errors = is_file($folder . '/stderr') ? (string)file_get_contents($folder . '/stderr') : '';
    if ($errors !== '') {
        error_log($name . ': ' . $errors);
    }
    if ($status === null) {
        norv_answer(500, 'The page did not finish.');
        return;
    }
    // Only a page that ended normally (0) or by a redirect (2) left a session to take; after a
    // run-time error (1) or any other end the session stays as it was.
    if ($status === 0 || $status === 2) {
        $_SESSION['norv_items'] = norv_read_session_file(substr($gp, 0, 200) . '.output');
    }
    if ($status === 2) {
        $target = is_file($redirect) ? rtrim((string)file_get_contents($redirect), "\r\n") : '';
        if (!norv_redirect_allowed($target)) {
            norv_answer(403, 'The page asked to go to another site.');
            return;
        }
        header('Location: ' . $target, true, 303);
        return;
    }
    header('Content-Type: text/html; charset=UTF-8');
    echo $output;
}

norv_main();
