"""Generator of the constant tables compiled into tessaro_core (see tools/README.md)."""
