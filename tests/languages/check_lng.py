#!/usr/bin/env python3
"""Checks the language files of a folder against each other.

Usage: check_lng.py <languages folder>
       check_lng.py --text-ids <text ids header> <languages folder>
       check_lng.py --self-test

English.lng is the reference. Every *.lng file of the folder must read as
UTF-8 INI, carry the Info keys, and hold the same text numbers as the
reference; each text must have the same format placeholders in the same order
and the same number of "|"-separated parts, because the program fills and
splits them the same way whatever language is chosen.

With --text-ids, every named text id of the program's header (the "txName = N"
enumerators) must be a text of every language file, so that a mistyped number
shows up here rather than as an empty caption.
"""

import configparser
import os
import re
import sys
import tempfile

REFERENCE = "English.lng"
REQUIRED = ("English.lng", "Deutsch.lng")
INFO_KEYS = ("LanguageName", "LanguageID", "TranslatorName", "TranslatorURL")

# Delphi-style format specifiers: %[index:][-][width][.precision]type, and %%.
PLACEHOLDER = re.compile(r"%(?:%|(?:\d+:)?-?(?:\d+|\*)?(?:\.(?:\d+|\*))?[dueEfgGnNmMpsSxX])")


class LngError(Exception):
    pass


def read_lng(path):
    """Returns (info dict, texts dict number -> value) or raises LngError."""
    name = os.path.basename(path)
    try:
        with open(path, "rb") as f:
            raw = f.read()
        text = raw.decode("utf-8-sig")
    except UnicodeDecodeError as e:
        raise LngError(f"{name}: not valid UTF-8 ({e})")
    parser = configparser.RawConfigParser(strict=True, interpolation=None,
                                          comment_prefixes=(";",), inline_comment_prefixes=None,
                                          delimiters=("=",), empty_lines_in_values=False)
    parser.optionxform = str
    try:
        parser.read_string(text, source=name)
    except configparser.Error as e:
        raise LngError(f"{name}: not a valid INI file: {e}")
    for section in ("Info", "Texts"):
        if not parser.has_section(section):
            raise LngError(f"{name}: section [{section}] is missing")
    info = dict(parser.items("Info"))
    for key in INFO_KEYS:
        if key not in info:
            raise LngError(f"{name}: [Info] lacks {key}")
    if not info["LanguageName"].strip():
        raise LngError(f"{name}: LanguageName is empty (the file would not be offered)")
    if not re.fullmatch(r"[0-9A-Fa-f]{2,8}", info["LanguageID"]) or len(info["LanguageID"]) % 2:
        raise LngError(f"{name}: LanguageID {info['LanguageID']!r} is not an even number of hex digits")

    texts = {}
    last = -1
    for key, value in _raw_items(text, name):
        if not key.isdigit():
            raise LngError(f"{name}: key {key!r} in [Texts] is not a decimal number")
        number = int(key)
        if str(number) != key:
            raise LngError(f"{name}: key {key!r} has leading zeros (looked up as text, it would never match)")
        if number <= last:
            raise LngError(f"{name}: key {number} is out of ascending order (after {last})")
        last = number
        if value != value.strip():
            raise LngError(f"{name}: text {number} has leading or trailing blanks (kept as written)")
        if not value:
            raise LngError(f"{name}: text {number} is empty")
        texts[number] = value
    return info, texts


def _raw_items(text, name):
    """The [Texts] entries in file order, with values exactly as the program reads them."""
    section = None
    for line in text.splitlines():
        stripped = line.strip()
        if not stripped or stripped.startswith(";"):
            continue
        if stripped.startswith("[") and stripped.endswith("]"):
            section = stripped[1:-1].strip()
            continue
        if section is not None and section.lower() == "texts":
            key, sep, value = line.lstrip().partition("=")
            if not sep:
                raise LngError(f"{name}: line {line!r} in [Texts] has no '='")
            yield key.strip(), value


def placeholders(value):
    return [m.group(0) for m in PLACEHOLDER.finditer(value)]


