"""Runs the Python examples of README.md and checks the values their comments state.

An example states a value with a comment that starts with `# ->`, either at the end of the
statement's last line or on the comment line right below it. Comment lines that follow, with at
least two spaces after the `#`, continue the value (joined by one space). The statement is an
expression at the top level of the example, or an assignment to one name:

    frame.seq_num, frame.ack_nak_code      # -> 1, AckNakCodes.ok
    rec = msg.message                      # -> VornMessage.TimeRec
    print(text)                            # -> VornFrame(...)

For print() the stated text is what it prints; otherwise it is the value as `shown` writes it.
`...` in a stated value stands for any text. A top-level expression whose value is not None and
states none is reported too: an example shows no value it does not state.

Imported by the tests and, to run an example in a fresh interpreter, by the child process.
"""
import ast
import enum
import io
import json
import re
import sys
import tokenize
from dataclasses import dataclass

FENCE = re.compile(r"^```(\S*)\s*$")
HEADING = re.compile(r"^#+\s+(.*?)\s*$")
ARROW = re.compile(r"#\s*->\s?(.*?)\s*$")
CONTINUED = re.compile(r"#\s{2,}(\S.*?)\s*$")


@dataclass
class Block:
    lang: str
    first_line: int   # README line of the block's first line of code
    source: str
    heading: str      # the heading the block stands under


def fenced_blocks(text):
    """Every fenced block of a Markdown text, in order."""
    blocks, heading, current = [], "", None
    for number, line in enumerate(text.splitlines(), 1):
        if current is None:
            m = FENCE.match(line)
            if m:
                current = Block(m.group(1), number + 1, "", heading)
            elif HEADING.match(line):
                heading = HEADING.match(line).group(1)
        elif line.strip() == "```":
            blocks.append(current)
            current = None
        else:
            current.source += line + "\n"
    if current is not None:
        raise ValueError(f"the block opened on line {current.first_line - 1} is never closed")
    return blocks


def python_blocks(text):
    return [b for b in fenced_blocks(text) if b.lang == "python"]


def shown(value, top=True):
    """A value as the examples write it: a tuple as its items joined by commas, an enumeration
    member as Class.member, a class or an object without a text of its own by its class's name,
    anything else by its repr."""
    if isinstance(value, tuple):
        inner = ", ".join(shown(v, False) for v in value)
        return inner if top else f"({inner})"
    if isinstance(value, list):
        return "[" + ", ".join(shown(v, False) for v in value) + "]"
    if isinstance(value, enum.Enum):
        return f"{type(value).__name__}.{value.name}"
    if isinstance(value, type):
        return value.__qualname__
    if type(value).__repr__ is object.__repr__:
        return type(value).__qualname__
    return repr(value)


def matches(stated, actual):
    pattern = ".*".join(re.escape(part) for part in stated.split("..."))
    return re.fullmatch(pattern, actual, re.DOTALL) is not None


def stated_values(source):
    """{line of the statement the value belongs to: stated value} for the `# ->` comments of a
    piece of code (lines counted from 1)."""
    lines = source.splitlines()
    comments = {tok.start[0]: tok for tok in tokenize.generate_tokens(io.StringIO(source).readline)
                if tok.type == tokenize.COMMENT}
    ends = {stmt.end_lineno: stmt for stmt in ast.parse(source).body}
    stated = {}
    for line, tok in sorted(comments.items()):
        m = ARROW.match(tok.string)
        if not m:
            continue
        alone = not lines[line - 1][:tok.start[1]].strip()
        target = line - 1 if alone else line
        stmt = ends.get(target)
        if not (isinstance(stmt, ast.Expr) or (isinstance(stmt, ast.Assign) and len(stmt.targets) == 1
                                               and isinstance(stmt.targets[0], ast.Name))):
            raise ValueError(f"line {line}: a `# ->` comment belongs right after a top-level "
                             "expression or an assignment to one name")
        parts, nxt = [m.group(1)], line + 1
        while nxt in comments and not lines[nxt - 1][:comments[nxt].start[1]].strip():
            more = CONTINUED.match(comments[nxt].string)
            if not more:
                break
            parts.append(more.group(1))
            nxt += 1
        stated[target] = " ".join(parts)
    return stated


def _is_print(expr):
    return (isinstance(expr, ast.Call) and isinstance(expr.func, ast.Name) and expr.func.id == "print"
            and not expr.keywords)


def check_source(source, first_line=1, filename="README.md"):
    """Runs a piece of code in a namespace of its own and returns, for each value it shows or
    states, (line, stated value or None, actual value as text), lines counted from `first_line`.
    An error of the code propagates, its traceback giving the lines of `filename`."""
    stated = stated_values(source)
    tree = ast.parse(source)
    results = []

    def value(line, v):
        if v is not None or line in stated:
            results.append((line + first_line - 1, stated.get(line), shown(v)))

    def printed(line, *args):
        text = " ".join(str(a) for a in args)
        print(text)
        results.append((line + first_line - 1, stated.get(line), text))

    body = []
    for stmt in tree.body:
        line = stmt.end_lineno
        if isinstance(stmt, ast.Expr) and line in stated and _is_print(stmt.value):
            call = ast.Call(ast.Name("__readme_printed__", ast.Load()),
                            [ast.Constant(line), *stmt.value.args], [])
            body.append(ast.copy_location(ast.Expr(ast.copy_location(call, stmt.value)), stmt))
        elif isinstance(stmt, ast.Expr):
            call = ast.Call(ast.Name("__readme_value__", ast.Load()),
                            [ast.Constant(line), stmt.value], [])
            body.append(ast.copy_location(ast.Expr(ast.copy_location(call, stmt.value)), stmt))
        elif line in stated:   # an assignment to one name
            name = ast.Name(stmt.targets[0].id, ast.Load())
            call = ast.Call(ast.Name("__readme_value__", ast.Load()), [ast.Constant(line), name], [])
            body += [stmt, ast.copy_location(ast.Expr(call), stmt)]
        else:
            body.append(stmt)
    tree.body = body
    ast.fix_missing_locations(tree)
    ast.increment_lineno(tree, first_line - 1)
    code = compile(tree, filename, "exec")
    exec(code, {"__name__": "__main__", "__readme_value__": value, "__readme_printed__": printed})
    return results


def problems(results):
    """The differences between the stated and the actual values, as messages."""
    out = []
    for line, stated, actual in results:
        if stated is None:
            out.append(f"line {line}: shows {actual} without stating it (# -> ...)")
        elif not matches(stated, actual):
            out.append(f"line {line}: states {stated}, the code gives {actual}")
    return out


def main(readme, index, out_path):
    """The child's part: runs python block `index` of `readme` and writes its results as JSON."""
    block = python_blocks(open(readme, encoding="utf-8").read())[index]
    results = check_source(block.source, block.first_line)
    sys.stdout.flush()
    with open(out_path, "w", encoding="utf-8") as f:
        json.dump(results, f)
