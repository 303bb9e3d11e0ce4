#!/usr/bin/env python3
"""Lists the structs and classes with more than LIMIT public data members in the folders given.

    python3 scripts/public_fields.py 12 src/media/session src/client/window/app src/desktop/window

A rough reader, not a compiler: it follows the braces and the access labels and counts, at the
top level of each type, the declarations ending in `;` that are not functions, types, aliases,
friends or static members. A record of plain data that crosses a boundary may be wide; it says
so in its comment, and this list is for a person to read, not a gate.
"""
import re, sys, pathlib

limit = int(sys.argv[1])
roots = sys.argv[2:]

type_open = re.compile(r'^\s*(?:template\s*<[^>]*>\s*)?(struct|class)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)(?:\s+final)?\s*(?::[^{;]*)?\{')

def strip(text):
    text = re.sub(r'//[^\n]*', '', text)
    text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
    text = re.sub(r'"(?:\\.|[^"\\])*"', '""', text)
    return text

def is_field(stmt):
    s = ' '.join(stmt.split())
    if not s or s.startswith(('using ', 'typedef ', 'friend ', 'static ', 'enum ', 'template', 'struct ', 'class ', 'public', 'private', 'protected')):
        return False
    head = re.sub(r'\{.*\}', '', s)  # brace initialisers
    head = re.sub(r'=.*$', '', head)
    # a function declares parameters: a '(' outside template angle brackets
    depth = 0
    for ch in head:
        if ch == '<': depth += 1
        elif ch == '>': depth -= 1
        elif ch == '(' and depth <= 0: return False
    return bool(re.search(r'\w\s*(\[[^\]]*\])?\s*$', head))

found = []
for root in roots:
    for path in sorted(pathlib.Path(root).rglob('*')):
        if path.suffix not in ('.hpp', '.cpp', '.h'): continue
        text = strip(path.read_text(errors='replace'))
        lines = text.split('\n')
        i = 0
        while i < len(lines):
            m = type_open.match(lines[i])
            if not m:
                i += 1; continue
            kind, name = m.groups()
            body = '\n'.join(lines[i:])
            start = body.index('{')
            depth = 0; j = start
            for j in range(start, len(body)):
                if body[j] == '{': depth += 1
                elif body[j] == '}':
                    depth -= 1
                    if depth == 0: break
            inner = body[start + 1:j]
            public = kind == 'struct'
            count = 0; stmt = ''; d = 0
            for ch in inner:
                if ch == '{': d += 1
                if ch == '}': d -= 1
                stmt += ch
                if d == 0 and ch == '}' and (re.match(r'\s*(struct|class|enum|union)\b', stmt)
                                             or re.search(r'\)[^{;]*\{', stmt)):
                    stmt = ''; continue  # a nested type or a function's body
                if d == 0 and ch in ';:':
                    token = stmt.strip()
                    access = re.fullmatch(r'(public|private|protected)\s*:', token)
                    if ch == ':' and access:
                        public = access.group(1) == 'public'; stmt = ''; continue
                    if ch == ':': continue
                    if public and is_field(token[:-1]): count += 1
                    stmt = ''
            if count > limit:
                found.append((count, f'{path}:{i + 1}', f'{kind} {name}'))
            i += 1
for count, where, what in sorted(found, reverse=True):
    print(f'{count:3d} public data members  {what}  ({where})')
