"""Schema tooling: loads the YAML schema under schema/, validates it, writes
its canonical text form and names the generated C++ entities.

For a code emitter:
  schema = loader.load(folder)           # raises loader.SchemaError
  problems = validator.validate(schema)  # empty when sound
  validator.effective_members(cls, validator.class_index(schema))
                                         # a class object's member list
  naming.class_object(cls), naming.accessors(member), ...
  dump.dump(schema)                      # the canonical text

The package runs on the distribution's python3 with PyYAML and nothing else,
so that the build can call it without a virtual environment.
"""
