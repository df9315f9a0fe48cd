#!/usr/bin/env python3
"""Prints the command line a desktop entry's Exec key starts, as the
freedesktop.org desktop entry standard reads it, one argument after another,
each ended by a NUL byte. A key that breaks the rules (a reserved character outside quotes, an
unknown escape, an open quote) is an error. With --key NAME prints that key's
string value instead."""
import sys

RESERVED = set(' \t\n"\'\\><~|&;$*?#()`')


def entry_values(path):
    values, group = {}, None
    with open(path, encoding='utf-8') as f:
        for line in f.read().split('\n'):
            if not line or line.startswith('#'):
                continue
            if line.startswith('['):
                group = line.strip()[1:-1]
                continue
            if group == 'Desktop Entry' and '=' in line:
                key, value = line.split('=', 1)
                values.setdefault(key.strip(), value.lstrip(' '))
    return values


def unescape_string(value):
    out, i = [], 0
    escapes = {'s': ' ', 'n': '\n', 't': '\t', 'r': '\r', '\\': '\\'}
    while i < len(value):
        c = value[i]
        if c == '\\':
            if i + 1 >= len(value) or value[i + 1] not in escapes:
                raise ValueError('bad string escape in %r' % value)
            out.append(escapes[value[i + 1]])
            i += 2
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def split_exec(command):
    args, i, n = [], 0, len(command)
    while i < n:
        if command[i] == ' ':
            i += 1
            continue
        arg, quoted = [], False
        if command[i] == '"':
            quoted, i = True, i + 1
            while True:
                if i >= n:
                    raise ValueError('open quote in %r' % command)
                c = command[i]
                if c == '"':
                    i += 1
                    break
                if c == '\\':
                    if i + 1 >= n or command[i + 1] not in '"`$\\':
                        raise ValueError('bad quoted escape in %r' % command)
                    arg.append(command[i + 1])
                    i += 2
                    continue
                arg.append(c)
                i += 1
            if i < n and command[i] != ' ':
                raise ValueError('text right after a quote in %r' % command)
        else:
            while i < n and command[i] != ' ':
                if command[i] in RESERVED:
                    raise ValueError('reserved %r unquoted in %r' % (command[i], command))
                arg.append(command[i])
                i += 1
        args.append((''.join(arg), quoted))
    return args


def expand_fields(args):
    out = []
    for text, quoted in args:
        if not quoted and text in ('%f', '%F', '%u', '%U'):
            continue  # no files to open
        result, i = [], 0
        while i < len(text):
            if text[i] == '%':
                if text[i + 1:i + 2] != '%':
                    raise ValueError('field code %r not expected' % text[i:i + 2])
                result.append('%')
                i += 2
            else:
                result.append(text[i])
                i += 1
        out.append(''.join(result))
    return out


def main():
    if len(sys.argv) == 4 and sys.argv[1] == '--key':
        sys.stdout.write(unescape_string(entry_values(sys.argv[3])[sys.argv[2]]))
        return
    value = entry_values(sys.argv[1])['Exec']
    argv = expand_fields(split_exec(unescape_string(value)))
    if not argv:
        raise ValueError('empty Exec')
    sys.stdout.write(''.join(a + '\0' for a in argv))


if __name__ == '__main__':
    try:
        main()
    except (ValueError, KeyError, OSError) as e:
        print('desktop_exec: %s' % e, file=sys.stderr)
        sys.exit(1)
