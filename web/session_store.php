<?php
// The visitors' sessions of the front script (run.php): where their files live, how one is read,
// saved, kept alive and expired, and the PHP session settings the front script starts them with.
// run.php requires this file; it does nothing by itself.
declare(strict_types=1);

// Served as a page of its own (php -S serves every file of its folder), it is no page.
if (get_included_files()[0] === __FILE__) {
    http_response_code(404);
    return;
}

const NORV_SESSION_NAME = 'norv_session';
// The one key of $_SESSION: the page's items, a list of [key, value] pairs of texts.
const NORV_SESSION_KEY = 'norv_items';
// A session id as PHP makes them, and as PHP's own file store takes them: never a path of its own.
const NORV_SESSION_ID = '[A-Za-z0-9,-]{1,256}';
// A session's file, and the new file of a save before it is renamed over it.
const NORV_SESSION_FILE_PATTERN = '/\Asess_' . NORV_SESSION_ID . '\z/';
const NORV_SESSION_NEW_FILE_PATTERN = '/\Asess_' . NORV_SESSION_ID . '\.[0-9a-f]{16}\.tmp\z/';
// A session's lock file (norv_lock_session).
const NORV_LOCK_FILE_PATTERN = '/\Alock_' . NORV_SESSION_ID . '\z/';
// The longest name a folder entry may have (NAME_MAX): a new file's name keeps as much of the id
// as fits, so that every id whose sess_<id> fits is saved.
const NORV_NAME_MAX = 255;
// What a session costs in memory, as measured on the front script's read path (the id check, the
// read and its check, PHP's own decoding, the page's request file) and on its save (the page's
// session file, PHP's own encoding, the check): at the peak of either, at most this many times its
// size, each item counted with NORV_SESSION_ITEM_BYTES more, over what the front script holds
// without a session, kept as NORV_SESSION_RESERVE. A session is at most what fits in memory_limit
// so (norv_session_bound), with room.
const NORV_SESSION_COPIES = 6;
const NORV_SESSION_ITEM_BYTES = 96;
const NORV_SESSION_RESERVE = 1048576;
// How each of PHP's own session encodings writes $_SESSION = [NORV_SESSION_KEY => items]: the
// text before and after the serialized items.
const NORV_SESSION_ENCODINGS = [
    'php' => [NORV_SESSION_KEY . '|', ''],
    'php_serialize' => ['a:1:{s:10:"' . NORV_SESSION_KEY . '";', '}'],
    'php_binary' => ["\x0a" . NORV_SESSION_KEY, ''],
];

const NORV_FILE_TYPE = 0170000;
const NORV_REGULAR_FILE = 0100000;
const NORV_FOLDER = 0040000;

