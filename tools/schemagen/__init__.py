"""Schema tooling: loads the YAML schema under schema/, validates it and
writes its canonical text form.

The package runs on the distribution's python3 with PyYAML and nothing else,
so that the build can call it without a virtual environment.
"""