def stray_percent(value):
    """A '%' that starts no valid specifier makes formatting fail."""
    rest = PLACEHOLDER.sub("", value)
    return "%" in rest


def check_folder(folder):
    """Returns a list of problems (empty when the folder is fine)."""
    problems = []
    present = sorted(f for f in os.listdir(folder) if f.lower().endswith(".lng"))
    for required in REQUIRED:
        if required not in present:
            problems.append(f"{required} is missing in {folder}")
    if problems:
        return problems

    files = {}
    for name in present:
        try:
            files[name] = read_lng(os.path.join(folder, name))
        except LngError as e:
            problems.append(str(e))
    if problems:
        return problems

    ids = {}
    for name, (info, _) in files.items():
        ids.setdefault(info["LanguageID"].upper(), []).append(name)
    for lid, names in ids.items():
        if len(names) > 1:
            problems.append(f"LanguageID {lid} is used by {', '.join(names)}")

    ref = files[REFERENCE][1]
    for name, (_, texts) in files.items():
        for number, value in texts.items():
            if stray_percent(value):
                problems.append(f"{name}: text {number} has a '%' that is no format placeholder (write %%)")
        if name == REFERENCE:
            continue
        missing = sorted(set(ref) - set(texts))
        extra = sorted(set(texts) - set(ref))
        if missing:
            problems.append(f"{name}: missing texts {missing} (present in {REFERENCE})")
        if extra:
            problems.append(f"{name}: texts {extra} are not in {REFERENCE}")
        for number in sorted(set(ref) & set(texts)):
            a, b = ref[number], texts[number]
            if placeholders(a) != placeholders(b):
                problems.append(f"{name}: text {number} has placeholders {placeholders(b)}, "
                                f"{REFERENCE} has {placeholders(a)}")
            if a.count("|") != b.count("|"):
                problems.append(f"{name}: text {number} has {b.count('|') + 1} '|'-parts, "
                                f"{REFERENCE} has {a.count('|') + 1}")
    return problems


TEXT_ID = re.compile(r"^\s*(tx\w+)\s*=\s*(\d+)\s*,", re.M)


def check_text_ids(header, folder):
    """Returns a list of problems: names whose number some language file lacks."""
    with open(header, encoding="utf-8") as f:
        named = [(name, int(number)) for name, number in TEXT_ID.findall(f.read())]
    if not named:
        return [f"{os.path.basename(header)}: no text ids found (txName = number,)"]
    problems = []
    for name in sorted(f for f in os.listdir(folder) if f.lower().endswith(".lng")):
        try:
            _, texts = read_lng(os.path.join(folder, name))
        except LngError as e:
            problems.append(str(e))
            continue
        for text_name, number in named:
            if number not in texts:
                problems.append(f"{name}: no text {number} for {text_name}")
    return problems


# --- self-test: each broken variant must be reported -------------------------

GOOD_EN = ("[Info]\nLanguageName=English\nLanguageID=0409\nTranslatorName=\nTranslatorURL=\n\n"
           "[Texts]\n; Main window\n10=OK\n193=Version %s of %s: %d.%d|Install a newer one.\n"
           "875=None|Important|Business\n")
GOOD_DE = ("\ufeff[Info]\nLanguageName=Deutsch\nLanguageID=0407\nTranslatorName=\nTranslatorURL=\n\n"
           "[Texts]\n10=OK\n193=Version %s von %s: %d.%d|Bitte aktualisieren.\n"
           "875=Keine|Wichtig|Geschäftlich\n")