// The sessions' files, sess_<id> (the names of PHP's own file store). They live where no other
// user can make, swap, remove or list an entry: in session.save_path when that is a folder of the
// server's user closed to everyone else, in a folder in which only root or that user may rename
// it; otherwise in the server user's own folder of request folders, norv-work-<user id>/sessions
// (never in a shared folder such as /tmp or Debian's /var/lib/php/sessions, where any local user
// can plant a file, a link or a FIFO under a name a visitor will bring).
//
// A file is read only when it is a regular file of the server's own user, opened without
// following a link and without waiting (a FIFO opens at once), and checked by identity once
// open; an id is adopted only when its file holds this store's items, so an empty file or
// another application's session never becomes a visitor's. The items are texts: no object is
// ever made from a session file.
//
// PHP's own store saves by emptying the file and then writing it: a worker killed between the two
// left an empty file. This store writes a new file beside the old one and renames it over it, so a
// session's file is always what the last completed save wrote. One lock decides a session's life:
// a lock (flock) on its lock file, lock_<id> beside it, which saves leave in place, so that the
// requests that wait for it sleep in the kernel and take it about in the order they came. A
// request of a visitor whose session has a file takes it from the id's check to its end, so one
// visitor's requests take turns, and judges the session while holding it: expired, it is not
// resumed; alive, its time is renewed then, and while its page runs every quarter of the lifetime
// at most (norv_session_interval), on the file it holds open; a session whose file went while the
// request waited (the request before left it empty) goes on holding nothing. The lifetime
// (session.gc_maxlifetime) counts from the end of the session's last request, however it ended:
// a request killed ends when its lock, which it left marked held (norv_mark_held), is next taken.
// The sweep (norv_remove_expired_sessions) removes a session only while holding its lock, judging
// its time again, and reads no more of it than its first and last bytes; it removes lock files
// their sessions left when unused for the lifetime. Only the holder of a session's lock saves it,
// over the file it read. Nothing is ever made by a session file's name but a save's rename. What a
// session may hold is bounded by memory_limit (norv_session_bound): a
// larger one is not saved, so whatever was saved is read back, and a file larger than that is
// answered as unreadable before it is read.
final class NorvSessionStore implements SessionHandlerInterface, SessionUpdateTimestampHandlerInterface
{
    // Bytes the file of the session last read held.
    public static int $bytes_read = 0;
    // The folder of the sessions, the levels of one-character folders below it and the mode of
    // new files ("[levels;[mode;]]folder" of session.save_path, when that folder is used).
    private string $folder = '';
    private int $levels = 0;
    private int $mode = 0600;
    // The folder the sessions are kept in by this request, for the log ('' when not opened).
    public static string $used_folder = '';
    // The lock of the visitor's session this request holds (null when it holds none); its file,
    // open, when the request keeps its time (null when it has none, or it cannot be read); its
    // path; its text as read under the lock (false when it cannot be read); whether this request
    // saved the session (or removed it); when its time was last renewed (microtime).
    private $lock = null;
    private $file = null;
    private string $path = '';
    private string|false $text = '';
    private bool $saved = false;
    private float $renewed = 0.0;
    // The store whose session this request holds, for keep_alive.
    private static ?NorvSessionStore $holding = null;

    // $private: the folder of the server user's own to use when session.save_path is no such
    // folder; $user: the server's user id.
    public function __construct(private string $private, private int $user)
    {
    }

    public function open(string $path, string $name): bool
    {
        // As PHP's own store reads it: at most two leading fields, the rest is the folder.
        $parts = explode(';', $path, 3);
        $folder = array_pop($parts);
        $levels = count($parts) > 0 ? (int)$parts[0] : 0;
        $mode = count($parts) > 1 ? intval($parts[1], 8) : 0600;
        // (A file its owner may not read would never be read back: every request a new session.)
        if ($levels < 0 || $mode < 0 || $mode > 07777 || ($mode & 0400) === 0) {
            error_log("session.save_path \"$path\" is invalid: levels and an octal file mode up to 7777"
                      . " that lets the owner read");
            return false;
        }
        $configured = $folder === '' ? sys_get_temp_dir() : $folder;
        $folder = norv_private_session_folder($configured, $this->user);
        if ($folder === null) {
            $folder = $this->private;
            [$levels, $mode] = [0, 0600];
            @mkdir($folder, 0700);
            if (norv_private_session_folder($folder, $this->user) === null) {
                error_log("No session folder: $folder is not a folder of this user's, closed to others");
                return false;
            }
            norv_log_passed_over($configured, $folder);
        }
        [$this->folder, $this->levels, $this->mode] = [$folder, $levels, $mode];
        self::$used_folder = $folder;
        return true;
    }

    public function close(): bool
    {
        // The session was used by this request, which did not save it (a failed page, a refused
        // save): its lifetime counts from now all the same.
        if ($this->file !== null && !$this->saved) {
            norv_renew_session_file($this->file, $this->path);
        }
        if ($this->lock !== null) {
            // (Let go: see norv_mark_held. The lock file's time tells the sweep when it was last used.)
            @ftruncate($this->lock, 0);
            fclose($this->lock);
        }
        [$this->file, $this->lock, $this->text, self::$holding] = [null, null, '', null];
        return true;
    }

    // Keeps the session this request holds alive while its page runs: its time is renewed once
    // norv_session_interval() has passed since it last was. Called often; does nothing without a
    // session.
    public static function keep_alive(): void
    {
        $store = self::$holding;
        if ($store !== null && $store->file !== null && microtime(true) >= $store->renewed + norv_session_interval()) {
            norv_renew_session_file($store->file, $store->path);
            $store->renewed = microtime(true);
        }
    }

