import os
import sys

# While the tree is partly built, a developer may import the module with lazy symbol binding.
if os.environ.get("TESSARO_LAZY_BIND"):
    sys.setdlopenflags(os.RTLD_LAZY)
