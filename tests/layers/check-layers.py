#!/usr/bin/env python3
"""Checks every quoted include of the product and the test browser against
LAYERS: a file may include its own folder's headers and what its folder's line
names; and only a door at the top of the product (a folder no other product
line names) may reach the NPAPI declarations. Prints one line per fault and
exits 1 when there is any."""
import os
import re
import sys

SOURCE = re.compile(r'\.(c|cpp|h|rc)$')
# The NPAPI declarations, and the test browser that plays the other side of
# them: the core below the doors must never see NPAPI.
NPAPI = 'npapi'
TEST_BROWSER = 'host'

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def read_layers(path):
    """{folder: [allowed names]} in the file's order, or raises ValueError."""
    layers = {}
    for number, line in enumerate(open(path, encoding='utf-8'), 1):
        line = line.split('#', 1)[0].strip()
        if not line:
            continue
        folder, sep, rest = line.partition(':')
        folder = folder.strip()
        if not sep or not folder or folder in layers:
            raise ValueError(f'{path}:{number}: "folder: names..." once a folder')
        layers[folder] = rest.split()
    for folder, names in layers.items():
        for name in names:
            if name not in layers and os.path.dirname(name) not in layers:
                raise ValueError(f'{path}: {folder} names {name}, which has no line')
    # Below means below: a chain of lines that leads back to where it began
    # would let a layer reach its own top.
    def reaches(start, target, seen):
        for name in layers[start]:
            folder = name if name in layers else os.path.dirname(name)
            if folder == target or (folder not in seen and
                                    reaches(folder, target, seen | {folder})):
                return True
        return False
    for folder in layers:
        if reaches(folder, folder, {folder}):
            raise ValueError(f'{path}: {folder} reaches itself through the lines it names')
    return layers


def allowed(layers, folder, header):
    names = layers[folder]
    return os.path.dirname(header) == folder or header in names or \
        os.path.dirname(header) in names


def above(layers, folder, header_folder):
    """True when header_folder's line leads down to folder."""
    todo, seen = [header_folder], set()
    while todo:
        current = todo.pop()
        for name in layers.get(current, []):
            below = name if name in layers else os.path.dirname(name)
            if below == folder:
                return True
            if below not in seen:
                seen.add(below)
                todo.append(below)
    return False


def npapi_faults(layers):
    """A product folder that reaches npapi while another product folder names
    it: NPAPI below a door."""
    faults = []
    product = [f for f in layers if f.split('/')[0] != TEST_BROWSER]
    for folder in product:
        if folder == NPAPI or not (NPAPI in [n if n in layers else os.path.dirname(n)
                                            for n in layers[folder]] or
                                   above(layers, NPAPI, folder)):
            continue
        for namer in product:
            names = [n if n in layers else os.path.dirname(n) for n in layers[namer]]
            if folder in names:
                faults.append(f'LAYERS: {folder} reaches {NPAPI}, but {namer} names it: '
                              f'only a door at the top of the product may see NPAPI')
    return faults


def resolve(root, folder, header):
    """The included file's path from the root, as the compiler finds it:
    beside the including file first, then from the root."""
    for candidate in (os.path.normpath(os.path.join(folder, header)), header):
        candidate = candidate.replace(os.sep, '/')
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def check(root):
    layers = read_layers(os.path.join(root, 'LAYERS'))
    roots = sorted({folder.split('/')[0] for folder in layers})
    faults = npapi_faults(layers)
    for top in roots:
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            folder = os.path.relpath(dirpath, root).replace(os.sep, '/')
            for name in sorted(files):
                if not SOURCE.search(name):
                    continue
                path = f'{folder}/{name}'
                if folder not in layers:
                    faults.append(f'{path}: its folder {folder} has no line in LAYERS')
                    continue
                text = open(os.path.join(root, path), encoding='utf-8',
                            errors='replace').read()
                for header in INCLUDE.findall(text):
                    header = resolve(root, folder, header)
                    if header is None:
                        continue  # a generated file, or the system's
                    header_folder = os.path.dirname(header)
                    if allowed(layers, folder, header):
                        continue
                    if above(layers, folder, header_folder):
                        why = f'a layer above {folder}'
                    else:
                        why = f'a folder that the line of {folder} does not name'
                    faults.append(f'{path} includes {header}: {why}')
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.getcwd()
    try:
        faults = check(root)
    except ValueError as error:
        print(error)
        return 1
    for fault in faults:
        print(fault)
    print(f'layers: {len(faults)} fault' + ('' if len(faults) == 1 else 's'))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