    // An id is adopted only when its file is a live session of this store's, judged while holding
    // the session's lock (the wait for a request that holds it does not count: that request kept
    // it alive, and one killed left its lock marked held, so that it ended only now); its time is
    // renewed then, and the lock kept to the request's end.
    public function validateId(string $id): bool
    {
        $this->close();
        $path = $this->path($id);
        clearstatcache();
        $lock = $path === null || @lstat($path) === false ? null : norv_lock_session($path, $this->user, true);
        if ($lock === null) {
            return false;
        }
        [$this->lock, $this->path, $this->text] = [$lock, $path, ''];
        $ended_now = norv_mark_held($lock);
        $opened = norv_open_session_file($path, $this->user);
        clearstatcache(true, $path);
        if ($opened === null) {
            // Gone while this request waited: the request before left the session empty.
            if (@lstat($path) === false) {
                return true;
            }
            $this->close();
            return false;
        }
        [$file, $state] = $opened;
        $expired = !$ended_now && $state['mtime'] < norv_session_oldest(norv_session_lifetime());
        $framed = norv_session_framed($file);
        $text = $framed && !$expired ? norv_session_text($file, $state) : false;
        if ($expired || !$framed || ($text !== false && norv_session_items($text) === null)) {
            fclose($file);
            $this->close();
            if ($expired) {
                norv_remove_expired_session($path, norv_session_oldest(norv_session_lifetime()), $this->user);
            }
            return false;
        }
        if ($text === false) {
            // Too large to read now: adopted and answered as a session that cannot be read, its
            // time left as it is, so that it expires.
            error_log(norv_session_too_large($state['size'], norv_session_head_count($file), 'read'));
            fclose($file);
            $this->text = false;
            return true;
        }
        // A holder killed inside a renewal of a file its owner may only read left it writable.
        if (($state['mode'] & 07777) === ($this->mode | 0200) && ($this->mode & 0200) === 0) {
            @chmod($path, $this->mode);
        }
        norv_renew_session_file($file, $path);
        [$this->file, $this->text, self::$holding, $this->renewed] = [$file, $text, $this, microtime(true)];
        return true;
    }

    public function read(string $id): string|false
    {
        [self::$bytes_read, $this->saved] = [0, false];
        if ($this->path($id) === null) {
            return false;
        }
        // A new id has no file, and no lock: nothing is made for it before its first save.
        if ($this->lock === null || $this->path !== $this->path($id)) {
            return '';
        }
        [$text, $this->text] = [$this->text, ''];
        self::$bytes_read = $text === false ? 0 : strlen($text);
        return $text;
    }

    public function write(string $id, string $data): bool
    {
        $path = $this->path($id);
        if ($path === null) {
            return false;
        }
        $empty = in_array($data, ['', 'a:0:{}'], true);
        // Only the holder of the session's lock saves it, over the file it read: a lock file or a
        // session file removed or replaced meanwhile (by hand) is never written over.
        if ($this->lock !== null && !$this->holds($path)) {
            $this->saved = $empty && norv_no_entry($path);
            if (!$this->saved) {
                error_log('The session is not saved: its file or its lock file was removed or replaced while this'
                          . ' request held it');
            }
            return $this->saved;
        }
        if ($empty) {
            // An empty session has no file (its lock file stays for the requests that await it).
            $this->saved = $this->lock === null || @unlink($path) || !file_exists($path);
            return $this->saved;
        }
        // The text is PHP's encoding of the front script's own items (norv_take_session): told by
        // its frame and count alone, as no copy of it is made here (what a save holds at once is
        // bounded by what reading it back holds).
        $items = norv_session_item_count($data);
        if ($items === null) {
            return false;
        }
        if (!norv_session_fits(strlen($data), $items)) {
            error_log(norv_session_too_large(strlen($data), $items));
            return false;
        }
        $temporary = norv_new_session_file($path, $data, $this->mode);
        if ($temporary === null || !@rename($temporary, $path)) {
            if ($temporary !== null) {
                @unlink($temporary);
            }
            return false;
        }
        $this->saved = true;
        return true;
    }

