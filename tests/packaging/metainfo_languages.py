#!/usr/bin/env python3
"""Checks the AppStream metadata the build writes, as AppStream's own library reads it.

Usage: metainfo_languages.py "LANG LANG ..." FILE...

Each file must pass `appstreamcli validate --pedantic --no-net` with nothing to remark, and
`appstreamcli convert` (libappstream's reading of it) must find the name, the summary and the
description in every language, and the keywords and screenshot captions where the component has
them, each language's description with as many paragraphs as the English one. English is
AppStream's "C".
"""
import os
import re
import subprocess
import sys
import tempfile

import yaml


def main():
    languages = ["C" if name == "en" else name for name in sys.argv[1].split()]
    failures = []
    for path in sys.argv[2:]:
        name = os.path.basename(path)
        validated = subprocess.run(
            ["appstreamcli", "validate", "--pedantic", "--no-net", "--no-color", path],
            capture_output=True, text=True)
        if validated.returncode != 0 or re.search(r"^[EWIP]: ", validated.stdout, re.M):
            failures.append(f"{name}: appstreamcli validate:\n{validated.stdout}{validated.stderr}")
        with tempfile.TemporaryDirectory() as folder:
            converted = os.path.join(folder, "component.yml")
            subprocess.run(["appstreamcli", "convert", "--format=yaml", path, converted],
                           check=True, capture_output=True)
            with open(converted, encoding="utf-8") as yml:
                documents = [d for d in yaml.safe_load_all(yml) if d and "ID" in d]
        if len(documents) != 1:
            failures.append(f"{name}: {len(documents)} components read, not one")
            continue
        component = documents[0]
        fields = ["Name", "Summary", "Description"] + (["Keywords"] if "Keywords" in component else [])
        for field in fields:
            found = component.get(field) or {}
            missing = [language for language in languages if not found.get(language)]
            extra = sorted(set(found) - set(languages))
            if missing or extra:
                failures.append(f"{name}: {field}: missing {missing}, unknown {extra}")
        for number, screenshot in enumerate(component.get("Screenshots") or []):
            captions = screenshot.get("caption") or {}
            missing = [language for language in languages if not captions.get(language)]
            if missing:
                failures.append(f"{name}: screenshot {number + 1}'s caption: missing {missing}")
        descriptions = component.get("Description") or {}
        paragraphs = descriptions.get("C", "").count("<p>")
        for language, text in descriptions.items():
            if text.count("<p>") != paragraphs:
                failures.append(f"{name}: Description[{language}]: {text.count('<p>')} paragraphs,"
                                f" not {paragraphs}")
    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(sys.argv) - 2} files, {len(languages)} languages, {len(failures)} failures")
    return 1 if failures or len(sys.argv) < 3 else 0


if __name__ == "__main__":
    sys.exit(main())
