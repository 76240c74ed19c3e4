#!/usr/bin/env python3
"""Checks a JUnit XML file against the rules of the JUnit schema CI systems
read (Jenkins' junit-10.xsd, which GitLab and GitHub's reporters accept),
then reads it back case by case.

Usage: check_junit.py FILE [STATE:NAME ...]
  each STATE:NAME the next case in order: STATE passed, failed, error or
  skipped; NAME a text the case's name holds.
Prints each case as "STATE name (classname, time s): message"; exits 1 with
the rule broken, or the case that differs.
"""
import sys
import xml.etree.ElementTree as ET

# The schema's rules, element by element: the attributes it allows, those it
# requires, and the children it allows.
DECIMAL = "decimal"
COUNT = "count"
TEXT = "text"
RULES = {
    "testsuites": {"attributes": {"name": TEXT, "tests": COUNT, "failures": COUNT, "errors": COUNT,
                                  "skipped": COUNT, "disabled": COUNT, "time": DECIMAL},
                   "required": [], "children": {"testsuite"}},
    "testsuite": {"attributes": {"name": TEXT, "tests": COUNT, "failures": COUNT, "errors": COUNT,
                                 "skipped": COUNT, "disabled": COUNT, "time": DECIMAL, "timestamp": TEXT,
                                 "hostname": TEXT, "id": TEXT, "package": TEXT, "file": TEXT, "log": TEXT,
                                 "url": TEXT, "version": TEXT, "group": TEXT},
                  "required": ["name", "tests"],
                  "children": {"testcase", "properties", "system-out", "system-err", "testsuite"}},
    "testcase": {"attributes": {"name": TEXT, "classname": TEXT, "time": DECIMAL, "assertions": COUNT,
                                "status": TEXT, "file": TEXT, "line": TEXT, "group": TEXT},
                 "required": ["name"],
                 "children": {"skipped", "error", "failure", "system-out", "system-err"}},
    "failure": {"attributes": {"message": TEXT, "type": TEXT}, "required": [], "children": set()},
    "error": {"attributes": {"message": TEXT, "type": TEXT}, "required": [], "children": set()},
    "skipped": {"attributes": {"message": TEXT}, "required": [], "children": set()},
    "system-out": {"attributes": {}, "required": [], "children": set()},
    "system-err": {"attributes": {}, "required": [], "children": set()},
}
# A testcase holds at most one outcome.
OUTCOMES = ("failure", "error", "skipped")


def fail(why):
    print("check_junit: " + why)
    sys.exit(1)


def check_value(element, name, value, kind):
    if kind == COUNT and not value.isdigit():
        fail(f"<{element.tag} {name}=\"{value}\">: not a whole number")
    if kind == DECIMAL:
        try:
            if float(value) < 0:
                raise ValueError
        except ValueError:
            fail(f"<{element.tag} {name}=\"{value}\">: not a decimal of 0 or more")


def check_element(element):
    rules = RULES.get(element.tag)
    if rules is None:
        fail(f"<{element.tag}>: not an element of the schema")
    for name, value in element.attrib.items():
        if name not in rules["attributes"]:
            fail(f"<{element.tag}>: attribute {name} not in the schema")
        check_value(element, name, value, rules["attributes"][name])
    for name in rules["required"]:
        if name not in element.attrib:
            fail(f"<{element.tag}>: attribute {name} missing")
    for child in element:
        if child.tag not in rules["children"]:
            fail(f"<{child.tag}> inside <{element.tag}>: not allowed there")
        check_element(child)
    if element.tag == "testcase" and sum(1 for child in element if child.tag in OUTCOMES) > 1:
        fail(f"testcase {element.get('name')}: more than one outcome")


def state_of(case):
    for tag in OUTCOMES:
        found = case.find(tag)
        if found is not None:
            return {"failure": "failed", "error": "error", "skipped": "skipped"}[tag], found.get("message", "")
    return "passed", ""


def check_counts(suite):
    cases = suite.findall("testcase")
    states = [state_of(case)[0] for case in cases]
    for attribute, state in (("failures", "failed"), ("errors", "error"), ("skipped", "skipped")):
        if int(suite.get(attribute, "0")) != states.count(state):
            fail(f"testsuite {suite.get('name')}: {attribute}={suite.get(attribute)}, but "
                 f"{states.count(state)} cases are {state}")
    if int(suite.get("tests")) != len(cases):
        fail(f"testsuite {suite.get('name')}: tests={suite.get('tests')}, but it holds {len(cases)} cases")


def main():
    if len(sys.argv) < 2:
        fail("usage: check_junit.py FILE [STATE:NAME ...]")
    root = ET.parse(sys.argv[1]).getroot()
    if root.tag not in ("testsuites", "testsuite"):
        fail(f"<{root.tag}>: the root is testsuites or testsuite")
    check_element(root)
    suites = [root] if root.tag == "testsuite" else root.findall("testsuite")
    if not suites:
        fail("no testsuite")
    cases = []
    for suite in suites:
        check_counts(suite)
        cases += suite.findall("testcase")
    for case in cases:
        state, message = state_of(case)
        print(f"{state} {case.get('name')} ({case.get('classname')}, {case.get('time')} s): {message}")
    expected = sys.argv[2:]
    if expected and len(expected) != len(cases):
        fail(f"{len(cases)} cases, {len(expected)} expected")
    for want, case in zip(expected, cases):
        state, name = want.split(":", 1)
        if state_of(case)[0] != state or name not in case.get("name"):
            fail(f"case {case.get('name')!r} is {state_of(case)[0]}, not {state} {name!r}")


main()
