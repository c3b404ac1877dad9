"""The Python examples of README.md: each runs alone in a fresh interpreter, with only its own
imports and bytes, and every value its `# ->` comments state is the value the code gives (see
readme_examples for the form of those comments)."""
import json
import os
import re
import shutil
import subprocess
import sysconfig

import pytest

import readme_examples as rx
from conftest import ROOT, run_child

README = os.path.join(ROOT, "README.md")
TESTS = os.path.dirname(os.path.abspath(__file__))
with open(README, encoding="utf-8") as _f:
    TEXT = _f.read()
BLOCKS = rx.python_blocks(TEXT)


def block_id(block):
    slug = re.sub(r"[^a-z0-9]+", "-", block.heading.lower()).strip("-")
    return f"{slug}-line{block.first_line}"


@pytest.mark.parametrize("index", range(len(BLOCKS)), ids=[block_id(b) for b in BLOCKS])
def test_readme_example_runs_alone(index, tmp_path):
    block = BLOCKS[index]
    out = tmp_path / "results.json"
    r = run_child(f"import readme_examples\nreadme_examples.main({README!r}, {index}, {str(out)!r})",
                  paths=[TESTS], timeout=120)
    if r.returncode != 0:
        pytest.fail(f"the example on README line {block.first_line} fails:\n{r.stderr}", False)
    found = rx.problems(json.loads(out.read_text()))
    if found:
        pytest.fail("README.md " + "\nREADME.md ".join(found), False)


def test_readme_python_examples_are_all_found():
    """An example tagged otherwise, or not at all, would be skipped by the test above."""
    assert BLOCKS, "no ```python block in README.md"
    skipped = [b.first_line for b in rx.fenced_blocks(TEXT) if b.lang != "python"
               and re.search(r"^\s*(from|import)\s+vorn_frame_protocol\b", b.source, re.M)]
    assert skipped == [], f"Python examples not tagged ```python on README lines {skipped}"


# The checker itself: (code, first README line, the problems it reports).
CHECKED = [
    ("x = 2\nx * 3   # -> 6\n", 1, []),
    ("x = 2\nx * 3   # -> 7\n", 1, ["line 2: states 7, the code gives 6"]),
    ("x = 2\nx * 3   # -> 7\n", 40, ["line 41: states 7, the code gives 6"]),
    ("(1, b'a')\n# -> 1, b'a'\n", 1, []),
    ("(1, (2, 3))   # -> 1, (2, 3)\n", 1, []),
    ("'a b'.split()\n# -> ['a',\n#      'b']\n", 1, []),
    ("'a b'.split()\n# -> ['a',\n# 'b']\n", 1, ["line 1: states ['a',, the code gives ['a', 'b']"]),
    ("import enum\nclass E(enum.Enum):\n    a = 1\nE.a, E, E.a.value   # -> E.a, E, 1\n", 1, []),
    ("class C:\n    pass\nc = C()   # -> C\n", 1, []),
    ("x = [1]   # -> [2]\n", 1, ["line 1: states [2], the code gives [1]"]),
    ("print('abc', 1)   # -> a...1\n", 1, []),
    ("print('abc')\n# -> abd\n", 1, ["line 1: states abd, the code gives abc"]),
    ("print('abc')\n# a note, not a value\n", 1, []),
    ("1 + 1\n", 5, ["line 5: shows 2 without stating it (# -> ...)"]),
    ("[].append(1)\n", 1, []),
    ("None   # -> None\n", 1, []),
]


@pytest.mark.parametrize("code, first_line, expected", CHECKED)
def test_checker_reports(code, first_line, expected):
    assert rx.problems(rx.check_source(code, first_line)) == expected


def test_checker_prints_what_print_prints(capsys):
    rx.check_source("print('a', 2)   # -> a 2\nprint('b')\n")
    assert capsys.readouterr().out == "a 2\nb\n"


@pytest.mark.parametrize("code", [
    "# -> 1\n",                                        # after nothing
    "x = 1\n\n# -> 1\n",                                # not right below
    "for i in range(1):\n    i   # -> 0\n",           # not at the top level
    "a, b = 1, 2   # -> 1, 2\n",                        # not one name
    "x = (1,   # -> 1, 2\n     2)\n",                 # not on the statement's last line
    "x = 1\nx\n# -> 1\n# -> 1\n",                     # a second value for one line
], ids=["after-nothing", "after-blank", "nested", "two-names", "inside-a-statement", "twice"])
def test_checker_refuses_misplaced_values(code):
    with pytest.raises(ValueError, match=r"line \d+: a `# ->` comment belongs"):
        rx.check_source(code)


def test_checker_runs_each_piece_alone():
    """A name of one example is unknown to the next, and an error stops the check, its traceback
    giving the README line."""
    rx.check_source("shared = 1\n")
    with pytest.raises(NameError) as e:
        rx.check_source("x = 1\nshared\n", first_line=30)
    last = e.traceback[-1]
    assert (os.path.basename(str(last.path)), last.lineno + 1) == ("README.md", 31)


def test_fenced_blocks():
    text = ("# Top\n```sh\nmake\n```\n## Use it\n\n```python\nimport x\n# ## not a heading\n```\n"
            "### Then\n```python\ny = 1\n```\n")
    assert [(b.lang, b.first_line, b.source, b.heading) for b in rx.fenced_blocks(text)] == [
        ("sh", 3, "make\n", "Top"),
        ("python", 8, "import x\n# ## not a heading\n", "Use it"),
        ("python", 13, "y = 1\n", "Then"),
    ]
    with pytest.raises(ValueError, match="line 2 is never closed"):
        rx.fenced_blocks("text\n```python\nx = 1\n")


def test_readme_codec_example_compiles(tmp_path):
    """The codec module of "Inside the engine", copied as it stands, compiles against the core's
    headers: a recipe that drifts from the declarations fails here."""
    blocks = [b for b in rx.fenced_blocks(TEXT) if b.lang == "cpp" and "VORN_MODULE(" in b.source]
    assert blocks, "no ```cpp codec module in README.md"
    cxx = shutil.which(os.environ.get("CXX", "c++"))
    if not cxx:
        pytest.skip("no C++ compiler")
    for block in blocks:
        src = tmp_path / f"line{block.first_line}.cpp"
        src.write_text(block.source)
        flags = ["-std=c++20", "-fsyntax-only", "-Wall", "-Wextra", "-Werror",
                 "-Wno-missing-field-initializers"]
        includes = ["-I", os.path.join(ROOT, "src", "core"), "-I", sysconfig.get_paths()["include"]]
        r = subprocess.run([cxx, *flags, *includes, str(src)], capture_output=True, text=True)
        assert r.returncode == 0, f"the codec on README line {block.first_line}:\n{r.stderr}"