    // A session used and left as it was: its lifetime starts again.
    public function updateTimestamp(string $id, string $data): bool
    {
        if ($data === '' || $this->file === null) {
            return $this->write($id, $data);
        }
        $this->saved = true;
        norv_renew_session_file($this->file, $this->path);
        return true;
    }

    // PHP destroys a session by itself only after a file it could not decode. That file stays,
    // and the request is answered as an error (norv_start_session): a session is never replaced
    // by an empty one; it ends by its lifetime.
    public function destroy(string $id): bool
    {
        return true;
    }

    public function gc(int $max_lifetime): int|false
    {
        return norv_remove_expired_sessions($this->folder, $this->levels, norv_session_oldest($max_lifetime), $this->user);
    }

    // Whether the lock this request holds is still the one of the session whose file is $path
    // (its lock file there is the one locked) and that file still the one it read (or, when it
    // read none, there still is none).
    private function holds(string $path): bool
    {
        return norv_same_file(norv_lock_file_path($path), fstat($this->lock))
            && ($this->file === null ? norv_no_entry($path) : norv_same_file($path, fstat($this->file)));
    }

    private function path(string $id): ?string
    {
        if (preg_match('/\A' . NORV_SESSION_ID . '\z/', $id) !== 1) {
            return null;
        }
        $folder = $this->folder;
        for ($level = 0; $level < $this->levels && $level < strlen($id); $level++) {
            $folder .= '/' . $id[$level];
        }
        return $folder . '/sess_' . $id;
    }
}

// $folder, as the system resolves it, when it can hold sessions: a folder of the user $user, closed
// to everyone else and open to that user (mode 0700: one of 0600 or 0400 holds no new file), in a folder in which nobody but root and $user may rename entries (it is
// theirs, and closed to others' writing or sticky). Null when it is not.
function norv_private_session_folder(string $folder, int $user): ?string
{
    clearstatcache();
    $real = realpath($folder);
    $state = $real === false ? false : @lstat($real);
    if ($state === false || ($state['mode'] & NORV_FILE_TYPE) !== NORV_FOLDER || $state['uid'] !== $user
            || ($state['mode'] & 0777) !== 0700) {
        return null;
    }
    $above = @lstat(dirname($real));
    $others_rename = $above === false || ($above['mode'] & 0022) !== 0 && ($above['mode'] & 01000) === 0;
    return ($above === false || ($above['uid'] !== 0 && $above['uid'] !== $user) || $others_rename) ? null : $real;
}

// The items a session file's text holds, as the session encoding in use wrote them: a list of at
// least one [key, value] pair of texts; null when the text holds anything else (nothing, another
// application's session, an object, a reference). Nothing but arrays and texts is ever made of it.
function norv_session_items(string $data): ?array
{
    [$head, $tail] = NORV_SESSION_ENCODINGS[ini_get('session.serialize_handler')] ?? ['', ''];
    if ($head === '' || strlen($data) <= strlen($head) + strlen($tail) || !str_starts_with($data, $head)
            || !str_ends_with($data, $tail)) {
        return null;
    }
    $text = substr($data, strlen($head), strlen($data) - strlen($head) - strlen($tail));
    $items = @unserialize($text, ['allowed_classes' => false, 'max_depth' => 2]);
    // Written back, the items must give the same text: nothing was left over or read loosely.
    if (!is_array($items) || $items === [] || !array_is_list($items) || serialize($items) !== $text) {
        return null;
    }
    foreach ($items as $item) {
        if (!is_array($item) || !array_is_list($item) || count($item) !== 2 || !is_string($item[0])
                || !is_string($item[1])) {
            return null;
        }
    }
    return $items;
}

// How many items the text of a session file says it holds (its encoding and the count of its
// list of items); null when it is framed otherwise. Nothing of the items is checked.
function norv_session_item_count(string $data): ?int
{
    [$head, $tail] = NORV_SESSION_ENCODINGS[ini_get('session.serialize_handler')] ?? ['', ''];
    $count = sscanf(substr($data, strlen($head), 24), 'a:%d:{');
    return $head !== '' && str_starts_with($data, $head) && str_ends_with($data, '}' . $tail) && ($count[0] ?? 0) > 0
        ? $count[0] : null;
}

