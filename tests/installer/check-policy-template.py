#!/usr/bin/env python3
"""The administrative template (installer/policy/PalomirPlugin.admx with its
en-US .adml) as the Group Policy editor reads it: both well-formed, in the
policy definitions' namespace; every string, presentation, category and
supportedOn reference resolves, and every string and presentation is used; the
presentation's boxes are the policy's elements; the one machine policy writes
one multi-string value, AllowedOrigins, under the key that the installers (and
the plug-in, where its sources name one) use; the explanation names the forms
an entry may take.

Usage: check-policy-template.py SOURCE_DIR"""
import os
import re
import sys
import xml.etree.ElementTree as ET

NS = 'http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions'
KEY = r'SOFTWARE\Policies\Palomir\Plugin'
VALUE = 'AllowedOrigins'
FORMS = ('https://HOST', 'https://HOST:PORT', 'https://*.HOST')
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def q(tag):
    return f'{{{NS}}}{tag}'


def parse(path):
    try:
        return ET.parse(path).getroot()
    except (OSError, ET.ParseError) as error:
        sys.exit(f'FAIL: {path}: {error}')


def references(root, kind):
    """Every $(kind.ID) in the attributes of root's elements."""
    found = set()
    for element in root.iter():
        for value in element.attrib.values():
            found.update(re.findall(r'\$\(' + kind + r'\.([^)]*)\)', value))
    return found


def source_keys(source):
    """The policy keys that the product's and the installers' sources name."""
    keys = {}
    for top in os.listdir(source):
        if top in ('tests', 'bench', 'host', 'build', 'dist', 'build-release') or top.startswith('.'):
            continue
        for folder, _, files in os.walk(os.path.join(source, top)):
            for name in files:
                if not name.endswith(('.c', '.cpp', '.h', '.nsi', '.wxs')):
                    continue
                path = os.path.join(folder, name)
                text = open(path, encoding='utf-8', errors='replace').read()
                for literal in re.findall(r'"([^"\n]*Policies\\\\?Palomir[^"\n]*)"', text):
                    keys.setdefault(literal.replace('\\\\', '\\'), []).append(os.path.relpath(path, source))
    return keys


def main():
    source = sys.argv[1]
    admx_path = os.path.join(source, 'installer', 'policy', 'PalomirPlugin.admx')
    adml_path = os.path.join(source, 'installer', 'policy', 'en-US', 'PalomirPlugin.adml')
    admx, adml = parse(admx_path), parse(adml_path)

    check(admx.tag == q('policyDefinitions'), f'the .admx root is {admx.tag}')
    check(adml.tag == q('policyDefinitionResources'), f'the .adml root is {adml.tag}')
    for root in (admx, adml):
        check(root.get('revision') and root.get('schemaVersion'), f'{root.tag} lacks revision or schemaVersion')
    target = admx.find(f'{q("policyNamespaces")}/{q("target")}')
    check(target is not None and target.get('prefix') and target.get('namespace'),
          'the .admx has no target namespace with a prefix')
    check(admx.find(q('resources')) is not None, 'the .admx names no resources revision')

    strings = {s.get('id'): (s.text or '') for s in adml.iter(q('string'))}
    presentations = {p.get('id'): p for p in adml.iter(q('presentation'))}
    used_strings, used_presentations = references(admx, 'string'), references(admx, 'presentation')
    check(used_strings <= strings.keys(), f'strings missing from the .adml: {sorted(used_strings - strings.keys())}')
    check(strings.keys() <= used_strings, f'strings the .admx never uses: {sorted(strings.keys() - used_strings)}')
    check(used_presentations <= presentations.keys(),
          f'presentations missing from the .adml: {sorted(used_presentations - presentations.keys())}')
    check(presentations.keys() <= used_presentations,
          f'presentations the .admx never uses: {sorted(presentations.keys() - used_presentations)}')

    categories = {c.get('name') for c in admx.iter(q('category'))}
    for parent in admx.iter(q('parentCategory')):
        check(parent.get('ref') in categories, f'no category {parent.get("ref")}')
    supported = {d.get('name') for d in admx.iter(q('definition'))}
    for policy in admx.iter(q('policy')):
        on = policy.find(q('supportedOn'))
        check(on is not None and on.get('ref') in supported, f'{policy.get("name")}: no supportedOn definition')

    policies = list(admx.iter(q('policy')))
    check(len(policies) == 1, f'{len(policies)} policies, not 1')
    policy = policies[0]
    check(policy.get('class') == 'Machine', f'the policy is of class {policy.get("class")}, not Machine')
    check(policy.get('key') == KEY, f'the policy writes under {policy.get("key")}, not {KEY}')
    elements = list(policy.find(q('elements')))
    check([e.tag for e in elements] == [q('multiText')],
          f'the policy\'s elements are {[e.tag for e in elements]}, not one multiText')
    text = elements[0] if elements else None
    check(text is not None and text.get('valueName') == VALUE, f'the multiText writes no value {VALUE}')
    check(text is not None and text.get('key') in (None, KEY), 'the multiText writes under another key')
    check(not list(admx.iter(q('list'))), 'a list element writes a value for each entry')

    presentation = presentations.get(re.sub(r'^\$\(presentation\.(.*)\)$', r'\1', policy.get('presentation', '')))
    boxes = [box.get('refId') for box in presentation] if presentation is not None else []
    check(boxes == [e.get('id') for e in elements],
          f'the presentation shows {boxes}, the policy has {[e.get("id") for e in elements]}')
    check(presentation is not None and all(box.tag == q('multiTextBox') for box in presentation),
          'the multiText is not shown in a multiTextBox')

    explanation = strings.get(re.sub(r'^\$\(string\.(.*)\)$', r'\1', policy.get('explainText', '')), '')
    for form in FORMS:
        check(re.search(re.escape(form) + r'\s', explanation), f'the explanation does not name {form}')

    keys = source_keys(source)
    for installer in ('installer/PolicyAction.cpp', 'installer/PalomirPlugin.nsi'):
        check(installer in keys.get(KEY, []), f'{installer} does not name {KEY}')
    # The key, its vendor's key above it (which an uninstall may remove), or the
    # value's full name in a message.
    named = (KEY, KEY.rsplit('\\', 1)[0], 'HKLM\\' + KEY, 'HKLM\\' + KEY + '\\' + VALUE)
    for key, files in keys.items():
        check(key in named, f'{", ".join(sorted(set(files)))} name the policy key {key}, not {KEY}')

    for failure in failures:
        print(f'FAIL: {failure}')
    if failures:
        sys.exit(1)
    print('PASS')


main()
