#!/usr/bin/python3
"""Checks recorded answers of the service against its OpenAPI 3.0 document.

Usage: check_answers.py DOCUMENT ANSWERS

DOCUMENT is the OpenAPI document as the service serves it. ANSWERS is a JSON list of
{"method": "get", "path": "/api/v1/media/{id}", "status": 200, "body": ...}, where path is the
template the document names. Every answer must be documented for its path, method and status,
as JSON, and validate against that schema. Objects that list their properties may carry no
others here, so a field the service sends but the document lacks fails as well.

Prints one line per problem and exits 1 when there is any.
"""

import copy
import json
import sys

import jsonschema


def as_json_schema(node):
    """OpenAPI 3.0 schema objects as JSON Schema: `nullable` becomes a null alternative, and
    objects with listed properties are closed."""
    if isinstance(node, list):
        return [as_json_schema(item) for item in node]
    if not isinstance(node, dict):
        return node
    schema = {key: as_json_schema(value) for key, value in node.items()}
    if "properties" in schema and "additionalProperties" not in schema:
        schema["additionalProperties"] = False
    if schema.pop("nullable", False):
        if "type" in schema:
            schema["type"] = [schema["type"], "null"]
            if "enum" in schema:
                schema["enum"] = schema["enum"] + [None]
        else:
            schema = {"anyOf": [schema, {"type": "null"}]}
    return schema


def resolve(document, node):
    """The object a local "$ref" names, followed until it names no further one."""
    while isinstance(node, dict) and "$ref" in node:
        pointer = node["$ref"]
        if not pointer.startswith("#/"):
            raise KeyError("not a local reference: " + pointer)
        node = document
        for part in pointer[2:].split("/"):
            node = node[part.replace("~1", "/").replace("~0", "~")]
    return node


def response_schema(document, method, path, status):
    operation = document.get("paths", {}).get(path, {}).get(method)
    if operation is None:
        return None, "%s %s is not documented" % (method.upper(), path)
    response = operation.get("responses", {}).get(str(status))
    if response is None:
        return None, "%s %s does not document status %d" % (method.upper(), path, status)
    content = resolve(document, response).get("content", {})
    if "application/json" not in content:
        return None, "%s %s %d documents no JSON answer" % (method.upper(), path, status)
    return content["application/json"].get("schema", {}), None


def main(arguments):
    if len(arguments) != 3:
        print(__doc__.strip().splitlines()[2])
        return 2
    with open(arguments[1], encoding="utf-8") as file:
        document = json.load(file)
    with open(arguments[2], encoding="utf-8") as file:
        answers = json.load(file)

    converted = as_json_schema(copy.deepcopy(document))
    resolver = jsonschema.RefResolver(base_uri="", referrer=converted)
    problems = []
    for answer in answers:
        method, path, status = answer["method"].lower(), answer["path"], answer["status"]
        schema, problem = response_schema(document, method, path, status)
        if problem:
            problems.append(problem)
            continue
        validator = jsonschema.Draft4Validator(
            as_json_schema(schema), resolver=resolver, format_checker=jsonschema.draft4_format_checker)
        for error in sorted(validator.iter_errors(answer["body"]), key=lambda error: list(error.absolute_path)):
            where = "/".join(str(part) for part in error.absolute_path) or "(answer)"
            problems.append("%s %s %d at %s: %s" % (method.upper(), path, status, where, error.message))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
