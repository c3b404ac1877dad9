"""Pure-Python versions of the modules of the package root (beside the codecs one level up)."""
