"""Demo: decodes the bundled sample messages and builds requests, using the public API only.

Each examples/demo_*.py module contributes a section through its `run()` function.
"""
import importlib
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
sys.path.insert(0, str(HERE))


def main():
    for path in sorted(HERE.glob("demo_*.py")):
        importlib.import_module(path.stem).run()


if __name__ == "__main__":
    main()