// The most bytes a session's file may hold, items counted (NORV_SESSION_COPIES): what reading it
// back takes fits in memory_limit (no bound without a limit).
function norv_session_bound(): int
{
    $limit = @ini_parse_quantity((string)ini_get('memory_limit'));
    return $limit > 0 ? max(0, intdiv($limit - NORV_SESSION_RESERVE, NORV_SESSION_COPIES)) : PHP_INT_MAX;
}

// Whether a session of $bytes bytes holding $items items can be read back.
function norv_session_fits(int $bytes, int $items): bool
{
    return $bytes + $items * NORV_SESSION_ITEM_BYTES <= norv_session_bound();
}

function norv_session_too_large(int $bytes, int $items = 0, string $done = 'saved'): string
{
    return "A session of $bytes bytes" . ($items > 0 ? " and $items items" : '') . " is not $done: with memory_limit "
           . ini_get('memory_limit') . ' a session holds at most ' . norv_session_bound() . ' bytes, each item counted with '
           . NORV_SESSION_ITEM_BYTES . ' more (what reading it back takes, ' . NORV_SESSION_COPIES . ' times its size'
           . ' over ' . NORV_SESSION_RESERVE . ' bytes)';
}

// How many items the head of the session file $file says it holds (0 when it says none);
// leaves the file at its start.
function norv_session_head_count($file): int
{
    [$head, ] = NORV_SESSION_ENCODINGS[ini_get('session.serialize_handler')] ?? ['', ''];
    $start = rewind($file) ? fread($file, strlen($head) + 24) : false;
    $count = is_string($start) && $head !== '' && str_starts_with($start, $head)
        ? sscanf(substr($start, strlen($head)), 'a:%d:{') : null;
    return rewind($file) ? max(0, (int)(is_array($count) ? $count[0] ?? 0 : 0)) : 0;
}

// Whether the open session file $file is framed as this store writes a session, the encoding's
// text around a list of items: told by its first and last bytes alone, so that the sweep reads no
// more of another visitor's session.
function norv_session_framed($file): bool
{
    [$head, $tail] = NORV_SESSION_ENCODINGS[ini_get('session.serialize_handler')] ?? ['', ''];
    $start = rewind($file) ? fread($file, strlen($head) + 2) : false;
    $end = fseek($file, -strlen($tail) - 1, SEEK_END) === 0 ? fread($file, strlen($tail) + 1) : false;
    return rewind($file) && $head !== '' && $start === $head . 'a:' && $end === '}' . $tail;
}

// The whole text of the session file $file (fstat $state); false when it cannot be read whole or
// reading it back would not fit in memory.
function norv_session_text($file, array $state): string|false
{
    // (Its size and the items its head says it holds, counted as a save counts them: a file saved
    // under a larger memory_limit may hold more small items than fit now.)
    if ($state['size'] > norv_session_bound() || !norv_session_fits($state['size'], norv_session_head_count($file))) {
        return false;
    }
    $data = stream_get_contents($file);
    return $data !== false && strlen($data) === $state['size'] ? $data : false;
}

// Writes $data to a new file beside $path (mode $mode), named sess_<id>.<random>.tmp with as much
// of the id as fits in a name. Its path, or null when it cannot be written whole (it is then gone).
function norv_new_session_file(string $path, string $data, int $mode): ?string
{
    $suffix = '.' . bin2hex(random_bytes(8)) . '.tmp';
    $temporary = dirname($path) . '/' . substr(basename($path), 0, NORV_NAME_MAX - strlen($suffix)) . $suffix;
    $file = @fopen($temporary, 'xbe');
    if ($file === false) {
        return null;
    }
    $written = @chmod($temporary, $mode) && @fwrite($file, $data) === strlen($data);
    if (!(@fclose($file) && $written)) {
        @unlink($temporary);
        return null;
    }
    return $temporary;
}

