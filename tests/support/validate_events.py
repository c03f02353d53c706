#!/usr/bin/python3
"""Holds kvisp's event lines to share/kvisp/events.schema.json.

validate_events.py SCHEMA FILE... : every line of every FILE is one JSON
object that the schema accepts; exit 1 naming the first fault of each file.
"""
import json
import sys

import jsonschema


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    failed = False
    for path in sys.argv[2:]:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        if not lines:
            print(f"{path}: no events")
            failed = True
        for number, line in enumerate(lines, 1):
            try:
                event = json.loads(line)
            except ValueError as e:
                print(f"{path}:{number}: not JSON ({e}): {line[:200]}")
                failed = True
                break
            errors = sorted(validator.iter_errors(event), key=str)
            if errors:
                print(f"{path}:{number}: {errors[0].message}: {line[:200]}")
                failed = True
                break
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
