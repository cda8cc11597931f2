# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Quillet developers
"""quillet-cli's bash completion as an operator meets it: a real interactive bash on a
pseudo-terminal, with bash-completion and the completion script loaded, typing TAB.

Usage: completion_in_terminal.py COMPLETION-SCRIPT

The certificate folder and the current folder hold files with hostile names (blanks, quotes,
`$(...)`, backquotes, braces, globs, word breaks, a newline, a byte that is not UTF-8). For each,
a prefix is typed, TAB pressed and the line run; `quillet-cli` is a shell function that prints
the bytes of every argument it receives, which must be exactly the file's name. TAB on an empty
word lists the whole folder, which must run nothing the names hold: no file appears. Every step
waits for the shell's answer (a marker line) with a generous deadline; nothing sleeps.
"""
import fcntl
import os
import pty
import select
import shutil
import struct
import sys
import tempfile
import termios
import time

DEADLINE = 60.0
MARKER = b"@@end@@"

# Names in the certificate folder: (typed before TAB, the name). Each typed prefix completes to
# exactly one name. A name's command substitution or backquotes would create a file in HOME.
FOLDER_NAMES = [
    ("a", b"a b.crt"),
    ("b", b"b{x,y}.crt"),
    ("c", b"c*.crt"),
    ("k", b"k?[x].key"),
    ("d", b"d'q.crt"),
    ("e", b'e"q.csr'),
    ("f", b"f`touch backquote-ran`.crt"),
    ("\\$", b"$(cd;id>PWNED).crt"),
    ("h", b"h$HOME.crt"),
    ("g", b"g=h:i.crt"),
    ("n", b"n\nl.crt"),
    ("x", b"x\xffy.crt"),
    ("t", b"t\tab.key"),
    ("\\!", b"!bang.crt"),
    ("\\~", b"~tilde.crt"),
    ("m", b"m;id&r|s.crt"),
    # A prefix that is itself quoted, as readline inserts it, or opened with a quote.
    ("'a", b"a b.crt"),
    ('"f', b"f`touch backquote-ran`.crt"),
    ("'$", b"$(cd;id>PWNED).crt"),
    ('"d', b"d'q.crt"),
    ("a\\ ", b"a b.crt"),
    ("g=", b"g=h:i.crt"),
]

# Paths completed from the current folder once a "/" is typed (two TABs: the folder, then the
# file in it), and by `import`, `check` and `--prometheus`, which take any path.
PATH_CASES = [
    ("show ./s\t\t", b"./sub dir/z$(touch path-ran).crt"),
    ("import ./s\t\t", b"./sub dir/z$(touch path-ran).crt"),
    ("import ./'s\t\t", b"./sub dir/z$(touch path-ran).crt"),
    ("check ./s\t\t", b"./sub dir/z$(touch path-ran).crt"),
    ("check --prometheus ./s\t\t", b"./sub dir/z$(touch path-ran).crt"),
    ("import ~/sub\\ dir/z\t", None),  # the home folder: the path as the shell expands it
]


