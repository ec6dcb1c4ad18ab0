"""Worked example: a build-up factor carried as an InterpolationResult.

This first version only exercises what the module already offers; it grows into a full
dose-rate calculation as the calculator lands.
"""
import tessaro_core as tc

factor = tc.InterpolationResult(2.35, 0.04)
print("tessaro_core classes:", ", ".join(tc.__all__))
print("Build-up factor behind the shield:", factor)