// A session.save_path that is passed over is logged, once for each folder named: a file in the
// folder used, one for each such folder, holds it once logged (servers that share the folder used
// with different settings are each told once).
function norv_log_passed_over(string $configured, string $used): void
{
    $logged = $used . '/passed-over-save-path-' . substr(hash('sha256', $configured), 0, 16);
    if (@file_get_contents($logged, false, null, 0, strlen($configured) + 1) === $configured) {
        return;
    }
    error_log("session.save_path $configured is passed over: it is no folder of this user's closed to others, in a"
              . " folder where only root and this user may rename entries; sessions are kept in $used");
    @file_put_contents($logged, $configured);
}

function norv_session_lifetime(): int
{
    return max(1, (int)ini_get('session.gc_maxlifetime'));
}

// Seconds between the renewals of a session's time by the request that holds it: a
// quarter of the lifetime (at least once a minute), so that a worker left unscheduled for a
// while, or a holder killed just before a renewal, still leaves the time well inside the lifetime.
function norv_session_interval(): float
{
    return max(0.2, min(60.0, norv_session_lifetime() / 4));
}

// Renews the time of the session file $file (open, at $path), whose lock this request holds: the
// lifetime counts from now. A truncation to its own size sets its time; a file its owner may only
// read (its mode, such as 0400) is let written by its mode for that while (no other request
// replaces it meanwhile). Nothing is made: a file removed meanwhile stays removed.
function norv_renew_session_file($file, string $path): void
{
    $state = fstat($file);
    if ($state === false || $state['nlink'] === 0 || @ftruncate($file, $state['size'])
            || !norv_same_file($path, $state) || !@chmod($path, ($state['mode'] & 07777) | 0200)) {
        return;
    }
    $writable = @fopen($path, 'r+bne');
    if ($writable !== false) {
        $now = fstat($writable);
        if ($now !== false && $now['ino'] === $state['ino'] && $now['dev'] === $state['dev']) {
            @ftruncate($writable, $state['size']);
        }
        fclose($writable);
    }
    @chmod($path, $state['mode'] & 07777);
}

// The time before which a session last used has expired.
function norv_session_oldest(int $lifetime): int
{
    return time() - $lifetime;
}

// Whether $path names the file whose fstat is $state (nothing swapped in meanwhile).
function norv_same_file(string $path, array|false $state): bool
{
    clearstatcache(true, $path);
    $now = @lstat($path);
    return $now !== false && $state !== false && $now['ino'] === $state['ino'] && $now['dev'] === $state['dev'];
}

// Whether there is no entry at $path. (Told without a warning: one, even silenced, would be taken
// for PHP's own of a failed save.)
function norv_no_entry(string $path): bool
{
    clearstatcache(true, $path);
    return !file_exists($path) && !is_link($path);
}

// [the session file at $path, opened for reading, its fstat] when it is a regular file of the user
// $user; null when there is no such entry or it is anything else (a link, a FIFO, a device, a
// folder, another user's file). It is opened without waiting (a FIFO or a device opens at once,
// O_NONBLOCK) and not left to a page (O_CLOEXEC); PHP has no O_NOFOLLOW, so the entry is looked at
// first (lstat: a link is refused) and the file opened must be the one looked at.
function norv_open_session_file(string $path, int $user): ?array
{
    // An entry replaced between the look and the open (a save renames its new file over it) is
    // looked at again: the session is there all the same.
    for ($look = 0; $look < 100; $look++) {
        clearstatcache(true, $path);
        $entry = @lstat($path);
        if ($entry === false || ($entry['mode'] & NORV_FILE_TYPE) !== NORV_REGULAR_FILE || $entry['uid'] !== $user) {
            return null;
        }
        // (For writing too, so that its time can be renewed on it; read only when its mode lets
        // its owner read only.)
        $file = @fopen($path, 'r+bne');
        $file = $file === false ? @fopen($path, 'rbne') : $file;
        $state = $file === false ? false : fstat($file);
        if ($state !== false && $state['ino'] === $entry['ino'] && $state['dev'] === $entry['dev']
                && ($state['mode'] & NORV_FILE_TYPE) === NORV_REGULAR_FILE && $state['uid'] === $user) {
            return [$file, $state];
        }
        if ($file !== false) {
            fclose($file);
        }
        if (norv_same_file($path, $entry)) {
            return null;
        }
    }
    return null;
}