class Terminal:
    def __init__(self, rc, cwd, env):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execve("/bin/bash", ["bash", "--noprofile", "--rcfile", rc, "-i"], env)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 250, 0, 0))
        self.output = b""

    def send(self, keys):
        os.write(self.fd, keys)

    def wait_for_any(self, needles, start):
        """Reads until one of `needles` appears after offset `start`; which, and the offset
        after it."""
        end = time.monotonic() + DEADLINE
        while True:
            for needle in needles:
                found = self.output.find(needle, start)
                if found >= 0:
                    return needle, found + len(needle)
            left = end - time.monotonic()
            if left <= 0:
                raise TimeoutError(
                    "the shell did not answer; it wrote:\n%s"
                    % self.output[start:].decode("utf-8", "replace")
                )
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    data = os.read(self.fd, 65536)
                except OSError:
                    data = b""
                if not data:
                    raise EOFError(self.output[start:].decode("utf-8", "replace"))
                self.output += data

    # Before each new prompt (not when readline shows it again after a listing) the shell prints
    # "@@readyN@@", N counting up; readline prints the prompt once the terminal is its own.
    # Keys are typed only then, so the terminal never echoes or edits them before readline reads
    # them.
    def wait_ready(self, start):
        """Waits for the next prompt after offset `start`; the offset after it."""
        self.ready += 1
        marker = b"@@ready%d@@" % self.ready
        _, stop = self.wait_for_any([marker], start)
        _, stop = self.wait_for_any([b"@@prompt@@ "], stop)
        return stop

    def start(self):
        self.ready = 0
        self.position = self.wait_ready(0)

    def run(self, keys):
        """Types `keys` and Enter at a fresh prompt. The arguments the stub received, as bytes,
        or a text that says what the shell did instead."""
        start = self.position
        self.send(keys + b"\n")
        marker = b"@@ready%d@@" % (self.ready + 1)
        refused = b": event not found\r\n@@prompt@@ "
        found, stop = self.wait_for_any([marker, b"@@more@@ ", refused], start)
        if found == marker:
            end = stop - len(marker)
            self.position = self.wait_ready(end)
        elif found == refused:
            # History expansion failed ("!" unquoted): the line was not run, and the prompt is
            # back without a new count.
            end = self.position = stop
        else:
            # The line is incomplete (an open quote): give it up.
            end = stop
            self.send(b"\x03")
            self.position = self.wait_ready(end)
        block = self.output[start:end]
        answers = block.split(b"@@args@@")[1:]
        if found != marker or len(answers) != 1:
            return "%d commands ran: %r" % (len(answers), block)
        words = answers[0][: answers[0].find(MARKER)].split()
        return [bytes.fromhex(word.decode()[1:]) for word in words]

    def close(self):
        try:
            self.send(b"\x15exit\n")
            end = time.monotonic() + DEADLINE
            while time.monotonic() < end:
                pid, _ = os.waitpid(self.pid, os.WNOHANG)
                if pid:
                    return
                ready, _, _ = select.select([self.fd], [], [], 0.5)
                if ready:
                    try:
                        if not os.read(self.fd, 65536):
                            break
                    except OSError:
                        break
        finally:
            try:
                os.kill(self.pid, 9)
                os.waitpid(self.pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
            os.close(self.fd)


def main():
    completion = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp()
    failures = []
    try:
        home = os.path.join(work, "home")
        data = os.path.join(work, "data")
        folder = os.path.join(data, "Morvel", "Certificates")
        cwd = os.path.join(work, "here")
        for path in (folder, os.path.join(home, "sub dir"), os.path.join(cwd, "sub dir")):
            os.makedirs(path)
        for _, name in FOLDER_NAMES:
            open(os.path.join(folder.encode(), name), "ab").close()
        # Not offered: a folder with a listed extension, and files of other extensions.
        os.makedirs(os.path.join(folder, "a folder.crt"))
        open(os.path.join(folder, "a note.txt"), "w").close()
        path_file = b"z$(touch path-ran).crt"
        open(os.path.join(cwd.encode(), b"sub dir", path_file), "w").close()
        open(os.path.join(home.encode(), b"sub dir", path_file), "w").close()

        rc = os.path.join(work, "rc")
        with open(rc, "w") as handle:
            handle.write(
                "PROMPT_COMMAND='ready=$((ready + 1)); printf \"@@ready%%d@@\" \"$ready\"'\n"
                "PS1='@@prompt@@ '\n"
                "PS2='@@more@@ '\n"
                ". /usr/share/bash-completion/bash_completion\n"
                ". '%s'\n"
                "quillet-cli() {\n"
                "    local arg\n"
                "    printf '@@args@@'\n"
                "    for arg; do printf ' x%%s' \"$(printf '%%s' \"$arg\" | od -An -v -tx1 |"
                " tr -d ' \\n')\"; done\n"
                "    printf '%s\\n'\n"
                "}\n" % (completion.replace("'", "'\\''"), MARKER.decode())
            )
        env = {
            "HOME": home,
            "PATH": "/usr/bin:/bin",
            "TERM": "dumb",
            "LANG": "C.UTF-8",
            "XDG_DATA_HOME": data,
            "INPUTRC": "/dev/null",
        }
        terminal = Terminal(rc, cwd, env)
        try:
            terminal.start()
            # The attack: TAB twice on an empty word lists every name of the folder. The keys
            # that follow are read only once the listing is done.
            args = terminal.run(b"quillet-cli show \t\t\x15quillet-cli listed")
            if args != [b"listed"]:
                failures.append("after the listing: %r" % args)

            for typed, name in FOLDER_NAMES:
                args = terminal.run(b"quillet-cli show " + typed.encode() + b"\t")
                if args != [b"show", name]:
                    failures.append("show %s<TAB> gave %r, not %r" % (typed, args, [b"show", name]))
            # The certificate to export is a .crt, the key a .key: nothing else is offered.
            args = terminal.run(b"quillet-cli export --key m\t")
            if args != [b"export", b"--key", b"m"]:
                failures.append("export --key offered a certificate: %r" % args)
            args = terminal.run(b"quillet-cli export k\t")
            if args != [b"export", b"k"]:
                failures.append("export offered a key as the certificate: %r" % args)
            args = terminal.run(b"quillet-cli export --key k\t")
            if args != [b"export", b"--key", b"k?[x].key"]:
                failures.append("export --key k<TAB> gave %r" % args)

            for typed, path in PATH_CASES:
                args = terminal.run(b"quillet-cli " + typed.encode())
                expected = path
                if expected is None:
                    expected = os.path.join(home.encode(), b"sub dir", path_file)
                words = []
                for word in typed.split():
                    if word.startswith((".", "~")):
                        break
                    words.append(word.encode())
                if args != words + [expected]:
                    failures.append("%r gave %r, not %r" % (typed, args, words + [expected]))
        finally:
            terminal.close()

        for place in (home, cwd, folder, work):
            for ran in ("PWNED", "backquote-ran", "path-ran"):
                if os.path.lexists(os.path.join(place, ran)):
                    failures.append("a name ran a command: %s appeared in %s" % (ran, place))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    if failures:
        sys.exit(1)
    print("bash completion: every name completed exactly, nothing ran")


if __name__ == "__main__":
    main()