# (what is broken, German file text or None to drop the file, fragment of the expected message)
SELF_TEST_CASES = [
    ("swapped placeholders", GOOD_DE.replace("%s von %s: %d.%d", "%d.%d von %s: %s"), "placeholders"),
    ("placeholder lost", GOOD_DE.replace("%d.%d", "%d"), "placeholders"),
    ("part missing", GOOD_DE.replace("|Geschäftlich", ""), "'|'-parts"),
    ("text missing", GOOD_DE.replace("10=OK\n", ""), "missing texts [10]"),
    ("extra text", GOOD_DE + "9999=Extra\n", "not in English.lng"),
    ("duplicate key", GOOD_DE + "10=Gut\n", "not a valid INI"),
    ("keys out of order", GOOD_DE.replace("10=OK\n", "") + "10=OK\n", "ascending order"),
    ("leading zero key", GOOD_DE.replace("10=OK", "010=OK"), "leading zeros"),
    ("trailing blank", GOOD_DE.replace("10=OK", "10=OK "), "blanks"),
    ("stray percent", GOOD_DE.replace("875=Keine", "875=100% Keine"), "no format placeholder"),
    ("no LanguageName", GOOD_DE.replace("LanguageName=Deutsch", "LanguageName="), "LanguageName is empty"),
    ("odd LanguageID", GOOD_DE.replace("0407", "407"), "LanguageID"),
    ("no TranslatorURL key", GOOD_DE.replace("TranslatorURL=\n", ""), "TranslatorURL"),
    ("Latin-1 bytes", GOOD_DE.replace("\ufeff", "").encode("utf-8").replace("ä".encode("utf-8"), b"\xe4"), "UTF-8"),
    ("German file missing", None, "Deutsch.lng is missing"),
    ("same LanguageID twice", GOOD_DE.replace("0407", "0409"), "is used by"),
]


GOOD_IDS = "enum TTextID : int {\n    // Common\n    txOK = 10,\n    txNewerFormat = 193,\n};\n"

# (what is broken, header text, German file text, fragment of the expected message)
TEXT_ID_CASES = [
    ("id missing from every file", GOOD_IDS.replace("193,", "194,"), GOOD_DE, "English.lng: no text 194 for txNewerFormat"),
    ("id missing from one file", GOOD_IDS, GOOD_DE.replace("10=OK\n", ""), "Deutsch.lng: no text 10 for txOK"),
    ("no ids at all", "enum TTextID : int {};\n", GOOD_DE, "no text ids found"),
]


def self_test():
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        def put(de):
            with open(os.path.join(folder, "English.lng"), "w", encoding="utf-8") as f:
                f.write(GOOD_EN)
            de_path = os.path.join(folder, "Deutsch.lng")
            if os.path.exists(de_path):
                os.remove(de_path)
            if de is not None:
                with open(de_path, "wb") as f:
                    f.write(de if isinstance(de, bytes) else de.encode("utf-8"))

        put(GOOD_DE)
        problems = check_folder(folder)
        if problems:
            failures.append(f"good files rejected: {problems}")
        for what, de, expected in SELF_TEST_CASES:
            put(de)
            problems = check_folder(folder)
            if not any(expected in p for p in problems):
                failures.append(f"{what}: expected a problem with {expected!r}, got {problems}")

        header = os.path.join(folder, "textids.h")
        def put_ids(text):
            with open(header, "w", encoding="utf-8") as f:
                f.write(text)

        put(GOOD_DE)
        put_ids(GOOD_IDS)
        problems = check_text_ids(header, folder)
        if problems:
            failures.append(f"good text ids rejected: {problems}")
        for what, ids, de, expected in TEXT_ID_CASES:
            put(de)
            put_ids(ids)
            problems = check_text_ids(header, folder)
            if not any(expected in p for p in problems):
                failures.append(f"text ids, {what}: expected a problem with {expected!r}, got {problems}")
    for f in failures:
        print("SELF-TEST FAILED:", f, file=sys.stderr)
    if not failures:
        print(f"self-test passed ({len(SELF_TEST_CASES) + len(TEXT_ID_CASES)} broken variants detected)")
    return 1 if failures else 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) == 4 and argv[1] == "--text-ids" and os.path.isdir(argv[3]):
        problems = check_text_ids(argv[2], argv[3])
        for p in problems:
            print(p, file=sys.stderr)
        if problems:
            return 1
        print("every named text id is in every language file")
        return 0
    if len(argv) != 2 or not os.path.isdir(argv[1]):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    problems = check_folder(argv[1])
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f"{len(problems)} problem(s) in the language files", file=sys.stderr)
        return 1
    print("language files OK")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