// The lock of the session whose file is $path (of the user $user): a lock on its lock file,
// lock_<id> beside it, which stays put while saves rename new files over the session's, so that
// the requests that wait for it (with $wait) sleep in the kernel and take it about in the order
// they came. The lock file is made (exclusively) only for a session that has a file. Null when
// there is none, when the entry of that name is no lock file of this user's, or, without $wait,
// when another request holds the lock. A lock file removed while its lock was awaited (the sweep
// removed its session) is given up for the one in its place.
function norv_lock_session(string $path, int $user, bool $wait)
{
    $name = norv_lock_file_path($path);
    // (Each turn follows the removal of the lock file by another request: a bound no visitor reaches.)
    for ($turn = 0; $turn < 100; $turn++) {
        $opened = norv_open_session_file($name, $user);
        clearstatcache(true, $path);
        if ($opened === null && @lstat($path) === false) {
            return null;
        }
        $lock = $opened === null ? @fopen($name, 'xbe') : $opened[0];
        if ($lock === false) {
            continue;
        }
        // (A signal, such as a php-fpm worker told to finish its request, ends a wait early.)
        if (!flock($lock, $wait ? LOCK_EX : LOCK_EX | LOCK_NB)) {
            fclose($lock);
            if ($wait) {
                continue;
            }
            return null;
        }
        if (norv_same_file($name, fstat($lock))) {
            return $lock;
        }
        fclose($lock);
    }
    return null;
}

// Marks the session's lock $lock, just taken by a request, as held: its lock file's size is 1 while
// a request holds it and 0 once that request let it go (close), so that a request whose worker was
// killed (stopped first for any while) leaves it 1, and its session counts as used until the lock
// is next taken. Returns whether the request that held it before left it so.
function norv_mark_held($lock): bool
{
    $state = fstat($lock);
    @ftruncate($lock, 1);
    return $state !== false && $state['size'] > 0;
}

// The lock file of the session whose file is $path.
function norv_lock_file_path(string $path): string
{
    return dirname($path) . '/lock_' . substr(basename($path), strlen('sess_'));
}

// Removes, while holding its lock (taken without waiting: a request that holds it keeps it alive),
// the session whose file is $path when it was last used before $oldest and its file is framed as
// this store's, with its lock file; or, when the session has no file, its lock file when that was
// last used before $oldest. A lock marked held (norv_mark_held) tells that its request ended only
// now: the session's time is renewed instead, and the mark taken off. True when the session's
// file was removed.
function norv_remove_expired_session(string $path, int $oldest, int $user): bool
{
    $lock = norv_lock_session($path, $user, false);
    if ($lock === null) {
        return false;
    }
    $opened = norv_open_session_file($path, $user);
    clearstatcache(true, $path);
    $ended = fstat($lock)['size'] === 0;
    if (!$ended) {
        if ($opened !== null) {
            norv_renew_session_file($opened[0], $path);
        }
        @ftruncate($lock, 0);
    }
    $removed = $ended && $opened !== null && $opened[1]['mtime'] < $oldest && norv_session_framed($opened[0])
        && @unlink($path);
    if ($removed || ($ended && $opened === null && @lstat($path) === false && fstat($lock)['mtime'] < $oldest)) {
        @unlink(norv_lock_file_path($path));
    }
    if ($opened !== null) {
        fclose($opened[0]);
    }
    fclose($lock);
    return $removed;
}

// Removes this store's files under $folder ($levels of one-character folders down, each this
// user's or root's, never through a link) last used before $oldest: the files of expired sessions,
// the lock files of sessions gone, and the new files of saves a killed worker left half-way. Another user's file, another
// application's session and any other name stay. Returns how many were removed.
function norv_remove_expired_sessions(string $folder, int $levels, int $oldest, int $user): int
{
    $entries = @opendir($folder);
    if ($entries === false) {
        error_log("Expired sessions are not removed: the session folder $folder cannot be listed");
        return 0;
    }
    $removed = 0;
    while (($entry = readdir($entries)) !== false) {
        $path = $folder . '/' . $entry;
        $level = $levels > 0 && preg_match('/\A[A-Za-z0-9,-]\z/', $entry) === 1;
        $session = $levels === 0 && preg_match(NORV_SESSION_FILE_PATTERN, $entry) === 1;
        $new = $levels === 0 && preg_match(NORV_SESSION_NEW_FILE_PATTERN, $entry) === 1;
        $lock = $levels === 0 && preg_match(NORV_LOCK_FILE_PATTERN, $entry) === 1;
        clearstatcache(true, $path);
        $state = ($level || $session || $new || $lock) ? @lstat($path) : false;
        if ($state === false) {
            continue;
        }
        $type = $state['mode'] & NORV_FILE_TYPE;
        // (Level folders may be root's: an administrator makes them beforehand.)
        if ($state['uid'] !== $user && !($level && $state['uid'] === 0)) {
            continue;
        }
        if ($level && $type === NORV_FOLDER) {
            $removed += norv_remove_expired_sessions($path, $levels - 1, $oldest, $user);
        } elseif ($type === NORV_REGULAR_FILE && $state['mtime'] < $oldest
                && ($new ? @unlink($path) : norv_remove_expired_session($lock ? $folder . '/sess_' . substr($entry, 5) : $path,
                                                                        $oldest, $user))) {
            $removed++;
        }
    }
    closedir($entries);
    return $removed;
}

// The session's settings, set before any session starts; $private is the server user's own
// folder for the sessions when session.save_path is no folder of that user's (see
// NorvSessionStore). Expired sessions are removed at the chance session.gc_probability /
// session.gc_divisor of each start; a probability of 0 (Debian's php.ini sets it, leaving the
// work to a timer that reaches only session.save_path as php.ini sets it, and that php -S, a
// container or a plain php-fpm never runs) is taken as 1.
function norv_session_settings(string $private, int $user): void
{
    ini_set('session.use_strict_mode', '1');
    ini_set('session.use_only_cookies', '1');
    if ((int)ini_get('session.gc_probability') <= 0) {
        ini_set('session.gc_probability', '1');
    }
    // Items are checked in one of PHP's own encodings only.
    if (!isset(NORV_SESSION_ENCODINGS[ini_get('session.serialize_handler')])) {
        ini_set('session.serialize_handler', 'php');
    }
    session_name(NORV_SESSION_NAME);
    session_set_cookie_params([
        'path' => '/',
        'httponly' => true,
        'samesite' => 'Lax',
        'secure' => !empty($_SERVER['HTTPS']) && $_SERVER['HTTPS'] !== 'off',
    ]);
    if (ini_get('session.save_handler') === 'files') {
        session_set_save_handler(new NorvSessionStore($private, $user), true);
    }
}

// Starts the visitor's session, or a new one when the request brought none or one that is over
// (strict mode: no id chosen by anyone else is ever used). False when the session's file cannot
// be read or decoded: that is an error, never a new empty session that replaces it.
function norv_start_session(): bool
{
    error_clear_last();
    // (A file this store finds missing leaves a warning too: PHP's own ones are told by the
    // answer and the session's state.)
    $started = @session_start();
    if ($started && session_status() === PHP_SESSION_ACTIVE
            && (NorvSessionStore::$bytes_read === 0 || is_array($_SESSION[NORV_SESSION_KEY] ?? null))) {
        return true;
    }
    norv_log_session_failure('read', error_get_last()['message'] ?? 'it holds no session items');
    if (session_status() === PHP_SESSION_ACTIVE) {
        session_abort();
    }
    return false;
}

// Logs that the session could not be $done, with PHP's warning $message less the session.save_path
// it names (which the store may have passed over), and the folder the sessions are kept in.
function norv_log_session_failure(string $done, string $message): void
{
    $folder = NorvSessionStore::$used_folder;
    error_log("The session could not be $done: " . preg_replace('/ \((?:session\.save_path|path): .*\)\z/s', '', $message)
              . ($folder === '' ? '' : " (the sessions are kept in $folder)"));
}

// The items of the visitor's session: none, and no session started, when the request brought no
// session cookie (a session is made only for a page that stores something); null when the
// session cannot be read.
function norv_resume_session(): ?array
{
    if (!isset($_COOKIE[NORV_SESSION_NAME])) {
        return [];
    }
    return norv_start_session() ? ($_SESSION[NORV_SESSION_KEY] ?? []) : null;
}
